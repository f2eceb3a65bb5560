// Characters: sprites and their sizing, the transform, hit boxes, walking frames, remote playback, poses.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <numbers>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

// PNG keeps each pixel exactly, so alpha values survive the trip and the limit of 16 can be tested
// through encoded bytes.
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QImage clear(int w, int h) {
  QImage i(w, h, QImage::Format_ARGB32);
  i.fill(Qt::transparent);
  return i;
}

// The scene steps by the seconds given to update(), while the age of remote samples follows the
// fake clock, so playback tests have to move both.
struct Fixture {
  Fixture() : scene(rt.runtime, 5), probe(scene) { scene.resize(360, 480, 1); }
  // A remote character placed at x, its body 50 × 70.
  CharView standing(int id, double x) {
    scene.setRemote(id, scenetest::block(0xFF0000FF, 100, 140));
    scene.updateRemote(id, ScenePos{x / 360, 0, 1, QStringLiteral("idle")});
    scene.update(1.0 / 60);
    return *probe.chr(id);
  }
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  FloorSceneProbe probe;
};

}  // namespace

TEST(Sprite, OpaqueBoundsCountOnlyAlphaAbove16) {
  QImage i = clear(100, 100);
  i.setPixel(10, 20, qRgba(0, 0, 0, 17));
  EXPECT_EQ(sprite::alphaBounds(i), QRect(10, 20, 1, 1));
  i.setPixel(10, 20, qRgba(0, 0, 0, 16));
  EXPECT_TRUE(sprite::alphaBounds(i).isEmpty());
  // The pixel with alpha 16 is still in the image, yet it counts as empty and gives null instead
  // of an error.
  EXPECT_EQ(sprite::spriteFromPng(png(i), std::nullopt), nullptr);  // fully transparent: refused
}

TEST(Sprite, FromPngBytes) {
  QImage stand = clear(80, 160), walk = clear(80, 160);
  stand.fill(Qt::transparent);
  for (int y = 10; y < 150; ++y)
    for (int x = 20; x < 60; ++x)
      stand.setPixel(x, y, qRgba(200, 0, 0, 255));
  for (int y = 0; y < 140; ++y)
    for (int x = 30; x < 70; ++x)
      walk.setPixel(x, y, qRgba(0, 200, 0, 255));

  auto both = sprite::spriteFromPng(png(stand), png(walk), true);
  ASSERT_NE(both, nullptr);
  // The bounds join both frames: stand covers x 20..59 and y 10..149, walk x 30..69 and y 0..139.
  // Built from two points, a QRect includes both corners.
  EXPECT_EQ(both->bounds, QRect(QPoint(20, 0), QPoint(69, 149)));
  EXPECT_TRUE(both->isDefault);
  EXPECT_FALSE(both->walk.isNull());

  EXPECT_EQ(sprite::spriteFromPng(QByteArray(), png(walk)), nullptr);  // no stand: none
  // Empty bytes mean there is no frame and return null; bytes that can't be decoded throw. For the
  // walk frame both cases just leave it out.
  EXPECT_THROW(sprite::spriteFromPng(QByteArray("not an image"), std::nullopt), sprite::DecodeError);

  auto noWalk = sprite::spriteFromPng(png(stand), QByteArray("broken"));  // a bad walk frame is dropped
  ASSERT_NE(noWalk, nullptr);
  EXPECT_TRUE(noWalk->walk.isNull());
  EXPECT_EQ(noWalk->bounds, QRect(20, 10, 40, 140));

  auto emptyWalk = sprite::spriteFromPng(png(stand), QByteArray());
  ASSERT_NE(emptyWalk, nullptr);
  EXPECT_TRUE(emptyWalk->walk.isNull());

  auto clearWalk = sprite::spriteFromPng(png(stand), png(clear(80, 160)));  // kept, adds no bounds
  ASSERT_NE(clearWalk, nullptr);
  EXPECT_FALSE(clearWalk->walk.isNull());
  EXPECT_EQ(clearWalk->bounds, QRect(20, 10, 40, 140));

  QImage gif(4, 4, QImage::Format_ARGB32);
  gif.fill(Qt::red);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  gif.save(&buffer, "BMP");
  EXPECT_THROW(sprite::decodePng(bmp), sprite::DecodeError);  // only PNG and JPEG are decoded
}

TEST(Sprite, LookSizing) {
  struct Case {
    QRect bounds;
    double w, h;
  };
  // At a height of 70 the first scales by 0.5. The second would be 210 wide, so its width stops at
  // 119 and the height follows by the same factor: 100 × 119 / 300.
  const Case cases[] = {
      {QRect(10, 0, 50, 140), 25, 70},
      {QRect(0, 0, 300, 100), 119, 119.0 / 3},
  };
  for (const Case& c : cases) {
    SpriteImages s;
    s.bounds = c.bounds;
    const CharLook l = s.look(70);
    EXPECT_NEAR(l.width, c.w, 1e-9);
    EXPECT_NEAR(l.height, c.h, 1e-9);
  }
}

