/*
 * Checks pictures that are painted by a callback into an image, and the conversion between images
 * and raw RGBA bytes. paintCard is one drawing with many kinds of content; it is painted once in a
 * single pass and once in horizontal bands, and the two images are compared pixel by pixel.
 * Because the callback may run several times for one picture, it must draw the same thing on each
 * call and leave the painter's state as it found it.
 */
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>

#include "app/gfx/blend.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/picture.h"
#include "app/gfx/text_layout.h"
#include "tests/gfx/gfx_testing.h"

TEST(Picture, DrawsAtThePixelRatio) {
  struct Case {
    double w, h, scale;
    int pw, ph;
  };
  // Sizes are multiplied by the scale and fractions go up here: 70.4 x 2 = 140.8 gives 141, and 26
  // x 1.25 = 32.5 gives 33. A height of 0 still yields one row, so the image is never null.
  const Case cases[] = {
      {70.4, 50, 2, 141, 100}, {300, 216, 1.5, 450, 324}, {0.2, 0, 3, 1, 1}, {26, 26, 1.25, 33, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.scale);
    const QImage image = Picture::toImage(c.w, c.h, c.scale, [](QPainter&) {});
    EXPECT_EQ(image.size(), QSize(c.pw, c.ph));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.pixel(0, 0), 0u);
  }
  const QImage drawn =
      Picture::toImage(20, 20, 2, [](QPainter& p) { p.fillRect(QRectF(5, 5, 10, 10), Qt::red); });
  // At scale 2 the square from 5 to 15 covers pixels 10 to 29, so these four probes sit just
  // inside and just outside two opposite corners.
  EXPECT_EQ(drawn.pixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(drawn.pixel(29, 29), 0xFFFF0000u);
  EXPECT_EQ(drawn.pixel(30, 30), 0u);
  EXPECT_EQ(drawn.pixel(9, 9), 0u);
}

// What item art paints: grained paper, curves and shallow turned shapes, text, a turned tiled image, a scaled
// photo and gradients, under a clip and a blend mode.
void paintCard(QPainter& p) {
  // Static, so repeated calls reuse the same two images instead of building them again.
  static const QImage grain = gfxtest::checker(16, 16, 3, 0xFF606060, 0xFFB0B0B0);
  static const QImage photo = gfxtest::checker(480, 360, 7, 0xFFC87838, 0xFF3878C8);
  p.fillRect(QRectF(0, 0, 300, 263.5), QColor(0xFF, 0xF4, 0xC2));
  {
    // Confines the low opacity to the grain; without the restore it would fade everything painted
    // after it.
    p.save();
    p.setOpacity(0.17);
    BlendScope overlay(p, Blend::overlay);
    ImageShader(grain, TileMode::repeat, TileMode::repeat).fillRect(p, QRectF(0, 0, 300, 263.5));
    p.restore();
  }
  // Nine thin lines, from 48 to 232. At a ratio of 1.5 the second starts at 71 x 1.5 = 106.5,
  // between two pixel rows.
  for (double y = 48; y < 250; y += 23)
    p.fillRect(QRectF(0, y, 300, 1), QColor(0x78, 0x96, 0xC8, 90));
  TextStyle style;
  style.size = 14.5;
  style.colour = QColor(0x3A, 0x34, 0x46);
  TextOptions o;
  o.maxWidth = 248;
  TextLayout(QStringLiteral("오늘은 바닥에 종이를 한 장 던져 본다. 잘 날아가라! Paper, gently."), style, o)
      .paint(p, QPointF(26, 28));
  QPainterPath heart(QPointF(200, 150));
  heart.cubicTo(QPointF(140, 110), QPointF(150, 60), QPointF(200, 90));
  heart.cubicTo(QPointF(250, 60), QPointF(260, 110), QPointF(200, 150));
  p.fillPath(heart, QColor(0xF4, 0x60, 0x78, 230));
  p.save();
  p.translate(150, 20.5);
  // QPainter::rotate takes degrees, so the 0.031 radians (about 1.8 degrees) are converted first;
  // the QTransform below is turned in radians directly.
  p.rotate(qRadiansToDegrees(0.031));
  QPainterPath tape;
  tape.addRect(QRectF(-60, -5.5, 120, 11));
  p.fillPath(tape, QColor(0xAA, 0xD6, 0xEC, 0xA0));
  p.restore();
  p.save();
  // Intersecting narrows a clip that the painter already carries, where replacing it would let the
  // drawing out of that clip.
  p.setClipRect(QRectF(20.25, 120.5, 120, 130), Qt::IntersectClip);
  QTransform turn;
  turn.translate(80, 185);
  turn.rotateRadians(-0.62);
  // A tile one pixel wide, repeated both ways, becomes stripes, which the transform then turns.
  ImageShader(gfxtest::checker(1, 40, 5, 0xFFE4572E, 0xFF2E86AB), TileMode::repeat, TileMode::repeat, turn)
      .fillRect(p, QRectF(0, 100, 160, 163.5));
  p.restore();
  p.drawImage(QRectF(160.5, 170.25, 120, 80.5), photo);
  QRadialGradient vignette(QPointF(220, 210), 90);
  vignette.setColorAt(0, QColor(0, 0, 0, 0));
  vignette.setColorAt(1, QColor(0, 0, 0, 0x33));
  p.fillRect(QRectF(160.5, 170.25, 120, 80.5), vignette);
}

