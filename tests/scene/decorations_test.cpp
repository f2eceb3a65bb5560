// Decorations around the characters: bubbles, emotes, the wave badge, status marks and particles.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <numbers>

#include "app/scene/floor_scene.h"
#include "app/scene/stamps.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

constexpr double kW = 360, kH = 480;
constexpr double kPi = std::numbers::pi;
constexpr QRgb kRed = 0xFFFF0000;
// The mean difference a pixel of a sparkle may show against its star drawn whole: its rounding leaves about
// 10, a star a half pixel off or not swelling about 25 or more.
constexpr double kSparkleDiff = 16;

struct Always : RandomSource {
  explicit Always(double v) : v(v) {}
  double next01() override { return v; }
  double v;
};

// A floor with remote 9 (a red block drawn 25 × 70) standing at x, and nothing else.
struct Fixture {
  explicit Fixture(double x = 180) : scene(rt.runtime, 5), probe(scene) {
    scene.resize(kW, kH, 1);
    scene.setRemote(9, scenetest::block(kRed));
    scene.updateRemote(9, ScenePos{x / kW, 0, 1, QStringLiteral("idle")});
    scene.update(1.0 / 60);
  }
  CharView nine() const { return *probe.chr(9); }
  void run(double seconds) {
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i)
      scene.update(1.0 / 60);
  }
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  FloorSceneProbe probe;
};

QImage blank(int w = int(kW), int h = int(kH)) {
  QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
  i.fill(Qt::transparent);
  return i;
}

int countShowing(const QImage& image, const QPointF& centre, double radius, QRgb colour,
                 int* total = nullptr) {
  int n = 0, all = 0;
  for (int y = int(centre.y() - radius); y <= int(centre.y() + radius); ++y)
    for (int x = int(centre.x() - radius); x <= int(centre.x() + radius); ++x) {
      if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius) continue;
      ++all;
      if (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
          scenetest::shows(image.pixel(x, y), colour))
        ++n;
    }
  if (total) *total = all;
  return n;
}

// Where the status badge of a character sits, bob included, as the mark places it.
QPointF badgeCentre(const CharView& c, double r) {
  const double f = c.dir;
  QPointF P = c.at(0.94 * c.w, 0.17 * c.h);
  double u = P.x() + 0.95 * r * f;
  if (u + r + 3 > kW || u - r - 3 < 0) {
    P = c.at(0.06 * c.w, 0.17 * c.h);
    u = P.x() - 0.95 * r * f;
  }
  u = std::clamp(u, r + 3, std::max(r + 3, kW - r - 3));
  return {u, std::max(r + 3, P.y() - 0.15 * r) + 1.2 * std::sin(2 * kPi * c.clock / 2.6)};
}

}  // namespace

TEST(SayText, FoldsWhiteSpaceAndCutsAtThirtyCodePoints) {
  const QString thirty = QString(30, QChar('a'));
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
  const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // two joined code points
  struct Case {
    QString in, out;
  };
  const Case cases[] = {
      {QStringLiteral("  hello \n\t world  "), QStringLiteral("hello world")},
      {QStringLiteral(" \n "), QString()},
      {thirty, thirty},
      {thirty + QStringLiteral("b"), thirty + QStringLiteral("…")},
      {QString(29, QChar('a')) + QStringLiteral(" bcd"), QString(29, QChar('a')) + QStringLiteral("…")},
      {smile.repeated(30), smile.repeated(30)},
      {smile.repeated(31), smile.repeated(30) + QStringLiteral("…")},
      {thumb.repeated(16), thumb.repeated(15) + QStringLiteral("…")},
      {QString(31, QChar(0xAC00)), QString(30, QChar(0xAC00)) + QStringLiteral("…")},
  };
  for (const Case& k : cases)
    EXPECT_EQ(floor_scene::sayText(k.in), k.out) << k.in.toStdString();
}

