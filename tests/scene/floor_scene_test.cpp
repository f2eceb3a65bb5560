// The scene object: its generator, the frame step and its sub-steps, the report queue, resize, order.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "app/core/launch.h"
#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

// The model state that a seed and a script decide.
struct Snapshot {
  std::vector<std::tuple<int, double, double, CharState, double, double, double, double>> chars;
  std::vector<std::tuple<double, double, double>> particles;
  double time = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const FloorSceneProbe& probe) {
  Snapshot s;
  for (int id : probe.charIds()) {
    const Char& c = *probe.chr(id);
    s.chars.emplace_back(id, c.x, c.y, c.state, c.dir, c.walkPhase, c.tilt, c.squash);
  }
  for (const Particle& p : probe.particles())
    s.particles.emplace_back(p.x, p.y, p.life);
  s.time = probe.time();
  return s;
}

// 600 steps of a small floor: a local character, two remotes (one replaying a walk), a drop.
Snapshot run600(int seed) {
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  clock.setWallMs(1'000'000);
  FloorScene scene(rt.runtime, seed);
  FloorSceneProbe probe(scene);
  scene.resize(360, 480, 2);
  scene.setLocal(7, scenetest::block(0xFFFF0000));
  scene.setRemote(9, scenetest::block(0xFF0000FF));
  scene.setRemote(12, nullptr);
  for (int i = 0; i < 600; ++i) {
    if (i % 6 == 0) scene.updateRemote(9, ScenePos{0.3 + 0.001 * i, 0, 1, QStringLiteral("walk")});
    if (i == 300) probe.local().y = 80;
    clock.advance(i % 3 == 0 ? 16 : 17);
    scene.update(1.0 / 60);
  }
  return snapshot(probe);
}

struct Fixture {
  Fixture() : scene(rt.runtime, 1234), probe(scene) {}
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  FloorScene scene;
  FloorSceneProbe probe;
};

}  // namespace

TEST(SceneRandom, SplitMixSequenceIsThePlatformsOwn) {
  SceneRandom r(1234);
  EXPECT_EQ(r.next(), 0xbb0cf61b2f181cdbull);
  EXPECT_EQ(r.next(), 0x97c7a1364df06524ull);
  SceneRandom again(1234);
  EXPECT_DOUBLE_EQ(again.next01(), 0.730666524540624);
  for (int i = 0; i < 10000; ++i) {
    const double v = again.next01();
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 1);
  }
}

TEST(FloorScene, ASeedGivesTheSameFloorAfter600Steps) {
  const Snapshot a = run600(1234);
  const Snapshot b = run600(1234);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == run600(1235));
  EXPECT_NEAR(a.time, 10, 1e-9);
}

