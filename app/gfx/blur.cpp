#include "app/gfx/blur.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "app/gfx/device_space.h"

namespace {

constexpr double kNoBlur = 0.05;
constexpr double kSnapSigma = 1.5;  // device pixels
constexpr int kPhases = 4;          // sub-pixel positions a wide blur is drawn at

// One line convolved with a symmetric kernel of radius r (k[0] the centre weight), zero outside.
// The middle of the line, where the whole kernel fits, runs without bounds checks.
void kernelLine(const float* in, float* out, int n, const std::vector<float>& k) {
  const int r = int(k.size()) - 1;
  const auto edge = [&](int i) {
    float s = in[i] * k[0];
    for (int j = 1; j <= r; ++j) {
      if (i - j >= 0) s += in[i - j] * k[size_t(j)];
      if (i + j < n) s += in[i + j] * k[size_t(j)];
    }
    out[i] = s;
  };
  const int lo = std::min(r, n), hi = std::max(lo, n - r);
  for (int i = 0; i < lo; ++i)
    edge(i);
  for (int i = lo; i < hi; ++i) {
    float s = in[i] * k[0];
    for (int j = 1; j <= r; ++j)
      s += (in[i - j] + in[i + j]) * k[size_t(j)];
    out[i] = s;
  }
  for (int i = hi; i < n; ++i)
    edge(i);
}

// A separable Gaussian cut at four sigmas and normalised, so a solid area keeps its coverage.
struct LineBlur {
  explicit LineBlur(double sigma) {
    const int r = std::max(1, int(std::ceil(4 * sigma)));
    kernel.resize(size_t(r) + 1);
    double sum = 0;
    for (int i = 0; i <= r; ++i) {
      const double v = std::exp(-0.5 * i * i / (sigma * sigma));
      kernel[size_t(i)] = float(v);
      sum += i == 0 ? v : 2 * v;
    }
    for (float& w : kernel)
      w = float(w / sum);
  }
  void run(std::vector<float>& buf, std::vector<float>& tmp) const {
    tmp.resize(buf.size());
    kernelLine(buf.data(), tmp.data(), int(buf.size()), kernel);
    buf.swap(tmp);
  }
  std::vector<float> kernel;  // weights at distance 0..r
};

struct Entry {
  QImage image;  // the blurred coverage in the opaque colour, premultiplied
  qint64 bytes = 0;
};

// Least recently used masks, bounded in bytes. Painting runs on the UI thread only.
class MaskCache {
 public:
  const QImage* find(const QByteArray& key) {
    auto it = _index.find(key);
    if (it == _index.end()) {
      ++_stats.misses;
      return nullptr;
    }
    ++_stats.hits;
    _order.splice(_order.begin(), _order, it.value());
    return &it.value()->second.image;
  }
  void put(const QByteArray& key, const QImage& image) {
    const qint64 bytes = image.sizeInBytes();
    if (bytes > kMaxBytes / 4) return;
    _order.push_front({key, Entry{image, bytes}});
    _index.insert(key, _order.begin());
    _stats.bytes += bytes;
    while ((_stats.bytes > kMaxBytes || _index.size() > kMaxEntries) && !_order.empty()) {
      _stats.bytes -= _order.back().second.bytes;
      _index.remove(_order.back().first);
      _order.pop_back();
    }
  }
  BlurMask::CacheStats stats() const {
    BlurMask::CacheStats s = _stats;
    s.entries = int(_index.size());
    return s;
  }
  void clear() {
    _order.clear();
    _index.clear();
    _stats = {};
  }

