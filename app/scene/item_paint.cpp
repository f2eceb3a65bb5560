// Painting items: their shadow, body (small image or sheet) and the multi-recipient mark.
#include "app/scene/scene_internal.h"

// Not built yet: items are not painted.
void FloorScene::_paintItemShadow(QPainter&, Item&) {}

void FloorScene::_paintItemBody(QPainter&, Item&) {}

void FloorScene::_paintMultiMark(QPainter&, Item&) {}
