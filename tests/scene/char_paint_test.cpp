// Painting characters (shadow, tag, share card, hidden ones), the floor labels, and particles.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "app/core/bidi.h"
#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

constexpr double kW = 360, kH = 480;

// Members are built in the order of their declaration, so rt must stay above scene, which takes
// its runtime, and scene above probe. clock only refers to the one inside rt.
struct Fixture {
  Fixture() : scene(rt.runtime, 3), probe(scene) { scene.resize(kW, kH, 1); }
  // A remote character without a look (only its shadow, tag and card paint) placed at x, lifted by y.
  CharView ghostless(int id, double x, double y = 0) {
    scene.setRemote(id, nullptr);
    scene.updateRemote(id, ScenePos{x / kW, y / kH, 1, QStringLiteral("idle")});
    scene.update(1.0 / 60);
    // The caller gets a copy from this moment; what a render or drag changes later must be read
    // through the probe again.
    return *probe.chr(id);
  }
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  FloorSceneProbe probe;
};

QImage blank(int w, int h) {
  QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
  i.fill(Qt::transparent);
  return i;
}

int maxAlpha(const QImage& i) {
  int m = 0;
  for (int y = 0; y < i.height(); ++y)
    for (int x = 0; x < i.width(); ++x)
      m = std::max(m, qAlpha(i.pixel(x, y)));
  return m;
}

// The first and last columns with any ink in a row.
std::pair<int, int> inkSpan(const QImage& i, int y) {
  // A row without ink leaves both ends at -1.
  int first = -1, last = -1;
  for (int x = 0; x < i.width(); ++x)
    if (qAlpha(i.pixel(x, y)) > 0) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

}  // namespace

TEST(CharPaint, ShadowFadesWithHeight) {
  struct Case {
    double y;
    int alpha;
  };
  // The points fit a straight fade of 80 × (1 − y / 208): 104 gives 40, and 205 gives about 1.2,
  // within the tolerance of 2 around 0.
  const Case cases[] = {{0, 80}, {104, 40}, {205, 0}};
  for (const Case& k : cases) {
    Fixture f;
    f.ghostless(9, 180, k.y);
    const QImage floor = f.probe.render();
    // One spot near the bottom edge serves for each height, because the shadow stays on the floor
    // while the character is lifted.
    EXPECT_NEAR(qAlpha(scenetest::at(floor, 180, kH - 1.5)), k.alpha, 2) << "at height " << k.y;
  }
}

TEST(CharPaint, NameTagStaysInsideTheFloor) {
  const QString longName = QStringLiteral("아주아주아주 긴 이름이에요");
  TextOptions one;
  one.maxWidth = 90;
  one.maxLines = 1;
  const TextLayout tag(longName, TextStyle{QStringLiteral("Round"), 10.5, 700, QColor(0x4A, 0x3A, 0x36)},
                       one);
  EXPECT_LE(tag.width(), 90);
  // Centred on 31 or 329, a pill wider than 62 px would cross the floor's edge, so it has to shift
  // inwards.
  for (double x : {31.0, kW - 31}) {
    Fixture f;
    const CharView c = f.ghostless(9, x);
    f.scene.setName(9, longName);
    const QImage floor = f.probe.render();
    const double pillH = tag.height() + 5;
    // The pill ends 6 px above the head. Half its height further up is its middle row, where the
    // rounded ends reach furthest.
    const auto [first, last] = inkSpan(floor, int(c.head.y() - 6 - pillH / 2));
    if (x < kW / 2)
      EXPECT_EQ(first, 1) << "left end at x 2, its outline reaching half a pixel beyond";
    else
      EXPECT_EQ(last, int(kW) - 2) << "right end 2 px inside";
  }
}

TEST(CharPaint, HeldOrHiddenCharactersLoseTheirDecorations) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  f.probe.standStill(180);
  f.scene.setName(7, QStringLiteral("나"));
  f.scene.update(1.0 / 60);
  const QPointF at = f.probe.local().body();
  // Noted before the drag, since the pointer moves the character and the later check must look
  // where the tag was.
  const int tagRow = int(f.probe.local().head.y() - 14);
  EXPECT_NE(inkSpan(f.probe.render(), tagRow).first, -1) << "a tag over my head";
  f.scene.pointerDown(at.x(), at.y());
  f.scene.pointerMove(at.x() + 100, at.y() + 30);  // carried down and away
  EXPECT_EQ(inkSpan(f.probe.render(), tagRow).first, -1) << "a held character shows no tag";

  // A friend behind the door paints nothing, share card and all.
  Fixture g;
  g.scene.setCharDoor(9, true);
  g.ghostless(9, 180);
  g.scene.setName(9, QStringLiteral("친구"));
  g.scene.setShare(9, QImage(64, 48, QImage::Format_ARGB32_Premultiplied));
  g.probe.showDoor(0, 0);
  // The maximum covers the whole image, so shadow, tag, card and the door itself must all leave no
  // ink.
  EXPECT_EQ(maxAlpha(g.probe.render()), 0) << "a character behind the door paints nothing";
}

