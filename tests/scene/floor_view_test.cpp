// The floor view host: its room and scene painting, one ticker per scene, and presses cut off by a hide.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/scene/scene_assets.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

struct LiveFloor {
  LiveFloor() : scene(rt.runtime, 77), probe(scene) {}
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
};

}  // namespace

TEST(FloorView, HomeViewPaintsTheRoomUnderTheFloorAndOverlayViewNone) {
  scene_assets::setGrainsHidden(true);  // the plain colours, whether or not the grain was loaded
  LiveFloor f;
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  FloorView home(f.scene, 20 + 34, false, f.rt.runtime);
  home.resize(300, 400);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  EXPECT_EQ(f.scene.height, 400 - 54) << "the floor line lies above the inset";
  f.rt.clock.advance(100);
  const QImage shot = home.grab().toImage();
  EXPECT_TRUE(scenetest::shows(shot.pixel(5, 5), 0xFFFBF6EC)) << "wall";
  EXPECT_TRUE(scenetest::shows(shot.pixel(5, 380), 0xFFF1E6CF)) << "floor strip below the line";
  EXPECT_TRUE(scenetest::shows(shot.pixel(150, 340), 0xFF0000FF)) << "the character over the room";
  int ink = 0;  // the horizon at the floor line
  for (int y = 344; y <= 349; ++y)
    if (scenetest::shows(shot.pixel(40, y), 0xFF3B3A36, 40)) ++ink;
  EXPECT_GE(ink, 1);

  FloorView overlay(f.scene, 0, true, f.rt.runtime);
  overlay.setAttribute(Qt::WA_TranslucentBackground);
  overlay.resize(300, 346);
  overlay.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
  const QImage clear = overlay.grab().toImage();
  EXPECT_EQ(qAlpha(clear.pixel(5, 5)), 0) << "no room behind the desktop floor";
  EXPECT_TRUE(scenetest::shows(clear.pixel(150, 340), 0xFF0000FF));
}

TEST(FloorView, OneViewTicksTheSceneAndHandsOverWhenHidden) {
  LiveFloor f;
  FloorView a(f.scene, 0, false, f.rt.runtime);
  FloorView b(f.scene, 0, false, f.rt.runtime);
  a.resize(200, 200);
  b.resize(200, 200);
  EXPECT_FALSE(a.ticking()) << "a view that is not shown does not tick";
  a.show();
  b.show();
  EXPECT_TRUE(b.ticking());
  EXPECT_FALSE(a.ticking());
  EXPECT_EQ(f.rt.clock.armed(), 1);

  // Driven by the frame timer: a second of fake time is about a second of scene time, not two.
  const double t0 = f.probe.time();
  f.rt.clock.advance(1000);
  EXPECT_NEAR(f.probe.time() - t0, 1.0, 0.02);

  // b goes: a takes over and starts afresh with a first frame of 1/60 s, not the time it sat idle.
  b.hide();
  EXPECT_TRUE(a.ticking());
  f.rt.clock.advance(16);
  const double t1 = f.probe.time();
  f.rt.clock.advance(16);
  EXPECT_NEAR(f.probe.time() - t1, 1.0 / 60, 1e-9);
  a.hide();
  EXPECT_EQ(f.rt.clock.armed(), 0);
  const double t2 = f.probe.time();
  f.rt.clock.advance(500);
  EXPECT_EQ(f.probe.time(), t2) << "nobody shows the scene: it stands still";
}

TEST(FloorView, HidingTheViewCancelsItsPress) {
  LiveFloor f;
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  std::vector<QString> states;
  f.scene.callbacks.onLocalPos = [&](const ScenePos& p) { states.push_back(p.state); };
  FloorView view(f.scene, 0, false, f.rt.runtime);
  view.resize(360, 480);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  f.probe.standStill(180);
  f.rt.clock.advance(32);
  const QPointF body = f.probe.local().body();
  states.clear();
  QTest::mousePress(view.windowHandle(), Qt::LeftButton, {}, body.toPoint());
  QTest::mouseMove(view.windowHandle(), (body + QPointF(0, -40)).toPoint());
  ASSERT_TRUE(f.scene.pressing);
  view.hide();
  EXPECT_FALSE(f.scene.pressing);
  EXPECT_EQ(states, (std::vector<QString>{QStringLiteral("drag"), QStringLiteral("fall")}));
}
