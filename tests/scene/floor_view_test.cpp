// The floor view host: its room and scene painting, one ticker per scene, presses cut off by a hide or passed
// on to the widget below, and a new pixel ratio.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <utility>
#include <vector>

#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/scene/paper_bg.h"
#include "app/scene/scene_assets.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

// The scene gets no size here; that comes from the view under test. The runtime is declared first
// because the scene is built from it.
struct LiveFloor {
  LiveFloor() : scene(rt.runtime, 77), probe(scene) {}
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
};

// The view's floor painted the plain way (the room whole, then the scene over it) at the size and pixel
// ratio of a picture taken of the view.
QImage plainRender(FloorScene& scene, const FloorView& view, double bottomInset, const QImage& like) {
  // The format is the one the pictures are converted to, so that comparing two images compares
  // like with like.
  QImage plain(like.size(), QImage::Format_ARGB32_Premultiplied);
  // Set before the painter starts, so that drawing goes in the view's logical units at any ratio.
  plain.setDevicePixelRatio(like.devicePixelRatio());
  {
    QPainter p(&plain);
    // A Room of its own shares nothing with the one the view paints, so the two results are
    // independent.
    paper_bg::Room room;
    room.draw(p, QSizeF(view.size()), view.height() - bottomInset, like.devicePixelRatio());
    scene.paint(p);
  }
  return plain;
}

}  // namespace

TEST(FloorView, HomeViewPaintsTheRoomUnderTheFloorAndOverlayViewNone) {
  scene_assets::setGrainsHidden(true);  // the plain colours, whether or not the grain was loaded
  LiveFloor f;
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  // The inset is 54, which leaves 346 of the 400 px above the floor line.
  FloorView home(f.scene, 20 + 34, false, f.rt.runtime);
  home.resize(300, 400);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  EXPECT_EQ(f.scene.height, 400 - 54) << "the floor line lies above the inset";
  f.rt.clock.advance(100);
  const QImage shot = home.grab().toImage();
  EXPECT_TRUE(scenetest::shows(shot.pixel(5, 5), 0xFFFBF6EC)) << "wall";
  EXPECT_TRUE(scenetest::shows(shot.pixel(5, 380), 0xFFF1E6CF)) << "floor strip below the line";
  // The friend stands at half of 300, and y 340 is 6 px above the floor line at 346.
  EXPECT_TRUE(scenetest::shows(shot.pixel(150, 340), 0xFF0000FF)) << "the character over the room";
  // The line may be thin or blended with its surroundings, so a few rows around 346 are searched
  // with a wide tolerance and one match is enough.
  int ink = 0;  // the horizon at the floor line
  for (int y = 344; y <= 349; ++y)
    if (scenetest::shows(shot.pixel(40, y), 0xFF3B3A36, 40)) ++ink;
  EXPECT_GE(ink, 1);

  FloorView overlay(f.scene, 0, true, f.rt.runtime);
  // Without this the widget's background would be filled, and the alpha of 0 checked below could
  // not appear.
  overlay.setAttribute(Qt::WA_TranslucentBackground);
  // 346 is the scene height the first view gave, so sharing the scene does not move its floor line
  // and the friend is found at the same pixel.
  overlay.resize(300, 346);
  overlay.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
  const QImage clear = overlay.grab().toImage();
  EXPECT_EQ(qAlpha(clear.pixel(5, 5)), 0) << "no room behind the desktop floor";
  EXPECT_TRUE(scenetest::shows(clear.pixel(150, 340), 0xFF0000FF));
}

TEST(FloorView, HomeViewFoldsTheVeilIntoItsRoomWithTheSamePixels) {
  scenetest::NoGrains noGrains;
  LiveFloor f;
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  FloorView home(f.scene, 20, false, f.rt.runtime);
  home.resize(300, 400);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  SceneItem note;
  note.handle = 5;
  note.kind = ItemKind::note;
  note.from = 9;
  note.to = 1;
  note.mine = true;
  note.text = QStringLiteral("안녕");
  f.scene.placeItem(note);
  f.scene.update(0);
  f.probe.openAlone(note.handle);
  // Two seconds of steps take the opening forward before the picture is taken.
  for (int i = 0; i < 120; ++i)
    f.scene.update(1.0 / 60);

  const QImage shot = home.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Copied at once, because the figures belong to the last paint and plainRender below paints the
  // scene again.
  const Floor::VeilStats veil = f.scene.model().lastVeil;
  EXPECT_GT(veil.tiles, 0) << "the veil went down with the room";
  EXPECT_FALSE(veil.all);
  // If the two were equal, the room would have been put back plain everywhere and folding the veil
  // in would have saved nothing.
  EXPECT_LT(veil.plain, veil.tiles)
      << "only where the floor paints under the veil is the room put back plain";

  // The comparison has no tolerance: folding the veil into the room may change how the picture is
  // made, but not one pixel of it.
  EXPECT_EQ(shot, plainRender(f.scene, home, 20, shot)) << "the same pixels as the veil over the whole room";

  FloorView overlay(f.scene, 0, true, f.rt.runtime);
  overlay.setAttribute(Qt::WA_TranslucentBackground);
  // 380 is the first view's 400 less its inset of 20, so the scene keeps its size while both views
  // show it.
  overlay.resize(300, 380);
  overlay.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
  overlay.grab();
  EXPECT_EQ(f.scene.model().lastVeil.tiles, 0) << "over the desktop the veil goes over the whole canvas";
}