TEST(CharPaint, ShareCardSizes) {
  struct Case {
    QSize frame;
    double w, h;
  };
  // The frame is fitted into 120 × 84 with its proportions kept, then gains 6.4 in each direction.
  // 640 × 480 scales by 84 / 480 to 112 × 84, while 200 × 100 is limited by its width and becomes
  // 120 × 60.
  const Case cases[] = {{{640, 480}, 118.4, 90.4}, {{480, 640}, 63 + 6.4, 90.4}, {{200, 100}, 126.4, 66.4}};
  for (const Case& k : cases) {
    Fixture f;
    const CharView c = f.ghostless(9, 180);
    QImage frame(k.frame, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::green);
    f.scene.setShare(9, frame);
    f.probe.render();
    const QRectF card = f.probe.chr(9)->shareCard;
    EXPECT_NEAR(card.width(), k.w, 1e-9);
    EXPECT_NEAR(card.height(), k.h, 1e-9);
    EXPECT_NEAR(card.bottom(), c.head.y() - 8, 1e-9);
  }
}

TEST(FloorLabels, PillFillsAt96PercentOfItsOpacity) {
  for (double opacity : {1.0, 0.5}) {
    QImage i = blank(60, 24);
    QPainter p(&i);
    p.setRenderHint(QPainter::Antialiasing);
    FloorSceneProbe::drawPill(p, QRectF(2, 2, 56, 20), opacity, 1.44);
    p.end();
    EXPECT_NEAR(qAlpha(i.pixel(30, 12)), 0.96 * opacity * 255, 1.5);
    // The expected colour borrows the measured alpha, so only the colour is tested here.
    EXPECT_TRUE(scenetest::shows(i.pixel(30, 12), qRgba(0xFF, 0xF9, 0xE8, qAlpha(i.pixel(30, 12))), 3));
  }
}

TEST(FloorLabels, RingOutlineCoversWhatAPenStrokeCovers) {
  struct Case {
    QRectF rect;
    double radius, width;
  };
  // The first radius is half the height, so the ends are full half circles. In the last, 0.4 is
  // less than half the stroke width, so the inner edge has no radius left for its corners.
  const Case cases[] = {
      {{10.3, 8.6, 70, 18}, 9, 1.44}, {{6, 6, 80, 40}, 4.8, 1.04}, {{8, 8, 40, 20}, 0.4, 2}};
  for (const Case& k : cases) {
    QImage pen = blank(100, 60), ring = blank(100, 60);
    {
      QPainter p(&pen);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(74, 58, 54), k.width));
      p.drawRoundedRect(k.rect, k.radius, k.radius);
    }
    {
      QPainter p(&ring);
      p.setRenderHint(QPainter::Antialiasing);
      floor_scene::strokeRoundedRect(p, k.rect, k.radius, QColor(74, 58, 54), k.width);
    }
    double inkPen = 0, inkRing = 0;
    int off = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        inkPen += qAlpha(pen.pixel(x, y));
        inkRing += qAlpha(ring.pixel(x, y));
        if (std::abs(qAlpha(pen.pixel(x, y)) - qAlpha(ring.pixel(x, y))) > 40) ++off;
      }
    // Total ink alone would miss a ring shifted by a pixel; the count of pixels differing by more
    // than 40 catches that.
    EXPECT_NEAR(inkRing / inkPen, 1, 0.03) << k.width;
    EXPECT_LE(off, 4) << k.width;
  }
}

TEST(FloorLabels, PillTextUsesALayerOnlyBelowFullOpacity) {
  const TextLayout label = floor_scene::pillText(QStringLiteral("3통 기다리는 중"), 0xFF4A3A36, 10);
  auto draw = [&](double opacity) {
    QImage i = blank(120, 24);
    QPainter p(&i);
    FloorSceneProbe::drawPillText(p, label, QPointF(4, 4), opacity);
    p.end();
    return i;
  };
  const QImage full = draw(1);
  EXPECT_EQ(draw(1.5), full);
  // Equality here is pixel by pixel: an opacity just under 1 must already paint as full, where a
  // real 0.995 would turn alpha 255 into 254.
  EXPECT_EQ(draw(0.995), full);
  EXPECT_NEAR(maxAlpha(draw(0.5)), maxAlpha(full) / 2.0, 2);
}

