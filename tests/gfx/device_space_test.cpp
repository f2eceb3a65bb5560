// Drawing straight in device pixels: a tall image goes down in bands, which must not show.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <iterator>

#include "app/gfx/device_space.h"
#include "tests/gfx/gfx_testing.h"

TEST(DeviceSpace, TallImageLandsOnWholePixelsAsOneDrawWould) {
  // A translucent checker of odd height, so the last band is short, drawn over a scaled, clipped, faded
  // painter with a source-over background to blend with.
  QImage tall = gfxtest::checker(37, 203, 5, qPremultiply(qRgba(200, 40, 10, 180)), 0xFF1030C0);
  struct Case {
    double ratio, opacity;
    QPoint at;
    bool clip;
  };
  const Case cases[] = {{1, 1, {3, 4}, false}, {2, 0.5, {-7, 60}, true}, {1.5, 0.8, {10, -20}, true}};
  for (const Case& c : cases) {
    QImage got = gfxtest::solid(80, 300, 0xFF80FF80), want = got;
    got.setDevicePixelRatio(c.ratio);
    {
      QPainter p(&got);
      p.scale(1.25, 1);
      p.setOpacity(c.opacity);
      if (c.clip) p.setClipRect(QRectF(2, 30, 40, 150));
      DeviceSpace::drawImage(p, c.at, tall);
    }
    {
      QPainter p(&want);
      p.setOpacity(c.opacity);
      if (c.clip)
        p.setClipRect(QTransform::fromScale(1.25 * c.ratio, c.ratio).mapRect(QRectF(2, 30, 40, 150)));
      p.drawImage(c.at, tall);
    }
    got.setDevicePixelRatio(1);
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        worst = std::max(worst, gfxtest::diff(got.pixel(x, y), want.pixel(x, y)));
    EXPECT_EQ(worst, 0) << "ratio " << c.ratio << ", opacity " << c.opacity;
  }
}

// Painting in clipped bands must show exactly what one paint shows, for what the floor paints that way:
// an anti-aliased capsule and ring, a dashed stroke, a plain translucent fill, a turned image smoothly
// filtered, at fractional positions and ratios, over a clip of its own.
TEST(DeviceSpace, PaintingInBandsIsPaintingOnce) {
  const QImage look = gfxtest::checker(40, 90, 7, qPremultiply(qRgba(200, 40, 10, 180)), 0xFF1030C0);
  const std::function<void(QPainter&)> shapes[] = {
      [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 253, 248, 230));
        p.drawRoundedRect(QRectF(10.3, 20.6, 61.7, 23.4), 11.7, 11.7);
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(QRectF(9.7, 20.0, 62.9, 24.6), 12.3, 12.3);
        ring.addRoundedRect(QRectF(10.9, 21.2, 60.5, 22.2), 11.1, 11.1);
        p.fillPath(ring, QColor(74, 58, 54, 190));
      },
      [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 30, 20, 150), 3.52, Qt::DashLine, Qt::RoundCap));
        p.drawEllipse(QRectF(12.4, 8.1, 70.3, 130.9));
      },
      [](QPainter& p) { p.fillRect(QRectF(-50, -200, 300, 600), QColor(40, 30, 20, 70)); },
      [&look](QPainter& p) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(45.3, 70.8);
        p.rotate(7.5);
        p.scale(0.9, 1.1);
        p.drawImage(QRectF(-20, -45, 40, 90), look, QRectF(look.rect()));
      },
  };
  for (const double ratio : {1.0, 2.0, 1.5})
    for (size_t s = 0; s < std::size(shapes); ++s) {
      QImage got = gfxtest::solid(int(100 * ratio), int(160 * ratio), 0xFF80FF80), want = got;
      for (QImage* image : {&got, &want})
        image->setDevicePixelRatio(ratio);
      for (const int rows : {DeviceSpace::kShapeRows, DeviceSpace::kFillRows})
        for (const bool clip : {false, true}) {
          for (QImage* image : {&got, &want}) {
            QPainter p(image);
            if (clip) p.setClipRect(QRectF(5.5, 30.25, 70, 90));
            if (image == &got)
              DeviceSpace::inBands(p, QRectF(0, 0, 100, 160), rows, shapes[s]);
            else
              shapes[s](p);
          }
          int worst = 0;
          for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
              worst = std::max(worst, gfxtest::diff(got.pixel(x, y), want.pixel(x, y)));
          EXPECT_EQ(worst, 0) << "shape " << s << ", ratio " << ratio << ", rows " << rows << ", clip "
                              << clip;
        }
    }
}