TEST(FloorScene, NothingHappensBeforeTheFirstResize) {
  Fixture f;
  int reports = 0;
  f.scene.callbacks.onLocalPos = [&](const ScenePos&) { ++reports; };
  int changed = 0;
  const auto sub = f.scene.listen([&](const SceneChanged&) { ++changed; });
  f.probe.queue([&] { ++reports; });
  f.scene.update(0.1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(f.probe.queued(), 1u);
  EXPECT_EQ(f.probe.time(), 0);
  QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  f.scene.paint(p);  // no crash, nothing drawn
  EXPECT_EQ(reports, 0);
}

TEST(FloorScene, UpdateRunsClampedSubStepsThenReportsThenNotifies) {
  // A hopping character's path depends on how a frame is cut into steps, so an update must land exactly
  // where its sub-steps (1/30 s each, the frame clamped to 0.25 s) land.
  struct Case {
    double dt;
    std::vector<double> steps;
  };
  const Case cases[] = {
      {0.09, {1.0 / 30, 1.0 / 30, 0.09 - 2.0 / 30}},
      {1.0, {1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 0.25 - 7.0 / 30}},
      {1.0 / 60, {1.0 / 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    Fixture updated, stepped;
    for (Fixture* f : {&updated, &stepped}) {
      f->scene.resize(360, 480, 1);
      f->scene.setLocal(7, scenetest::block(0xFFFF0000));
      f->probe.local().hopV = 288;
    }
    updated.scene.update(c.dt);
    for (double s : c.steps)
      stepped.probe.step(s);
    EXPECT_DOUBLE_EQ(updated.probe.local().hop, stepped.probe.local().hop);
    EXPECT_DOUBLE_EQ(updated.probe.time(), stepped.probe.time());
  }

  Fixture f;
  f.scene.resize(360, 480, 1);
  int changed = 0;
  auto sub = f.scene.listen([&](const SceneChanged&) { ++changed; });
  bool ranBeforeNotify = false;
  f.probe.queue([&] { ranBeforeNotify = changed == 0; });
  for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    f.scene.update(bad);
    EXPECT_EQ(f.probe.time(), 0);  // no step ...
  }
  EXPECT_TRUE(ranBeforeNotify);  // ... but the queue ran, before the notification
  EXPECT_EQ(changed, 2);
  sub.cancel();
  f.scene.update(0.1);
  EXPECT_EQ(changed, 2);
}

TEST(FloorScene, FlushRunsInOrderDefersNewReportsAndSurvivesAFailingOne) {
  Fixture f;
  QStringList panics;
  const PanicSink previous = setPanicSink([&](const QString& line) { panics << line; });
  std::vector<int> ran;
  f.probe.queue([&] { ran.push_back(1); });
  f.probe.queue([&] {
    ran.push_back(2);
    f.probe.queue([&] { ran.push_back(4); });  // queued during the flush: next flush
  });
  f.probe.queue([] { throw std::runtime_error("boom"); });
  f.probe.queue([&] { ran.push_back(3); });
  f.probe.flush();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(panics.size(), 1);
  EXPECT_TRUE(panics[0].startsWith(QStringLiteral("[panic] "))) << panics[0].toStdString();
  EXPECT_TRUE(panics[0].contains(QStringLiteral("boom")));
  f.probe.flush();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  setPanicSink(previous);
}

TEST(FloorScene, CharacterOrderIsRemotesByIdThenTheLocalOne) {
  Fixture f;
  f.scene.setRemote(30, nullptr);
  f.scene.setLocal(5, nullptr);
  f.scene.setRemote(12, nullptr);
  f.scene.setRemote(2, nullptr);
  EXPECT_EQ(f.probe.charIds(), (std::vector<int>{30, 5, 12, 2}));
  EXPECT_EQ(f.probe.order(), (std::vector<int>{2, 12, 30, 5}));
}

TEST(FloorScene, ResizeRules) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));  // look 25 wide: margin 18.5
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});

  f.scene.resize(0, 300, 3);
  EXPECT_FALSE(f.probe.sized());
  EXPECT_EQ(f.scene.pixelRatio, 2);

  f.scene.resize(400, 600, 2);
  const Char& me = f.probe.local();
  EXPECT_GE(me.x, 18.5);
  EXPECT_LE(me.x, 400 - 18.5);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 200);  // placed remotes keep their fraction
  const double placedAt = me.x;

  f.scene.resize(400.3, 600.2, 3);  // under half a pixel: only the ratio
  EXPECT_EQ(f.scene.pixelRatio, 3);
  EXPECT_EQ(f.scene.width, 400);
  EXPECT_EQ(f.scene.height, 600);

  f.scene.resize(800, 600, 1);  // later resizes only clamp the local character
  EXPECT_DOUBLE_EQ(f.probe.local().x, placedAt);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 400);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->remoteX, 400);

  f.scene.resize(30, 600, 1);  // narrower than two margins: everyone in the middle
  EXPECT_DOUBLE_EQ(f.probe.local().x, 15);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 15);
}

TEST(FloorScene, BubblesAgeOutAtFiveSecondsAndReleaseTheirPress) {
  Fixture f;
  f.scene.resize(360, 480, 1);
  f.scene.setRemote(9, nullptr);
  f.probe.addSay(9, QStringLiteral("안녕"));
  f.probe.pressSay() = 9;
  for (int i = 0; i < 149; ++i)
    f.probe.step(1.0 / 30);
  EXPECT_TRUE(f.probe.says().contains(9));
  f.probe.step(1.0 / 30 + 1e-9);
  EXPECT_FALSE(f.probe.says().contains(9));
  EXPECT_EQ(f.probe.pressSay(), 0);
}

TEST(FloorScene, DimVeilFollowsMyOpeningItem) {
  Fixture f;
  f.scene.resize(200, 200, 1);
  SceneItem mine;
  mine.handle = 1;
  mine.mine = true;
  Item& item = f.probe.addItem(mine, Ph::open);
  QImage floor = f.probe.render();
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, 100, 20), qRgba(40, 30, 20, 70), 2));
  item.ph = Ph::lift;
  item.t = 0.15;  // half lifted: half the veil
  floor = f.probe.render();
  EXPECT_NEAR(qAlpha(scenetest::at(floor, 100, 20)), 35, 1);
  SceneItem theirs = mine;
  theirs.mine = false;
  item.src = theirs;  // someone else's item never dims the floor
  floor = f.probe.render();
  EXPECT_EQ(qAlpha(scenetest::at(floor, 100, 20)), 0);
}
