// Opacity layers: a group drawn into a temporary image, then composed at one opacity.
#pragma once

#include <QRectF>
#include <functional>

class QPainter;

class OpacityLayer {
 public:
  // Runs paint on a transparent layer bounded by `bounds` (painter coordinates) with the painter's
  // transform and render hints, then composes the layer at `opacity` (clamped to 0..1) through the
  // painter's clip and composition mode. Overlaps inside the group do not add up. Nothing is drawn at
  // opacity 0 and the group is not even painted.
  static void draw(QPainter& p, const QRectF& bounds, double opacity,
                   const std::function<void(QPainter&)>& paint);
};