TEST(Say, NeedsACharacterAndTextAndReplacesTheBubble) {
  Fixture f;
  EXPECT_FALSE(f.scene.say(99, QStringLiteral("hi")));
  EXPECT_FALSE(f.scene.say(9, QStringLiteral(" \n ")));
  EXPECT_TRUE(f.probe.snap().bubbles.empty());

  ASSERT_TRUE(f.scene.say(9, QStringLiteral("hi")));
  f.run(1);
  ASSERT_TRUE(f.scene.say(9, QStringLiteral("again")));
  ASSERT_EQ(f.probe.snap().bubbles.size(), 1u);
  EXPECT_EQ(f.probe.bubble(9)->age, 0) << "a new message starts its bubble afresh";
  EXPECT_EQ(f.probe.bubble(9)->text, QStringLiteral("again"));

  f.run(4.9);
  EXPECT_TRUE(f.probe.bubble(9));
  f.run(0.15);
  EXPECT_FALSE(f.probe.bubble(9)) << "a bubble lives 5 s";

  f.scene.say(9, QStringLiteral("bye"));
  f.scene.removeChar(9);
  EXPECT_TRUE(f.probe.snap().bubbles.empty());
}

// Only a character standing on the floor speaks: one behind the door says nothing, and a bubble it had goes
// in with it rather than float over the spot it left (where another character may walk).
TEST(Say, OnlyACharacterOnTheFloorSpeaks) {
  Fixture f;
  f.scene.setCharDoor(9, true);
  // A chatty friend: a line every second on its way to the door.
  for (int i = 0; i < 60 * 30 && !f.nine().inside; ++i) {
    if (i % 60 == 0) {
      ASSERT_TRUE(f.scene.say(9, QStringLiteral("잠깐 나갔다 올게"))) << "on its way, still on the floor";
    }
    f.scene.update(1.0 / 60);
  }
  ASSERT_TRUE(f.nine().inside);
  EXPECT_FALSE(f.probe.bubble(9)) << "its bubble went in with it";
  EXPECT_FALSE(f.scene.say(9, QStringLiteral("여기 있어")));
  f.run(0.1);
  EXPECT_TRUE(f.probe.snap().bubbles.empty());

  f.scene.setCharDoor(9, false);
  for (int i = 0; i < 60 * 30 && f.nine().inside; ++i)
    f.scene.update(1.0 / 60);
  ASSERT_FALSE(f.nine().inside);
  EXPECT_TRUE(f.scene.say(9, QStringLiteral("다녀왔어"))) << "back on the floor";
}

TEST(Say, BubbleStaysOnTheFloorAndDimsUnderAnOpenItem) {
  // Near the left edge the box starts at x = 3; a head near the top holds it at y = 3. (A wide floor, so
  // that the note opened below lies well away from it.)
  Fixture f(20);
  f.scene.resize(600, kH, 1);
  f.scene.updateRemote(9, ScenePos{20 / 600.0, (kH - 60) / kH, 1, QStringLiteral("idle")});
  f.clock.advance(500);
  f.run(0.5);
  f.scene.say(9, QStringLiteral("hello"));
  f.run(1);
  QImage canvas = f.probe.render();
  const QRectF rect = f.probe.bubble(9)->rect;
  EXPECT_DOUBLE_EQ(rect.left(), 3 - 4);
  EXPECT_DOUBLE_EQ(rect.top(), 3 - 4);
  const QPointF inside(rect.right() - 4 - 6, rect.top() + 4 + 12);  // body, clear of the text and the friend
  EXPECT_TRUE(scenetest::shows(scenetest::at(canvas, inside.x(), inside.y()), 0xFFFFFDF7));

  // With an item of mine fully open, the bubble shows at 35 % of its opacity, under the veil.
  f.scene.setLocal(7, scenetest::block(kRed));
  f.probe.standStill(400);
  SceneItem mine;
  mine.handle = 1;
  mine.kind = ItemKind::note;
  mine.to = 7;
  mine.mine = true;
  f.scene.placeItem(mine);
  f.scene.update(1.0 / 60);
  f.probe.render();
  const QPointF item = f.probe.item(1)->hit.center();
  f.scene.pointerDown(item.x(), item.y());
  f.scene.pointerUp(item.x(), item.y());
  f.scene.say(9, QStringLiteral("hello"));
  f.run(1.5);
  ASSERT_EQ(f.probe.item(1)->phase, Ph::open);
  const double veil = 70 / 255.0;
  EXPECT_NEAR(qAlpha(scenetest::at(f.probe.render(), inside.x(), inside.y())),
              255 * (veil + 0.35 * (1 - veil)), 1.5);
}

