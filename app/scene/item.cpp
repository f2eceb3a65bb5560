// Thrown items: making them, queueing and starting throws, landing targets, spectating.
#include "app/scene/scene_internal.h"

// Not built yet: items are neither made nor thrown.
void FloorScene::throwItem(const SceneItem&) {}

void FloorScene::placeItem(const SceneItem&) {}

void FloorScene::peek(int) {}

void FloorScene::opened(int) {}

void FloorScene::removeItem(int) {}

void FloorScene::clearItems() {}

bool FloorScene::hasOpenItem() const {
  return false;
}

bool FloorScene::closeOpenItem() {
  return false;
}

Item* FloorScene::_findItem(int) const {
  return nullptr;
}

void FloorScene::_dropItem(size_t) {}

std::unique_ptr<Item> FloorScene::_newItem(const SceneItem& src) {
  return std::make_unique<Item>(src);
}

void FloorScene::_fitOpen(Item&) {}

Item& FloorScene::_queueThrow(std::unique_ptr<Item> item) {
  items.push_back(std::move(item));
  return *items.back();
}

void FloorScene::_beginThrow(Item&) {}

QPointF FloorScene::_handPos(const Char&, bool) const {
  return {};
}

void FloorScene::_startFlight(Item&) {}

double FloorScene::_landTarget(Item& item) {
  return item.landX;
}

std::optional<double> FloorScene::_multiLandX(const SceneItem&) const {
  return std::nullopt;
}

double FloorScene::_floorY(const Item&) const {
  return height;
}

void FloorScene::_startSpectate(Item&) {}
