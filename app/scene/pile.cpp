// Piles of waiting items in front of the door: setting, throwing into and delivering them.
#include "app/scene/scene_internal.h"

// Not built yet: there are no piles.
void FloorScene::setPile(int, const QList<PileItem>&) {}

void FloorScene::throwPile(int, int, const PileItem&) {}

void FloorScene::deliverPile(int, const QStringList&) {}

void FloorScene::_setPile(int, const QList<PileItem>&) {}

void FloorScene::_throwPile(int, int, const PileItem&) {}

void FloorScene::_deliverPile(int, const QStringList&) {}

PileEntry FloorScene::_newPileEntry(const PileItem& item) {
  PileEntry e;
  e.item = item;
  return e;
}

std::shared_ptr<const PileArt> FloorScene::_pileArtFor(const PileItem&) {
  return nullptr;
}

QString FloorScene::_pileKey(const PileItem& item) const {
  return item.id;
}

bool FloorScene::_flyingToPile(int, const QString&) const {
  return false;
}

double FloorScene::_pileAnchor(int) {
  return width / 2;
}

QPointF FloorScene::_pileFlyTarget(int) const {
  return {width / 2, height};
}

void FloorScene::_updatePiles(double) {}

PileSlot FloorScene::_pileSlot(Pile&, int) {
  return {};
}

void FloorScene::_landIntoPile(Item&) {}

uint32_t floor_scene::hashStr(const QString&) {
  return 0;
}
