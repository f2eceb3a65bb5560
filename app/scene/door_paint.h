// Painting the door or shutter with the faces behind it, its count badge and its tip.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include "app/gfx/blur.h"

class QPainter;

namespace floor_scene {

class Cast;
class Door;
class Labels;
class SceneContext;
struct Char;

class DoorPainter {
 public:
  DoorPainter(const SceneContext& ctx, const Door& door, const Cast& cast, Labels& labels)
      : _ctx(ctx), _door(door), _cast(cast), _labels(labels) {}

  // The door standing still, as a picture on the device's pixel grid with its top-left corner at `at`; none
  // while it moves or is gone.
  const QImage* still(const QPainter& p, QPoint& at);
  void paintDoor(QPainter& p);
  void paintBadge(QPainter& p);
  void paintTip(QPainter& p);

 private:
  bool _moving(const QPainter& p) const;
  void _paint(QPainter& p) const;
  void _wooden(QPainter& p) const;
  void _shutter(QPainter& p) const;
  void _faces(QPainter& p, const QPointF& centre, const QSizeF& window, double opacity, double spread) const;
  void _face(QPainter& p, const Char& c, const QPointF& centre, double radius, double opacity) const;

  const SceneContext& _ctx;
  const Door& _door;
  const Cast& _cast;
  Labels& _labels;

  // The door standing still, as last drawn on the device's pixel grid, and what it showed.
  QImage _snap;
  QPoint _snapAt;
  QString _snapKey;
  QTransform _snapDevice;
  // The light on the floor, by how far the door is open: an opening and a closing at 60 frames a second.
  mutable BlurMask::Kept _lights{48};
};

}  // namespace floor_scene
