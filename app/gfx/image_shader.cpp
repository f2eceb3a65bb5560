/*
 * Paints paths with an image placed by a matrix. When both directions repeat or both mirror, fill
 * hands Qt a texture brush over a tile that is built once and kept. Clamped or mixed modes are
 * sampled here, one device pixel at a time, into a temporary image that then becomes the brush.
 * Both routes leave edges, clip and opacity to the painter. level separately builds and keeps a
 * chain of halved images.
 */
#include "app/gfx/image_shader.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/gfx/device_space.h"

namespace {

// floor(v) as an int, v kept well inside the int range.
inline int floorInt(double v) {
  v = std::clamp(v, -1e9, 1e9);
  // The cast truncates towards zero, so negative fractions need one less: -0.25 casts to 0 and
  // becomes -1.
  const int i = static_cast<int>(v);
  return i - (v < i ? 1 : 0);
}

}  // namespace

ImageShader::ImageShader(const QImage& image, TileMode tileX, TileMode tileY, const QTransform& matrix,
                         ImageFilter filter)
    : _image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
      _tileX(tileX),
      _tileY(tileY),
      _matrix(matrix),
      _filter(filter) {
  // With a ratio of 1, widths, tile offsets and brush coordinates all count raw image pixels; a
  // higher ratio would make drawImage shrink the copies in the mirrored tile.
  _image.setDevicePixelRatio(1);
}

QTransform ImageShader::fromMatrix4(const std::array<double, 16>& m) {
  // Column-major: x' = m0 x + m4 y + m12, y' = m1 x + m5 y + m13, w = m3 x + m7 y + m15.
  return QTransform(m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]);
}

QRgb ImageShader::sample(double x, double y) const {
  if (_image.isNull()) return 0;
  const int w = _image.width(), h = _image.height();
  // Neighbours past an edge fold back by the tile mode, so with repeat, column w reads column 0.
  auto texel = [&](int i, int j) {
    return reinterpret_cast<const QRgb*>(
        _image.constScanLine(tileIndex(j, h, _tileY)))[tileIndex(i, w, _tileX)];
  };
  if (_filter == ImageFilter::nearest) return texel(floorInt(x), floorInt(y));
  // Positions become 1/256ths of a pixel, measured from pixel centres. For x = 2.75, sx is 576, so
  // i = 2 and fx = 64: a quarter of column 3 is blended in. Left of the first centre, x = 0.25
  // gives -64, hence i = -1 and fx = 192.
  const int sx = floorInt((x - 0.5) * 256), sy = floorInt((y - 0.5) * 256);
  const int i = sx >> 8, j = sy >> 8;
  const uint32_t fx = uint32_t(sx & 255), fy = uint32_t(sy & 255);
  const uint32_t top = lerpPixel(texel(i, j), texel(i + 1, j), fx);
  const uint32_t bottom = lerpPixel(texel(i, j + 1), texel(i + 1, j + 1), fx);
  return lerpPixel(top, bottom, fy);
}