TEST(Picture, InBandsPaintsWhatOnePainterDoes) {
  // Seven rows make 38 bands of the 264 rows at ratio 1, so the cuts pass through the text, the
  // curves and the turned shapes.
  for (const double ratio : {1.0, 1.5, 2.0})
    for (const int rows : {Picture::kBandRows, 7}) {
      const QImage once = Picture::toImage(300, 263.5, ratio, paintCard);
      const QImage banded = Picture::toImageInBands(300, 263.5, ratio, paintCard, rows);
      ASSERT_EQ(banded.size(), once.size());
      ASSERT_EQ(banded.format(), once.format());
      int worst = 0, differ = 0;
      for (int y = 0; y < once.height(); ++y)
        for (int x = 0; x < once.width(); ++x) {
          const int d = gfxtest::diff(banded.pixel(x, y), once.pixel(x, y));
          worst = std::max(worst, d);
          // Adds 1 for each pixel that differs at all; at ratio 1 the limit is 79200 / 50 = 1584
          // pixels.
          differ += d > 0;
        }
      EXPECT_LE(worst, 1) << "ratio " << ratio << ", rows " << rows;
      // Only samples of images and gradients may round the other way, now and then.
      EXPECT_LT(differ, once.width() * once.height() / 50) << "ratio " << ratio << ", rows " << rows;
    }
}

TEST(RgbaBytes, StraightRgbaRowByRowAndBack) {
  QImage image = gfxtest::blank(3, 2);
  image.setPixel(0, 0, 0x80800000);  // premultiplied: red at half alpha
  image.setPixel(2, 1, 0xFF102030);
  const QByteArray bytes = RgbaBytes::read(image);
  ASSERT_EQ(bytes.size(), 3 * 2 * 4);
  auto px = [&](int x, int y) {
    // Four bytes per pixel, rows without padding: pixel (2, 1) starts at (1 x 3 + 2) x 4 = 20. The
    // uchar casts keep values above 127 from turning negative where char is signed.
    const int i = (y * 3 + x) * 4;
    return std::array<int, 4>{uchar(bytes[i]), uchar(bytes[i + 1]), uchar(bytes[i + 2]), uchar(bytes[i + 3])};
  };
  // Premultiplying is undone: 128 x 255 / 128 = 255, with the alpha left at 128.
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{255, 0, 0, 128}));
  EXPECT_EQ(px(2, 1), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(px(1, 0), (std::array<int, 4>{0, 0, 0, 0}));

  const QImage back = RgbaBytes::toImage(bytes, 3, 2);
  EXPECT_EQ(back, image);
  // A 4 x 2 image needs 32 bytes and there are 24, so the size mismatch gives a null image, as
  // does an empty size.
  EXPECT_TRUE(RgbaBytes::toImage(bytes, 4, 2).isNull());
  EXPECT_TRUE(RgbaBytes::toImage(QByteArray(), 0, 0).isNull());
}