TEST(Aff, PivotPutsThePointAndInverseUndoesIt) {
  // The point (25, 69) must land on (100, 400) whatever the last three arguments do around it.
  const Aff m = Aff::pivot(25, 69, 100, 400, 0.3, -1.2, 0.9);
  const QPointF at = m.transformPoint(25, 69);
  EXPECT_NEAR(at.x(), 100, 1e-9);
  EXPECT_NEAR(at.y(), 400, 1e-9);
  const auto inv = m.inverse();
  ASSERT_TRUE(inv.has_value());
  const QPointF back = inv->transformPoint(m.transformPoint(3, 7).x(), m.transformPoint(3, 7).y());
  EXPECT_NEAR(back.x(), 3, 1e-9);
  EXPECT_NEAR(back.y(), 7, 1e-9);
  // storage() hands the same map to Qt; both must agree, or what is painted and what is computed
  // would drift apart.
  const QPointF viaQt = m.storage().map(QPointF(3, 7));
  EXPECT_NEAR(viaQt.x(), m.transformPoint(3, 7).x(), 1e-9);
  EXPECT_NEAR(viaQt.y(), m.transformPoint(3, 7).y(), 1e-9);
  // This map squashes the plane, so it can't be undone. inverse() then returns an empty optional,
  // which callers must check.
  EXPECT_FALSE(Aff::pivot(0, 0, 0, 0, 0, 0, 1).inverse().has_value());
}

TEST(Char, HitBoxReachesTenPixelsOutAndFiveBelow) {
  Fixture f;
  const CharView c = f.standing(9, 100);  // the body spans its box 0..50 × 0..70, standing at x 100
  struct Case {
    double x, y;  // in the look's box
    bool hits;
  };
  // The pairs straddle each limit: 8 and 11 around 10 on the left, 9 and 11 above, 4 and 6 around
  // 5 below.
  const Case cases[] = {
      {-8, 35, true},      {-11, 35, false}, {25, 70 + 4, true},
      {25, 70 + 6, false}, {25, -9, true},   {25, -11, false},
  };
  for (const Case& k : cases) {
    const QPointF at = c.at(k.x, k.y);
    EXPECT_EQ(f.scene.hitTest(at.x(), at.y()), k.hits) << k.x << "," << k.y;
  }

  // Behind the door, or without a look to draw, it is not hit.
  f.scene.setCharDoor(10, true);
  const CharView inside = f.standing(10, 100);
  ASSERT_TRUE(inside.inside);
  // Both stand at x 100, so 9 has to go first or it would take the hit meant for 10.
  f.scene.removeChar(9);
  EXPECT_FALSE(f.scene.hitTest(inside.body().x(), inside.body().y()));
  f.scene.setRemote(11, nullptr);
  f.scene.updateRemote(11, ScenePos{200 / 360.0, 0, 1, QStringLiteral("idle")});
  f.scene.update(1.0 / 60);
  EXPECT_FALSE(f.scene.hitTest(f.probe.chr(11)->body().x(), f.probe.chr(11)->body().y()));
}

TEST(Char, WalkingFrameShowsOnOddSteps) {
  Fixture f;
  // A copy is changed here and kept, so that its frames can be told apart by cacheKey(), which
  // QImage copies share while they share their data.
  auto s = std::make_shared<SpriteImages>(*scenetest::block(0xFF0000FF, 100, 140));
  s->walk = scenetest::block(0xFF00FF00, 100, 140)->stand;
  f.scene.setRemote(9, s);
  f.scene.updateRemote(9, ScenePos{0.3, 0, 1, QStringLiteral("idle")});
  // It walks 20 px a second to the right for 3 s, then stands.
  bool walked = false, stood = false;
  for (int i = 1; i <= 30; ++i) {
    f.clock.advance(100);
    f.scene.updateRemote(9, ScenePos{0.3 + 2.0 * i / 360, 0, 1, QStringLiteral("walk")});
    f.scene.update(0.1);
    if (i <= 10) continue;  // under way
    const CharView c = *f.probe.chr(9);
    const bool odd = int(std::floor(c.stride)) % 2 != 0;
    EXPECT_EQ(c.frame, (odd ? s->walk : s->stand).cacheKey()) << "stride " << c.stride;
    walked = walked || odd;
    stood = stood || !odd;
  }
  EXPECT_TRUE(walked && stood) << "both frames showed";
  // No idle sample follows: the last one still says walk, and the character stands once it has
  // caught up.
  f.clock.advance(2000);
  for (int i = 0; i < 4; ++i)
    f.scene.update(0.25);
  EXPECT_EQ(f.probe.chr(9)->frame, s->stand.cacheKey()) << "standing still shows the standing frame";
}

