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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr double kNoBlur = 0.05;
constexpr double kSnapSigma = 1.5;   // device pixels
constexpr int kPhases = 4;           // sub-pixel positions a wide blur is drawn at
constexpr double kSizeStep = 0.5;    // device pixels, the sizes a wide blur is drawn at
constexpr double kSizeSnapFrom = 8;  // device pixels: a smaller shape would gain or lose too much of itself

// Weighted sums over whole rows, four lanes at a time. Each element sees the same float operations in the
// same order as the one-at-a-time form, so the masks are bit for bit what that form makes.
void rowSet(float* acc, const float* a, float k, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128 kk = _mm_set1_ps(k);
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(acc + i, _mm_mul_ps(_mm_loadu_ps(a + i), kk));
#endif
  for (; i < n; ++i)
    acc[i] = a[i] * k;
}

void rowAdd(float* acc, const float* a, float k, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128 kk = _mm_set1_ps(k);
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm_loadu_ps(a + i), kk)));
#endif
  for (; i < n; ++i)
    acc[i] += a[i] * k;
}

void rowAddPair(float* acc, const float* a, const float* b, float k, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128 kk = _mm_set1_ps(k);
  for (; i + 4 <= n; i += 4) {
    const __m128 pair = _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(pair, kk)));
  }
#endif
  for (; i < n; ++i)
    acc[i] += (a[i] + b[i]) * k;
}

// One line convolved with a symmetric kernel of radius r (k[0] the centre weight), zero outside. Near the
// ends the two sides are added one by one; in the middle, where the whole kernel fits, as a pair.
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
  if (hi > lo) {
    rowSet(out + lo, in + lo, k[0], hi - lo);
    for (int j = 1; j <= r; ++j)
      rowAddPair(out + lo, in + lo - j, in + lo + j, k[size_t(j)], hi - lo);
  }
  for (int i = hi; i < n; ++i)
    edge(i);
}

// The same down the columns of a plane of rows of w, one output row at a time. Rows outside [first, last]
// are all zero: adding nothing changes no sum, and (a + 0) k is a k, so they are left out.
void kernelColumns(const float* in, float* out, int w, int h, const std::vector<float>& k, int first,
                   int last) {
  const int r = int(k.size()) - 1;
  const int lo = std::min(r, h), hi = std::max(lo, h - r);
  const auto row = [&](int y) { return in + ptrdiff_t(y) * w; };
  const auto live = [&](int y) { return y >= first && y <= last; };
  for (int y = 0; y < h; ++y) {
    float* acc = out + ptrdiff_t(y) * w;
    if (y + r < first || y - r > last) {
      std::fill(acc, acc + w, 0.0f);
      continue;
    }
    rowSet(acc, row(y), k[0], w);
    const bool middle = y >= lo && y < hi;
    for (int j = 1; j <= r; ++j) {
      const bool before = y - j >= 0 && live(y - j), after = y + j < h && live(y + j);
      if (middle && before && after) {
        rowAddPair(acc, row(y - j), row(y + j), k[size_t(j)], w);
        continue;
      }
      if (before) rowAdd(acc, row(y - j), k[size_t(j)], w);
      if (after) rowAdd(acc, row(y + j), k[size_t(j)], w);
    }
  }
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
  std::vector<float> kernel;  // weights at distance 0..r
};

struct Entry {
  QImage image;  // the blurred coverage in the opaque colour, premultiplied
  qint64 bytes = 0;
};

