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
using scenetest::CharView;

namespace {

// The state of the floor that a seed and a script decide.
struct Decided {
  // Each tuple holds id, x, y, state, dir, stride, lean and squash, in the order decided() fills
  // them. Several neighbours are doubles, so a swap on one side would still compile.
  std::vector<std::tuple<int, double, double, CharState, int, double, double, double>> chars;
  // Here the order is x, y and life.
  std::vector<std::tuple<double, double, double>> particles;
  double time = 0;
  // The default comparison goes element by element, order included, and takes doubles exactly. Two
  // runs are equal only if they agree to the last digit.
  bool operator==(const Decided&) const = default;
};

Decided decided(const FloorSceneProbe& probe) {
  // Characters, particles and time all come from one snapshot, so they describe the same moment of
  // the floor.
  const scenetest::Snapshot snap = probe.snap();
  Decided d;
  for (const CharView& c : snap.chars)
    d.chars.emplace_back(c.id, c.x, c.y, c.state, c.dir, c.stride, c.lean, c.squash);
  for (const scenetest::ParticleView& p : snap.particles)
    d.particles.emplace_back(p.x, p.y, p.life);
  d.time = snap.time;
  return d;
}

// 600 steps of a small floor: a local character, two remotes (one replaying a walk), a drop.
Decided run600(int seed) {
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  // A fixed start for the wall clock keeps the stamps of the remote's reports alike in both runs.
  clock.setWallMs(1'000'000);
  ProbedScene scene(rt.runtime, seed);
  FloorSceneProbe probe(scene);
  scene.resize(360, 480, 2);
  scene.setLocal(7, scenetest::block(0xFFFF0000));
  scene.setRemote(9, scenetest::block(0xFF0000FF));
  scene.setRemote(12, nullptr);
  for (int i = 0; i < 600; ++i) {
    // Every sixth step is a report every 100 ms of the fake clock. The fraction goes from 0.3 at i
    // = 0 to 0.894 at i = 594, so the walk stays inside the floor.
    if (i % 6 == 0) scene.updateRemote(9, ScenePos{0.3 + 0.001 * i, 0, 1, QStringLiteral("walk")});
    // The drop starts halfway, which leaves 300 steps, or 5 s, for the fall and what follows it.
    if (i == 300) probe.lift(7, 80);
    // Whole milliseconds cannot hold 1/60 s, so the advances go 16, 17, 17. That is 50 ms for
    // three steps, and after 600 steps the clock has moved exactly 10,000 ms, level with the
    // scene's time.
    clock.advance(i % 3 == 0 ? 16 : 17);
    scene.update(1.0 / 60);
  }
  return decided(probe);
}

// The members are built in the order they are declared, and that order matters: the scene needs
// the runtime, the probe needs the scene, and clock refers into rt.
struct Fixture {
  Fixture() : scene(rt.runtime, 1234), probe(scene) {}
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  FloorSceneProbe probe;
};

}  // namespace

TEST(SceneRandom, SplitMixSequenceIsThePlatformsOwn) {
  SceneRandom r(1234);
  // The raw outputs are pinned to the bit, because a changed generator would change the floor that
  // a seed gives.
  EXPECT_EQ(r.next(), 0xbb0cf61b2f181cdbull);
  EXPECT_EQ(r.next(), 0x97c7a1364df06524ull);
  SceneRandom again(1234);
  // The fraction comes from the same first output: 0xbb0c… is about 0.7307 of the 64-bit range.
  EXPECT_DOUBLE_EQ(again.next01(), 0.730666524540624);
  for (int i = 0; i < 10000; ++i) {
    const double v = again.next01();
    // The range is half open: 0 may come, 1 may not.
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 1);
  }
}

TEST(FloorScene, ASeedGivesTheSameFloorAfter600Steps) {
  const Decided a = run600(1234);
  const Decided b = run600(1234);
  EXPECT_TRUE(a == b);
  // A neighbouring seed has to differ, or the equality above could hold for a floor that ignores
  // its seed.
  EXPECT_FALSE(a == run600(1235));
  // 600 steps of 1/60 s make 10 s; the tolerance takes up the rounding of the repeated sum.
  EXPECT_NEAR(a.time, 10, 1e-9);
}

