/*
 * Checks the easing curves, clamps, matrices, lattice hash and value noise of smath against worked
 * numbers. The tests share only a NaN constant, so their order does not matter. The noise checks
 * lean on each other: hash24 is compared with its own arithmetic, then serves as the reference for
 * valueNoise on whole coordinates, and noise without a period is the reference for periodic noise
 * away from the wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/scene/smath.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Smath, EasingCurvesAtTheEndsAndTheMiddle) {
  struct Case {
    const char* name;
    double (*f)(double);
    double at0, atHalf, at1;
  };
  const Case cases[] = {
      {"smoothstep", smath::smoothstep, 0, 0.5, 1},
      {"easeInCubic", smath::easeInCubic, 0, 0.125, 1},
      {"easeOutCubic", smath::easeOutCubic, 0, 0.875, 1},
      {"easeInOutCubic", smath::easeInOutCubic, 0, 0.5, 1},
      {"easeOutBack", smath::easeOutBack, 0, 1 + 2.70158 * -0.125 + 1.70158 * 0.25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.f(0), c.at0);
    EXPECT_DOUBLE_EQ(c.f(0.5), c.atHalf);
    EXPECT_DOUBLE_EQ(c.f(1), c.at1);
    // Every curve clamps its argument first.
    EXPECT_DOUBLE_EQ(c.f(-3), c.at0);
    EXPECT_DOUBLE_EQ(c.f(7), c.at1);
  }
  EXPECT_DOUBLE_EQ(smath::easeInOutCubic(0.25), 4 * 0.25 * 0.25 * 0.25);
  EXPECT_DOUBLE_EQ(smath::easeInOutCubic(0.75), 1 - 0.125 / 2);
}

TEST(Smath, EaseOutBackOvershootsBeforeSettling) {
  double peak = 0, peakT = 0;
  // Setting the slope of the curve to zero gives t = 1 - 2 * 1.70158 / (3 * 2.70158), about 0.58,
  // where the value is about 1.1. Steps of 0.001 come well within the 0.01 allowed.
  for (int i = 0; i <= 1000; ++i) {
    const double t = i / 1000.0, v = smath::easeOutBack(t);
    if (v > peak) peak = v, peakT = t;
  }
  EXPECT_NEAR(peak, 1.1, 0.01);
  EXPECT_NEAR(peakT, 0.58, 0.01);
}

TEST(Smath, Clamps) {
  struct Case {
    double v, lo, hi, want;
  };
  // The crossed rows fix the order of the comparisons: 2 in 3..1 is both below lo and above hi,
  // and must give 3, so lo is tested first.
  const Case cases[] = {
      {-1, 0, 1, 0},
      {2, 0, 1, 1},
      {0.3, 0, 1, 0.3},
      {0, 0, 1, 0},
      {1, 0, 1, 1},
      // lo above hi: lo for everything below lo, hi for everything else.
      {-5, 3, 1, 3},
      {2.9, 3, 1, 3},
      {3, 3, 1, 1},
      {2, 3, 1, 3},
      {10, 3, 1, 1},
      {0.5, 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " in " << c.lo << ".." << c.hi);
    EXPECT_EQ(smath::clampD(c.v, c.lo, c.hi), c.want);
  }
  EXPECT_EQ(smath::clamp01(-0.5), 0);
  EXPECT_EQ(smath::clamp01(1.5), 1);
  EXPECT_EQ(smath::clamp01(0.25), 0.25);
  // Every ordered comparison with NaN is false, so neither bound may replace it.
  EXPECT_TRUE(std::isnan(smath::clamp01(kNaN)));
  EXPECT_TRUE(std::isnan(smath::clampD(kNaN, 0, 1)));
}

TEST(Smath, Matrices) {
  const smath::Mat4& id = smath::identity4();
  EXPECT_EQ(&id, &smath::identity4());  // made once
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(id[i], i % 5 == 0 ? 1 : 0) << i;
  // Scales sit on the diagonal at 0 and 5, the translation at 12 and 13: column-major order.
  const smath::Mat4 want{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 4, 5, 0, 1};
  EXPECT_EQ(smath::scaleTranslate(2, 3, 4, 5), want);
  EXPECT_EQ(smath::scaleTranslate(2, 3)[12], 0);
  EXPECT_EQ(smath::scaleTranslate(2, 3)[13], 0);
}

TEST(Smath, HashAndValueNoise) {
  // Worked by hand in 32-bit wrapping arithmetic.
  EXPECT_EQ(smath::hash24(0, 0, 0), 0);
  // The u suffixes matter: unsigned products wrap modulo 2^32, while signed overflow would be
  // undefined.
  uint32_t u = 1u * 374761393u + 2u * 668265263u + 3u * 2147483647u;
  u ^= u >> 13;
  u *= 1274126177u;
  u ^= u >> 16;
  // The low 24 bits over 16777215, their largest value, give 0..1 with both ends possible.
  EXPECT_DOUBLE_EQ(smath::hash24(1, 2, 3), (u & 0xFFFFFF) / 16777215.0);
  EXPECT_NE(smath::hash24(1, 2, 3, 2246822519u), smath::hash24(1, 2, 3));
  EXPECT_GE(smath::hash24(-7, 123456, -99), 0);

  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j)
      EXPECT_DOUBLE_EQ(smath::valueNoise(14, i, j), smath::hash24(i, j, 14));
  // Between lattice points it stays within 0..1 and has no jumps.
  double prev = smath::valueNoise(5, -2, 0.3);
  // Steps of 0.001 from -2 to 2 cross the cell borders at -1, 0 and 1, where a bad blend would
  // jump.
  for (int s = 1; s <= 4000; ++s) {
    const double v = smath::valueNoise(5, -2 + s / 1000.0, 0.3);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 1);
    ASSERT_LT(std::abs(v - prev), 0.01) << s;
    prev = v;
  }
  EXPECT_TRUE(std::isfinite(smath::valueNoise(1, 1e300, -1e300)));  // far coordinates stay defined
}

TEST(Smath, ValueNoiseOverAPeriodRepeats) {
  // Every `period` cells the same in x and in y, negative cells too; on the lattice, the wrapped cell's hash.
  const struct {
    int period;
    double x, y;
  } cases[] = {{6, 0.3, 0.7}, {6, 5.9, 2.2}, {6, -1.4, -7.5}, {1, 0.5, 0.5}, {7, 123.25, -40.6}};
  for (const auto& c : cases) {
    const double v = smath::valueNoise(14, c.x, c.y, c.period);
    EXPECT_DOUBLE_EQ(smath::valueNoise(14, c.x + c.period, c.y, c.period), v) << c.period << " " << c.x;
    EXPECT_DOUBLE_EQ(smath::valueNoise(14, c.x, c.y - c.period, c.period), v) << c.period << " " << c.y;
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
  }
  // Wrapping must give a non-negative cell: 6 becomes 0, and -1 becomes 5, where C++'s % would
  // leave -1.
  EXPECT_DOUBLE_EQ(smath::valueNoise(14, 6, 2, 6), smath::hash24(0, 2, 14));
  EXPECT_DOUBLE_EQ(smath::valueNoise(14, -1, 3, 6), smath::hash24(5, 3, 14));
  EXPECT_DOUBLE_EQ(smath::valueNoise(14, 2.5, 3.25, 6), smath::valueNoise(14, 2.5, 3.25))
      << "inside, as before";
}
