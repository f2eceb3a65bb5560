/*
 * Turns a triangle list into device pixels. Each corner is mapped to device space and to texture
 * pixels, and its colour is premultiplied. A texture level is then chosen for the whole mesh, and
 * rasterTriangles fills the pixels. It writes straight into a 32-bit image when the painter's
 * state allows that, and otherwise into a temporary layer that is drawn through the painter. The
 * choice comes first because it decides whether opacity goes into the corner colours.
 */
#include "app/gfx/mesh.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/gfx/device_space.h"
#include "app/gfx/mesh_raster.h"
#include "app/gfx/paint_watch.h"

namespace {

// Two triangles need 12 position floats, 12 texture floats and 0 or 6 colours. Empty arrays pass,
// so draw() tests for zero corners itself.
bool consistent(const Vertices& v) {
  const size_t n = v.positions.size() / 2;
  return v.positions.size() % 2 == 0 && n % 3 == 0 && v.texCoords.size() == 2 * n &&
         (v.colors.empty() || v.colors.size() == n);
}

// The clip as a whole-pixel device rectangle, when it is one (else the clip needs Qt to apply it).
bool rectangularClip(const QPainter& p, const QTransform& toDevice, QRect* out) {
  // Without clipping this succeeds and leaves *out untouched, so callers must ask hasClipping()
  // again before using the rectangle.
  if (!p.hasClipping()) return true;
  if (toDevice.type() > QTransform::TxScale) return false;
  const QPainterPath clip = p.clipPath();
  if (clip.elementCount() != 5 && clip.elementCount() != 4) return false;
  const QRectF r = clip.boundingRect();
  for (int i = 0; i < clip.elementCount(); ++i) {
    const QPointF e = clip.elementAt(i);
    if ((e.x() != r.left() && e.x() != r.right()) || (e.y() != r.top() && e.y() != r.bottom())) return false;
  }
  const QRectF d = toDevice.mapRect(r);
  // QRect's second corner is inclusive, hence the −1: edges at 10 and 20 cover pixels 10 to 19.
  const QRect whole(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                    QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
  if (std::abs(d.left() - std::lround(d.left())) > 1e-6 || std::abs(d.top() - std::lround(d.top())) > 1e-6 ||
      std::abs(d.right() - std::lround(d.right())) > 1e-6 ||
      std::abs(d.bottom() - std::lround(d.bottom())) > 1e-6)
    return false;
  *out = whole;
  return true;
}

// Alpha 128 at opacity 128 gives (128 · 128 + 128) >> 8 = 64, and a red of 255 then becomes 64. No
// channel can exceed the alpha, as premultiplied pixels require.
uint32_t premultipliedWithOpacity(QRgb c, int opacity256) {
  if (opacity256 == 256 && qAlpha(c) == 255) return c;  // what the sums below come to
  const int a = (qAlpha(c) * opacity256 + 128) >> 8;
  return qRgba((qRed(c) * a + 127) / 255, (qGreen(c) * a + 127) / 255, (qBlue(c) * a + 127) / 255, a);
}

}  // namespace

void Vertices::clear() {
  positions.clear();
  texCoords.clear();
  colors.clear();
}

// Always adds a colour, so calling it on a list that already has corners without colours makes the
// counts differ, and draw() then skips the whole mesh.
void Vertices::add(float x, float y, float u, float v, QRgb colour) {
  positions.insert(positions.end(), {x, y});
  texCoords.insert(texCoords.end(), {u, v});
  colors.push_back(colour);
}

void Mesh::draw(QPainter& p, const Vertices& vertices, const ImageShader& shader) {
  if (shader.isNull() || !consistent(vertices) || vertices.corners() == 0) return;
  const QTransform toDevice = DeviceSpace::transform(p);
  bool invertible = false;
  // The shader's matrix takes image pixels to shader coordinates; texture coordinates need the way
  // back.
  const QTransform toTexture = shader.matrix().inverted(&invertible);
  if (!invertible) return;

  QImage* direct = nullptr;
  QRect clip;
  if (QPaintDevice* d = p.device(); d && d->devType() == QInternal::Image) {
    auto* image = static_cast<QImage*>(d);
    const bool format =
        image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32;
    // rasterTriangles sees only pixels and a bounding rectangle, so any other mode or clip shape
    // has to go through the painter.
    if (format && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
        rectangularClip(p, toDevice, &clip))
      direct = image;
  }
  // The painter's opacity folds into the corner colours when we write the pixels ourselves.
  const int opacity256 = direct ? int(std::lround(std::clamp(p.opacity(), 0.0, 1.0) * 256)) : 256;

  const int n = vertices.corners();
  std::vector<RasterCorner> corners;
  corners.reserve(static_cast<size_t>(n));
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  // Affine maps (all but perspective) are applied inline: this runs for every corner of every frame.
  const auto mapper = [](const QTransform& t) {
    const bool affine = t.type() <= QTransform::TxShear;
    // The lambda keeps a reference to the transform, so it must not outlive it or be given a
    // temporary.
    return [&t, affine](double x, double y) {
      if (!affine) return t.map(QPointF(x, y));
      return QPointF(t.m11() * x + t.m21() * y + t.dx(), t.m12() * x + t.m22() * y + t.dy());
    };
  };
  const auto toDevicePx = mapper(toDevice), toTexturePx = mapper(toTexture);
  for (int i = 0; i < n; ++i) {
    const QPointF at = toDevicePx(vertices.positions[size_t(2 * i)], vertices.positions[size_t(2 * i + 1)]);
    const QPointF uv = toTexturePx(vertices.texCoords[size_t(2 * i)], vertices.texCoords[size_t(2 * i + 1)]);
    const QRgb c = vertices.colors.empty() ? 0xFFFFFFFFu : vertices.colors[size_t(i)];
    corners.push_back({float(at.x()), float(at.y()), float(uv.x()), float(uv.y()),
                       premultipliedWithOpacity(c, opacity256)});
    // std::min and std::max keep their first argument when the second is NaN, so a NaN corner does
    // not spoil the bounds of the others.
    minX = std::min(minX, at.x());
    maxX = std::max(maxX, at.x());
    minY = std::min(minY, at.y());
    maxY = std::max(maxY, at.y());
  }
  if (!(minX <= maxX && minY <= maxY)) return;  // NaN positions

  // A mesh drawn at under half its image's size samples a smaller level, so that it does not shimmer.
  int levelIndex = 0;
  if (shader.filter() == ImageFilter::mipmap) {
    // Both sums hold doubled areas, so the factor cancels. A mesh spreading 400 × 400 texels over
    // 100 × 100 pixels gives sqrt(16) = 4, hence level 2.
    double screen = 0, texels = 0;
    for (int t = 0; t + 2 < n; t += 3) {
      const RasterCorner &a = corners[size_t(t)], &b = corners[size_t(t + 1)], &c = corners[size_t(t + 2)];
      screen += std::abs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y));
      texels += std::abs(double(b.u - a.u) * (c.v - a.v) - double(c.u - a.u) * (b.v - a.v));
    }
    const double shrink = screen > 0 ? std::sqrt(texels / screen) : 1;
    if (shrink >= 2) levelIndex = std::min(int(std::floor(std::log2(shrink))), 12);
  }
  const QImage& tex = shader.level(levelIndex);
  if (levelIndex > 0) {
    // Uses the level's real size, not a power of two: if a 5-pixel-wide image had a 2-pixel level,
    // u would scale by 0.4.
    const float sx = float(tex.width()) / float(shader.image().width());
    const float sy = float(tex.height()) / float(shader.image().height());
    for (RasterCorner& c : corners) {
      c.u *= sx;
      c.v *= sy;
    }
  }
  RasterTexture texture;
  texture.bits = reinterpret_cast<const uint32_t*>(tex.constBits());
  texture.width = tex.width();
  texture.height = tex.height();
  // Strides count 32-bit pixels, not bytes.
  texture.stride = int(tex.bytesPerLine() / 4);
  texture.tileX = shader.tileX();
  texture.tileY = shader.tileY();
  texture.bilinear = shader.filter() != ImageFilter::nearest;

  if (direct) {
    // An unset clip is also an empty QRect, so isEmpty() alone would drop every unclipped mesh.
    if (p.hasClipping() && clip.isEmpty()) return;
    PaintWatch::touchDevice(
        p, DeviceSpace::roundOut(QRectF(QPointF(minX, minY), QPointF(maxX, maxY))).adjusted(-2, -2, 2, 2));
    RasterTarget target;
    target.bounds = direct->rect();
    if (p.hasClipping()) target.bounds &= clip;
    target.bits = reinterpret_cast<uint32_t*>(direct->bits());
    target.stride = int(direct->bytesPerLine() / 4);
    rasterTriangles(target, texture, corners.data(), n);
    return;
  }
  // Any other device, clip or composition mode: draw into a layer and let the painter compose it.
  const double lim = double(1 << 24);
  const QRect reach(
      QPoint(int(std::floor(std::max(minX, -lim))) - 1, int(std::floor(std::max(minY, -lim))) - 1),
      QPoint(int(std::ceil(std::min(maxX, lim))) + 1, int(std::ceil(std::min(maxY, lim))) + 1));
  const QRect area = reach & DeviceSpace::writable(p);
  if (area.isEmpty()) return;
  QImage layer = DeviceSpace::blank(area.size());
  // The shift is by whole pixels, so 130.25 in a layer starting at 100 becomes 30.25 and keeps its
  // place within the pixel.
  for (RasterCorner& c : corners) {
    c.x -= float(area.left());
    c.y -= float(area.top());
  }
  RasterTarget target;
  target.bits = reinterpret_cast<uint32_t*>(layer.bits());
  target.stride = int(layer.bytesPerLine() / 4);
  target.bounds = layer.rect();
  rasterTriangles(target, texture, corners.data(), n);
  // opacity256 stayed at 256 on this path, so the layer does not yet include the painter's
  // opacity.
  DeviceSpace::drawImage(p, area.topLeft(), layer);
}