// A lively day's chats leave a bubble picture for every line at every phase it showed in; what is kept stays
// within what a floor shows at once, and the bubble showing now is drawn whole.
TEST(Say, ADayOfChatsKeepsNoMoreBubblePicturesThanAFloorShows) {
  Fixture f(180);
  f.scene.resize(kW, kH, 2);
  f.run(0.2);
  QImage canvas;
  for (int n = 0; n < 300; ++n) {
    f.scene.say(9, QStringLiteral("오늘 바닥에 같이 있자! %1번째 이야기").arg(n));
    f.run(0.3);
    canvas = f.probe.render(2);
  }
  EXPECT_LE(floor_scene::stampBytes(), floor_scene::kStampBytes);
  const QRectF rect = f.probe.bubble(9)->rect;
  const QPointF inside(rect.right() - 4 - 6, rect.top() + 4 + 12);  // body, clear of the text
  EXPECT_TRUE(scenetest::shows(scenetest::at(canvas, inside.x() * 2, inside.y() * 2), 0xFFFFFDF7));
}

TEST(Emote, WaveRules) {
  Fixture f;
  f.scene.emote(9, Emote::wave);
  EXPECT_DOUBLE_EQ(f.nine().waveLeft, 1.6);
  f.run(0.6);
  f.scene.emote(9, Emote::wave);
  EXPECT_NEAR(f.nine().waveLeft, 1, 1e-9) << "a wave with 1 s left runs on";
  f.run(0.8);
  f.scene.emote(9, Emote::wave);
  EXPECT_DOUBLE_EQ(f.nine().waveLeft, 1.6) << "in its last 0.25 s a wave restarts";
}

TEST(Emote, AJumpOnlyFromTheFloor) {
  // Two floors alike, one told to jump once more: a jump that does nothing leaves them alike.
  const struct {
    const char* what;
    std::function<void(Fixture&)> before;  // what the character does first
    bool jumps;
  } cases[] = {
      {"standing", [](Fixture&) {}, true},
      {"crouching for a jump", [](Fixture& f) { f.scene.emote(7, Emote::jump); }, false},
      {"in a hop",
       [](Fixture& f) {
         f.scene.emote(7, Emote::jump);
         f.run(0.15);
       },
       false},
      {"in the air", [](Fixture& f) { f.probe.lift(7, 30); }, false},
      {"held",
       [](Fixture& f) {
         const QPointF at = f.probe.local().body();
         f.scene.pointerDown(at.x(), at.y());
         f.scene.pointerMove(at.x(), at.y() - 40);
       },
       false},
  };
  for (const auto& tc : cases) {
    Fixture told, twin;
    for (Fixture* g : {&told, &twin}) {
      g->scene.setLocal(7, scenetest::block(kRed));
      g->probe.standStill(100);
      tc.before(*g);
    }
    told.scene.emote(7, Emote::jump);
    double rose = 0;
    bool alike = true;
    for (int i = 0; i < 40; ++i) {
      told.scene.update(1.0 / 60);
      twin.scene.update(1.0 / 60);
      rose = std::max(rose, twin.probe.local().head.y() - told.probe.local().head.y());
      alike = alike && told.probe.local().head == twin.probe.local().head;
    }
    EXPECT_EQ(!alike, tc.jumps) << tc.what;
    if (tc.jumps) {
      EXPECT_GT(rose, 10) << tc.what;
    }
  }
}

