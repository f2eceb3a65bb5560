// My stack: the user's unopened items beside their character, stepping through them, open all.
#include "app/scene/scene_internal.h"

// Not built yet: there is no stack.
void FloorScene::openAll() {}

double FloorScene::_stackAnchor() {
  return _stackX;
}

double FloorScene::_spaceOut(bool, double x) const {
  return x;
}

int FloorScene::_sideAway(double, double) const {
  return 1;
}

Item* FloorScene::_openItemNow() const {
  return nullptr;
}

Item* FloorScene::_navVisible() const {
  return nullptr;
}

int FloorScene::_navNeighbor(int) const {
  return 0;
}

void FloorScene::_paintNav(QPainter&) {}

void FloorScene::_paintStackBadge(QPainter&, Item&) {}

std::vector<Item*> FloorScene::_stackList() const {
  return {};
}

Item* FloorScene::_stackTopItem() const {
  return nullptr;
}

void FloorScene::_layoutStack() {}

void FloorScene::_reanchorStack() {}

void FloorScene::_avoidPiles(Char&) {}

void FloorScene::_startNav(Item&, const std::vector<Item*>&) {}

void FloorScene::_navGo(int) {}

int FloorScene::_navHit(double, double) const {
  return 0;
}

void FloorScene::_navStep(double) {}

void FloorScene::_openAll() {}
