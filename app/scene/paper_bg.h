// The painted room behind the home screen's floor: paper wall with a dot grid, ink horizon, floor strip.
#pragma once

#include <QSizeF>

class QPainter;

namespace paper_bg {

// Paints the room into the rectangle from (0, 0) to size, the horizon at floorY (logical px).
void paintRoomBackground(QPainter& p, const QSizeF& size, double floorY);

}  // namespace paper_bg
