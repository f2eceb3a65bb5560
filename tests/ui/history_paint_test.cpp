// A card's soft shadow put down from its kept picture (put together from the shadow of a small card) looks as
// its layers filled one by one would: on whole pixels at either pixel ratio, tilted, off the pixel grid, for
// sizes that come back after others and for a card smaller than that small one.
#include "app/ui/history_paint.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

QImage painted(double ratio, const std::function<void(QPainter&)>& paint) {
  QImage image(QSize(260, 200) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  paint(p);
  return image;
}

// The largest difference of one channel between two images of the same size.
int farthest(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      for (int shift : {0, 8, 16, 24})
        most = std::max(most, std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF)));
  }
  return most;
}

TEST(HistoryPaint, AKeptShadowLooksAsItsLayersFilledAtOnce) {
  struct Case {
    const char* what;
    double ratio;
    QPointF at;
    QSizeF size;
    double radius, tilt;
    int within;  // largest channel difference allowed
  };
  // On the pixel grid the picture is the same pixels, but for rounding; resampled, a little softer.
  const Case cases[] = {
      {"a note at ratio 1", 1, {30, 20}, {180, 120}, 5, 0, 1},
      {"a photo at ratio 2", 2, {30, 20}, {150, 130}, 3, 0, 1},
      {"a note at ratio 1.5", 1.5, {30, 20}, {180, 120}, 5, 0, 2},
      {"a note off the grid", 1, {30.4, 20.7}, {180.5, 120.25}, 5, 0, 3},
      {"a tilted note", 2, {40, 30}, {170, 110}, 5, 2.5, 7},
      {"the first note again", 1, {30, 20}, {180, 120}, 5, 0, 1},
      {"a detail card off the grid at ratio 2", 2, {30.3, 20.6}, {200.7, 150.2}, 6, 0, 3},
      {"a chip smaller than a kit", 1, {30, 20}, {16, 30}, 5, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto place = [&](QPainter& p) {
      p.translate(c.at + QPointF(c.size.width() / 2, c.size.height() / 2));
      p.rotate(c.tilt);
      p.translate(-c.size.width() / 2, -c.size.height() / 2);
    };
    const QRectF card(QPointF(0, 0), c.size);
    const QImage kept = painted(c.ratio, [&](QPainter& p) {
      place(p);
      history_paint::softShadow(p, card, c.radius);
    });
    const QImage layers = painted(c.ratio, [&](QPainter& p) {
      place(p);
      history_paint::softShadowLayers(p, card, c.radius);
    });
    EXPECT_LE(farthest(kept, layers), c.within);
    // And a shadow was put down at all: below the card's bottom edge it darkens the page.
    EXPECT_GT(farthest(kept, painted(c.ratio, [](QPainter&) {})), 10);
  }
}

}  // namespace