// The floor paints with smoothing on; a picture put down on whole pixels must come out as the smoothed
// draw did, over every alpha and opacity, under rectangle and path clips.
TEST(DeviceSpace, PictureOnWholePixelsIsTheSmoothedDraw) {
  QImage picture(61, 150, QImage::Format_ARGB32_Premultiplied);
  QImage under(90, 200, QImage::Format_ARGB32_Premultiplied);
  quint32 seed = 7;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const auto fill = [&next](QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const quint32 r = next();
        const int a = (x + y) % 7 == 0 ? 255 : int(r >> 24);
        image.setPixel(x, y, qPremultiply(qRgba(int(r & 255), int((r >> 8) & 255), int((r >> 16) & 255), a)));
      }
  };
  fill(picture);
  fill(under);
  QPainterPath oval;
  oval.addEllipse(QRectF(3.5, 20.25, 70, 120));
  for (const double ratio : {1.0, 2.0})
    for (const double opacity : {1.0, 0.73, 0.5, 0.11})
      for (const int clip : {0, 1, 2}) {
        QImage got = under, want = under;
        for (QImage* image : {&got, &want}) {
          image->setDevicePixelRatio(ratio);
          QPainter p(image);
          p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
          p.setOpacity(opacity);
          if (clip == 1) p.setClipRect(QRectF(2.5, 30.25, 40, 60));
          if (clip == 2) p.setClipPath(oval);
          if (image == &got) {
            DeviceSpace::drawImage(p, QPoint(9, 17), picture);
          } else {
            p.resetTransform();
            p.scale(1 / ratio, 1 / ratio);
            p.drawImage(QPointF(9, 17), picture);
          }
        }
        int worst = 0;
        for (int y = 0; y < got.height(); ++y)
          for (int x = 0; x < got.width(); ++x)
            worst = std::max(worst, gfxtest::diff(got.pixel(x, y), want.pixel(x, y)));
        EXPECT_EQ(worst, 0) << "ratio " << ratio << ", opacity " << opacity << ", clip " << clip;
      }
}

// A kept picture is cut to what was painted; put back, it must show what the whole captured square showed,
// and a turned card must leave its empty corners behind.
TEST(DeviceSpace, CapturedPictureIsCutToWhatWasPaintedAndShowsTheSame) {
  const QImage card = gfxtest::checker(30, 40, 4, qPremultiply(qRgba(250, 240, 200, 230)), 0xFF3050A0);
  struct Case {
    const char* name;
    double angle;
    bool empty;
  };
  const Case cases[] = {{"upright", 0, false}, {"turned", 31, false}, {"nothing", 0, true}};
  for (const double ratio : {1.0, 2.0})
    for (const Case& c : cases) {
      const QRectF bounds(10.25, 7.5, 70, 70);
      const auto paint = [&](QPainter& a) {
        if (c.empty) return;
        a.translate(45.4, 42.7);
        a.rotate(c.angle);
        a.drawImage(QRectF(-15, -20, 30, 40), card);
      };
      QImage whole, got = gfxtest::solid(int(100 * ratio), int(100 * ratio), 0xFF80C080);
      QPoint at, wholeAt;
      QImage want = got;
      got.setDevicePixelRatio(ratio);
      {
        QPainter p(&got);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.setOpacity(0.8);
        const QImage kept = DeviceSpace::capture(p, bounds, paint, at);
        DeviceSpace::drawImage(p, at, kept);
        if (!c.empty)
          EXPECT_LT(qint64(kept.width()) * kept.height(), qint64(70 * 70 * ratio * ratio)) << c.name;
        else
          EXPECT_LE(kept.width() * kept.height(), 1);
        // What the whole square holds, for comparison.
        const QRect area = QTransform::fromScale(ratio, ratio).mapRect(bounds).toAlignedRect();
        whole = gfxtest::blank(area.width(), area.height());
        QPainter wp(&whole);
        wp.setRenderHints(p.renderHints());
        wp.setTransform(QTransform::fromScale(ratio, ratio) *
                        QTransform::fromTranslate(-area.left(), -area.top()));
        paint(wp);
        wholeAt = area.topLeft();
      }
      {
        QPainter p(&want);
        p.setOpacity(0.8);
        p.drawImage(wholeAt, whole);
      }
      got.setDevicePixelRatio(1);
      EXPECT_EQ(got, want) << c.name << " at ratio " << ratio;
    }
}

