// Drawing straight in device pixels: a tall image goes down in bands, which must not show.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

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
