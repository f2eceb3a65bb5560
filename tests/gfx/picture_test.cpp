#include <gtest/gtest.h>

#include "app/gfx/picture.h"
#include "tests/gfx/gfx_testing.h"

TEST(Picture, DrawsAtThePixelRatio) {
  struct Case {
    double w, h, scale;
    int pw, ph;
  };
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
  EXPECT_EQ(drawn.pixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(drawn.pixel(29, 29), 0xFFFF0000u);
  EXPECT_EQ(drawn.pixel(30, 30), 0u);
  EXPECT_EQ(drawn.pixel(9, 9), 0u);
}

TEST(RgbaBytes, StraightRgbaRowByRowAndBack) {
  QImage image = gfxtest::blank(3, 2);
  image.setPixel(0, 0, 0x80800000);  // premultiplied: red at half alpha
  image.setPixel(2, 1, 0xFF102030);
  const QByteArray bytes = RgbaBytes::read(image);
  ASSERT_EQ(bytes.size(), 3 * 2 * 4);
  auto px = [&](int x, int y) {
    const int i = (y * 3 + x) * 4;
    return std::array<int, 4>{uchar(bytes[i]), uchar(bytes[i + 1]), uchar(bytes[i + 2]), uchar(bytes[i + 3])};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{255, 0, 0, 128}));
  EXPECT_EQ(px(2, 1), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(px(1, 0), (std::array<int, 4>{0, 0, 0, 0}));

  const QImage back = RgbaBytes::toImage(bytes, 3, 2);
  EXPECT_EQ(back, image);
  EXPECT_TRUE(RgbaBytes::toImage(bytes, 4, 2).isNull());
  EXPECT_TRUE(RgbaBytes::toImage(QByteArray(), 0, 0).isNull());
}
