// Status marks: the badge beside the head, the away marks and the own invisible character's rim.
#include <QPainterPath>

#include "app/scene/scene_internal.h"

bool Char::showHide() const {
  return isLocal && status == QStringLiteral("invisible");
}

// Not built yet: no mark is painted.
void Char::paintStatus(QPainter&, const FloorScene&) const {}

void Char::paintHideRim(QPainter&, const FloorScene&) const {}

void Char::_dottedRing(QPainter&, double, double) const {}

void Char::_z(QPainter&, const QPointF&, double, double, double, double) const {}

double floor_scene::statusPop(double) {
  return 0;
}

QPainterPath floor_scene::statusMoonPath(double) {
  return {};
}

QPainterPath floor_scene::statusZPath(double) {
  return {};
}
