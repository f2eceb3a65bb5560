#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "app/draw/render.h"
#include "tests/draw/render_reference.h"
#include "tests/draw/stroke_gen.h"

namespace {

RStroke pen(std::int32_t w, std::vector<std::int32_t> p, std::string c = "#1f1f1f") {
  RStroke s;
  s.c = std::move(c);
  s.w = w;
  s.p = std::move(p);
  return s;
}

RStroke eraser(std::int32_t w, std::vector<std::int32_t> p) {
  RStroke s = pen(w, std::move(p));
  s.t = 1;
  return s;
}

// Draws each stroke into a fresh mask with both rasterisers; any difference in a byte or in the
// box fails at that stroke. Then both buffers, blended stroke after stroke, must agree.
void expectSameAsReference(int w, int h, const std::vector<RStroke>& strokes, const std::string& what) {
  Mask fast(w, h);
  ref::Mask slow(w, h);
  Rgba fastBuf(std::size_t(w * h * 4), 0);
  Rgba slowBuf(fastBuf);
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    fast.reset();
    slow.reset();
    fast.stroke(strokes[i]);
    ref::stroke(slow, strokes[i]);
    ASSERT_EQ(fast.box(), (DirtyRect{slow.x0, slow.y0, slow.x1, slow.y1})) << what << " stroke " << i;
    ASSERT_TRUE(fast.cov == slow.cov) << what << " stroke " << i;
    render::applyStroke(fastBuf.data(), w, fast, strokes[i]);
    ref::applyStroke(slowBuf.data(), w, slow, strokes[i]);
  }
  EXPECT_TRUE(fastBuf == slowBuf) << what;
}

std::set<int> coverageLevels() {
  std::set<int> s;
  for (int k = 0; k <= 16; ++k)
    s.insert(k * 255 / 16);
  return s;
}

}  // namespace

TEST(RenderMath, IntegerHelpersRoundTheWayTheyAreMeantTo) {
  struct Case {
    render::i64 a, b, floor, mid, round;
  };
  // floorDiv(a, b), midOf(a, b), divRound(a, b)
  const Case cases[] = {
      {7, 2, 3, 4, 4},    {-7, 2, -4, -3, -3},  {7, -2, -4, 2, -3},    {-7, -2, 3, -5, 4}, {0, 5, 0, 2, 0},
      {-1, 16, -1, 7, 0}, {-16, 16, -1, 0, -1}, {-17, 16, -2, -1, -1}, {5, 10, 0, 7, 1},   {-5, 10, -1, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render::floorDiv(c.a, c.b), c.floor) << c.a << "/" << c.b;
    EXPECT_EQ(render::midOf(c.a, c.b), c.mid) << c.a << "," << c.b;
    EXPECT_EQ(render::divRound(c.a, c.b), c.round) << c.a << "/" << c.b;
  }
  for (int x = 0; x <= 65025; ++x)
    ASSERT_EQ(render::div255(x), (2 * x + 255) / 510) << x;
}

TEST(RenderMath, ColourTextsAndCost) {
  struct Case {
    const char* text;
    std::array<int, 3> rgb;
  };
  const Case cases[] = {
      {"#ff0000", {255, 0, 0}}, {"#FF0000", {0, 0, 0}},    {"#1f1f1f", {31, 31, 31}}, {"#f00", {0, 0, 0}},
      {"", {0, 0, 0}},          {"x0a0b0c", {10, 11, 12}}, {"#g0zz10", {0, 0, 16}},   {"#ff00001", {0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render::hexRGB(c.text), c.rgb) << c.text;

  // (80 div 16 + 7)^2 x (1 + 2 (100 div 64 + 1) + 2 (130 div 64 + 1)) = 144 x 11
  EXPECT_EQ(render::strokeWork(pen(80, {0, 0, 100, 0, 100, 130})), 144 * 11);
  EXPECT_EQ(render::strokeWork(pen(80, {5, 5})), 144);
}

TEST(RenderBlend, MatchesTheWrittenFormulaForEveryAlphaAndCoverage) {
  const std::array<std::array<int, 3>, 5> colours = {
      {{0, 0, 0}, {255, 255, 255}, {31, 31, 31}, {228, 87, 46}, {1, 254, 128}}};
  for (const auto& src : colours) {
    for (const auto& old : colours) {
      for (int a = 0; a < 256; ++a) {
        for (int cov = 0; cov < 256; ++cov) {
          std::uint8_t fast[4] = {std::uint8_t(old[0]), std::uint8_t(old[1]), std::uint8_t(old[2]),
                                  std::uint8_t(a)};
          std::uint8_t slow[4] = {fast[0], fast[1], fast[2], fast[3]};
          render::blend(fast, 0, src[0], src[1], src[2], cov);
          ref::blend(slow, 0, src[0], src[1], src[2], cov);
          ASSERT_TRUE(std::equal(fast, fast + 4, slow)) << "a " << a << " cov " << cov;
        }
      }
    }
  }
  std::uint8_t px[4] = {10, 20, 30, 77};
  render::blend(px, 0, 200, 100, 50, 255);
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{200, 100, 50, 255}));
  render::erase(px, 255);
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{200, 100, 50, 0}));
}