TEST(FloorScene, NothingHappensBeforeTheFirstResize) {
  Fixture f;
  int reports = 0;
  auto onLocalPos = f.scene.callbacks.onLocalPos.listen([&](const ScenePos&) { ++reports; });
  int changed = 0;
  const auto sub = f.scene.listen([&](const SceneChanged&) { ++changed; });
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  ASSERT_EQ(reports, 1) << "made and reported at once";
  // A drag queues its report; an update before the first resize neither steps nor runs it.
  f.scene.pointerDown(10, 30);
  f.scene.pointerMove(30, 30);
  f.scene.update(0.1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(f.probe.time(), 0);
  // The canvas starts fully transparent, so anything painted shows as an alpha above 0 at the
  // sampled pixels.
  QImage canvas(360, 480, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    f.scene.paint(p);
  }
  for (int y = 0; y < canvas.height(); y += 4)
    for (int x = 0; x < canvas.width(); x += 4)
      ASSERT_EQ(qAlpha(canvas.pixel(x, y)), 0) << "drawn at " << x << "," << y;
  f.scene.resize(360, 480, 1);
  f.scene.update(1.0 / 60);
  // One report came from setLocal and one from the drag. The check allows more, since the step may
  // add its own.
  EXPECT_GE(reports, 2) << "the queued report runs once the floor has a size";
  EXPECT_EQ(changed, 1);
}

TEST(FloorScene, UpdateRunsClampedSubStepsThenReportsThenNotifies) {
  // A hopping character's path depends on how a frame is cut into steps, so an update must land exactly
  // where its sub-steps (1/30 s each, the frame clamped to 0.25 s) land.
  struct Case {
    double dt;
    std::vector<double> steps;
  };
  // 0.09 s is two steps of 1/30 s and a rest of about 0.0233 s. 1 s is first cut to 0.25 s, which
  // is seven steps and a rest of about 0.0167 s. 1/60 s is shorter than one step and runs whole.
  const Case cases[] = {
      {0.09, {1.0 / 30, 1.0 / 30, 0.09 - 2.0 / 30}},
      {1.0, {1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 0.25 - 7.0 / 30}},
      {1.0 / 60, {1.0 / 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    // Both floors have the same seed and get the same script, so a difference can only come from
    // how the time was cut.
    Fixture updated, stepped;
    for (Fixture* f : {&updated, &stepped}) {
      f->scene.resize(360, 480, 1);
      f->scene.setLocal(7, scenetest::block(0xFFFF0000));
      f->probe.standStill(180);
      f->scene.emote(7, Emote::jump);
    }
    updated.scene.update(c.dt);
    for (double s : c.steps)
      stepped.scene.update(s);  // at most 1/30 s: one step each
    EXPECT_DOUBLE_EQ(updated.probe.local().head.y(), stepped.probe.local().head.y());
    EXPECT_DOUBLE_EQ(updated.probe.time(), stepped.probe.time());
  }

  Fixture f;
  f.scene.resize(360, 480, 1);
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  f.probe.standStill(180);
  int changed = 0;
  auto sub = f.scene.listen([&](const SceneChanged&) { ++changed; });
  // Each report overwrites the flag. It ends true only if the last report heard came before the
  // first notification, so a report run again by the second update would show as well.
  bool ranBeforeNotify = false;
  auto onLocalPos =
      f.scene.callbacks.onLocalPos.listen([&](const ScenePos&) { ranBeforeNotify = changed == 0; });
  const QPointF body = f.probe.local().body();
  f.scene.pointerDown(body.x(), body.y());
  f.scene.pointerMove(body.x() + 20, body.y());  // a drag: its report waits in the queue
  // NaN compares false with every number, so a test such as dt <= 0 would let it through; it is
  // tried beside a plain negative.
  for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    f.scene.update(bad);
    EXPECT_EQ(f.probe.time(), 0);  // no step ...
  }
  EXPECT_TRUE(ranBeforeNotify);  // ... but the queue ran, before the notification
  // Both refused updates still notified, once each.
  EXPECT_EQ(changed, 2);
  sub.cancel();
  // This update has a valid time, so the unchanged count is due to the cancelled subscription.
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
  // The failing report stands between 2 and 3, so that 3 shows the flush went on after the
  // exception.
  f.probe.queue([] { throw std::runtime_error("boom"); });
  f.probe.queue([&] { ran.push_back(3); });
  f.probe.flush();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(panics.size(), 1);
  EXPECT_TRUE(panics[0].startsWith(QStringLiteral("[panic] "))) << panics[0].toStdString();
  EXPECT_TRUE(panics[0].contains(QStringLiteral("boom")));
  f.probe.flush();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  // The sink set above refers to this test's own list, so the previous one goes back before that
  // list is gone.
  setPanicSink(previous);
}

TEST(FloorScene, AReportReachesTheListenersOfItsFlush) {
  Fixture f;
  f.scene.resize(360, 480, 1);
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  f.probe.standStill(180);
  QPointF at;
  // The body is read afresh for each drag because the last one moved the character. The end point
  // is kept in at, outside the lambda, so that the release can use the same place.
  auto drag = [&] {
    const QPointF body = f.probe.local().body();
    at = body + QPointF(20, 0);
    f.scene.pointerDown(body.x(), body.y());
    f.scene.pointerMove(at.x(), at.y());  // the drag's report waits in the queue
  };

  // Nobody listens when the drag starts: nothing is queued for one who comes before the flush (a step
  // that cannot run still flushes).
  drag();
  std::vector<std::string> heard;
  auto late = f.scene.callbacks.onLocalPos.listen([&](const ScenePos&) { heard.push_back("late"); });
  // A negative time flushes without stepping, so no report from the character's own movement can
  // mix in.
  f.scene.update(-1);
  EXPECT_TRUE(heard.empty());
  f.scene.pointerUp(at.x(), at.y());
  f.probe.standStill(180);
  // Ending the first drag may itself have been reported to the late listener; the second part
  // starts from an empty list.
  heard.clear();

  // Each listener hears it once, in the order they began; one that stopped before the flush does not.
  auto gone = f.scene.callbacks.onLocalPos.listen([&](const ScenePos&) { heard.push_back("gone"); });
  auto last = f.scene.callbacks.onLocalPos.listen([&](const ScenePos&) { heard.push_back("last"); });
  drag();
  // The drag's report is already queued for this listener, so the cancel has to count when the
  // queue runs.
  gone.cancel();
  f.scene.update(-1);
  EXPECT_EQ(heard, (std::vector<std::string>{"late", "last"}));
  f.scene.pointerUp(at.x(), at.y());
}

TEST(FloorScene, RemotesPaintByIdUnderTheLocalOne) {
  Fixture f;
  f.scene.resize(360, 480, 1);
  // The ids are added from high to low, so the order of adding cannot pass for the order by id.
  // All stand at half of 360, which is 180, where the local character is put too, and the colour
  // on top tells who was painted last.
  const struct {
    int id;
    QRgb colour;
  } friends[] = {{30, 0xFF0000FF}, {12, 0xFF00FF00}, {2, 0xFFFFFF00}};
  for (const auto& fr : friends) {
    f.scene.setRemote(fr.id, scenetest::block(fr.colour));
    f.scene.updateRemote(fr.id, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  }
  f.scene.setLocal(5, scenetest::block(0xFFFF0000));
  f.probe.standStill(180);
  f.scene.update(1.0 / 60);
  std::vector<int> order;
  const scenetest::Snapshot snap = f.probe.snap();
  for (const CharView& c : snap.chars)
    order.push_back(c.id);
  // The local 5 comes last although its id lies between 2 and 12.
  EXPECT_EQ(order, (std::vector<int>{2, 12, 30, 5}));
  // The point is taken now because it is used again after the local character is gone.
  const QPointF body = f.probe.local().body();
  EXPECT_TRUE(scenetest::shows(scenetest::at(f.probe.render(), body.x(), body.y()), 0xFFFF0000))
      << "mine on top";
  f.scene.removeChar(5);
  EXPECT_TRUE(scenetest::shows(scenetest::at(f.probe.render(), body.x(), body.y()), 0xFF0000FF))
      << "then the highest id";
}

TEST(FloorScene, ResizeRules) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));  // look 25 wide: margin 18.5
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});

  f.scene.resize(0, 300, 3);
  f.scene.update(0.1);
  EXPECT_EQ(f.probe.time(), 0) << "still without a size";
  // The call is refused whole: with no usable width, its ratio of 3 is not taken either.
  EXPECT_EQ(f.scene.pixelRatio, 2);

  f.scene.resize(400, 600, 2);
  const double placedAt = f.probe.local().x;
  // The margin is half the look's width plus 6, so 12.5 + 6 = 18.5.
  EXPECT_GE(placedAt, 18.5);
  EXPECT_LE(placedAt, 400 - 18.5);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 200);  // placed remotes keep their fraction

  f.scene.resize(400.3, 600.2, 3);  // under half a pixel: only the ratio
  EXPECT_EQ(f.scene.pixelRatio, 3);
  EXPECT_EQ(f.scene.width, 400);
  EXPECT_EQ(f.scene.height, 600);

  f.probe.standStill(placedAt);
  f.scene.resize(800, 600, 1);  // later resizes only clamp the local character
  EXPECT_DOUBLE_EQ(f.probe.local().x, placedAt);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 400);
  // 200 ms takes the playback past its lateness of 180 ms, so the update places the remote from
  // its stored report. A report kept in pixels of the old width would send it back to 200.
  f.clock.advance(200);
  f.scene.update(1.0 / 60);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 400) << "and plays its positions back at the new width";

  // Two margins need 37 px. At 30 the limits would cross, 18.5 against 11.5, so the middle, 15,
  // stands in for both.
  f.scene.resize(30, 600, 1);  // narrower than two margins: everyone in the middle
  EXPECT_DOUBLE_EQ(f.probe.local().x, 15);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 15);
}

