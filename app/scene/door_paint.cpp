// Painting the door or shutter, the faces behind it, its badge, tip and combined waiting label.
#include "app/scene/scene_internal.h"

// Not built yet: the door is not painted.
void FloorScene::_paintDoor(QPainter&) {}

void FloorScene::_paintShutter(QPainter&) {}

void FloorScene::_paintDoorFaces(QPainter&, const QPointF&, const QSizeF&, double, double) {}

void FloorScene::_paintDoorFace(QPainter&, const Char&, const QPointF&, double, double) {}

void FloorScene::_paintDoorBadge(QPainter&) {}

void FloorScene::_paintDoorTip(QPainter&) {}

void FloorScene::_paintDoorPileLabel(QPainter&) {}

QString floor_scene::doorTipLine(const QStringList&) {
  return {};
}