TEST(RenderBlend, TheEraserRoundsForEveryAlphaAndCoverage) {
  // The alpha becomes alpha x (255 - coverage) / 255 to the nearest; the colour stays.
  for (int a = 0; a < 256; ++a) {
    for (int cov = 0; cov < 256; ++cov) {
      std::uint8_t px[4] = {200, 100, 50, std::uint8_t(a)};
      render::erase(px, cov);
      ASSERT_EQ(px[3], (2 * a * (255 - cov) + 255) / 510) << "alpha " << a << " coverage " << cov;
      ASSERT_EQ(std::vector<int>(px, px + 3), (std::vector<int>{200, 100, 50})) << a << " " << cov;
    }
  }
}

TEST(RenderBlend, OverMatchesTheReferenceAtEveryOpacity) {
  std::mt19937_64 rng(7);
  const int w = 37, h = 23;
  Rgba src(std::size_t(w * h * 4)), dst(src.size());
  for (auto& b : src)
    b = std::uint8_t(rng());
  for (auto& b : dst)
    b = std::uint8_t(rng());
  for (std::size_t i = 3; i < src.size(); i += 40)
    src[i] = 0;  // some transparent source pixels
  for (std::size_t i = 7; i < dst.size(); i += 36)
    dst[i] = 0;  // and transparent destination ones
  for (std::size_t i = 11; i < src.size(); i += 28)
    src[i] = 255;  // and opaque ones
  for (int pct : {0, 1, 13, 50, 99, 100}) {
    Rgba fast = dst, slow = dst;
    render::over(fast.data(), src.data(), std::size_t(w * h), pct);
    ref::over(slow, src, pct);
    ASSERT_TRUE(fast == slow) << pct;
    if (pct == 0) {
      EXPECT_TRUE(fast == dst);
    }

    // Compositing inside a rectangle equals the whole composite there and leaves the rest alone.
    Rgba part = dst;
    const DirtyRect r{5, 3, 30, 17};
    render::overRect(part.data(), src.data(), w, r, pct);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool in = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        const std::size_t o = std::size_t(4 * (y * w + x));
        ASSERT_TRUE(std::equal(part.begin() + long(o), part.begin() + long(o) + 4,
                               (in ? fast : dst).begin() + long(o)))
            << pct << " at " << x << "," << y;
      }
  }
}

