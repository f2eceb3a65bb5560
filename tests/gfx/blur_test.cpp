#include <gtest/gtest.h>

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/gfx/blur.h"
#include "tests/gfx/gfx_testing.h"

using gfxtest::blank;

namespace {

double totalAlpha(const QImage& i) {
  double sum = 0;
  for (int y = 0; y < i.height(); ++y)
    for (int x = 0; x < i.width(); ++x)
      sum += qAlpha(i.pixel(x, y));
  return sum;
}

// The share of a blurred straight edge at a signed distance d outside it: the normal tail.
double tail(double d, double sigma) {
  return 0.5 * std::erfc(d / (sigma * std::sqrt(2.0)));
}

class Blur : public testing::Test {
 protected:
  void SetUp() override { BlurMask::clearCache(); }
};

}  // namespace

TEST_F(Blur, KeepsTheCoverageOfADisc) {
  for (double sigma : {0.6, 1.5, 2.5, 6.0, 12.0}) {
    SCOPED_TRACE(sigma);
    QImage sharp = blank(200, 200), soft = blank(200, 200);
    const QRectF disc(80.3, 79.6, 40, 40);
    {
      QPainter p(&sharp);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawEllipse(disc);
    }
    {
      QPainter p(&soft);
      BlurMask::fillEllipse(p, disc, Qt::black, sigma);
    }
    EXPECT_NEAR(totalAlpha(soft), totalAlpha(sharp), 0.01 * totalAlpha(sharp));
    // It did spread: the pixel two sigmas outside the rim is no longer empty, the centre no fuller.
    EXPECT_GT(qAlpha(soft.pixel(100, int(99.6 - 20 - 2 * sigma))), 0);
    EXPECT_LE(qAlpha(soft.pixel(100, 100)), 255);
  }
}

TEST_F(Blur, AStraightEdgeFollowsTheGaussian) {
  for (double sigma : {1.2, 5.0}) {
    SCOPED_TRACE(sigma);
    QImage out = blank(200, 120);
    {
      QPainter p(&out);
      BlurMask::fill(
          p,
          [] {
            QPainterPath r;
            r.addRect(QRectF(20, 10, 100, 100));
            return r;
          }(),
          Qt::black, sigma);
    }
    // Columns to the right of the edge at x = 120, in the middle row.
    for (int x = 114; x <= 130; ++x) {
      const double d = x + 0.5 - 120;
      EXPECT_NEAR(qAlpha(out.pixel(x, 60)), 255 * tail(d, sigma), 6) << x;
    }
  }
}

TEST_F(Blur, SigmaScalesWithThePainterAndColourIsKept) {
  QImage scaled = blank(160, 160), doubled = blank(160, 160);
  {
    QPainter p(&scaled);
    p.scale(2, 2);
    BlurMask::fillRoundedRect(p, QRectF(20, 20, 40, 30), 6, QColor(40, 30, 20, 180), 3);
  }
  {
    QPainter p(&doubled);
    BlurMask::fillRoundedRect(p, QRectF(40, 40, 80, 60), 12, QColor(40, 30, 20, 180), 6);
  }
  for (int y = 0; y < 160; y += 3)
    for (int x = 0; x < 160; x += 3)
      ASSERT_LE(gfxtest::diff(scaled.pixel(x, y), doubled.pixel(x, y)), 1) << x << "," << y;
  // Deep inside a wide shape the colour shows as given.
  const QColor mid = QColor::fromRgba(qUnpremultiply(doubled.pixel(80, 70)));
  EXPECT_NEAR(mid.alpha(), 180, 1);
  EXPECT_NEAR(mid.red(), 40, 2);
  EXPECT_NEAR(mid.green(), 30, 2);
  EXPECT_NEAR(mid.blue(), 20, 2);
}

TEST_F(Blur, RepeatedShapesReuseTheirMask) {
  QImage out = blank(300, 100);
  QPainter p(&out);
  const QRectF oval(10, 10, 60, 20);
  BlurMask::fillEllipse(p, oval, QColor(30, 20, 30, 52), 2);
  EXPECT_EQ(BlurMask::cacheStats().misses, 1);
  BlurMask::fillEllipse(p, oval.translated(100, 40), QColor(30, 20, 30, 52), 2);  // whole pixels away
  BlurMask::fillEllipse(p, oval, QColor(30, 20, 30, 200), 2);                     // only the alpha differs
  EXPECT_EQ(BlurMask::cacheStats().hits, 2);
  BlurMask::fillEllipse(p, oval, QColor(200, 20, 30, 52), 2);   // another colour
  BlurMask::fillEllipse(p, oval, QColor(30, 20, 30, 52), 2.5);  // another blur
  BlurMask::fillEllipse(p, oval.translated(0.5, 0), QColor(30, 20, 30, 52), 2);
  const BlurMask::CacheStats stats = BlurMask::cacheStats();
  EXPECT_EQ(stats.misses, 4);
  EXPECT_EQ(stats.entries, 4);
  EXPECT_GT(stats.bytes, 0);
  BlurMask::clearCache();
  EXPECT_EQ(BlurMask::cacheStats().entries, 0);
}

