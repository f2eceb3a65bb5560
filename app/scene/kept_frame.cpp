/*
 * Paints each frame into a kept image divided into tiles, and repaints only the tiles that
 * something draws on now, drew on last time, or whose stills changed. `paint()` hands itself to
 * the scene and relies on being called back: `begin()` first, then `stills()`, then `putStill()`
 * in paint order, mixed with `touching()` from painters about to draw. Those calls share three
 * flags per tile: owed (must be repainted), ready (repainted already) and drawn (owed again next
 * frame). `_fresh()` turns owed or touched tiles into ready ones, and the ready tiles become the
 * changed region.
 */
#include "app/scene/kept_frame.h"

#include <QPainter>
#include <algorithm>

#include "app/gfx/device_space.h"
#include "app/scene/floor_scene.h"
#include "app/scene/paper_bg.h"
#include "app/scene/veil_fold.h"

using namespace floor_scene;

// Tile indexes come from dividing by the side, so zero or less becomes 1.
KeptFrame::KeptFrame(int tile) : _tile(std::max(tile, 1)) {}

QRegion KeptFrame::paint(FloorScene& scene, paper_bg::Room& room) {
  const QImage& plain = room.image();
  // Without a room image the kept image and all that is known of the last frame stay as they are.
  if (plain.isNull()) return {};
  if (_image.size() != plain.size() || _image.devicePixelRatio() != plain.devicePixelRatio()) {
    _image = QImage(plain.size(), QImage::Format_ARGB32_Premultiplied);
    _image.setDevicePixelRatio(plain.devicePixelRatio());
    // Rounded up so that a partial tile covers the edge: 100 pixels at a tile of 32 give 4
    // columns, the last 4 pixels wide.
    _cols = (_image.width() + _tile - 1) / _tile;
    _rows = (_image.height() + _tile - 1) / _tile;
    _lastDrawn.assign(size_t(_cols) * size_t(_rows), 0);
    _drawn = _owed = _ready = _lastDrawn;
    // A new QImage holds undefined pixels, so the next `begin()` must not keep any tile.
    _lastAll = true;
    _underKey = 0;
    _lastStills.clear();
  }
  _begun = false;
  _stills.clear();
  {
    // The painter lives only in this block: `_fresh()` still draws through it at the end, and the
    // pointers to it are dropped right after.
    QPainter p(&_image);
    scene.paint(p, room, true, this);
    // Tiles owed that nothing drew on get what lies under them.
    if (_begun && !_whole) _fresh(0, _cols - 1, 0, _rows - 1, _stills.size(), true);
  }
  _p = nullptr;
  _canvas = nullptr;
  _fold = nullptr;
  _under = QImage();
  _plain = QImage();
  if (!_begun) {  // nothing went down under the frame: what the image holds is unknown
    _underKey = 0;
    _whole = true;
  }
  QRegion changed;
  // `touchingAll()` has made all tiles ready, so the region needs no runs in that case either.
  if (_whole || _drawnAll) {
    changed = QRegion(_image.rect());
    _paintedTiles = tiles();
  } else {
    std::vector<QRect> runs;
    tileRuns(
        _cols, _rows, [&](size_t i) { return _ready[i] != 0; },
        [&](int row, int c0, int c1) { runs.push_back(_area(row, c0, c1)); });
    // Runs of a row share its band and come left to right: the form a region is built from.
    changed.setRects(runs.data(), int(runs.size()));
  }
  // `touching()` stops marking tiles once `_drawnAll` is set, so `_drawn` is incomplete and the
  // next frame has to owe every tile.
  if (_drawnAll)
    std::fill(_lastDrawn.begin(), _lastDrawn.end(), uint8_t(1));
  else
    _lastDrawn.swap(_drawn);
  _lastAll = !_begun;
  _lastStills.clear();
  // Cache key and rectangle are enough to tell next time whether a still changed; the pixels need
  // not be held.
  for (const Still& s : _stills)
    _lastStills.push_back(Kept{s.owner, s.image.cacheKey(), s.rect()});
  _stills.clear();
  return changed;
}

void KeptFrame::begin(QPainter& p, const QImage& under, bool opaque, VeilFold* fold) {
  _begun = true;
  QImage* canvas = canvasOf(p, under);
  _p = &p;
  _canvas = canvas;
  _under = under;
  _fold = fold;
  _veiled = false;
  _stills.clear();
  _cursor = 0;
  _paintedTiles = 0;
  _drawnAll = false;
  std::fill(_drawn.begin(), _drawn.end(), uint8_t(0));
  std::fill(_ready.begin(), _ready.end(), uint8_t(0));
  // A fold of another tile size would put the plain room over parts of tiles kept as they were.
  const bool same = opaque && canvas == &_image && _underKey != 0 && under.cacheKey() == _underKey &&
                    !_lastAll && (!fold || fold->tile() == _tile);
  // Tiles may be kept only if the image still shows the last frame over the same opaque picture,
  // told by its cache key.
  if (same) {
    _whole = false;
    // What was drawn last time has to go even where nothing draws now. `stills()` adds the tiles
    // of changed pictures to these.
    _owed = _lastDrawn;
  } else {
    _whole = true;
    p.save();
    // What lies under covers the canvas; one that is not opaque replaces what the last frame left.
    if (!opaque) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), under);
    p.restore();
  }
  // A key of 0 makes the next frame start whole, since this one left nothing that can be compared.
  _underKey = opaque && canvas == &_image ? under.cacheKey() : 0;
}

