// The floor's veil folded into the room behind it: the room goes down veiled already, a tile about to be
// painted under the veil gets the plain room back first, and at the end the veil goes over those tiles only.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/gfx/paint_watch.h"

class QPainter;

namespace floor_scene {

// Puts `from` (device pixel for device pixel over the canvas) back on the device rectangle r: straight into
// the canvas's memory when `canvas` is the painter's image, else through the painter. `from` is opaque.
void putBack(QPainter& p, QImage* canvas, const QImage& from, const QRect& r);
// The painter's image when `from` covers it exactly, pixel for pixel; null otherwise.
QImage* canvasOf(const QPainter& p, const QImage& from);
// Fills the device rectangle r with a colour, whatever the painter's transform.
void fillDevice(QPainter& p, const QRect& r, const QColor& colour);

// Calls run(row, c0, c1) for each run of marked tiles c0..c1-1 of each row, left to right, row after row,
// within columns from..to-1 and rows top..bottom-1 of a grid `cols` wide; marked(i) answers for the tile at
// index i (row after row).
template <typename Marked, typename Run>
void tileRuns(int cols, int from, int to, int top, int bottom, Marked marked, Run run) {
  for (int row = top; row < bottom; ++row)
    for (int c = from; c < to;) {
      const size_t at = size_t(row) * size_t(cols);
      if (!marked(at + size_t(c))) {
        ++c;
        continue;
      }
      int end = c;
      while (end < to && marked(at + size_t(end)))
        ++end;
      run(row, c, end);
      c = end;
    }
}

// The same over the whole grid.
template <typename Marked, typename Run>
void tileRuns(int cols, int rows, Marked marked, Run run) {
  tileRuns(cols, 0, cols, 0, rows, marked, run);
}

class VeilFold final : public PaintWatch {
 public:
  // p: the canvas painter, on which `room` (the plain picture, device pixel for device pixel) lies veiled;
  // tile: the side of a tile, device pixels.
  VeilFold(const QPainter& p, const QImage& room, int tile);

  void touching(const QRect& device) override;
  void touchingAll() override;

  // Puts the veil of `colour` over every tile painted since. Tiles are whole device pixels, each fully
  // covered, so the bytes are those of one fill over the whole canvas.
  void veil(QPainter& p, const QColor& colour) const;

  // How many tiles got the plain room back (tests and benchmarks read it).
  int plainTiles() const;
  int tiles() const { return int(_plain.size()); }
  int tile() const { return _tile; }
  bool all() const { return _all; }

 private:
  void _putBack(int row, int c0, int c1);

  QPainter& _p;
  int _tile;
  QImage _room;               // a view of the plain room at pixel ratio 1
  QImage* _canvas = nullptr;  // the canvas, when it is an image the room covers exactly
  int _cols = 0, _rows = 0;
  std::vector<uint8_t> _plain;  // by tile, row after row
  bool _all = false;
};

}  // namespace floor_scene
