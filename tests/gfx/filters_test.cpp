/*
 * These tests paint very small images through colour matrices, blend modes, gradients, tiled image
 * shaders and opacity layers, then read single pixels back. Expected values come from
 * floating-point blend formulas written out below, from tables worked by hand, or from symmetry
 * the result must have. Pixels read from the canvases are premultiplied, so straight colours are
 * converted before they are compared. Where 8-bit rounding can differ between two ways of
 * computing a colour, the checks allow a few levels of difference; elsewhere they demand equality.
 */
#include <gtest/gtest.h>

#include <QPainterPath>
#include <cmath>

#include "app/gfx/blend.h"
#include "app/gfx/color_matrix.h"
#include "app/gfx/gradients.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/opacity_layer.h"
#include "tests/gfx/gfx_testing.h"

using gfxtest::blank;
using gfxtest::diff;

namespace {

// The separable blend functions on straight channels in 0..1.
double overlayOf(double b, double s) {
  // The backdrop picks the branch. Backdrop 100 under source 200 gives 2 * 200 * 100 / 255, about
  // 157; backdrop 150 under source 100 takes the other branch and gives about 127.
  return b <= 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
}
double softLightOf(double b, double s) {
  // Here the source picks the branch, and a source of exactly 0.5 returns the backdrop unchanged.
  if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
  // The polynomial replaces the square root for dark backdrops, whose root would climb too steeply
  // near black. Both give 0.5 at b = 0.25, so the curve has no jump there.
  const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
  return b + (2 * s - 1) * (d - b);
}

// Straight source composed over a straight backdrop by a separable blend function, premultiplied.
QRgb composed(QRgb backdrop, QRgb source, double (*blend)(double, double)) {
  const double ab = qAlpha(backdrop) / 255.0, as = qAlpha(source) / 255.0;
  const double ao = as + ab * (1 - as);
  auto ch = [&](int b, int s) {
    const double cb = b / 255.0, cs = s / 255.0;
    // Three weighted parts: source where there is no backdrop, backdrop where there is no source,
    // and the blend where both cover. With two opaque pixels only the blend remains.
    const double out = (1 - ab) * as * cs + (1 - as) * ab * cb + as * ab * blend(cb, cs);
    // The sum already carries both alphas, so ao cancels out and the channel is simply out * 255,
    // premultiplied.
    return int(std::lround(out * ao * 255 / ao));
  };
  return qRgba(ch(qRed(backdrop), qRed(source)), ch(qGreen(backdrop), qGreen(source)),
               ch(qBlue(backdrop), qBlue(source)), int(std::lround(ao * 255)));
}

// Takes straight colours and returns the premultiplied pixel the canvas stores, which is the form
// composed() also returns. The scope is declared after the painter, so it ends first, while the
// painter it refers to still exists.
QRgb paintOne(QRgb backdrop, QRgb source, Blend b) {
  QImage i = gfxtest::solid(1, 1, backdrop);
  QPainter p(&i);
  BlendScope scope(p, b);
  p.fillRect(0, 0, 1, 1, QColor::fromRgba(source));
  EXPECT_EQ(p.compositionMode(), compositionOf(b));
  return i.pixel(0, 0);
}

}  // namespace