// The returned reference may point into _levels, and a later call that adds levels can move them,
// so don't hold it across calls.
const QImage& ImageShader::level(int n) const {
  if (n <= 0 || _image.isNull()) return _image;
  if (_levels.empty()) _levels.push_back(_image);
  while (int(_levels.size()) <= n) {
    const QImage& from = _levels.back();
    // Nothing is left to halve, so a larger n gets this last 1x1 level.
    if (from.width() == 1 && from.height() == 1) return from;
    const int fw = from.width(), fh = from.height();
    const int w = std::max(1, fw / 2), h = std::max(1, fh / 2);
    // Each channel the rounded mean of four, two channels at a time in 16-bit lanes that cannot overflow.
    auto mean = [](QRgb a, QRgb b, QRgb c, QRgb d) {
      // The added 2 rounds the division by 4: 1, 2, 2, 2 sum to 7, and (7 + 2) >> 2 is 2. Masking
      // after the shift drops bits that slid in from the upper lane.
      constexpr uint32_t lanes = 0x00FF00FFu, half = 0x00020002u;
      const uint32_t rb = (a & lanes) + (b & lanes) + (c & lanes) + (d & lanes) + half;
      const uint32_t ag =
          ((a >> 8) & lanes) + ((b >> 8) & lanes) + ((c >> 8) & lanes) + ((d >> 8) & lanes) + half;
      return QRgb(((rb >> 2) & lanes) | (((ag >> 2) & lanes) << 8));
    };
    const int whole = std::min(w, fw / 2);  // columns whose two sources lie inside the image
    QImage half(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
      const int y0 = std::min(2 * y, fh - 1), y1 = std::min(2 * y + 1, fh - 1);
      const QRgb* r0 = reinterpret_cast<const QRgb*>(from.constScanLine(y0));
      const QRgb* r1 = reinterpret_cast<const QRgb*>(from.constScanLine(y1));
      QRgb* out = reinterpret_cast<QRgb*>(half.scanLine(y));
      for (int x = 0; x < whole; ++x)
        out[x] = mean(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
      // Runs when the source is one pixel wide: whole is 0 but w is 1, and both source columns
      // clamp to 0.
      for (int x = whole; x < w; ++x) {
        const int x0 = std::min(2 * x, fw - 1), x1 = std::min(2 * x + 1, fw - 1);
        out[x] = mean(r0[x0], r0[x1], r1[x0], r1[x1]);
      }
    }
    _levels.push_back(half);
  }
  return _levels[size_t(n)];
}

void ImageShader::fillRect(QPainter& p, const QRectF& rect) const {
  QPainterPath path;
  path.addRect(rect);
  fill(p, path);
}

void ImageShader::fill(QPainter& p, const QPainterPath& path) const {
  if (_image.isNull() || path.isEmpty()) return;
  const bool qtTiles = _tileX == _tileY && _tileX != TileMode::clamp;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform, _filter != ImageFilter::nearest);
  p.setPen(Qt::NoPen);
  if (qtTiles) {
    // Qt repeats texture brushes; a mirrored 2x2 copy repeated is mirror tiling.
    if (_tile.isNull()) {
      if (_tileX == TileMode::repeat) {
        _tile = _image;
      } else {
        // Across, a width of 3 reads columns 0 1 2 2 1 0, the same order tileIndex gives for
        // mirror.
        const int w = _image.width(), h = _image.height();
        _tile = DeviceSpace::blank(QSize(2 * w, 2 * h));
        QPainter tp(&_tile);
        tp.setCompositionMode(QPainter::CompositionMode_Source);
        const QImage flippedX = _image.mirrored(true, false);
        tp.drawImage(0, 0, _image);
        tp.drawImage(w, 0, flippedX);
        tp.drawImage(0, h, _image.mirrored(false, true));
        tp.drawImage(w, h, flippedX.mirrored(false, true));
      }
    }
    QBrush brush(_tile);
    brush.setTransform(_matrix);
    p.setBrush(brush);
    p.drawPath(path);
    p.restore();
    return;
  }
  // Clamped (or mixed) tiling: sample every device pixel the path may touch, then fill with that.
  const QTransform toDevice = DeviceSpace::transform(p);
  bool invertible = false;
  // Image to painter to device, inverted, so each device pixel can look up its image point.
  const QTransform back = (_matrix * toDevice).inverted(&invertible);
  const QRect area = DeviceSpace::touched(p, path.boundingRect()) & DeviceSpace::writable(p);
  if (!invertible || area.isEmpty()) {
    p.restore();
    return;
  }
  QImage shaded(area.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < area.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(shaded.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      const QPointF s = back.map(QPointF(area.left() + x + 0.5, area.top() + y + 0.5));
      row[x] = sample(s.x(), s.y());
    }
  }
  QBrush brush(shaded);
  // Undoing the painter's transform lands each shaded pixel on the device pixel it was sampled
  // for. toDevice can be inverted here because its product with _matrix could.
  brush.setTransform(QTransform::fromTranslate(area.left(), area.top()) * toDevice.inverted());
  p.setBrush(brush);
  p.drawPath(path);
  p.restore();
}
