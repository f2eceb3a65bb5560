#include "app/scene/stamps.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/gfx/device_space.h"

namespace {

// A moving stamp lands on whole device pixels; it is drawn at the nearest of these sub-pixel phases.
constexpr int kPhases = 4;
constexpr int kMaxStamps =
    1024;  // a few hundred in use (tags and marks at each phase); a flood starts afresh

QHash<QString, QImage>& stamps() {
  static QHash<QString, QImage> cache;
  return cache;
}

const QImage& stamp(const QString& key, const QRectF& bounds, double scale, QPointF phase,
                    const std::function<void(QPainter&)>& paint) {
  auto& cache = stamps();
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  if (cache.size() >= kMaxStamps) cache.clear();
  const int w = int(std::ceil(bounds.width() * scale)) + 1, h = int(std::ceil(bounds.height() * scale)) + 1;
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter ip(&image);
    ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    ip.translate(phase);
    ip.scale(scale, scale);
    ip.translate(-bounds.left(), -bounds.top());
    paint(ip);
  }
  image.setDevicePixelRatio(scale);
  return *cache.insert(key, image);
}

}  // namespace

void floor_scene::drawStamp(QPainter& p, const QString& key, double extent, double ratio,
                            const QPointF& centre, const std::function<void(QPainter&)>& paint) {
  drawStamp(p, key, QRectF(-extent, -extent, 2 * extent, 2 * extent), ratio, centre, paint);
}

void floor_scene::drawStamp(QPainter& p, const QString& key, const QRectF& bounds, double ratio,
                            const QPointF& centre, const std::function<void(QPainter&)>& paint) {
  const QTransform t = p.deviceTransform();
  const double s = t.m11();
  if (t.type() <= QTransform::TxScale && s == t.m22() && std::abs(s - ratio) < 1e-9) {
    // Upright at the pixel ratio: a picture drawn for the sub-pixel phase of this position and put down
    // pixel for pixel.
    const QPointF corner = t.map(centre + bounds.topLeft());
    double ix = std::floor(corner.x()), iy = std::floor(corner.y());
    int qx = int(std::lround((corner.x() - ix) * kPhases)),
        qy = int(std::lround((corner.y() - iy) * kPhases));
    if (qx == kPhases) ix += 1, qx = 0;
    if (qy == kPhases) iy += 1, qy = 0;
    const QString full = key + QStringLiteral("|%1|%2|%3").arg(ratio).arg(qx).arg(qy);
    const QImage& image = stamp(full, bounds, s, QPointF(double(qx) / kPhases, double(qy) / kPhases), paint);
    DeviceSpace::drawImage(p, QPoint(int(ix), int(iy)), image);
    return;
  }
  // Turned, scaled or skewed: one picture at the pixel ratio, resampled through the transform.
  if (!(ratio > 0)) ratio = 1;
  const QImage& image = stamp(key + QStringLiteral("|%1").arg(ratio), bounds, ratio, QPointF(0, 0), paint);
  const QRectF at(centre + bounds.topLeft(), QSizeF(image.width() / ratio, image.height() / ratio));
  DeviceSpace::inBands(p, at, DeviceSpace::kShapeRows, [&](QPainter& b) { b.drawImage(at, image); });
}