namespace {

// The regions the view was asked to paint.
struct PaintSpy : QObject {
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* e) override {
    // The type is checked first, which makes the cast to a paint event valid.
    if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
    // False lets the event go on to the view. True would swallow it, and the window would keep its
    // old picture.
    return false;
  }
};

}  // namespace

TEST(FloorView, HomeViewPutsIntoItsWindowOnlyWhatChanged) {
  scenetest::NoGrains noGrains;
  LiveFloor f;
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.2, 0, 1, QStringLiteral("idle")});
  f.scene.setRemote(8, scenetest::block(0xFF00AA00));
  f.scene.updateRemote(8, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  FloorView home(f.scene, 20, false, f.rt.runtime);
  home.resize(400, 300);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  for (int i = 0; i < 30; ++i)  // settle
    f.scene.update(1.0 / 60);
  // Paints still pending from the settling are delivered before the spy is installed, so it
  // records the walk alone.
  QCoreApplication::processEvents();
  PaintSpy spy;
  home.installEventFilter(&spy);
  f.scene.updateRemote(8, ScenePos{0.9, 0, 1, QStringLiteral("walk")});
  for (int i = 0; i < 20; ++i) {
    f.scene.update(1.0 / 60);
    // Qt merges waiting repaints into one. Handling the events after each step keeps the regions
    // of the steps apart.
    QCoreApplication::processEvents();
  }
  home.removeEventFilter(&spy);
  ASSERT_FALSE(spy.regions.empty()) << "the walk was painted";
  for (const QRegion& r : spy.regions) {
    // The two points lie near the upper corners, well above both friends.
    EXPECT_FALSE(r.contains(QPoint(5, 5)) || r.contains(QPoint(390, 10)))
        << "the wall above the friends stays as it was";
    // The rectangles of a region do not overlap, so their areas can be added. The limit is half
    // the view, 60,000 of 120,000 square pixels.
    qint64 area = 0;
    for (const QRect& rect : r)
      area += qint64(rect.width()) * rect.height();
    EXPECT_LT(area, 400 * 300 / 2);
  }

  // What the window holds after those partial paints is the whole frame.
  const QImage window =
      home.screen()->grabWindow(home.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The picture was read from the screen because grab() would paint the view afresh and hide any
  // stale pixels the partial paints had left.
  EXPECT_EQ(window, plainRender(f.scene, home, 20, window));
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
  // Ticking waits for the window to be put on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  // The view shown last has the ticker, although the first is still visible.
  EXPECT_TRUE(b.ticking());
  EXPECT_FALSE(a.ticking());
  // One armed timer for two visible views shows that the first gave its own up.
  EXPECT_EQ(f.rt.clock.armed(), 1);

  // Driven by the frame timer: a second of fake time is about a second of scene time, not two.
  const double t0 = f.probe.time();
  f.rt.clock.advance(1000);
  // With both views ticking, the difference would be about 2 s. The tolerance is a little more
  // than one frame.
  EXPECT_NEAR(f.probe.time() - t0, 1.0, 0.02);

  // b goes: a takes over and starts afresh with a first frame of 1/60 s, not the time it sat idle.
  b.hide();
  EXPECT_TRUE(a.ticking());
  f.rt.clock.advance(16);
  const double t1 = f.probe.time();
  f.rt.clock.advance(16);
  // The clock moved 16 ms, but the scene moved 1/60 s, about 16.67 ms; the narrow tolerance tells
  // the two apart.
  EXPECT_NEAR(f.probe.time() - t1, 1.0 / 60, 1e-9);
  a.hide();
  // With the last view hidden no timer stays armed, so an unseen scene causes no wakeups.
  EXPECT_EQ(f.rt.clock.armed(), 0);
  const double t2 = f.probe.time();
  f.rt.clock.advance(500);
  EXPECT_EQ(f.probe.time(), t2) << "nobody shows the scene: it stands still";
}

TEST(FloorView, HidingTheViewCancelsItsPress) {
  LiveFloor f;
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  std::vector<QString> states;
  auto onLocalPos =
      f.scene.callbacks.onLocalPos.listen([&](const ScenePos& p) { states.push_back(p.state); });
  FloorView view(f.scene, 0, false, f.rt.runtime);
  view.resize(360, 480);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  f.probe.standStill(180);
  f.rt.clock.advance(32);
  const QPointF body = f.probe.local().body();
  // Reports from the placing and the first frames are dropped, so the list holds just what the
  // press causes.
  states.clear();
  // The events go in through the window, so Qt itself delivers them to the view as it would real
  // ones.
  QTest::mousePress(view.windowHandle(), Qt::LeftButton, {}, body.toPoint());
  QTest::mouseMove(view.windowHandle(), (body + QPointF(0, -40)).toPoint());
  ASSERT_TRUE(f.scene.pressing);
  // The button is still down and no release follows, so hiding has to end the press.
  view.hide();
  EXPECT_FALSE(f.scene.pressing);
  // The lifted character is let go and falls. The fake clock does not move after the press, so
  // neither report needs a tick to get out.
  EXPECT_EQ(states, (std::vector<QString>{QStringLiteral("drag"), QStringLiteral("fall")}));
}

namespace {

// Notes the presses and releases that reach it, and where.
class Below : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<std::pair<QEvent::Type, QPoint>> got;

 protected:
  // Qt hands a mouse event over as accepted, and this handler leaves it so. That makes this widget
  // the one that gets the matching release.
  void mousePressEvent(QMouseEvent* e) override { got.emplace_back(e->type(), e->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* e) override { got.emplace_back(e->type(), e->position().toPoint()); }
};

// A view whose screen's pixel ratio the test sets.
class RatioView : public FloorView {
 public:
  using FloorView::FloorView;
  int ratio = 1;

 protected:
  // Qt asks this function for a widget's pixel ratio, so changing the field is like moving to
  // another screen, without a resize.
  int metric(PaintDeviceMetric m) const override {
    if (m == PdmDevicePixelRatio) return ratio;
    // This form carries the ratio as a scaled integer, from which Qt works out the fractional
    // ratio. It has to agree with the plain one.
    if (m == PdmDevicePixelRatioScaled) return int(ratio * devicePixelRatioFScale());
    return FloorView::metric(m);
  }
};

}  // namespace

TEST(FloorView, APressTheSceneDoesNotTakeGoesToTheWidgetUnderIt) {
  LiveFloor f;
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  std::vector<int> taps;
  auto onCharTap = f.scene.callbacks.onCharTap.listen([&](int id) { taps.push_back(id); });
  QWidget window;
  window.resize(360, 480);
  Below below(&window);
  below.setGeometry(0, 0, 360, 480);
  FloorView view(f.scene, 0, false, f.rt.runtime, &window);  // made later: on top
  view.setGeometry(0, 0, 360, 480);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  f.rt.clock.advance(32);

  // Far from the friend, who stands at x 180 near the floor line.
  const QPoint empty(40, 100);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, empty);
  ASSERT_EQ(below.got.size(), 2u) << "press and release both reach the widget below";
  // Both widgets start at the window's corner, so the point is the same in the coordinates of
  // either.
  EXPECT_EQ(below.got[0], std::make_pair(QEvent::MouseButtonPress, empty));
  EXPECT_EQ(below.got[1], std::make_pair(QEvent::MouseButtonRelease, empty));
  // The scene must not be left holding a press it did not take.
  EXPECT_FALSE(f.scene.pressing);
  EXPECT_TRUE(taps.empty());

  below.got.clear();
  // The view fills the window from its corner, so the scene's coordinates serve as window
  // coordinates.
  const QPoint body = f.probe.chr(9)->body().toPoint();
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, body);
  EXPECT_TRUE(below.got.empty()) << "the floor keeps what it hits";
  EXPECT_EQ(taps, std::vector<int>{9});
}

TEST(FloorView, ANewPixelRatioWithoutANewSizeReachesTheScene) {
  LiveFloor f;
  RatioView view(f.scene, 0, false, f.rt.runtime);
  view.resize(300, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(f.scene.pixelRatio, 1);
  view.ratio = 2;  // moved to a denser screen of the same size
  (void)view.grab();
  // The grab paints without a resize event, so the new ratio has to be noticed in painting.
  EXPECT_EQ(f.scene.pixelRatio, 2);
  // The size stays in logical units: 300 by 400, not 600 by 800.
  EXPECT_EQ(f.scene.width, 300);
  EXPECT_EQ(f.scene.height, 400);
}
