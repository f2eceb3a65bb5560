// Hand-drawn strokes for the preset art: wobbly ink outlines, soft crayon fills and small faces.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

#include "app/core/random.h"

class QPainter;

namespace art {

// The ink of every outline, shared with the rest of the app's line art.
inline const QColor kInk(0x3B, 0x3A, 0x36);
inline const QColor kCheek(0xFF, 0x9E, 0xAA);

// A capsule around the segment a-b, `width` across: a limb.
QPainterPath capsule(QPointF a, QPointF b, double width);
QPainterPath ellipse(QPointF centre, double rx, double ry);
// The path turned by `degrees` (clockwise on screen) about `pivot`.
QPainterPath turned(const QPainterPath& path, QPointF pivot, double degrees);
// A curve through the points (a Catmull-Rom spline), open.
QPainterPath smoothOpen(const QList<QPointF>& points);
// A polygon whose corners are rounded by up to `radius`.
QPainterPath roundedPolygon(const QList<QPointF>& corners, double radius);
// A closed smooth curve through the points (Catmull-Rom), for organic outlines.
QPainterPath smoothClosed(const QList<QPointF>& points);

class Sketch {
 public:
  // Every stroke draws its jitter from the seed and its own place in the drawing order, so two poses drawn
  // in the same order share the wobble of every part they share.
  Sketch(QPainter& painter, quint64 seed) : _p(painter), _seed(seed) {}

  QPainter& painter() { return _p; }

  // The path as a hand would draw it: each outline pushed in and out along its length by smooth noise of
  // up to `amp` units; closed outlines stay closed.
  QPainterPath wobble(const QPainterPath& path, double amp = 0.7);

  // A shape coloured in: a wobbly copy filled with `fill`, a soft shade towards the lower right, a faint
  // light at the upper left, loose crayon marks, then the ink outline (none when `ink` is 0). Returns the
  // wobbly shape.
  QPainterPath blob(const QPainterPath& shape, const QColor& fill, double ink = 3.0);
  // Only the colouring of `blob` inside an already wobbly shape.
  void colour(const QPainterPath& shape, const QColor& fill);
  // An ink line along the path, wobbly, its width breathing along it; open lines taper at both ends and
  // closed ones run a little past their start, like a pen that does not quite meet itself.
  void line(const QPainterPath& path, double width = 3.0, const QColor& colour = kInk, double amp = 0.5);

  // A face's parts, in the style of the default doll.
  void eye(QPointF centre, double size = 3.4);
  void cheek(QPointF centre, double rx = 5.5, double ry = 3.4);
  void smile(QPointF centre, double halfWidth = 5.0, double depth = 3.2, double width = 2.4);

 private:
  Rng _next() { return Rng(_seed * 0x9E3779B97F4A7C15ull + ++_strokes); }

  QPainter& _p;
  quint64 _seed;
  quint64 _strokes = 0;
};

}  // namespace art