TEST(Char, RemotePlaybackCapsSpeedJumpsFarAndRushesDragsAndFalls) {
  Fixture f;
  f.standing(9, 100);

  // An old sample 100 px away: at most 0.08 of the width a second.
  f.clock.advance(1000);
  f.scene.updateRemote(9, ScenePos{200 / 360.0, 0, 1, QStringLiteral("walk")});
  f.clock.advance(500);
  f.scene.update(0.25);
  EXPECT_NEAR(f.probe.chr(9)->x, 100 + 0.08 * 360 * 0.25, 1e-9);
  EXPECT_EQ(f.probe.chr(9)->state, CharState::walk);

  // More than 0.6 of the width away: a jump (to a point short of the right margin, which holds everyone).
  f.clock.advance(1000);
  // The step above left it at 100 + 7.2, and from 107.2 to 324 is 216.8 px, just over 0.6 × 360 =
  // 216. Had it come 1 px further, this would be a walk.
  f.scene.updateRemote(9, ScenePos{0.9, 0, 1, QStringLiteral("idle")});
  f.clock.advance(500);
  f.scene.update(1.0 / 60);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 0.9 * 360);

  // A drag is followed without the delay; the lift settles at rate 14.
  f.clock.advance(1000);
  f.scene.updateRemote(9, ScenePos{0.9, 0.1, 1, QStringLiteral("drag")});
  f.scene.updateRemote(9, ScenePos{0.9, 0.1, 1, QStringLiteral("drag")});
  f.scene.update(1.0 / 60);
  EXPECT_EQ(f.probe.chr(9)->state, CharState::idle);  // the sample shown is still 180 ms old
  // 200 ms carries playback past the 180 ms, so the next step shows the drag.
  f.clock.advance(200);
  const double liftBefore = f.probe.chr(9)->y;
  f.scene.update(1.0 / 30);
  EXPECT_EQ(f.probe.chr(9)->state, CharState::drag);
  // The target is 0.1 × 480 = 48 px, and after 1 / 30 s about 0.63 of the gap to it is left.
  EXPECT_NEAR(f.probe.chr(9)->y, 48 + (liftBefore - 48) * std::exp(-14.0 / 30), 1e-9);
}

TEST(Char, ThrowPoseLeansBackThenIntoTheThrowAndEndsInIdle) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  f.probe.standStill(100);
  f.standing(9, 300);
  SceneItem note;
  note.handle = 1;
  note.kind = ItemKind::note;
  note.from = 7;
  note.to = 9;
  f.scene.throwItem(note);
  // The pose may not start at once, so frames run until it does; the limit of 300, or 5 s, keeps a
  // failure from looping forever.
  for (int i = 0; i < 300 && f.probe.local().state != CharState::throwing; ++i)
    f.scene.update(1.0 / 60);
  ASSERT_EQ(f.probe.local().state, CharState::throwing);
  ASSERT_EQ(f.probe.local().dir, 1) << "facing the friend";
  // Counted from the start of the pose, the three loops end at 0.2 s, 0.45 s and 0.75 s, the last
  // one just past its 0.7 s.
  for (int i = 0; i < 12; ++i)
    f.scene.update(1.0 / 60);
  EXPECT_EQ(f.probe.local().state, CharState::throwing);
  EXPECT_LT(f.probe.local().lean, 0) << "leaning back first";
  for (int i = 0; i < 15; ++i)
    f.scene.update(1.0 / 60);
  EXPECT_EQ(f.probe.local().state, CharState::throwing);
  EXPECT_GT(f.probe.local().lean, 0) << "then into the throw";
  for (int i = 0; i < 18; ++i)
    f.scene.update(1.0 / 60);
  EXPECT_EQ(f.probe.local().state, CharState::idle) << "the pose lasts 0.7 s";
}

TEST(Char, WaveSwayAndTheBoxWithoutALook) {
  EXPECT_EQ(floor_scene::waveSway(0, 1), 0);
  EXPECT_EQ(floor_scene::waveSway(1.4, 1), 0);
  // Halfway, u is 0.5: the size is 0.19 × 0.85 = 0.1615, and as sin(1.5π) is -1, direction -1
  // gives a positive sway.
  const double u = 0.7 / 1.4;
  EXPECT_NEAR(floor_scene::waveSway(0.7, -1), -0.19 * (1 - 0.3 * u) * std::sin(3 * std::numbers::pi * u),
              1e-12);

  // Without a look a character keeps the margins of a 50 × 70 box, and the middle of a narrow floor.
  Fixture f;
  f.scene.setLocal(7, nullptr);
  const CharView none = f.probe.local();
  EXPECT_EQ(none.w, 50);
  EXPECT_EQ(none.h, 70);
  f.probe.standStill(0);
  f.scene.update(1.0 / 60);
  // Half the box plus a margin of 6 gives 25 + 6 = 31, and 360 − 31 = 329 on the other side.
  EXPECT_DOUBLE_EQ(f.probe.local().x, 31);
  f.probe.standStill(360);
  f.scene.update(1.0 / 60);
  EXPECT_DOUBLE_EQ(f.probe.local().x, 329);
  // At 50 px the limits would be 31 and 19 and cross, so the middle is used. It applies at once,
  // without an update.
  f.scene.resize(50, 480, 1);
  EXPECT_DOUBLE_EQ(f.probe.local().x, 25);
}