TEST(Emote, HeartsAtMostOnceInSixTenthsOfASecond) {
  // Hearts: three, 0.18 s apart, from the head; then a 0.6 s pause on the character's clock.
  Fixture f, twin;
  for (Fixture* g : {&f, &twin})
    g->scene.setRandomSource(std::make_unique<Always>(0.5));
  const CharView c = f.nine();
  f.scene.emote(9, Emote::heart);
  const std::vector<scenetest::ParticleView> hearts = f.probe.particles();
  ASSERT_EQ(hearts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const scenetest::ParticleView& h = hearts[size_t(i)];
    const double l = i - 1, m = std::abs(l);
    EXPECT_EQ(h.kind, PKind::heart);
    EXPECT_DOUBLE_EQ(h.x, c.head.x() + 15 * l);
    EXPECT_DOUBLE_EQ(h.y, c.head.y() - (7 * m + 5));
    EXPECT_DOUBLE_EQ(h.vy, -38);
    EXPECT_DOUBLE_EQ(h.size, 20 - 5 * m);
    EXPECT_DOUBLE_EQ(h.delay, 0.18 * i);
    EXPECT_DOUBLE_EQ(h.life, 1.7);
  }
  f.scene.update(1.0 / 60);
  twin.scene.update(1.0 / 60);
  EXPECT_LT(f.nine().squash, twin.nine().squash - 0.01) << "and a small stretch";

  f.run(0.5 - 1.0 / 60);
  f.scene.emote(9, Emote::heart);
  EXPECT_EQ(f.probe.particles().size(), 3u) << "0.5 s after the last hearts";
  f.run(0.1);
  f.scene.emote(9, Emote::heart);
  EXPECT_EQ(f.probe.particles().size(), 6u) << "0.6 s after the last hearts";

  const double wave = f.nine().waveLeft;
  f.scene.emote(9, Emote::unknown);
  f.scene.emote(42, Emote::wave);
  EXPECT_EQ(f.nine().waveLeft, wave);
  EXPECT_EQ(f.probe.particles().size(), 6u);
}

TEST(WaveBadge, PopsInFadesAndSwings) {
  EXPECT_EQ(floor_scene::waveBadge(0), std::make_pair(0.0, 0.0));
  EXPECT_EQ(floor_scene::waveBadge(1.6), std::make_pair(0.0, 0.0));
  const auto [s1, a1] = floor_scene::waveBadge(0.03);
  EXPECT_NEAR(a1, 0.5, 1e-12);
  EXPECT_NEAR(s1, 1 + 2.70158 * std::pow(0.03 / 0.28 - 1, 3) + 1.70158 * std::pow(0.03 / 0.28 - 1, 2), 1e-12);
  const auto [s2, a2] = floor_scene::waveBadge(0.28);
  EXPECT_NEAR(s2, 1, 1e-12);
  EXPECT_NEAR(a2, 1, 1e-12);
  const double fade = 0.1 / 0.28, s = fade * fade * (3 - 2 * fade);
  const auto [s3, a3] = floor_scene::waveBadge(1.5);
  EXPECT_NEAR(s3, 0.82 + 0.18 * s, 1e-12) << "shrinks to 82 % as it fades";
  EXPECT_NEAR(a3, s, 1e-12);
  EXPECT_NEAR(floor_scene::waveHand(0.7, 1), -0.55, 1e-12);
  EXPECT_NEAR(floor_scene::waveHand(0.7, -1), 0.55, 1e-12);
}

TEST(WaveBadge, SitsBesideTheHeadAndMovesInsideAtTheEdge) {
  // Facing right in the middle the badge is to the right of the head; at the right edge to its left.
  for (const double x : {180.0, kW - 19}) {
    Fixture f(x);
    f.scene.emote(9, Emote::wave);
    f.run(0.5);
    const QImage floor = f.probe.render();
    const CharView c = f.nine();
    ASSERT_EQ(c.dir, 1);
    const bool edge = x > 300;
    const double side = edge ? -1 : 1;
    const QPointF anchor = c.at(c.w / 2 + 0.42 * c.w * side, 0.08 * c.h);
    const double cx = std::clamp(anchor.x() + 0.95 * 15.2 * side, 19.2, kW - 19.2);
    const QPointF centre(cx, anchor.y() - 1.2 * 15.2 - 3.2);
    const double scale = floor_scene::waveBadge(1.6 - c.waveLeft).first;
    // The badge: paper with the hand (skin and ink) over it.
    int total = 0;
    const double r = 0.85 * 15.2 * scale;
    const int paper = countShowing(floor, centre, r, 0xFFFFFDF7, &total);
    const int hand = countShowing(floor, centre, r, 0xFFFFE4A8) + countShowing(floor, centre, r, 0xFF4A3A36);
    EXPECT_GT(paper, total / 5) << "badge at x " << cx;
    EXPECT_GT(paper + hand, total / 2) << "badge at x " << cx;
    const QPointF mirrored(2 * c.head.x() - cx, centre.y());
    EXPECT_LT(countShowing(floor, mirrored, r, 0xFFFFFDF7), total / 10) << "a badge on the other side too";
    EXPECT_EQ(edge, cx < c.head.x());
  }
}