// Compares the new stills with the last frame's by owner and owes the tiles where they differ. A
// whole frame puts everything down anyway and skips this. For example, after A, B, C a frame with
// A, C finds C through the index at place 2, and B, never seen, has its rectangle owed at the end.
void KeptFrame::stills(std::vector<Still> stills) {
  _stills = std::move(stills);
  _cursor = 0;
  if (_whole) return;
  const size_t last = _lastStills.size();
  _lastSeen.assign(last, 0);
  bool indexed = false;
  for (size_t i = 0; i < _stills.size(); ++i) {
    const Still& s = _stills[i];
    size_t j = i;
    if (j >= last || _lastStills[j].owner != s.owner) {
      if (!indexed) {
        indexed = true;
        _lastIndex.clear();
        for (size_t k = 0; k < last; ++k)
          _lastIndex.emplace(_lastStills[k].owner, k);
      }
      const auto found = _lastIndex.find(s.owner);
      j = found == _lastIndex.end() ? last : found->second;
    }
    if (j == last) {
      _owe(s.rect());
      continue;
    }
    _lastSeen[j] = 1;
    const Kept& k = _lastStills[j];
    if (k.key == s.image.cacheKey() && k.rect == s.rect()) continue;
    // The picture was made from the very one shown last time, at the same place, so only its
    // differing pixels are owed.
    if (s.since != 0 && s.since == k.key && k.rect == s.rect()) {
      for (const QRect& r : s.changed)
        _owe(r);
    } else {
      // Both places are owed: the new one to show the picture, the old one to clear it.
      _owe(s.rect());
      _owe(k.rect);
    }
  }
  for (size_t j = 0; j < last; ++j)
    if (!_lastSeen[j]) _owe(_lastStills[j].rect);
}

// Needs `begin()` and `stills()` before it in the frame. A still lying only on kept tiles is
// skipped, as their pixels show it already.
void KeptFrame::putStill(size_t i) {
  if (i >= _stills.size()) return;
  _cursor = i;
  const QRect r = _stills[i].rect() & _image.rect();
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (_span(r, c0, c1, r0, r1) && (_whole || _touchesFresh(c0, c1, r0, r1))) {
    _p->save();
    _p->setClipping(false);
    _p->setOpacity(1);
    _p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (_whole) {
      // `_blit()` goes unheard, so the fold is told here; on a partly kept frame it hears through
      // `_fresh()`.
      if (_fold) _fold->touching(r);
      _blit(i, r);
    } else {
      // Its tiles to be painted afresh get what lies under them and the stills before it first.
      _fresh(c0, c1, r0, r1, i, true);
      // Ready tiles include those a painter touched earlier in the frame, which hold only the
      // stills before this one.
      tileRuns(
          _cols, c0, c1 + 1, r0, r1 + 1, [&](size_t t) { return _ready[t] != 0; },
          [&](int row, int from, int to) { _blit(i, _area(row, from, to)); });
    }
    _p->restore();
  }
  // Moves on even when nothing was put down, so that a tile painted afresh later includes this
  // still.
  _cursor = i + 1;
}

bool KeptFrame::_touchesFresh(int c0, int c1, int r0, int r1) const {
  for (int row = r0; row <= r1; ++row)
    for (int col = c0; col <= c1; ++col) {
      const size_t t = size_t(row) * size_t(_cols) + size_t(col);
      if (_ready[t] || _owed[t]) return true;
    }
  return false;
}

void KeptFrame::endFold(const QColor& colour, const QImage& plain) {
  _fold = nullptr;
  // Stills before this index belong under the veil, later ones above it.
  _veilAt = _cursor;
  _veiled = true;
  _veil = colour;
  _plain = plain;
}

// Must be heard before the drawing it announces: the tile is first restored with the stills up to
// `_cursor`, and the drawing then lands on top. Marking it drawn makes the next frame owe it,
// which a whole frame needs as well.
void KeptFrame::touching(const QRect& device) {
  if (_quiet || !_begun) return;
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  const bool any = _span(device, c0, c1, r0, r1);
  if (any && !_whole) _fresh(c0, c1, r0, r1, _cursor);
  if (_fold) _fold->touching(device);
  if (!any || _drawnAll) return;
  for (int row = r0; row <= r1; ++row)
    std::fill_n(_drawn.begin() + ptrdiff_t(row) * _cols + c0, c1 - c0 + 1, uint8_t(1));
}

void KeptFrame::touchingAll() {
  if (_quiet || !_begun) return;
  if (!_whole) _fresh(0, _cols - 1, 0, _rows - 1, _cursor);
  if (_fold) _fold->touchingAll();
  _drawnAll = true;
}