TEST(RenderMask, DotsAndBandsGiveTheCountedCoverage) {
  // A 5 px dot centred on the corner of pixel (20, 20): four-fold symmetric, solid in the middle,
  // and every edge value one of the sixteenths.
  Mask m(40, 40);
  m.stroke(pen(80, {320, 320}));
  const std::set<int> levels = coverageLevels();
  int solid = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const int c = m.cov[std::size_t(y * 40 + x)];
      EXPECT_TRUE(levels.count(c)) << c;
      EXPECT_EQ(c, m.cov[std::size_t(y * 40 + (39 - x))]);
      EXPECT_EQ(c, m.cov[std::size_t((39 - y) * 40 + x)]);
      solid += c == 255;
    }
  EXPECT_EQ(m.cov[std::size_t(19 * 40 + 19)], 255);
  EXPECT_EQ(m.cov[std::size_t(19 * 40 + 18)], 255);
  EXPECT_LT(m.cov[std::size_t(18 * 40 + 18)], 255);
  EXPECT_EQ(m.cov[std::size_t(17 * 40 + 17)], 0);
  EXPECT_EQ(solid, 12);
  EXPECT_EQ(m.box(), (DirtyRect{17, 17, 23, 23}));

  // A band 1 px wide centred on the line between rows 9 and 10 covers half of each: 8 samples, 127.
  m.reset();
  m.capsule(0, 160, 640, 160, 16);
  EXPECT_EQ(m.cov[std::size_t(9 * 40 + 20)], 127);
  EXPECT_EQ(m.cov[std::size_t(10 * 40 + 20)], 127);
  EXPECT_EQ(m.cov[std::size_t(11 * 40 + 20)], 0);

  // Width 1: only samples on the segment count, and at a round end only the end point itself.
  m.reset();
  m.capsule(2, 2, 2, 2, 1);
  EXPECT_EQ(m.cov[0], 15);
  m.reset();
  m.capsule(3, 3, 3, 3, 1);
  EXPECT_TRUE(m.empty());
  m.reset();
  m.capsule(2, 6, 62, 6, 1);  // along one row of samples: 4 of 16 in each pixel it crosses
  EXPECT_EQ(m.cov[0], 63);
  EXPECT_EQ(m.cov[3], 63);
}

TEST(RenderMask, TwoPointsAreTheDotTheSegmentAndItsSecondHalfAgain) {
  // Not always bit for bit the bare segment with round ends: its second half is cut into
  // steps of its own, and their rounded joints add coverage here and there.
  const RStroke s = pen(80, {190, 411, 112, 158});
  Mask whole(40, 40), parts(40, 40), bare(40, 40);
  whole.stroke(s);
  parts.capsule(190, 411, 190, 411, 80);
  parts.capsule(190, 411, 112, 158, 80);
  parts.capsule(render::midOf(190, 112), render::midOf(411, 158), 112, 158, 80);
  bare.capsule(190, 411, 112, 158, 80);
  EXPECT_TRUE(whole.cov == parts.cov);
  EXPECT_FALSE(whole.cov == bare.cov);
}

TEST(RenderMask, HandMadeStrokesMatchTheReference) {
  const std::vector<RStroke> strokes = {
      pen(80, {320, 320}),
      pen(1, {2, 2}),
      pen(1, {2, 2, 300, 157}),
      pen(16, {0, 160, 640, 160}),
      pen(96, {100, 100, 900, 100}),
      pen(96, {100, 100, 100, 900}),
      pen(70, {-37, -91, 181, 251, 563, 163}),
      pen(120, {-5000, 333, 8000, 420}),      // crosses the whole canvas from far outside
      pen(64, {-3000, -3000, -2000, -2500}),  // never touches it
      pen(2000, {400, 400, 420, 430}),        // wider than the canvas
      pen(45, {11, 13, 27, 41, 59, 40, 77, 15, 90, 90, 60, 99, 33, 70, 13, 22, 100, 11}, "#e4572e"),
      pen(33, {-1, -1, -3, -17, -31, 4, 17, -9}, "#FF0000"),
      pen(200, {320, 320, 321, 320, 321, 321}, "#f00"),
      eraser(140, {100, 400, 600, 380, 620, 100}),
      pen(48, {640, 640, 639, 639, 560, 700, 400, 800}),
  };
  expectSameAsReference(40, 50, strokes, "hand-made");

  // A zigzag crosses each row ten times, wide enough for whole pixels at every crossing; and the
  // same with steps short against its width, where most capsules are left out of most rows.
  std::vector<std::int32_t> zigzag;
  for (int i = 0; i <= 10; ++i)
    zigzag.insert(zigzag.end(), {20 + 160 * i, i % 2 == 0 ? 20 : 660});
  std::vector<std::int32_t> wave;
  for (int i = 0; i <= 40; ++i)
    wave.insert(wave.end(), {30 + 40 * i, 300 + (i % 8 < 4 ? 40 * (i % 4) : 160 - 40 * (i % 4))});
  expectSameAsReference(110, 45, {pen(90, zigzag), pen(300, wave), pen(301, wave), eraser(500, wave)},
                        "zigzag and wave");
}

