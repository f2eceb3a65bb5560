// Photos on the floor: their art, phases and painting.
#include "app/scene/scene_internal.h"

// Not built yet.
void FloorScene::_newPhotoItem(Item&, int) {}

double FloorScene::_photoFloorY(const Item&) const {
  return height;
}

void FloorScene::_paintPhoto(QPainter&, Item&) {}

bool FloorScene::_updatePhoto(Item&, double) {
  return false;
}

void FloorScene::_updatePhotoSpectate(Item&) {}

void FloorScene::_openPhoto(Item&) {}

QPointF FloorScene::_photoOpenCenter(const Item&) const {
  return _openCenter();
}

QPointF FloorScene::_photoPrepPos(const Char&, const Item&) const {
  return {};
}
