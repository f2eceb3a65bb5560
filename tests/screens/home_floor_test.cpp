// The floor under the home screen's controls as its window holds it, frame after frame: the live tiles over
// a walking sharer leave nothing behind, on the home floor and on a floor over the desktop; the tiles stop
// following while nobody can see them; an open note lies above the hint.
#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/screens/home_floor.h"
#include "app/screens/live_video_layer.h"
#include "app/ui/widgets.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

constexpr int kW = 400, kH = 480;

QImage frame(QRgb colour) {
  QImage f(64, 36, QImage::Format_ARGB32_Premultiplied);
  f.fill(QColor::fromRgba(colour));
  return f;
}

// A friend sharing live on a floor: the home screen's floor area, or a bare floor over the desktop with the
// layer over it as desktop mode's page lays them.
struct SharingFloor {
  explicit SharingFloor(bool overDesktop) : scene(rig.rt.runtime, 5) {
    rig.rt.clock.setWallMs(1'000'000);
    scene.setRemote(9, scenetest::block(0xFF8080C0));
    scene.updateRemote(9, ScenePos{0.85, 0, 1});
    LiveVideoLayer::Feed feed;
    feed.entries = [this] { return entries; };
    feed.changes = notifier.changes();
    if (overDesktop) {
      holder = new QWidget(rig.page);
      auto* view = new FloorView(scene, 0, true, rig.rt.runtime, holder);
      view->setGeometry(0, 0, kW, kH);
      layer = new LiveVideoLayer(scene, rig.rt.runtime, feed, holder);
      layer->setGeometry(view->geometry());
    } else {
      auto* area = new FloorArea(scene, rig.rt.runtime, rig.page);
      layer = new LiveVideoLayer(scene, rig.rt.runtime, feed);
      area->setVideoLayer(layer);
      holder = area;
    }
    holder->setGeometry(0, 0, kW, kH);
    holder->show();
    rig.settle();
    rig.advance(200);
    entries = {{9, frame(0xFFD03020), true, true}};
    notifier.notify();
    rig.settle();
  }
  // The layer clears its boxes in the scene as it goes: before the scene does.
  ~SharingFloor() { delete holder; }

  // What the window holds against the window painted afresh; the first differing pixel, if any.
  std::optional<QPoint> stale() {
    const QImage held = rig.window.screen()
                            ->grabWindow(rig.window.winId())
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage fresh = rig.window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (held.size() != fresh.size()) return QPoint(-1, -1);
    for (int y = 0; y < held.height(); ++y)
      if (std::memcmp(held.constScanLine(y), fresh.constScanLine(y), size_t(held.width()) * 4))
        for (int x = 0; x < held.width(); ++x)
          if (held.pixel(x, y) != fresh.pixel(x, y)) return QPoint(x, y);
    return std::nullopt;
  }

  UiRig rig{QSize(kW, kH)};
  FloorScene scene;
  Notifier notifier;
  QList<LiveTileEntry> entries;
  QWidget* holder = nullptr;
  LiveVideoLayer* layer = nullptr;
};

}  // namespace

// The window takes from the floor only what changed; the tile's layer over it shrinks its mask as the tile
// moves on, and the floor's view under it must put its own pixels back where the tile was.
TEST(HomeFloorTiles, AWalkingSharersTileLeavesNothingBehind) {
  scenetest::NoGrains noGrains;
  for (const bool overDesktop : {false, true}) {
    SCOPED_TRACE(overDesktop ? "over the desktop" : "home floor");
    SharingFloor f(overDesktop);
    ASSERT_EQ(f.layer->tiles().size(), 1);
    const double start = f.layer->tiles()[0].rect.left();
    // Across the floor and back, then a jump: the tile follows every 50 ms.
    for (int i = 0; i < 90; ++i) {
      const double x = i < 60 ? 0.85 - 0.7 * std::sin(i / 60.0 * 3.14159) : 0.15;
      f.scene.updateRemote(9, ScenePos{i == 75 ? 0.9 : x, 0, 1, QStringLiteral("walk")});
      f.rig.advance(16);
      const std::optional<QPoint> at = f.stale();
      ASSERT_FALSE(at) << "frame " << i << ": the window differs at " << at->x() << "," << at->y();
    }
    EXPECT_NE(f.layer->tiles()[0].rect.left(), start) << "the tile moved";
    saveScreen(f.rig.window,
               overDesktop ? QStringLiteral("floor_tile_desktop") : QStringLiteral("floor_tile_home"));
  }
}