TEST_F(Blur, ZeroSigmaFillsTheShapeAsIs) {
  QImage blurred = blank(40, 40), plain = blank(40, 40);
  {
    QPainter p(&blurred);
    BlurMask::fillRoundedRect(p, QRectF(5, 5, 30, 20), 4, Qt::red, 0);
  }
  {
    QPainter p(&plain);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawRoundedRect(QRectF(5, 5, 30, 20), 4, 4);
  }
  EXPECT_EQ(blurred, plain);
}

TEST_F(Blur, StaysWithinALevelOfTheExactGaussian) {
  // The exact separable Gaussian (radius 4 sigma, zero outside) in doubles, against blurAlpha, on
  // the shapes the app blurs: a solid disc, a thin ring and a single bright pixel.
  const auto exact = [](const QImage& in, double sigma) {
    const int w = in.width(), h = in.height(), r = int(std::ceil(4 * sigma));
    std::vector<double> k(size_t(2 * r + 1)), a(size_t(w) * h), b(a.size());
    double sum = 0;
    for (int i = -r; i <= r; ++i)
      sum += k[size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& v : k)
      v /= sum;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        a[size_t(y) * w + x] = in.constScanLine(y)[x];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = std::max(-r, -x); i <= std::min(r, w - 1 - x); ++i)
          s += a[size_t(y) * w + x + i] * k[size_t(i + r)];
        b[size_t(y) * w + x] = s;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = std::max(-r, -y); i <= std::min(r, h - 1 - y); ++i)
          s += b[size_t(y + i) * w + x] * k[size_t(i + r)];
        a[size_t(y) * w + x] = s;
      }
    return a;
  };
  const auto shape = [](int kind) {
    QImage m(160, 160, QImage::Format_Alpha8);
    m.fill(0);
    QPainter p(&m);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawEllipse(QRectF(50.3, 49.6, 60, 44));
    } else if (kind == 1) {
      p.setPen(QPen(Qt::black, 1.5));
      p.drawEllipse(QRectF(40, 40, 80, 80));
    } else {
      p.setPen(Qt::NoPen);
      p.fillRect(QRect(80, 80, 1, 1), Qt::black);
    }
    return m;
  };
  double worst = 0;
  for (double sigma : {0.6, 1.5, 2.0, 2.4, 2.5, 3.0, 4.0, 7.0, 10.5}) {
    for (int kind = 0; kind < 3; ++kind) {
      const QImage in = shape(kind);
      const QImage got = BlurMask::blurAlpha(in, sigma);
      const std::vector<double> want = exact(in, sigma);
      for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
          worst = std::max(worst, std::abs(got.constScanLine(y)[x] - want[size_t(y) * 160 + x]));
    }
  }
  EXPECT_LT(worst, 1.0);
}

