// The painted room behind the home screen's floor: paper wall with a dot grid, ink horizon, floor strip.
#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>

class QPainter;

namespace paper_bg {

// Paints the room into the rectangle from (0, 0) to size, the horizon at floorY (logical px).
void paintRoomBackground(QPainter& p, const QSizeF& size, double floorY);

// The floor's veil: `colour` over the whole of a canvas of `size` (logical px) and well past it, as the
// floor fills it over the room and the room's veiled copy is made, so that both give the same bytes.
void fillVeil(QPainter& p, const QSizeF& size, const QColor& colour);

// The room painted once for a size, horizon, pixel ratio and paper grain, and put back whole every frame
// (the home screen's view, and the benchmark that measures what that view does).
class Room {
 public:
  // Covers (0, 0) to size on a painter with no transform but its pixel ratio.
  void draw(QPainter& p, const QSizeF& size, double floorY, double ratio);

  // Paints the picture again if the size, horizon, ratio or grain changed since.
  void fit(const QSizeF& size, double floorY, double ratio);
  const QImage& image() const { return _image; }
  // Every pixel opaque: put down over anything, the picture is the same.
  bool opaque() const { return _opaque; }
  // The picture under a fill of `colour` over all of it, kept for the last colour.
  const QImage& veiled(const QColor& colour);

 private:
  QImage _image, _veiled;
  QRgb _veil = 0;
  bool _opaque = false;
  QSizeF _size;
  double _floorY = -1, _ratio = 0;
  bool _grain = false;
};

}  // namespace paper_bg
