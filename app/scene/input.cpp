// Pointer input and hit tests of the floor.
#include "app/scene/scene_internal.h"

// Not built yet: nothing takes the pointer.
bool FloorScene::pointerDown(double, double) {
  return false;
}

void FloorScene::pointerMove(double, double) {}

void FloorScene::pointerUp(double, double) {}

void FloorScene::pointerCancel() {}

bool FloorScene::hitTest(double, double) const {
  return false;
}

Char* FloorScene::_charAt(double, double) const {
  return nullptr;
}

Char* FloorScene::_shareAt(double, double) const {
  return nullptr;
}

void FloorScene::_startDrag(Char&) {}

void FloorScene::_endDrag(Char&) {}

bool Item::hitOpen(double, double) const {
  return false;
}

bool Item::hitFloor(double, double) const {
  return false;
}