TEST(ColorMatrix, IdentityLeavesEveryPremultipliedPixelAlone) {
  const ColorMatrix identity;
  EXPECT_TRUE(identity.isIdentity());
  // Run the full arithmetic, not the shortcut, over every premultiplied value.
  ColorMatrix::Rows almost = identity.rows();
  // Entry 4 is the constant added to red. This one is too small to change a rounded channel, but
  // it makes the matrix differ from the identity.
  almost[4] = 0.0001f;
  const ColorMatrix nearly(almost);
  for (int a = 0; a <= 255; ++a)
    for (int c = 0; c <= a; ++c) {
      // No channel exceeds a, so each pixel is a valid premultiplied one.
      const QRgb px = qRgba(c, a - c, c / 2, a);
      ASSERT_EQ(nearly.map(px), px) << a << " " << c;
    }
  const QImage image = gfxtest::checker(8, 8, 2, 0x80402010, 0xFF10E0A0);
  EXPECT_EQ(identity.apply(image), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(ColorMatrix, KnownMatricesGiveKnownPixels) {
  // Alpha from red alone (the photo development mask halfway), colour rows empty.
  const double p = 0.5;
  // Rows run red, green, blue, alpha, each with four factors and then an offset in 0..255 units.
  // Alpha is therefore -0.45 * red + 184.875.
  const ColorMatrix reveal(
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.45f, 0, 0, 0, float(1.45 * 255 * p)});
  const ColorMatrix swap({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
  const ColorMatrix brighten({1, 0, 0, 0, 40, 0, 1, 0, 0, 40, 0, 0, 1, 0, 40, 0, 0, 0, 1, 0});
  struct Case {
    const char* name;
    const ColorMatrix& m;
    QRgb in, want;  // premultiplied
  };
  // Clamping: 240 + 40 is 280, which must stop at 255. The offsets also lift the colour of a
  // transparent pixel, but its zero alpha must bring the premultiplied result back to 0.
  const Case cases[] = {
      {"dark grain reveals", reveal, 0xFF202020, qRgba(0, 0, 0, 170)},  // −14.4 + 184.875
      {"light grain hides", reveal, 0xFFF0F0F0, qRgba(0, 0, 0, 77)},    // −108 + 184.875
      {"swap red and blue", swap, 0xFF102030, 0xFF302010},
      {"swap works on straight colour", swap, 0x80081018, 0x80181008},
      {"offsets clamp", brighten, 0xFFF0F0F0, 0xFFFFFFFF},
      {"transparent stays empty", brighten, 0x00000000, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(diff(c.m.map(c.in), c.want), 1) << std::hex << c.m.map(c.in);
  }
  const QImage out = reveal.apply(gfxtest::solid(3, 2, 0xFF202020));
  EXPECT_EQ(out.pixel(2, 1), QRgb(qRgba(0, 0, 0, 170)));
}

TEST(Blend, QtCompositionModesFollowTheStandardFormulas) {
  struct Case {
    QRgb backdrop, source;  // straight ARGB
  };
  const Case cases[] = {
      {0xFF6496C8, 0xFFC86432}, {0xFF202020, 0xFFE0E0E0}, {0xFFF0F0F0, 0xFF101010},
      {0xFF6496C8, 0x80643219}, {0x80324B64, 0xFFC86432}, {0x80324B64, 0x40321A0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.backdrop << " under " << c.source);
    EXPECT_LE(diff(paintOne(c.backdrop, c.source, Blend::overlay), composed(c.backdrop, c.source, overlayOf)),
              2);
    EXPECT_LE(
        diff(paintOne(c.backdrop, c.source, Blend::softLight), composed(c.backdrop, c.source, softLightOf)),
        2);
    // Destination-in keeps the backdrop at the source's alpha.
    const int as = qAlpha(c.source);
    const QRgb b = qPremultiply(c.backdrop);
    // Adding 127 before dividing rounds to nearest: 100 at alpha 128 is 12800 / 255, about 50.2,
    // stored as 50.
    const QRgb dstIn = qRgba((qRed(b) * as + 127) / 255, (qGreen(b) * as + 127) / 255,
                             (qBlue(b) * as + 127) / 255, (qAlpha(b) * as + 127) / 255);
    EXPECT_LE(diff(paintOne(c.backdrop, c.source, Blend::destinationIn), dstIn), 1);
  }
  QImage i = blank(1, 1);
  QPainter p(&i);
  { BlendScope scope(p, Blend::softLight); }
  EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_SourceOver);  // put back
}

TEST(Gradients, LinearAndRadialStopsWithPaddedEnds) {
  QImage out = blank(200, 100);
  {
    QPainter p(&out);
    // The last stop is blue with zero alpha, so the way colours are mixed shows. Mixing
    // premultiplied would lose the blue and leave pure red at half alpha in the middle.
    p.fillRect(QRect(0, 0, 200, 40), Gradients::linear(QPointF(50, 0), QPointF(150, 0),
                                                       {{0, QColor(255, 0, 0)}, {1, QColor(0, 0, 255, 0)}}));
    p.fillRect(
        QRect(0, 40, 200, 60),
        Gradients::radial(QPointF(100, 70), 20, {{0, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 0x33)}}));
  }
  EXPECT_EQ(out.pixel(10, 20), 0xFFFF0000u);  // before the start: the first colour
  EXPECT_EQ(out.pixel(190, 20), 0u);          // past the end: the last
  // Halfway the straight colours mix: half red, half blue, half alpha.
  const QColor mid = QColor::fromRgba(qUnpremultiply(out.pixel(100, 20)));
  EXPECT_NEAR(mid.alpha(), 128, 3);
  EXPECT_NEAR(mid.red(), 128, 4);
  EXPECT_NEAR(mid.blue(), 128, 4);
  EXPECT_LE(qAlpha(out.pixel(100, 70)), 2);  // the centre
  // This pixel's centre is about 10.5 from the gradient's centre, roughly half the radius of 20.
  EXPECT_NEAR(qAlpha(out.pixel(110, 70)), 0x33 / 2, 3);
  EXPECT_EQ(qAlpha(out.pixel(100, 95)), 0x33);  // beyond the radius
}

TEST(ImageShader, TilesClampRepeatAndMirror) {
  // 4 × 1 texels 10, 20, 30, 40 (in red), sampled at texel centres, 2 × 2 device pixels each.
  QImage tex(4, 1, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < 4; ++i)
    tex.setPixel(i, 0, qRgb(10 * (i + 1), 0, 0));
  // Column t shows texel t - 4, so both sides of the image are covered. At t = 2 that is texel -2:
  // clamp gives 10, repeat wraps to texel 2 with 30, and mirror folds to texel 1 with 20.
  const int want[3][12] = {
      {10, 10, 10, 10, 10, 20, 30, 40, 40, 40, 40, 40},  // clamp
      {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40},  // repeat
      {40, 30, 20, 10, 10, 20, 30, 40, 40, 30, 20, 10},  // mirror
  };
  const TileMode modes[3] = {TileMode::clamp, TileMode::repeat, TileMode::mirror};
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    // The image starts 8 px in, at twice its size.
    const ImageShader shader(tex, modes[m], modes[m],
                             ImageShader::fromMatrix4({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 8, 0, 0, 1}),
                             ImageFilter::nearest);
    QImage out = blank(24, 4);
    {
      QPainter p(&out);
      shader.fillRect(p, QRectF(0, 0, 24, 4));
    }
    for (int t = 0; t < 12; ++t) {
      EXPECT_EQ(qRed(out.pixel(2 * t, 1)), want[m][t]) << t;
      // Row 3 maps to a texel row below the image's single row, so this also checks vertical
      // tiling.
      EXPECT_EQ(qRed(out.pixel(2 * t + 1, 3)), want[m][t]) << t;
      // sample() takes image coordinates, not canvas ones, hence no scale or 8 px shift here; the
      // added 0.5 hits the texel's centre.
      EXPECT_EQ(qRed(shader.sample(t - 4 + 0.5, 0.5)), want[m][t]) << t;
    }
  }
}

TEST(ImageShader, MirrorTilingMirrorsASmoothImage) {
  // A 16 × 16 gradient, bilinear, mirrored both ways over 64 × 64: symmetric about every tile edge.
  QImage tex(16, 16, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      tex.setPixel(x, y, qRgb(x * 16, y * 16, 128));
  const ImageShader shader(tex, TileMode::mirror, TileMode::mirror);
  QImage out = blank(64, 64);
  {
    QPainter p(&out);
    shader.fillRect(p, QRectF(0, 0, 64, 64));
  }
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 16; ++x) {
      // Tiles are 16 wide, so x and 31 - x mirror about the edge at 16, and the pattern repeats
      // after 32. The third check swaps the coordinates to test the same fold vertically.
      ASSERT_EQ(out.pixel(x, y), out.pixel(31 - x, y)) << x << "," << y;
      ASSERT_EQ(out.pixel(x, y), out.pixel(32 + x, y)) << x << "," << y;
      ASSERT_EQ(out.pixel(y, x), out.pixel(y, 31 - x)) << x << "," << y;
    }
  // A flat image would pass all the symmetry checks, so this proves the gradient is really there.
  EXPECT_NE(out.pixel(3, 3), out.pixel(12, 3));
  // Bilinear halfway between two texels is their mean.
  EXPECT_NEAR(qRed(shader.sample(5, 8.5)), (64 + 80) / 2, 1);
}

TEST(OpacityLayer, OverlapsComposeToOneUniformAlpha) {
  auto shapes = [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(10, 10, 40, 30));
    p.drawEllipse(QRectF(30, 20, 40, 30));
  };
  QImage layered = blank(100, 80), direct = blank(100, 80);
  {
    QPainter p(&layered);
    OpacityLayer::draw(p, QRectF(0, 0, 100, 80), 0.5, shapes);
  }
  {
    QPainter p(&direct);
    p.setOpacity(0.5);
    shapes(p);
  }
  EXPECT_NEAR(qAlpha(layered.pixel(20, 20)), 128, 1);  // rectangle alone
  EXPECT_NEAR(qAlpha(layered.pixel(45, 35)), 128, 1);  // both
  EXPECT_NEAR(qAlpha(layered.pixel(60, 40)), 128, 1);  // oval alone
  // Two half-opaque coats leave 0.5 * 0.5 of the background, so alpha is 0.75 * 255, about 191.
  EXPECT_NEAR(qAlpha(direct.pixel(45, 35)), 191, 2);   // without the layer the overlap doubles up
  EXPECT_EQ(layered.pixel(80, 70), 0u);
}