// Both ends are inclusive, as `QRect::right()` is the last pixel: x 32 and width 32 at a tile of
// 32 give c0 = c1 = 1. Clipping first keeps the indexes within the tile vectors.
bool KeptFrame::_span(const QRect& device, int& c0, int& c1, int& r0, int& r1) const {
  const QRect r = device & _image.rect();
  if (r.isEmpty()) return false;
  c0 = r.left() / _tile;
  c1 = r.right() / _tile;
  r0 = r.top() / _tile;
  r1 = r.bottom() / _tile;
  return true;
}

void KeptFrame::_owe(const QRect& device) {
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!_span(device, c0, c1, r0, r1)) return;
  for (int row = r0; row <= r1; ++row)
    std::fill_n(_owed.begin() + ptrdiff_t(row) * _cols + c0, c1 - c0 + 1, uint8_t(1));
}

// `to` is exclusive, and the last column and row are cut at the image's edge.
QRect KeptFrame::_area(int row, int from, int to) const {
  return QRect(from * _tile, row * _tile, (to - from) * _tile, _tile) & _image.rect();
}

void KeptFrame::_fresh(int c0, int c1, int r0, int r1, size_t upto, bool owedOnly) {
  tileRuns(
      _cols, c0, c1 + 1, r0, r1 + 1, [&](size_t t) { return !_ready[t] && (!owedOnly || _owed[t]); },
      [&](int row, int from, int to) {
        // A tile is restored once per frame; doing it again would wipe what has been drawn on it
        // since.
        std::fill_n(_ready.begin() + ptrdiff_t(row) * _cols + from, to - from, uint8_t(1));
        _paintedTiles += to - from;
        const QRect area = _area(row, from, to);
        // A painter may ask in the middle of its drawing, clipped or at an opacity of its own.
        _p->save();
        _p->setClipping(false);
        _p->setOpacity(1);
        _p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (_veiled)
          putBack(*_p, _canvas, _plain, area);
        else if (_fold)
          _fold->touching(area);  // the plain room, veiled at the end
        else
          putBack(*_p, _canvas, _under, area);
        // Under the veil, which went down over the tiles painted before, and above it.
        const size_t under = std::min({upto, _stills.size(), _veiled ? _veilAt : _stills.size()});
        // With `upto` 5 and `_veilAt` 3, stills 0 to 2 go down, then the veil, then 3 and 4.
        // Without a veil this loop takes them all and the last one is empty.
        for (size_t j = 0; j < under; ++j)
          if (_stills[j].rect().intersects(area)) _blit(j, area);
        if (_veiled) fillDevice(*_p, area, _veil);
        for (size_t j = under; j < upto && j < _stills.size(); ++j)
          if (_stills[j].rect().intersects(area)) _blit(j, area);
        _p->restore();
      });
}

void KeptFrame::_blit(size_t i, const QRect& clip) {
  const Still& s = _stills[i];
  const QRect r = s.rect() & clip;
  if (r.isEmpty() || s.image.depth() != 32) return;
  // A view into the still's pixels, not a copy, at 4 bytes a pixel, hence the depth check. For a
  // still at (10, 20) and a clip starting at (32, 32) it begins 12 rows down and 88 bytes in.
  const QImage part(s.image.constBits() + qsizetype(r.top() - s.at.y()) * s.image.bytesPerLine() +
                        qsizetype(r.left() - s.at.x()) * 4,
                    r.width(), r.height(), s.image.bytesPerLine(), s.image.format());
  _quiet = true;
  DeviceSpace::drawImage(*_p, r.topLeft(), part);
  _quiet = false;
}

void KeptFrame::show(QPainter& p, const QRegion& device) const {
  p.save();
  // An exact copy whatever the pixels hold, through the raster engine's plain blit.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : device) {
    const QRect c = r & _image.rect();
    if (c.isEmpty()) continue;
    // This view has a pixel ratio of 1 whatever the kept image's is, so it is placed in device
    // pixels.
    const QImage part(
        _image.constBits() + qsizetype(c.top()) * _image.bytesPerLine() + qsizetype(c.left()) * 4, c.width(),
        c.height(), _image.bytesPerLine(), _image.format());
    DeviceSpace::drawImage(p, c.topLeft(), part);
  }
  p.restore();
}

// At a ratio of 1.5, x 1 and width 1 become 1.5 to 3, widened to 1 to 3. Overlaps this causes
// between neighbours merge in the region.
QRegion KeptFrame::toDevice(const QRegion& logical, double ratio) {
  QRegion out;
  for (const QRect& r : logical)
    out += DeviceSpace::roundOut(QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
  return out;
}

// Also widens: at a ratio of 2, device pixel 3 spans 1.5 to 2 and gives logical pixel 1. The ratio
// must not be zero.
QRegion KeptFrame::toLogical(const QRegion& device, double ratio) {
  QRegion out;
  for (const QRect& r : device)
    out += QRectF(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio).toAlignedRect();
  return out;
}
