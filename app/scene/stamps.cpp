#include "app/scene/stamps.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <list>

#include "app/gfx/device_space.h"

namespace {

// A moving stamp lands on whole device pixels; it is drawn at the nearest of these sub-pixel phases.
constexpr int kPhases = 4;
// What a floor shows at once: every character's name tag and mark and the bubbles of those who speak, each
// at the few phases it passes through, about 2 MB at twice the pixels. Past this the stamps unused longest
// go, a few at a time, rather than all at once (a day of chats left a bubble at every phase of every line).
constexpr qint64 kMaxBytes = floor_scene::kStampBytes;
constexpr int kMaxStamps = 1024;

// The stamps, the one used last first.
struct Stamps {
  std::list<std::pair<QString, QImage>> order;
  QHash<QString, std::list<std::pair<QString, QImage>>::iterator> index;
  qint64 bytes = 0;
};

Stamps& stamps() {
  static Stamps cache;
  return cache;
}

const QImage& stamp(const QString& key, const QRectF& bounds, double scale, QPointF phase,
                    const std::function<void(QPainter&)>& paint) {
  Stamps& cache = stamps();
  if (auto it = cache.index.find(key); it != cache.index.end()) {
    cache.order.splice(cache.order.begin(), cache.order, *it);
    return (*it)->second;
  }
  const int w = int(std::ceil(bounds.width() * scale)) + 1, h = int(std::ceil(bounds.height() * scale)) + 1;
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // Painted through a second image over the same pixels, so that the raster engine and its buffers go
    // with it rather than stay with the kept stamp.
    QImage canvas(image.bits(), w, h, image.bytesPerLine(), image.format());
    QPainter ip(&canvas);
    ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    ip.translate(phase);
    ip.scale(scale, scale);
    ip.translate(-bounds.left(), -bounds.top());
    paint(ip);
  }
  image.setDevicePixelRatio(scale);
  cache.bytes += image.sizeInBytes();
  cache.order.emplace_front(key, image);
  cache.index.insert(key, cache.order.begin());
  while ((cache.bytes > kMaxBytes || cache.index.size() > kMaxStamps) && cache.order.size() > 1) {
    cache.bytes -= cache.order.back().second.sizeInBytes();
    cache.index.remove(cache.order.back().first);
    cache.order.pop_back();
  }
  return cache.order.front().second;
}

}  // namespace

qint64 floor_scene::stampBytes() {
  return stamps().bytes;
}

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