// A picture made at the pixel ratio (its own ratio set) and put down at a device pixel: the same pixels as
// the painter drawing it there through its scale, with the floor's hints, at each ratio.
TEST(DeviceSpace, PictureAtThePixelRatioLandsAsThePainterDrawsIt) {
  QImage picture(41, 37, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qPremultiply(qRgba(x * 6, y * 7, (x * y) % 256, (x * 13 + y * 29) % 256)));
  for (const double ratio : {1.0, 1.5, 2.0})
    for (const QPointF centre : {QPointF(20.3, 30.7), QPointF(41.126, 12.5), QPointF(7, 9)})
      for (const double opacity : {1.0, 0.6}) {
        QImage image = picture;
        image.setDevicePixelRatio(ratio);
        QImage got = gfxtest::solid(int(120 * ratio), int(90 * ratio), 0xFF80C080), want = got;
        for (QImage* canvas : {&got, &want}) {
          canvas->setDevicePixelRatio(ratio);
          QPainter p(canvas);
          p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
          p.setOpacity(opacity);
          const QTransform t = p.deviceTransform();
          const QPointF corner = t.map(centre);
          const double ix = std::floor(corner.x()), iy = std::floor(corner.y());
          if (canvas == &got)
            DeviceSpace::drawImage(p, QPoint(int(ix), int(iy)), image);
          else
            p.drawImage(QPointF((ix - t.dx()) / t.m11(), (iy - t.dy()) / t.m22()), image);
        }
        got.setDevicePixelRatio(1);
        want.setDevicePixelRatio(1);
        EXPECT_EQ(got, want) << "ratio " << ratio << " at " << centre.x() << "," << centre.y() << " opacity "
                             << opacity;
      }
}

// Pieces cut by coverage runs: a thin ring scaled up and a long flat oval are cut up, and painting them piece
// by piece shows exactly what painting them once does.
TEST(DeviceSpace, PaintingInPiecesIsPaintingOnce) {
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  ring.addEllipse(QPointF(160.3, 60.6), 50.8, 50.8);
  ring.addEllipse(QPointF(160.3, 60.6), 49.2, 49.2);
  QPainterPath oval;
  oval.addEllipse(QRectF(20.7, 100.35, 290.5, 9.6));
  for (const double ratio : {1.0, 2.0})
    for (const bool clip : {false, true}) {
      QImage got = gfxtest::solid(int(340 * ratio), int(130 * ratio), 0xFF80C080), want = got;
      std::size_t cut = 0;
      for (QImage* canvas : {&got, &want}) {
        canvas->setDevicePixelRatio(ratio);
        QPainter p(canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (clip) p.setClipRect(QRectF(30.5, 20.25, 250, 100));
        for (const QPainterPath& shape : {ring, oval}) {
          const auto fill = [&](QPainter& b) { b.fillPath(shape, QColor(74, 58, 54, 200)); };
          if (canvas == &got) {
            cut += DeviceSpace::pieces(DeviceSpace::transform(p).map(shape), DeviceSpace::writable(p), false)
                       .size();
            DeviceSpace::inPieces(p, shape, fill);
          } else {
            fill(p);
          }
        }
      }
      EXPECT_GT(cut, 2u) << "ratio " << ratio;
      EXPECT_EQ(got, want) << "ratio " << ratio << ", clip " << clip;
    }
}