 private:
  static constexpr qint64 kMaxBytes = 24 << 20;
  static constexpr int kMaxEntries = 256;
  std::list<std::pair<QByteArray, Entry>> _order;
  QHash<QByteArray, std::list<std::pair<QByteArray, Entry>>::iterator> _index;
  BlurMask::CacheStats _stats;
};

MaskCache& cache() {
  static MaskCache c;
  return c;
}

void appendInt(QByteArray& key, qint32 v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

qint32 quantised(double v, double steps) {
  return qint32(std::lround(std::clamp(v * steps, -2e9, 2e9)));
}

// The path relative to the mask's corner at 1/16 px, with the blur, the fill rule and the colour.
QByteArray keyOf(const QPainterPath& devicePath, QPoint origin, QSize size, double sigma, QRgb rgb) {
  QByteArray key;
  key.reserve(24 + devicePath.elementCount() * 12);
  appendInt(key, size.width());
  appendInt(key, size.height());
  appendInt(key, quantised(sigma, 64));
  appendInt(key, devicePath.fillRule());
  appendInt(key, qint32(rgb & 0xFFFFFFu));
  for (int i = 0; i < devicePath.elementCount(); ++i) {
    const QPainterPath::Element e = devicePath.elementAt(i);
    appendInt(key, e.type);
    appendInt(key, quantised(e.x - origin.x(), 16));
    appendInt(key, quantised(e.y - origin.y(), 16));
  }
  return key;
}

}  // namespace

int BlurMask::margin(double sigma) {
  return sigma < kNoBlur ? 1 : int(std::ceil(3 * sigma)) + 2;
}

QImage BlurMask::blurAlpha(const QImage& alpha, double sigma) {
  const QImage in =
      alpha.format() == QImage::Format_Alpha8 ? alpha : alpha.convertToFormat(QImage::Format_Alpha8);
  if (sigma < kNoBlur || in.isNull()) return in;
  const int w = in.width(), h = in.height();
  std::vector<float> plane(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const uchar* row = in.constScanLine(y);
    for (int x = 0; x < w; ++x)
      plane[size_t(y) * w + x] = row[x];
  }
  LineBlur blur(sigma);
  std::vector<float> line, tmp;
  for (int y = 0; y < h; ++y) {
    line.assign(plane.begin() + ptrdiff_t(y) * w, plane.begin() + ptrdiff_t(y + 1) * w);
    blur.run(line, tmp);
    std::copy(line.begin(), line.end(), plane.begin() + ptrdiff_t(y) * w);
  }
  QImage out(w, h, QImage::Format_Alpha8);
  for (int x = 0; x < w; ++x) {
    line.resize(size_t(h));
    for (int y = 0; y < h; ++y)
      line[size_t(y)] = plane[size_t(y) * w + x];
    blur.run(line, tmp);
    for (int y = 0; y < h; ++y)
      out.scanLine(y)[x] = uchar(std::clamp(std::lround(line[size_t(y)]), 0L, 255L));
  }
  return out;
}

void BlurMask::fill(QPainter& p, const QPainterPath& path, const QColor& colour, double sigma) {
  if (path.isEmpty() || colour.alpha() == 0) return;
  const QTransform toDevice = DeviceSpace::transform(p);
  const double deviceSigma = std::max(0.0, sigma) * DeviceSpace::scaleOf(toDevice);
  if (!(deviceSigma >= kNoBlur)) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
    return;
  }
  QPainterPath devicePath = toDevice.map(path);
  if (deviceSigma >= kSnapSigma) {
    // A blur this wide hides a shift of an eighth of a pixel, and a shape moving smoothly then reuses one
    // of a few masks instead of being blurred afresh every frame.
    const QPointF corner = devicePath.boundingRect().topLeft();
    const auto snap = [](double v) { return std::round(v * kPhases) / kPhases - v; };
    devicePath.translate(snap(corner.x()), snap(corner.y()));
  }
  const int m = margin(deviceSigma);
  const QRect writable = DeviceSpace::writable(p).adjusted(-m, -m, m, m);
  const QRect whole = DeviceSpace::roundOut(devicePath.boundingRect()).adjusted(-m, -m, m, m);
  QRect area = whole & writable;
  if (area.isEmpty()) return;
  // A shape mostly on the canvas keeps its whole mask: cut by the edge, its key would change with every
  // step it takes along it (a glow at the floor's edge rebuilt each frame).
  if (qint64(whole.width()) * whole.height() <= 2 * qint64(area.width()) * area.height()) area = whole;
  const QRgb rgb = colour.rgb();
  const QByteArray key = keyOf(devicePath, area.topLeft(), area.size(), deviceSigma, rgb);
  const QImage* cached = cache().find(key);
  QImage made;
  if (!cached) {
    QImage shape(area.size(), QImage::Format_Alpha8);
    shape.fill(0);
    {
      QPainter sp(&shape);
      sp.setRenderHint(QPainter::Antialiasing);
      sp.setPen(Qt::NoPen);
      sp.setBrush(Qt::black);
      sp.translate(-area.left(), -area.top());
      DeviceSpace::inBands(sp, devicePath.boundingRect(), DeviceSpace::kShapeRows,
                           [&](QPainter& b) { b.drawPath(devicePath); });
    }
    const QImage blurred = blurAlpha(shape, deviceSigma);
    made = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < area.height(); ++y) {
      const uchar* a = blurred.constScanLine(y);
      QRgb* out = reinterpret_cast<QRgb*>(made.scanLine(y));
      for (int x = 0; x < area.width(); ++x) {
        const int v = a[x];
        out[x] = qRgba((qRed(rgb) * v + 127) / 255, (qGreen(rgb) * v + 127) / 255,
                       (qBlue(rgb) * v + 127) / 255, v);
      }
    }
    cache().put(key, made);
    cached = &made;
  }
  p.save();
  p.setOpacity(p.opacity() * colour.alphaF());
  DeviceSpace::drawImage(p, area.topLeft(), *cached);
  p.restore();
}

void BlurMask::fillRoundedRect(QPainter& p, const QRectF& r, double radius, const QColor& colour,
                               double sigma) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  fill(p, path, colour, sigma);
}

void BlurMask::fillEllipse(QPainter& p, const QRectF& r, const QColor& colour, double sigma) {
  QPainterPath path;
  path.addEllipse(r);
  fill(p, path, colour, sigma);
}

BlurMask::CacheStats BlurMask::cacheStats() {
  return cache().stats();
}

void BlurMask::clearCache() {
  cache().clear();
}
