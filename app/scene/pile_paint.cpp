// Painting a pile: its cards, the entries flying off, the count pill, the overflow chip, "전달됨".
#include "app/scene/scene_internal.h"

// Not built yet: piles are not painted.
void FloorScene::_paintPile(QPainter&, Pile&) {}

void FloorScene::_paintPileTags(QPainter&, Pile&) {}