TEST(StatusMarks, PopInAndPaths) {
  EXPECT_EQ(floor_scene::statusPop(0), 0);
  EXPECT_EQ(floor_scene::statusPop(0.3), 1);
  EXPECT_NEAR(floor_scene::statusPop(0.1), 0.9558, 1e-4);
  EXPECT_NEAR(floor_scene::statusPop(0.25), 1.0348, 1e-4);
  double peak = 0, at = 0;
  for (double x = 0; x < 0.3; x += 0.001)
    if (floor_scene::statusPop(x) > peak) {
      peak = floor_scene::statusPop(x);
      at = x;
    }
  EXPECT_NEAR(peak, 1.100, 0.002);
  EXPECT_NEAR(at, 0.174, 0.003);

  const QPainterPath z = floor_scene::statusZPath(10);
  ASSERT_EQ(z.elementCount(), 4);
  const QPointF corners[] = {{-4.1, -5}, {4.1, -5}, {-3.5, 5}, {4.1, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(z.elementAt(i).x, corners[i].x(), 1e-12);
    EXPECT_NEAR(z.elementAt(i).y, corners[i].y(), 1e-12);
  }

  const QPainterPath moon = floor_scene::statusMoonPath(10);
  EXPECT_TRUE(moon.contains(QPointF(-8, 0)));
  EXPECT_TRUE(moon.contains(QPointF(-3, 8)));
  EXPECT_FALSE(moon.contains(QPointF(0, 0))) << "the bite";
  EXPECT_FALSE(moon.contains(QPointF(9, -3)));
  EXPECT_FALSE(moon.contains(QPointF(-11, 0)));
}

TEST(StatusMarks, WhoShowsABadge) {
  struct Case {
    const char* name;
    Status status;
    bool online, local, look;
    QRgb disc;  // 0: no badge
  };
  const Case cases[] = {
      {"busy", Status::busy, true, false, true, 0xFFD8412A},
      {"dnd", Status::dnd, true, false, true, 0xFF2B3E72},
      {"offline", Status::online, false, false, true, 0xFF96928C},
      {"offline and busy", Status::busy, false, false, true, 0xFFD8412A},
      {"invisible", Status::invisible, true, true, true, 0xFF5C667C},
      {"invisible", Status::invisible, true, false, true, 0},
      {"online", Status::online, true, false, true, 0},
      {"sleeping", kinds::status(u"sleeping"), true, false, true, 0},  // an unknown status reads as online
      {"busy", Status::busy, true, false, false, 0},
  };
  for (const Case& k : cases) {
    Fixture f;
    if (k.local) {
      f.scene.removeChar(9);
      f.scene.setLocal(9, scenetest::block(kRed));
      f.probe.standStill(180);
    }
    if (!k.look) f.scene.setRemote(9, nullptr);
    f.scene.setStatus(9, k.status, k.online);
    f.scene.update(1.0 / 60);
    const QImage fresh = f.probe.render();
    const QPointF freshCentre = badgeCentre(f.nine(), 7.6);
    f.run(0.35);
    const QImage floor = f.probe.render();
    const CharView c = f.nine();
    const double r = k.status == Status::dnd || k.status == Status::invisible ? 7.6 : 5.2;
    const QPointF centre = badgeCentre(c, r);
    if (k.disc) {
      EXPECT_TRUE(scenetest::shows(scenetest::at(floor, centre.x(), centre.y()), k.disc)) << k.name;
      EXPECT_EQ(countShowing(fresh, freshCentre, r, k.disc), 0)
          << k.name << ": drawn on the step of the change";
    } else {
      int total = 0;
      EXPECT_EQ(countShowing(floor, centre, r, 0xFFFFFDF7, &total), 0) << k.name;
    }
  }
}

TEST(StatusMarks, BadgeAtTheRightEdgeGoesBehindTheHead) {
  Fixture f(kW - 19);
  f.scene.setStatus(9, Status::busy);
  f.run(0.4);
  const QImage floor = f.probe.render();
  const CharView c = f.nine();
  ASSERT_EQ(c.dir, 1);
  const QPointF centre = badgeCentre(c, 5.2);
  EXPECT_LT(centre.x(), c.head.x());
  EXPECT_LE(centre.x(), kW - 5.2 - 3);
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, centre.x(), centre.y() + 2), 0xFFD8412A));
}

