#include <gtest/gtest.h>

#include <QPainterPath>
#include <cmath>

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