TEST(FloorLabels, ChipHasARimAndCentresItsText) {
  const TextLayout plus = floor_scene::pillText(QStringLiteral("+3"), 0xFFFFFFFF, 9.5);
  QImage i = blank(60, 30);
  QPainter p(&i);
  p.setRenderHint(QPainter::Antialiasing);
  // The width never falls below the height, so a short text gets a round chip and a longer one 3.6
  // px on each side.
  const QRectF chip(10, 5, std::max(plus.width() + 7.2, plus.height() + 4), plus.height() + 4);
  FloorSceneProbe::drawChip(p, chip, plus);
  p.end();
  EXPECT_TRUE(
      scenetest::shows(scenetest::at(i, chip.left() + chip.height() / 2, chip.top() + 1), 0xFFE4572E));
  EXPECT_TRUE(scenetest::shows(scenetest::at(i, chip.center().x(), chip.top() - 1), 0xFFFFFDF6, 6));
  // White ink lies around the middle.
  int white = 0;
  for (int y = int(chip.top()); y < int(chip.bottom()); ++y)
    for (int x = int(chip.left()); x < int(chip.right()); ++x)
      if (scenetest::shows(i.pixel(x, y), 0xFFFFFFFF, 10)) ++white;
  EXPECT_GT(white, 3);
}

TEST(Particles, DustSparklesAndTheirLives) {
  Fixture f;
  struct Case {
    double speed;
    size_t n;
  };
  const Case cases[] = {{0, 3}, {300, 6}, {380, 6}, {660, 9}, {2000, 9}};
  for (const Case& k : cases) {
    // Nothing updates the scene between the cases, so particles pile up and each puff is counted
    // as a difference.
    const size_t before = f.probe.particles().size();
    f.probe.dust(100, kH, k.speed);
    EXPECT_EQ(f.probe.particles().size() - before, k.n) << k.speed;
  }
  // The puff spreads to both sides in turn.
  const std::vector<scenetest::ParticleView> puff = f.probe.particles();
  // The last puff added 9 particles, so its first stands 9 from the end and flies right, the next
  // one left.
  EXPECT_GT(puff[puff.size() - 9].vx, 0);
  EXPECT_LT(puff[puff.size() - 8].vx, 0);

  Fixture g;
  g.probe.sparkles(5, 100, 300);
  const std::vector<scenetest::ParticleView> sparkles = g.probe.particles();
  ASSERT_EQ(sparkles.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_DOUBLE_EQ(sparkles[size_t(i)].delay, 0.06 * i);

  Particle waiting;
  waiting.kind = PKind::sparkle;
  waiting.delay = 0.1;
  waiting.life = 0.2;
  // This step uses up the delay exactly and leaves age at 0; only the later steps count towards
  // life: 0.15, then 0.2.
  EXPECT_TRUE(waiting.update(0.1));
  EXPECT_EQ(waiting.age, 0);
  EXPECT_TRUE(waiting.update(0.15));
  EXPECT_FALSE(waiting.update(0.05));  // age reaches life

  // Sparkles last their delay plus at most 1 s (and the step in which the delay ends).
  g.scene.update(0.25);
  EXPECT_EQ(g.probe.particles().size(), 5u);
  // The last delay, 4 × 0.06 = 0.24 s, ended within the step above. Five more make 1.25 s, beyond
  // the longest life of 1 s.
  for (int i = 0; i < 5; ++i)
    g.scene.update(0.25);
  EXPECT_TRUE(g.probe.particles().empty());
}

TEST(CharPaint, AHugeNameShowsAsItsFirstGraphemes) {
  // However long a name comes, the tag lays out no more than its first graphemes: the same pill as for
  // the name cut there.
  const QString huge = QString(100'000, QChar(u'가'));
  // Each 가 is one QChar and one grapheme, so the repeat count is the grapheme count.
  const QString cut = QString(bidi::kNameGraphemes, QChar(u'가')) + QStringLiteral("…");
  QImage shown[2];
  for (int i = 0; i < 2; ++i) {
    Fixture f;
    f.ghostless(9, 180);
    f.scene.setName(9, i == 0 ? huge : cut);
    shown[i] = f.probe.render();
  }
  EXPECT_EQ(shown[0], shown[1]);
}