TEST(FloorScene, BubblesAgeOutAtFiveSecondsAndReleaseTheirPress) {
  Fixture f;
  f.scene.resize(360, 480, 1);
  std::vector<int> taps;
  auto onSayTap = f.scene.callbacks.onSayTap.listen([&](int id) { taps.push_back(id); });
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  ASSERT_TRUE(f.scene.say(9, QStringLiteral("안녕")));
  for (int i = 0; i < 30; ++i)
    f.scene.update(1.0 / 30);
  f.probe.render();
  const QPointF at = f.probe.bubble(9)->rect.center();
  ASSERT_TRUE(f.scene.pointerDown(at.x(), at.y()));
  // The steps count on from the first second: 149 of 1/30 s are about 4.97 s, just short of the
  // limit, with the press held all the while.
  for (int i = 30; i < 149; ++i)
    f.scene.update(1.0 / 30);
  EXPECT_TRUE(f.probe.bubble(9));
  // The 150th step reaches 5 s. The extra 2e-9 s outweighs the rounding of 150 additions.
  f.scene.update(1.0 / 30 + 2e-9);
  EXPECT_FALSE(f.probe.bubble(9));
  // A release at the point of the press would be a tap if the bubble were still there.
  f.scene.pointerUp(at.x(), at.y());
  EXPECT_TRUE(taps.empty()) << "the press went with the bubble";
}