TEST(StatusMarks, AwayDrawsZsAndTheOwnInvisibleCharacterARim) {
  {
    Fixture f;
    f.scene.setStatus(9, Status::away);
    f.run(0.4);
    // One of the two Zs, half a cycle apart, is always near full strength: find ink above the head.
    const QImage floor = f.probe.render();
    const CharView c = f.nine();
    int ink = 0;
    for (int y = 0; y < int(c.head.y() + 20); ++y)
      for (int x = 0; x < int(kW); ++x)
        if (scenetest::shows(floor.pixel(x, y), 0xFF4A3A36, 12)) ++ink;
    EXPECT_GT(ink, 3) << "no Z drawn";
  }
  {
    Fixture f;
    f.scene.removeChar(9);
    f.scene.setLocal(9, scenetest::block(kRed));
    f.probe.standStill(180);
    f.scene.setStatus(9, Status::invisible);
    f.scene.emote(9, Emote::wave);  // the rim shows while waving too
    f.run(0.4);
    const QImage floor = f.probe.render();
    const CharView c = f.nine();
    // The middle of the first dash on the ellipse 1.12 times the body's half extents.
    const QPointF C = c.at(c.w / 2, c.h / 2);
    const QPointF A = C - c.at(0, c.h / 2);
    const QPointF B = c.at(c.w / 2, 0) - C;
    const double th = 3 * 2 * kPi / 96;
    const QPointF dash = C + 1.12 * (A * std::cos(th) + B * std::sin(th));
    EXPECT_GT(qAlpha(scenetest::at(floor, dash.x(), dash.y())), 100);
    const double gap = 21 * 2 * kPi / 96;  // between the second and third dashes, above the head
    const QPointF none = C + 1.12 * (A * std::cos(gap) + B * std::sin(gap));
    EXPECT_EQ(qAlpha(scenetest::at(floor, none.x(), none.y())), 0);
  }
}

TEST(Particles, LookOfDustSparklesHeartsAndDelays) {
  struct Case {
    PKind kind;
    double age, delay;
    QRgb centre;  // straight colour expected at the particle's point
  };
  const Case cases[] = {
      {PKind::dust, 0, 0, qRgba(0xAA, 0x96, 0x78, 115)},
      {PKind::sparkle, 0.5, 0, 0xFFFFD65A},
      {PKind::dust, 0, 0.1, 0},
      {PKind::sparkle, 0.5, 0.1, 0},
      {PKind::heart, 0.25, 0, 0xFFF46078},
      {PKind::heart, 0.25, 0.1, 0},
  };
  for (const Case& k : cases) {
    Particle p;
    p.kind = k.kind;
    p.x = 20;
    p.y = 20;
    p.size = k.kind == PKind::heart ? 16 : 6;
    p.life = 1;
    p.age = k.age;
    p.delay = k.delay;
    QImage canvas = blank(40, 40);
    {
      QPainter painter(&canvas);
      painter.setRenderHint(QPainter::Antialiasing);
      p.paint(painter);
    }
    const QRgb px = canvas.pixel(20, 20);
    if (k.centre == 0)
      EXPECT_EQ(qAlpha(px), 0) << "a waiting particle is not drawn";
    else
      EXPECT_TRUE(scenetest::shows(px, k.centre, 2))
          << scenetest::straight(px).name(QColor::HexArgb).toStdString();
  }
}