TEST(OpacityLayer, BoundsTransformAndZeroOpacity) {
  QImage out = blank(100, 100);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(10, 10);
  p.scale(2, 2);
  // Bounds are in the painter's own coordinates: 0..20 scaled by 2 and moved by 10 covers device
  // pixels 10 to 49. The checks at 49 and 51 straddle that edge, and the far larger fill must not
  // cross it even at full opacity.
  OpacityLayer::draw(p, QRectF(0, 0, 20, 20), 1, [](QPainter& lp) {
    EXPECT_TRUE(lp.renderHints() & QPainter::Antialiasing);
    lp.fillRect(QRectF(-10, -10, 100, 100), Qt::red);  // cut at the layer's bounds
  });
  EXPECT_EQ(out.pixel(12, 12), 0xFFFF0000u);
  EXPECT_EQ(out.pixel(49, 49), 0xFFFF0000u);
  EXPECT_EQ(out.pixel(51, 51), 0u);
  EXPECT_EQ(out.pixel(8, 8), 0u);
  bool painted = false;
  // At zero opacity the callback must not run at all, so callers can't rely on side effects inside
  // it.
  OpacityLayer::draw(p, QRectF(0, 0, 20, 20), 0, [&](QPainter&) { painted = true; });
  EXPECT_FALSE(painted);
}
