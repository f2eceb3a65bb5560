// The painted room behind the home screen's floor: paper wall with a dot grid, ink horizon, floor strip.
#pragma once

#include <QImage>
#include <QSizeF>

class QPainter;

namespace paper_bg {

// Paints the room into the rectangle from (0, 0) to size, the horizon at floorY (logical px).
void paintRoomBackground(QPainter& p, const QSizeF& size, double floorY);

// The room painted once for a size, horizon, pixel ratio and paper grain, and put back whole every frame.
class Room {
 public:
  // Covers (0, 0) to size on a painter with no transform but its pixel ratio. The copy goes down in bands
  // of rows: a whole-canvas blit would wake the raster engine's thread pool every frame.
  void draw(QPainter& p, const QSizeF& size, double floorY, double ratio);

 private:
  QImage _image;
  QSizeF _size;
  double _floorY = -1, _ratio = 0;
  bool _grain = false;
};

}  // namespace paper_bg
