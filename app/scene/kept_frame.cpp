#include "app/scene/kept_frame.h"

#include <QPainter>
#include <algorithm>

#include "app/gfx/device_space.h"
#include "app/scene/floor_scene.h"
#include "app/scene/paper_bg.h"
#include "app/scene/veil_fold.h"

using namespace floor_scene;

KeptFrame::KeptFrame(int tile) : _tile(std::max(tile, 1)) {}

QRegion KeptFrame::paint(FloorScene& scene, paper_bg::Room& room) {
  const QImage& plain = room.image();
  if (plain.isNull()) return {};
  if (_image.size() != plain.size() || _image.devicePixelRatio() != plain.devicePixelRatio()) {
    _image = QImage(plain.size(), QImage::Format_ARGB32_Premultiplied);
    _image.setDevicePixelRatio(plain.devicePixelRatio());
    _cols = (_image.width() + _tile - 1) / _tile;
    _rows = (_image.height() + _tile - 1) / _tile;
    _last.assign(size_t(_cols) * size_t(_rows), 0);
    _now = _last;
    _lastAll = true;
    _underKey = 0;
  }
  _begun = false;
  {
    QPainter p(&_image);
    scene.paint(p, room, true, this);
  }
  _also = nullptr;
  if (!_begun) {  // nothing went down under the frame: what the image holds is unknown
    _underKey = 0;
    _nowAll = true;
  }
  QRegion changed;
  if (_lastAll || _nowAll) {
    changed = QRegion(_image.rect());
  } else {
    std::vector<QRect> runs;
    tileRuns(
        _cols, _rows, [&](size_t i) { return _last[i] || _now[i]; },
        [&](int row, int c0, int c1) {
          runs.push_back(QRect(c0 * _tile, row * _tile, (c1 - c0) * _tile, _tile) & _image.rect());
        });
    // Runs of a row share its band and come left to right: the form a region is built from.
    changed.setRects(runs.data(), int(runs.size()));
  }
  _last.swap(_now);
  _lastAll = _nowAll;
  return changed;
}

void KeptFrame::begin(QPainter& p, const QImage& under, bool opaque) {
  _begun = true;
  QImage* canvas = canvasOf(p, under);
  const bool same = opaque && canvas == &_image && _underKey != 0 && under.cacheKey() == _underKey;
  if (same && !_lastAll) {
    tileRuns(
        _cols, _rows, [&](size_t i) { return _last[i] != 0; },
        [&](int row, int c0, int c1) {
          putBack(p, canvas, under, QRect(c0 * _tile, row * _tile, (c1 - c0) * _tile, _tile) & _image.rect());
        });
  } else {
    p.save();
    // What lies under covers the canvas; one that is not opaque replaces what the last frame left.
    if (!opaque) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), under);
    p.restore();
    _lastAll = true;
  }
  _underKey = opaque && canvas == &_image ? under.cacheKey() : 0;
  std::fill(_now.begin(), _now.end(), uint8_t(0));
  _nowAll = false;
}

void KeptFrame::touching(const QRect& device) {
  if (_also) _also->touching(device);
  if (_nowAll) return;
  const QRect r = device & _image.rect();
  if (r.isEmpty()) return;
  const int c0 = r.left() / _tile, c1 = r.right() / _tile, r0 = r.top() / _tile, r1 = r.bottom() / _tile;
  for (int row = r0; row <= r1; ++row)
    std::fill_n(_now.begin() + ptrdiff_t(row) * _cols + c0, c1 - c0 + 1, uint8_t(1));
}

void KeptFrame::touchingAll() {
  if (_also) _also->touchingAll();
  _nowAll = true;
}

void KeptFrame::show(QPainter& p, const QRegion& device) const {
  p.save();
  // An exact copy whatever the pixels hold, through the raster engine's plain blit.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : device) {
    const QRect c = r & _image.rect();
    if (c.isEmpty()) continue;
    const QImage part(
        _image.constBits() + qsizetype(c.top()) * _image.bytesPerLine() + qsizetype(c.left()) * 4, c.width(),
        c.height(), _image.bytesPerLine(), _image.format());
    DeviceSpace::drawImage(p, c.topLeft(), part);
  }
  p.restore();
}

QRegion KeptFrame::toDevice(const QRegion& logical, double ratio) {
  QRegion out;
  for (const QRect& r : logical)
    out += DeviceSpace::roundOut(QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
  return out;
}

QRegion KeptFrame::toLogical(const QRegion& device, double ratio) {
  QRegion out;
  for (const QRect& r : device)
    out += QRectF(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio).toAlignedRect();
  return out;
}