// Least recently used masks, bounded in bytes. Painting runs on the UI thread only.
class MaskCache {
 public:
  MaskCache(qint64 maxBytes, int maxEntries) : _maxBytes(maxBytes), _maxEntries(maxEntries) {}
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
    if (bytes > _maxBytes / 4) return;
    _order.push_front({key, Entry{image, bytes}});
    _index.insert(key, _order.begin());
    _stats.bytes += bytes;
    ++_stats.made;
    while ((_stats.bytes > _maxBytes || _index.size() > _maxEntries) && !_order.empty()) {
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
  qint64 _maxBytes;
  int _maxEntries;
  std::list<std::pair<QByteArray, Entry>> _order;
  QHash<QByteArray, std::list<std::pair<QByteArray, Entry>>::iterator> _index;
  BlurMask::CacheStats _stats;
};

MaskCache& cache() {
  static MaskCache c(24 << 20, 1024);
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

QImage BlurMask::coverage(const QPainterPath& devicePath, const QRect& area) {
  QImage shape(area.size(), QImage::Format_Alpha8);
  shape.fill(0);
  if (area.isEmpty()) return shape;
  QPainter sp(&shape);
  sp.setRenderHint(QPainter::Antialiasing);
  sp.setPen(Qt::NoPen);
  sp.setBrush(Qt::black);
  const QPainterPath local = devicePath.translated(-area.left(), -area.top());
  for (const QRect& piece : DeviceSpace::pieces(local, QRect(QPoint(0, 0), area.size()))) {
    sp.setClipRect(piece);
    sp.drawPath(local);
  }
  return shape;
}

int BlurMask::margin(double sigma) {
  return sigma < kNoBlur ? 1 : int(std::ceil(3 * sigma)) + 2;
}

QImage BlurMask::blurAlpha(const QImage& alpha, double sigma) {
  const QImage in =
      alpha.format() == QImage::Format_Alpha8 ? alpha : alpha.convertToFormat(QImage::Format_Alpha8);
  if (sigma < kNoBlur || in.isNull()) return in;
  const int w = in.width(), h = in.height();
  const LineBlur blur(sigma);
  std::vector<float> plane(size_t(w) * h), across(plane.size()), line(static_cast<size_t>(w));
  // An empty row blurs across to nothing; only the rows from the first to the last with coverage count.
  int first = h, last = -1;
  for (int y = 0; y < h; ++y) {
    const uchar* row = in.constScanLine(y);
    if (std::all_of(row, row + w, [](uchar v) { return v == 0; })) continue;
    first = std::min(first, y);
    last = y;
    for (int x = 0; x < w; ++x)
      line[size_t(x)] = row[x];
    kernelLine(line.data(), across.data() + ptrdiff_t(y) * w, w, blur.kernel);
  }
  kernelColumns(across.data(), plane.data(), w, h, blur.kernel, first, last);
  QImage out(w, h, QImage::Format_Alpha8);
  for (int y = 0; y < h; ++y) {
    const float* src = plane.data() + ptrdiff_t(y) * w;
    uchar* dst = out.scanLine(y);
    for (int x = 0; x < w; ++x)
      dst[x] = uchar(std::clamp(std::lround(src[x]), 0L, 255L));
  }
  return out;
}

struct BlurMask::Kept::Store {
  explicit Store(int entries) : masks(qint64(entries) << 22, entries) {}
  MaskCache masks;
};

BlurMask::Kept::Kept(int entries) : _store(std::make_unique<Store>(entries)) {}

BlurMask::Kept::~Kept() = default;

BlurMask::CacheStats BlurMask::Kept::stats() const {
  return _store->masks.stats();
}

void BlurMask::fill(QPainter& p, const QPainterPath& path, const QColor& colour, double sigma, Kept* kept) {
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
    // of a few masks instead of being blurred afresh every frame. A shape that grows or shrinks (the
    // shadow of a rising sheet) likewise takes sizes in half pixels, each edge moving an eighth at most,
    // once it is large enough for that to keep its coverage within a few percent.
    const QRectF box = devicePath.boundingRect();
    const auto snapped = [](double v) {
      return v >= kSizeSnapFrom ? std::round(v / kSizeStep) * kSizeStep / v : 1;
    };
    const QPointF c = box.center();
    devicePath = QTransform::fromTranslate(c.x(), c.y())
                     .scale(snapped(box.width()), snapped(box.height()))
                     .translate(-c.x(), -c.y())
                     .map(devicePath);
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
  MaskCache& store = kept ? kept->_store->masks : cache();
  const QImage* cached = store.find(key);
  QImage made;
  if (!cached) {
    const QImage blurred = blurAlpha(coverage(devicePath, area), deviceSigma);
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
    store.put(key, made);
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

void BlurMask::fillEllipse(QPainter& p, const QRectF& r, const QColor& colour, double sigma, Kept* kept) {
  QPainterPath path;
  path.addEllipse(r);
  fill(p, path, colour, sigma, kept);
}

BlurMask::CacheStats BlurMask::cacheStats() {
  return cache().stats();
}

void BlurMask::clearCache() {
  cache().clear();
}
