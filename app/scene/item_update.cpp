// The per-step phase machine of an item: preparing, flight, landing, opening, refolding, spectating.
#include "app/scene/scene_internal.h"

// Not built yet: items do not move.
void FloorScene::_updateItem(Item&, double) {}

void FloorScene::_updateSpectate(Item&) {}

void FloorScene::_peekReturn(Item&, double, double, double) {}

QPointF FloorScene::_prepPos(const Char&, const Item&) const {
  return {};
}

QPointF FloorScene::_openCenter() const {
  return {width / 2, 0.46 * height};
}

void FloorScene::_openItem(Item&) {}

void FloorScene::_closeOpen(Item&, bool) {}

void FloorScene::_closeItem(Item& item) {
  _closeOpen(item, false);
}
