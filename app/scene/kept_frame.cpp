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
    _owed = _last;
    _lastAll = true;
    _underKey = 0;
  }
  _begun = false;
  {
    QPainter p(&_image);
    scene.paint(p, room, true, this);
    _settle(0, _cols - 1, 0, _rows - 1, true);  // tiles nothing drew on this time
  }
  _p = nullptr;
  _canvas = nullptr;
  _under = QImage();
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
    // Most of these tiles are drawn on again, and under a folded veil they get the plain room then: owing
    // them until then copies each once.
    _owed = _last;
    _owing = true;
    _p = &p;
    _canvas = canvas;
    _under = under;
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
  const QRect r = device & _image.rect();
  const int c0 = r.left() / _tile, c1 = r.right() / _tile, r0 = r.top() / _tile, r1 = r.bottom() / _tile;
  if (_owing) {
    // The fold puts the plain room over whole tiles of its own. Tiles of the same size it covers, so they
    // need nothing; a tile of another size could lie partly under one it made plain, so before it makes
    // the first, every owed tile is put back.
    if (_also && _also->tile() != _tile)
      _settle(0, _cols - 1, 0, _rows - 1, true);
    else if (!r.isEmpty())
      _settle(c0, c1, r0, r1, !_also);
  }
  if (_also) _also->touching(device);
  if (_nowAll || r.isEmpty()) return;
  for (int row = r0; row <= r1; ++row)
    std::fill_n(_now.begin() + ptrdiff_t(row) * _cols + c0, c1 - c0 + 1, uint8_t(1));
}

void KeptFrame::touchingAll() {
  if (_owing) _settle(0, _cols - 1, 0, _rows - 1, !_also || _also->tile() != _tile);
  if (_also) _also->touchingAll();
  _nowAll = true;
}

void KeptFrame::_settle(int c0, int c1, int r0, int r1, bool copy) {
  if (!_owing) return;
  tileRuns(
      _cols, c0, c1 + 1, r0, r1 + 1, [&](size_t i) { return _owed[i] != 0; },
      [&](int row, int from, int to) {
        std::fill_n(_owed.begin() + ptrdiff_t(row) * _cols + from, to - from, uint8_t(0));
        if (copy)
          putBack(*_p, _canvas, _under,
                  QRect(from * _tile, row * _tile, (to - from) * _tile, _tile) & _image.rect());
      });
  if (r0 == 0 && c0 == 0 && r1 == _rows - 1 && c1 == _cols - 1) _owing = false;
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
