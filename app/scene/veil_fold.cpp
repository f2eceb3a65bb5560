#include "app/scene/veil_fold.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "app/gfx/device_space.h"

using namespace floor_scene;

namespace {

// The painter's transform with everything but the device's own part undone: draws land on device pixels.
QTransform toDevice(const QPainter& p) {
  bool invertible = false;
  const QTransform base = p.worldTransform().inverted(&invertible) * DeviceSpace::transform(p);
  return invertible ? base.inverted() : QTransform();
}

}  // namespace

VeilFold::VeilFold(const QPainter& p, const QImage& room, int tile)
    : _p(const_cast<QPainter&>(p)),
      _tile(std::max(tile, 1)),
      _room(room.constBits(), room.width(), room.height(), room.bytesPerLine(), room.format()),
      _cols((room.width() + _tile - 1) / _tile),
      _rows((room.height() + _tile - 1) / _tile),
      _plain(size_t(_cols) * size_t(_rows), 0) {
  _canvas = canvasOf(p, room);
}

void VeilFold::touching(const QRect& device) {
  if (_all) return;
  const QRect r = device & _room.rect();
  if (r.isEmpty()) return;
  const int c0 = r.left() / _tile, c1 = r.right() / _tile, r0 = r.top() / _tile, r1 = r.bottom() / _tile;
  for (int row = r0; row <= r1; ++row) {
    uint8_t* plain = _plain.data() + size_t(row) * size_t(_cols);
    for (int c = c0; c <= c1;) {
      if (plain[c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end <= c1 && !plain[end])
        plain[end++] = 1;
      _putBack(row, c, end);
      c = end;
    }
  }
}

void VeilFold::touchingAll() {
  touching(_room.rect());
  _all = true;
}

void VeilFold::_putBack(int row, int c0, int c1) {
  putBack(_p, _canvas, _room, QRect(c0 * _tile, row * _tile, (c1 - c0) * _tile, _tile) & _room.rect());
}

QImage* floor_scene::canvasOf(const QPainter& p, const QImage& from) {
  // Bytes may go straight into an image canvas that `from` covers pixel for pixel.
  QPaintDevice* d = p.device();
  if (!d || d->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(d);
  return image->format() == from.format() && image->size() == from.size() ? image : nullptr;
}

void floor_scene::putBack(QPainter& p, QImage* canvas, const QImage& from, const QRect& r) {
  if (r.isEmpty()) return;
  if (canvas) {  // straight into the canvas's memory: no painter state to change and restore
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memcpy(canvas->scanLine(y) + qsizetype(r.left()) * 4,
                  from.constScanLine(y) + qsizetype(r.left()) * 4, size_t(r.width()) * 4);
    return;
  }
  // Opaque, so drawn over anything it gives its own bytes, through the raster engine's plain blit.
  const QImage run(from.constBits() + qsizetype(r.top()) * from.bytesPerLine() + qsizetype(r.left()) * 4,
                   r.width(), r.height(), from.bytesPerLine(), from.format());
  p.save();
  p.setWorldTransform(toDevice(p));
  p.setClipping(false);
  p.setOpacity(1);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QPointF(r.topLeft()), run);
  p.restore();
}

void floor_scene::fillDevice(QPainter& p, const QRect& r, const QColor& colour) {
  if (r.isEmpty()) return;
  p.save();
  p.setWorldTransform(toDevice(p));
  p.fillRect(r, colour);
  p.restore();
}

void VeilFold::veil(QPainter& p, const QColor& colour) const {
  p.save();
  p.setWorldTransform(toDevice(p));
  // Run by run: a run is a handful of spans, under the raster engine's hand-over of fills to its pool.
  tileRuns(
      _cols, _rows, [&](size_t i) { return _plain[i] != 0; },
      [&](int row, int c0, int c1) {
        p.fillRect(QRect(c0 * _tile, row * _tile, (c1 - c0) * _tile, _tile) & _room.rect(), colour);
      });
  p.restore();
}

int VeilFold::plainTiles() const {
  return int(std::count(_plain.begin(), _plain.end(), uint8_t(1)));
}
