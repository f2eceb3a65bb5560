// The door: who waits behind it, walking in and out, its phases and where it stands.
#include "app/scene/scene_internal.h"

QString FloorScene::setDoorStyle(const QString& style) {
  doorStyle = style == QStringLiteral("shutter") ? QStringLiteral("shutter") : QStringLiteral("door");
  return doorStyle;
}

// Not built yet: nobody goes behind the door and it never shows.
void FloorScene::setCharDoor(int, bool) {}

void FloorScene::_setCharDoor(int, bool) {}

void FloorScene::_doorNext(Char&) {}

QRectF FloorScene::_doorFrame() const {
  return {};
}

double FloorScene::_doorFrontX() const {
  return width;
}

QRectF FloorScene::_doorOpening() const {
  return {};
}

void FloorScene::_doorAdopt(Char&) {}

QList<int> FloorScene::_doorInside() const {
  return {};
}

QStringList FloorScene::_doorNames() const {
  return {};
}

bool FloorScene::_doorPileBound(int) const {
  return false;
}

std::optional<double> FloorScene::_doorPileAnchor(int) const {
  return std::nullopt;
}

int FloorScene::_doorPileTotal() const {
  return 0;
}

bool FloorScene::_doorCombinedLabel() const {
  return false;
}

bool FloorScene::_doorHidesLabel(int) const {
  return false;
}

bool FloorScene::_doorStep(Char&, double) {
  return false;
}

void FloorScene::_doorAvoid(Char&, double) {}

double FloorScene::_doorKeepX(const Char& c) const {
  return c.xBounds(width).second;
}

void FloorScene::_updateDoor(double) {}

bool FloorScene::_doorShown() const {
  return false;
}

bool FloorScene::_doorBusyAny() const {
  return false;
}

bool FloorScene::_doorWantOpen() const {
  return false;
}

bool FloorScene::_doorHit(double, double) const {
  return false;
}

void FloorScene::_showDoorTip() {}

double floor_scene::doorWalkDur(double) {
  return 0;
}
