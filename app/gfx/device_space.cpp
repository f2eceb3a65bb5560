#include "app/gfx/device_space.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/gfx/paint_watch.h"

namespace {

// The smallest rectangle holding every pixel that is not fully transparent (empty when there is none).
QRect opaqueBounds(const QImage& image) {
  const int w = image.width(), h = image.height();
  const auto row = [&image](int y) { return reinterpret_cast<const quint32*>(image.constScanLine(y)); };
  const auto emptyRow = [&](int y) {
    const quint32* r = row(y);
    return std::all_of(r, r + w, [](quint32 v) { return v == 0; });
  };
  int top = 0, bottom = h - 1;
  while (top <= bottom && emptyRow(top))
    ++top;
  if (top > bottom) return {};
  while (emptyRow(bottom))
    --bottom;
  int left = w, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const quint32* r = row(y);
    int x = 0;
    while (x < left && r[x] == 0)
      ++x;
    left = std::min(left, x);
    int z = w - 1;
    while (z > right && r[z] == 0)
      --z;
    right = std::max(right, z);
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The raster engine hands a fill of 96 coverage runs or more to its thread pool.
constexpr int kMaxRuns = 90;

// For each device row from `top`, at most how many coverage runs an anti-aliased fill of the path makes
// there: the pixels the outline passes through in that row (where coverage may change pixel by pixel), and
// one more for each stretch of them (the run of full coverage after it). The rasteriser flattens curves a
// little differently, hence half a row and most of a pixel of slack.
std::vector<int> runsByRow(const QPainterPath& path, int top, int rows) {
  std::vector<std::vector<std::pair<double, double>>> spans(size_t(std::max(rows, 0)));
  constexpr double kSlack = 0.5;
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    for (qsizetype i = 0; i < poly.size(); ++i) {
      const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
      const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
      if (!(y1 - y0 < 1e7) || !(std::abs(a.x()) < 1e7) || !(std::abs(b.x()) < 1e7))
        return std::vector<int>(spans.size(), kMaxRuns);
      const int r0 = std::max(int(std::floor(y0 - kSlack)), top);
      const int r1 = std::min(int(std::floor(y1 + kSlack)), top + rows - 1);
      for (int r = r0; r <= r1; ++r) {
        double x0 = a.x(), x1 = b.x();
        if (y1 > y0) {
          const auto xAt = [&](double y) { return a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()); };
          x0 = xAt(std::clamp(r - kSlack, y0, y1)), x1 = xAt(std::clamp(r + 1 + kSlack, y0, y1));
        }
        spans[size_t(r - top)].emplace_back(std::min(x0, x1) - 0.75, std::max(x0, x1) + 0.75);
      }
    }
  }
  std::vector<int> runs(spans.size(), 0);
  for (size_t r = 0; r < spans.size(); ++r) {
    std::vector<std::pair<double, double>>& row = spans[r];
    std::sort(row.begin(), row.end());
    double total = 0, from = 0, to = -1e9;
    int stretches = 0;
    for (const auto& [lo, hi] : row) {
      if (lo > to) {
        total += std::max(0.0, to - from);
        from = lo, to = hi;
        ++stretches;
      } else {
        to = std::max(to, hi);
      }
    }
    total += std::max(0.0, to - from);
    runs[r] = int(std::ceil(total)) + 2 * stretches;  // a stretch may straddle one pixel more
  }
  return runs;
}

}  // namespace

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
  // On whole pixels smoothing changes nothing, but with it on the raster engine blends through its generic
  // span path (slower, and handed to its thread pool from about 96 rows) instead of its direct blend.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // A band of rows at a time: under a clip that is not a rectangle the blit still goes through spans.
  constexpr int kBand = 64;
  for (int y = 0; y < image.height(); y += kBand) {
    const int h = std::min(kBand, image.height() - y);
    if (y == 0 && h == image.height() && image.devicePixelRatio() == 1) {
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
  {
    QPainter ahead(&image);
    ahead.setRenderHints(p.renderHints());
    ahead.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()));
    paint(ahead);
  }
  // A turned card leaves most of its square empty, and every frame would blend those pixels for nothing.
  const QRect used = opaqueBounds(image);
  if (used == image.rect()) return image;
  const QRect kept = used.isEmpty() ? QRect(0, 0, 1, 1) : used;
  at += kept.topLeft();
  return image.copy(kept);
}

QImage DeviceSpace::blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

std::vector<QRect> DeviceSpace::pieces(const QPainterPath& devicePath, const QRect& area, bool columns) {
  std::vector<QRect> out;
  const QRect rows = roundOut(devicePath.boundingRect()).adjusted(-2, -2, 2, 2) & area;
  if (rows.isEmpty()) return out;
  const std::vector<int> runs = runsByRow(devicePath, rows.top(), rows.height());
  const auto at = [&](int y) { return runs[size_t(y - rows.top())]; };
  // Rows go together while their runs stay under the threshold; a row with more is cut into columns,
  // which can hold no more runs than pixels (when columns may be cut).
  for (int y = rows.top(); y <= rows.bottom();) {
    int n = 1, total = at(y);
    while (y + n <= rows.bottom() && n < kShapeRows * 8 && total + at(y + n) < kMaxRuns)
      total += at(y + n++);
    const int step = total < kMaxRuns || !columns ? rows.width() : kMaxRuns;
    for (int x = rows.left(); x <= rows.right(); x += step)
      out.emplace_back(x, y, std::min(step, rows.right() + 1 - x), n);
    y += n;
  }
  return out;
}

void DeviceSpace::inPieces(QPainter& p, const QPainterPath& outline,
                           const std::function<void(QPainter&)>& paint) {
  bool invertible = false;
  const QTransform world = p.worldTransform();
  const QTransform toDevice = (world.inverted(&invertible) * transform(p)).inverted(&invertible);
  if (!invertible) {
    PaintWatch::touchAll(p);
    paint(p);
    return;
  }
  const std::vector<QRect> parts = pieces(transform(p).map(outline), writable(p), false);
  QRect all;
  for (const QRect& r : parts)
    all |= r;
  PaintWatch::touchDevice(p, all);
  if (parts.size() == 1) {
    paint(p);
    return;
  }
  const bool clipped = p.hasClipping();
  for (const QRect& r : parts) {
    p.save();
    p.setWorldTransform(toDevice);
    p.setClipRect(r, clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setWorldTransform(world);
    paint(p);
    p.restore();
  }
}
