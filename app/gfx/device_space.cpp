#include "app/gfx/device_space.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/gfx/paint_watch.h"

QTransform DeviceSpace::transform(const QPainter& p) {
  return p.combinedTransform();
}

QRect DeviceSpace::writable(const QPainter& p) {
  QRect area(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
  if (const QPaintDevice* d = p.device(); d && d->devType() == QInternal::Image)
    area = static_cast<const QImage*>(d)->rect();
  if (p.hasClipping()) area &= touched(p, p.clipBoundingRect());
  return area;
}

QRect DeviceSpace::touched(const QPainter& p, const QRectF& r) {
  return roundOut(transform(p).mapRect(r));
}

QRect DeviceSpace::roundOut(const QRectF& d) {
  if (!(d.width() >= 0) || !(d.height() >= 0)) return {};
  const double limit = double(1 << 25);
  const double l = std::floor(std::max(d.left(), -limit)), t = std::floor(std::max(d.top(), -limit));
  const double rr = std::ceil(std::min(d.right(), limit)), b = std::ceil(std::min(d.bottom(), limit));
  if (rr <= l || b <= t) return {};
  return QRect(QPoint(int(l), int(t)), QPoint(int(rr) - 1, int(b) - 1));
}

void DeviceSpace::drawImage(QPainter& p, QPoint at, const QImage& image) {
  // World × view = the device transform; undo everything but the world part to land on whole pixels.
  bool invertible = false;
  const QTransform base = p.worldTransform().inverted(&invertible) * transform(p);
  if (!invertible) return;
  const QTransform toDevice = base.inverted(&invertible);
  if (!invertible) return;
  PaintWatch::touchDevice(p, QRect(at, image.size()));
  p.save();
  p.setWorldTransform(toDevice);
  // A band of rows at a time: the raster engine hands a blit of about 96 rows or more to its thread pool,
  // and waking the pool costs more than the blit.
  constexpr int kBand = 64;
  for (int y = 0; y < image.height(); y += kBand) {
    const int h = std::min(kBand, image.height() - y);
    if (y == 0 && h == image.height()) {
      p.drawImage(QPointF(at), image);
      break;
    }
    const QImage band(image.constBits() + qsizetype(y) * image.bytesPerLine(), image.width(), h,
                      image.bytesPerLine(), image.format());
    p.drawImage(QPointF(at + QPoint(0, y)), band);
  }
  p.restore();
}

void DeviceSpace::inBands(QPainter& p, const QRectF& bounds, int rows,
                          const std::function<void(QPainter&)>& paint) {
  // Two pixels more around the bounds for anti-aliased edges that round outwards.
  const QRect area = touched(p, bounds).adjusted(-2, -2, 2, 2) & writable(p);
  if (area.isEmpty()) return;
  PaintWatch::touchDevice(p, area);
  bool invertible = false;
  const QTransform world = p.worldTransform();
  const QTransform toDevice = (world.inverted(&invertible) * transform(p)).inverted(&invertible);
  if (area.height() <= rows || rows <= 0 || !invertible) {
    paint(p);
    return;
  }
  const bool clipped = p.hasClipping();
  for (int y = area.top(); y <= area.bottom(); y += rows) {
    p.save();
    p.setWorldTransform(toDevice);
    p.setClipRect(QRect(area.left(), y, area.width(), std::min(rows, area.bottom() + 1 - y)),
                  clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setWorldTransform(world);
    paint(p);
    p.restore();
  }
}

double DeviceSpace::scaleOf(const QTransform& t) {
  return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

QImage DeviceSpace::capture(const QPainter& p, const QRectF& bounds,
                            const std::function<void(QPainter&)>& paint, QPoint& at) {
  const QTransform device = transform(p);
  const QRect area = device.mapRect(bounds).toAlignedRect();
  at = area.topLeft();
  if (area.isEmpty()) return {};
  QImage image = blank(area.size());
  QPainter ahead(&image);
  ahead.setRenderHints(p.renderHints());
  ahead.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()));
  paint(ahead);
  return image;
}

QImage DeviceSpace::blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}