// The masks already cached and compared by earlier builds came from a one-line-at-a-time float blur: the
// faster row-wise blur must make the very same bytes, at the ends of lines and in masks narrower than the
// kernel as well.
TEST_F(Blur, RowWiseBlurMatchesTheLineByLineFloatBlur) {
  const auto lineByLine = [](const QImage& in, double sigma) {
    const int w = in.width(), h = in.height(), r = std::max(1, int(std::ceil(4 * sigma)));
    std::vector<float> k(size_t(r) + 1);
    double sum = 0;
    for (int i = 0; i <= r; ++i) {
      const double v = std::exp(-0.5 * i * i / (sigma * sigma));
      k[size_t(i)] = float(v);
      sum += i == 0 ? v : 2 * v;
    }
    for (float& v : k)
      v = float(v / sum);
    const auto run = [&](std::vector<float>& line) {
      const int n = int(line.size());
      std::vector<float> out(line.size());
      for (int i = 0; i < n; ++i) {
        float s = line[size_t(i)] * k[0];
        const bool whole = i >= r && i + r < n;
        for (int j = 1; j <= r; ++j) {
          if (whole) {
            s += (line[size_t(i - j)] + line[size_t(i + j)]) * k[size_t(j)];
            continue;
          }
          if (i - j >= 0) s += line[size_t(i - j)] * k[size_t(j)];
          if (i + j < n) s += line[size_t(i + j)] * k[size_t(j)];
        }
        out[size_t(i)] = s;
      }
      line.swap(out);
    };
    std::vector<float> plane(size_t(w) * h), line;
    for (int y = 0; y < h; ++y) {
      line.assign(in.constScanLine(y), in.constScanLine(y) + w);
      run(line);
      std::copy(line.begin(), line.end(), plane.begin() + ptrdiff_t(y) * w);
    }
    QImage out(w, h, QImage::Format_Alpha8);
    for (int x = 0; x < w; ++x) {
      line.resize(size_t(h));
      for (int y = 0; y < h; ++y)
        line[size_t(y)] = plane[size_t(y) * w + x];
      run(line);
      for (int y = 0; y < h; ++y)
        out.scanLine(y)[x] = uchar(std::clamp(std::lround(line[size_t(y)]), 0L, 255L));
    }
    return out;
  };
  struct Case {
    int w, h;
    double sigma;
    bool speckled = true;  // else empty rows above and below the disc, as a flat shadow leaves
  };
  const Case cases[] = {{97, 61, 2.5},         {160, 40, 5.0},        {13, 90, 3.2},
                        {7, 5, 4.0},           {64, 64, 0.6},         {203, 77, 10.5},
                        {180, 70, 5.0, false}, {120, 90, 2.5, false}, {40, 120, 1.5, false}};
  quint32 seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1x%2 sigma %3").arg(c.w).arg(c.h).arg(c.sigma).toStdString());
    // A disc with speckles: smooth slopes, hard steps and lone pixels.
    QImage in(c.w, c.h, QImage::Format_Alpha8);
    in.fill(0);
    {
      QPainter p(&in);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawEllipse(QRectF(c.w * 0.2 + 0.3, c.h * 0.25 - 0.4, c.w * 0.55, c.h * 0.45));
    }
    for (int i = 0; c.speckled && i < c.w * c.h / 9; ++i) {
      seed = seed * 1664525u + 1013904223u;
      in.scanLine(int(seed >> 8) % c.h)[int(seed >> 20) % c.w] = uchar(seed >> 24);
    }
    const QImage want = lineByLine(in, c.sigma), got = BlurMask::blurAlpha(in, c.sigma);
    int differing = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        differing += got.constScanLine(y)[x] != want.constScanLine(y)[x] ? 1 : 0;
    EXPECT_EQ(differing, 0);
  }
}

// A glow that sinks past the canvas's edge a pixel at a time, as a resting item's glow at the floor's
// bottom edge does: one mask serves every step, and what shows is what a taller canvas shows there.
TEST_F(Blur, AShapeCutByTheEdgeKeepsOneMaskAsItMoves) {
  for (const double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    BlurMask::clearCache();
    for (int step = 0; step < 6; ++step) {
      const QRectF glow(40, 70 + step / ratio, 60, 48);  // a device pixel a step
      QImage cut = blank(int(160 * ratio), int(100 * ratio)),
             tall = blank(int(160 * ratio), int(200 * ratio));
      for (QImage* image : {&cut, &tall}) {
        image->setDevicePixelRatio(ratio);
        QPainter p(image);
        BlurMask::fillEllipse(p, glow, QColor(0xFF, 0xE2, 0x6E, 120), 14);
      }
      int worst = 0;
      for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x)
          worst = std::max(worst, gfxtest::diff(cut.pixel(x, y), tall.pixel(x, y)));
      EXPECT_EQ(worst, 0) << "step " << step;
    }
    EXPECT_EQ(BlurMask::cacheStats().misses, 1);
  }
}