TEST(RenderMask, SeededRandomStrokesMatchTheReference) {
  const struct {
    int w, h, minWidth, maxWidth, count;
    std::uint64_t seed;
  } runs[] = {
      {48, 40, 1, 160, 1000, 1},
      {64, 64, 16, 480, 1000, 2},
      {97, 31, 1, 1200, 1000, 3},
  };
  for (const auto& r : runs) {
    StrokeGen gen{.w = r.w, .h = r.h, .minWidth = r.minWidth, .maxWidth = r.maxWidth, .maxPoints = 12};
    expectSameAsReference(r.w, r.h, gen.make(r.seed, r.count), "seed " + std::to_string(r.seed));
  }
}

TEST(StrokePainterTest, PointByPointEqualsTheWholeStroke) {
  const int w = 56, h = 44;
  StrokeGen gen{.w = w, .h = h, .minWidth = 8, .maxWidth = 400, .maxPoints = 16};
  const std::vector<RStroke> strokes = gen.make(11, 200);
  // A layer with something on it, so blending over colour and erasing both show.
  Rgba pristine = ref::rasterise(w, h, gen.make(12, 30));
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    const RStroke& full = strokes[i];
    StrokePainter painter(w, h);
    Rgba live = pristine;
    RStroke sofar = full;
    for (int n = 1; n <= full.pointCount(); ++n) {
      sofar.p.assign(full.p.begin(), full.p.begin() + 2 * n);
      const Rgba before = live;
      const auto r = painter.update(live.data(), pristine.data(), sofar);
      const Rgba want = ref::rasterise(w, h, {sofar}, &pristine);
      ASSERT_TRUE(live == want) << "stroke " << i << " after point " << n;
      // Nothing outside the answered rectangle changed.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (r && x >= r->x0 && x < r->x1 && y >= r->y0 && y < r->y1) continue;
          const std::size_t o = std::size_t(4 * (y * w + x));
          ASSERT_TRUE(
              std::equal(live.begin() + long(o), live.begin() + long(o) + 4, before.begin() + long(o)))
              << "stroke " << i << " point " << n << " pixel " << x << "," << y;
        }
    }
  }
}

TEST(StrokePainterTest, RepaintsOnlyWhatTheNewPointTouches) {
  const int w = 64, h = 64;
  const Rgba pristine(std::size_t(w * h * 4), 0);
  Rgba live = pristine;
  StrokePainter painter(w, h);

  // One point: the dot and its box.
  RStroke s = pen(80, {320, 320});
  Mask dot(w, h);
  dot.stroke(s);
  EXPECT_EQ(painter.update(live.data(), pristine.data(), s), dot.box());

  // The same stroke again, no new point: only the (empty) tail would be repainted.
  EXPECT_EQ(painter.update(live.data(), pristine.data(), s), std::nullopt);

  s.p.insert(s.p.end(), {480, 400, 560, 520});
  const auto grown = painter.update(live.data(), pristine.data(), s);
  ASSERT_TRUE(grown);
  // Again without a new point: exactly the tail's rectangle, from the middle of the last segment.
  Mask tail(w, h);
  tail.capsule(render::midOf(480, 560), render::midOf(400, 520), 560, 520, 80);
  EXPECT_EQ(painter.update(live.data(), pristine.data(), s), tail.box());
  EXPECT_TRUE(live == ref::rasterise(w, h, {s}));
}

TEST(RenderMask, AbsurdInputStaysDefined) {
  // Far beyond anything a pointer gives: clamped, no overflow, still drawn where it crosses.
  Mask m(32, 32);
  m.stroke(pen(std::numeric_limits<std::int32_t>::max(), {std::numeric_limits<std::int32_t>::min(), 100,
                                                          std::numeric_limits<std::int32_t>::max(), 100}));
  EXPECT_FALSE(m.empty());
  m.reset();
  m.stroke(pen(-5, {100, 100}));  // a width below 1 counts as 1
  m.reset();
  EXPECT_GT(render::strokeWork(pen(std::numeric_limits<std::int32_t>::max(),
                                   {0, 0, std::numeric_limits<std::int32_t>::max(), 0})),
            0);
}