TEST(FloorScene, DimVeilFollowsMyOpeningItem) {
  Fixture f;
  f.scene.resize(360, 480, 1);
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  f.probe.standStill(100);
  SceneItem mine;
  mine.handle = 1;
  mine.kind = ItemKind::note;
  mine.to = 7;
  mine.mine = true;
  f.scene.placeItem(mine);
  f.scene.update(1.0 / 60);
  f.probe.render();
  const QPointF at = f.probe.item(1)->hit.center();
  f.scene.pointerDown(at.x(), at.y());
  f.scene.pointerUp(at.x(), at.y());
  ASSERT_EQ(f.probe.item(1)->phase, Ph::lift);
  // 9 steps are 0.15 s. The full veil has an alpha of 70, so half of it is 35.
  for (int i = 0; i < 9; ++i)
    f.scene.update(1.0 / 60);
  EXPECT_NEAR(qAlpha(scenetest::at(f.probe.render(), 10, 10)), 35, 1) << "half lifted: half the veil";
  // The count limits the wait to 2 s, so an item that never opens fails the next check and does
  // not hang the test.
  for (int i = 0; i < 120 && f.probe.item(1)->phase != Ph::open; ++i)
    f.scene.update(1.0 / 60);
  EXPECT_TRUE(scenetest::shows(scenetest::at(f.probe.render(), 10, 10), qRgba(40, 30, 20, 70), 2));

  // Someone else's item, watched as it opens, never dims the floor.
  Fixture g;
  g.scene.resize(360, 480, 1);
  // The copy changes just the receiver and the ownership, so these decide whether the floor dims.
  // Handle 1 can be used again because this is another scene.
  SceneItem theirs = mine;
  theirs.to = 9;
  theirs.mine = false;
  g.scene.placeItem(theirs);
  g.scene.opened(1);
  // The alpha is checked after every step, since a short dimming in between would be missed at the
  // end. The loop stops early once the item is gone.
  for (int i = 0; i < 150 && g.probe.item(1); ++i) {
    g.scene.update(1.0 / 60);
    ASSERT_EQ(qAlpha(scenetest::at(g.probe.render(), 10, 10)), 0) << "at step " << i;
  }
}