// A shadow gliding along in sixteenths of a pixel, as under a walking character, and one growing by
// sixteenths, as under a rising sheet: a wide blur reuses a mask for each quarter-pixel phase and half-pixel
// size, and what it shows is the shape blurred where it is, give or take an eighth of a pixel for the phase
// and another on each edge for the size (at most 41 levels a pixel on the steepest slope here, for an
// opaque colour).
TEST_F(Blur, AGlidingOrGrowingWideBlurReusesAFewMasksAndStaysTrue) {
  struct Case {
    const char* name;
    double w, h;
    double dx, dw;  // per step, in sixteenths of a pixel
    int worst, misses;
  };
  const Case cases[] = {
      {"gliding", 46, 14, 1, 0, 6, 4},
      {"growing", 46, 14, 0, 1, 10, 8},
      {"a speck, too small for size steps", 3.3, 3.3, 0, 0, 2, 1},
  };
  const double sigma = 2.5;
  const QColor colour(0, 0, 0, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlurMask::clearCache();
    int worst = 0;
    for (int step = 0; step < 32; ++step) {
      const QRectF oval(20 + c.dx * step / 16.0, 30.3, c.w + c.dw * step / 16.0,
                        c.h + 0.25 * c.dw * step / 16.0);
      QImage out = blank(120, 80);
      {
        QPainter p(&out);
        BlurMask::fillEllipse(p, oval, colour, sigma);
      }
      QImage shape(120, 80, QImage::Format_Alpha8);
      shape.fill(0);
      {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(oval);
      }
      const QImage exact = BlurMask::blurAlpha(shape, sigma);
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
          worst = std::max(worst, std::abs(qAlpha(out.pixel(x, y)) - int(exact.constScanLine(y)[x])));
    }
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(BlurMask::cacheStats().misses, c.misses) << "two pixels' travel or growth";
  }
}

// The coverage under a blur is painted in pieces; it must be what one fill of the whole shape makes, for
// flat ovals (a long near-level rim in one row), discs, rounded and turned shapes at fractional places.
TEST_F(Blur, CoverageInPiecesIsOneFill) {
  std::vector<QPainterPath> shapes;
  const auto oval = [](QRectF r) {
    QPainterPath p;
    p.addEllipse(r);
    return p;
  };
  shapes.push_back(oval(QRectF(13.3, 20.55, 368.6, 19.2)));  // the door's light at ratio 2
  shapes.push_back(oval(QRectF(5.75, 9.125, 121.4, 9.8)));
  shapes.push_back(oval(QRectF(40.1, 30.7, 80.9, 80.9)));
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(7.6, 12.2, 240.4, 61.3), 9.6, 9.6);
  shapes.push_back(rounded);
  shapes.push_back(QTransform().translate(150, 60).rotate(3).map(oval(QRectF(-140, -6, 280, 12))));
  QPainterPath two = oval(QRectF(10.5, 10.5, 300, 8));
  two.addEllipse(QRectF(20.25, 40.75, 250, 30));
  shapes.push_back(two);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const QRect area = shapes[i].boundingRect().toAlignedRect().adjusted(-9, -7, 11, 6);
    QImage want(area.size(), QImage::Format_Alpha8);
    want.fill(0);
    {
      QPainter p(&want);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.translate(-area.left(), -area.top());
      p.drawPath(shapes[i]);
    }
    EXPECT_EQ(BlurMask::coverage(shapes[i], area), want) << "shape " << i;
    // Cut by the area, it is the same pixels within it.
    const QRect cut = area.adjusted(area.width() / 3, 2, 0, -3);
    EXPECT_EQ(BlurMask::coverage(shapes[i], cut), want.copy(cut.translated(-area.topLeft())))
        << "shape " << i;
  }
}

// A painter's own masks: the same pixels as the shared cache gives, and still there when the door opens
// again after the shared cache was emptied.
TEST_F(Blur, KeptMasksPaintTheSameAndOutliveTheSharedCache) {
  BlurMask::Kept kept(48);
  const double widths[] = {56.3, 61.07, 70.5, 83.91, 95.2};
  const auto paintAll = [&](BlurMask::Kept* store, double ratio) {
    QImage image = gfxtest::solid(int(200 * ratio), int(60 * ratio), 0xFF605048);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (size_t i = 0; i < std::size(widths); ++i) {
      QColor light = QColor::fromRgba(0xFFFFE7AF);
      light.setAlphaF(float(0.1 + 0.1 * double(i)));
      // Low on the floor, partly under its bottom edge, as the door's light lies.
      BlurMask::fillEllipse(p, QRectF(100.3 - widths[i] / 2, 60 - 6.4 + 0.37 * double(i), widths[i], 9.6),
                            light, 4, store);
    }
    return image;
  };
  for (const double ratio : {1.0, 2.0}) {
    BlurMask::clearCache();
    const QImage shared = paintAll(nullptr, ratio);
    const qint64 made = kept.stats().made;
    EXPECT_EQ(paintAll(&kept, ratio), shared) << "ratio " << ratio;
    EXPECT_EQ(kept.stats().made, made + qint64(std::size(widths)));
    BlurMask::clearCache();
    EXPECT_EQ(paintAll(&kept, ratio), shared) << "ratio " << ratio;
    EXPECT_EQ(kept.stats().made, made + qint64(std::size(widths))) << "nothing blurred again";
    EXPECT_EQ(BlurMask::cacheStats().misses, 0) << "the shared cache was not asked";
  }
}