// A window nobody sees (here: never put on the screen) neither steps its floor nor re-lays its tiles.
TEST(HomeFloorTiles, NothingFollowsTheTilesInAWindowNotOnTheScreen) {
  FakeRuntime rt;
  FloorScene scene(rt.runtime, 5);
  scene.setRemote(9, scenetest::block(0xFF8080C0));
  scene.updateRemote(9, ScenePos{0.5, 0, 1});
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.resize(kW, kH);
  auto* area = new FloorArea(scene, rt.runtime, &window);
  area->setGeometry(0, 0, kW, kH);
  Notifier notifier;
  LiveVideoLayer::Feed feed;
  const QList<LiveTileEntry> entries{{9, frame(0xFFD03020), true, true}};
  feed.entries = [&] { return entries; };
  feed.changes = notifier.changes();
  auto* layer = new LiveVideoLayer(scene, rt.runtime, feed);
  area->setVideoLayer(layer);
  window.show();
  UiRig::settle();
  ASSERT_TRUE(area->view()->isVisible());
  ASSERT_FALSE(window.windowHandle() && window.windowHandle()->isExposed());
  EXPECT_FALSE(area->view()->ticking());
  EXPECT_FALSE(layer->ticking());
  EXPECT_EQ(rt.clock.armed(), 0) << "no timer wakes for a floor no one sees";
  delete area;
}

// A note opened on the floor lies above the floor's hint: while it is open the hint draws nothing over it,
// and the hint is back once the note has gone.
TEST(HomeFloorHint, AnOpenNoteLiesAboveTheHint) {
  UiRig rig{QSize(kW, kH)};
  ProbedScene scene(rig.rt.runtime, 5);
  FloorSceneProbe probe(scene);
  auto* area = new FloorArea(scene, rig.rt.runtime, rig.page);
  area->setGeometry(0, 0, kW, kH);
  area->show();
  const QString hint =
      QStringLiteral("친구가 방을 띄우면 여기로 걸어 나와요\n캐릭터를 톡 누르면 쪽지·그림·사진을 던져요");
  area->setHint(hint);
  rig.advance(100);
  ASSERT_EQ(area->hint(), hint);

  // Alone on the floor, I open a note a friend threw me.
  scene.setLocal(7, scenetest::block(0xFFFF0000));
  probe.standStill(60);
  SceneItem note;
  note.handle = 1;
  note.kind = ItemKind::note;
  note.to = 7;
  note.mine = true;
  note.text = QStringLiteral("오늘 저녁에 같이 산책할래?");
  scene.placeItem(note);
  rig.advance(50);
  ASSERT_TRUE(probe.item(1));
  rig.clickAt(area->mapTo(&rig.window, probe.item(1)->hit.center().toPoint()));
  for (int i = 0; i < 200 && probe.item(1) && probe.item(1)->phase != floor_scene::Ph::open; ++i)
    rig.advance(16);
  ASSERT_TRUE(probe.item(1) && probe.item(1)->phase == floor_scene::Ph::open);
  EXPECT_EQ(area->hint(), QString());
  // Where the note lies the area shows the floor's own pixels, nothing drawn over them.
  const QRect open = probe.item(1)->open.toAlignedRect() & area->rect();
  ASSERT_FALSE(open.isEmpty());
  const QImage shown = area->grab(open).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage floor = area->view()->grab(open).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shown.size(), floor.size());
  QList<QRect> controls{area->chat()->geometry(), area->throwButton()->geometry()};
  for (EmoteButton* e : area->emotes())
    controls << e->geometry();
  int covered = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QPoint at = open.topLeft() + QPoint(x, y);
      if (std::none_of(controls.begin(), controls.end(), [&](const QRect& r) { return r.contains(at); }) &&
          shown.pixel(x, y) != floor.pixel(x, y))
        ++covered;
    }
  EXPECT_EQ(covered, 0) << "pixels of the note drawn over";
  saveScreen(rig.window, QStringLiteral("floor_hint_under_open_note"));

  // Closed by a tap, it folds away: the hint is back.
  rig.clickAt(area->mapTo(&rig.window, probe.item(1)->open.center().toPoint()));
  for (int i = 0; i < 400 && scene.hasOpenItem(); ++i)
    rig.advance(16);
  ASSERT_FALSE(scene.hasOpenItem());
  rig.advance(100);
  EXPECT_EQ(area->hint(), hint);
}