namespace {

// A floor's particles painted as the floor paints them, and each drawn whole, at a pixel ratio.
std::pair<QImage, QImage> particlesTwoWays(Fixture& f, double ratio) {
  QImage painted = blank(int(kW * ratio), int(kH * ratio)), whole = painted;
  for (QImage* image : {&painted, &whole}) {
    image->setDevicePixelRatio(ratio);
    QPainter p(image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (image == &painted)
      f.probe.paintParticles(p);
    else
      for (const Particle& particle : f.probe.particleList())
        particle.paint(p);
  }
  return {painted, whole};
}

}  // namespace

// Dust goes down in pieces cut by its own outline; what shows is each one drawn whole, through the whole
// life of the biggest dust (grown to 1.4 times its size) and of hearts popping out past their size.
TEST(Particles, PiecesShowWhatOneWholeDrawingShows) {
  Fixture f;
  f.probe.dust(100.3, 300.6, 900);
  for (int step = 0; step < 50 && !f.probe.particleList().empty(); step += 3) {
    for (const double ratio : {1.0, 2.0}) {
      SCOPED_TRACE(QStringLiteral("ratio %1 step %2").arg(ratio).arg(step).toStdString());
      const auto [banded, whole] = particlesTwoWays(f, ratio);
      EXPECT_EQ(banded, whole);
    }
    f.run(3.0 / 60);
  }
  // Hearts while they pop out (later they are kept pictures).
  Fixture g;
  g.scene.emote(9, Emote::heart);
  ASSERT_FALSE(g.probe.particleList().empty());
  for (int step = 0; step < 15; ++step) {
    for (const double ratio : {1.0, 2.0}) {
      SCOPED_TRACE(QStringLiteral("heart, ratio %1 step %2").arg(ratio).arg(step).toStdString());
      const auto [pieces, whole] = particlesTwoWays(g, ratio);
      EXPECT_EQ(pieces, whole);
    }
    g.run(1.0 / 60);
  }
}

// A sparkle is a kept picture of its star, its size rounded to a quarter pixel and its place to a quarter
// device pixel: through its life, as it rises, swells and fades, it looks like the star drawn where it is.
TEST(Particles, SparklesLookLikeTheirStarsDrawnWhole) {
  Fixture f;
  f.probe.sparkles(5, 220.2, 200.7);
  int compared = 0;
  for (int step = 0; step < 60 && !f.probe.particleList().empty(); step += 3) {
    for (const double ratio : {1.0, 2.0}) {
      SCOPED_TRACE(QStringLiteral("ratio %1 step %2").arg(ratio).arg(step).toStdString());
      f.scene.resize(kW, kH, ratio);
      const auto [kept, whole] = particlesTwoWays(f, ratio);
      double diff = 0;
      int inked = 0;
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
          const QRgb a = kept.pixel(x, y), b = whole.pixel(x, y);
          if (qAlpha(a) == 0 && qAlpha(b) == 0) continue;
          ++inked;
          diff += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
      if (inked == 0) continue;  // none has risen yet
      ++compared;
      EXPECT_LT(diff / inked, kSparkleDiff) << "mean difference over " << inked << " pixels";
    }
    f.run(3.0 / 60);
  }
  EXPECT_GE(compared, 10);
}

TEST(StatusMarks, SettledBadgeIsTheLiveDrawingOnceMore) {
  // Once popped in, the badge is put down from a picture drawn once; it must look like the live drawing,
  // at either pixel ratio and wherever the bob puts it between pixels. Two floors alike: on one the status
  // came a little later, so that at the same moment its badge is a hair short of settled, drawn live.
  for (const double ratio : {1.0, 2.0})
    for (const Status status : {Status::dnd, Status::busy}) {
      Fixture settled, live;
      for (Fixture* g : {&settled, &live})
        g->scene.resize(kW, kH, ratio);
      settled.scene.setStatus(9, status);
      for (int i = 0; i < 24; ++i) {
        if (i == 6) live.scene.setStatus(9, status);
        settled.scene.update(1.0 / 60);
        live.scene.update(1.0 / 60);
      }
      ASSERT_EQ(settled.nine().clock, live.nine().clock);
      const QImage a = settled.probe.render(ratio), b = live.probe.render(ratio);
      const QPointF centre = badgeCentre(settled.nine(), 7.6) * ratio;
      const int reach = int(14 * ratio);
      double diff = 0;
      int n = 0;
      for (int y = int(centre.y()) - reach; y <= int(centre.y()) + reach; ++y)
        for (int x = int(centre.x()) - reach; x <= int(centre.x()) + reach; ++x) {
          const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
          diff += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                            std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
          ++n;
        }
      EXPECT_GT(diff, 0) << kinds::wire(status).data() << " at ratio " << ratio << ": one was drawn live";
      EXPECT_LT(diff / n, 3) << kinds::wire(status).data() << " at ratio " << ratio;
    }
}
