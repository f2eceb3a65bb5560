// The painted room behind the home screen's floor: paper wall with a dot grid, ink horizon, floor strip.
#pragma once

#include <QSizeF>

class QPainter;

namespace paper_bg {

// Paints the room into the rectangle from (0, 0) to size, the horizon at floorY (logical px).
void paintRoomBackground(QPainter& p, const QSizeF& size, double floorY);

}  // namespace paper_bg

class RoomBackgroundPainter {
 public:
  explicit RoomBackgroundPainter(double floorY) : floorY(floorY) {}

  double floorY;

  void paint(QPainter& p, const QSizeF& size) const { paper_bg::paintRoomBackground(p, size, floorY); }
  // Only a new horizon needs a new picture (NaN never equals, so it always repaints).
  bool shouldRepaint(const RoomBackgroundPainter& old) const { return !(old.floorY == floorY); }
};
