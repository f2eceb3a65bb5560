// What lies still on the floor goes down as one picture of shadows and one of items: each way the floor
// changes (an item comes to rest, is pressed, watched or taken away, a new size, a new pixel ratio, desktop
// mode painting between the view's frames) shows in the next frame exactly as the floor painted item by item.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/kept_frame.h"
#include "app/scene/paper_bg.h"
#include "tests/scene/floor_cast.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

constexpr double kW = 360;
constexpr int kResting = 12;

// The largest difference of one channel between two images of one size, and where it is.
struct Diff {
  int most = 0;
  QPoint at;
};
Diff compare(const QImage& a, const QImage& b) {
  Diff d;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const uchar*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const uchar*>(b.constScanLine(y));
    for (int x = 0; x < a.width() * 4; ++x)
      if (const int e = std::abs(int(pa[x]) - int(pb[x])); e > d.most) d = Diff{e, QPoint(x / 4, y)};
  }
  return d;
}
// Putting items down through one picture rounds their soft edges and faint overlapping shadows a little
// otherwise; a picture missing, stale or left behind differs by far more (a shadow's core by about 40).
constexpr int kRounding = 8;

// Notes, drawings and photos (one for several) lying still at the feet of two friends.
struct RestFloor {
  explicit RestFloor(double ratio) : scene(rt.runtime, 17), probe(scene), ratio(ratio) {
    rt.clock.setWallMs(1'000'000);
    scene.resize(kW, h, ratio);
    scene.setLocal(1, floor_cast::doll(0xFFF4C2C2, 0.3));
    probe.standStill(120);
    scene.setRemote(2, floor_cast::doll(0xFFC2E0F4, 0.3));
    scene.updateRemote(2, ScenePos{0.65, 0, 1, QStringLiteral("idle")});
    for (int handle = 1; handle <= kResting; ++handle)
      scene.placeItem(item(handle, handle % 2 == 0 ? 1 : 2));
    run(30);
  }
  static SceneItem item(int handle, int to) {
    return floor_cast::item(handle, 3, to, false, {QSize(150, 110), QSize(160, 120), 6});
  }
  void run(int frames) {
    for (int i = 0; i < frames; ++i)
      scene.update(1.0 / 60);
  }

  // The next frame as the home view makes it: into its kept frame, and into a window only what changed.
  const QImage& frame() {
    rt.clock.advance(16);
    scene.update(1.0 / 60);
    room.fit(QSizeF(kW, h), h, ratio);
    const QRegion changed = kept.paint(scene, room);
    if (window.size() != kept.image().size()) {
      window = QImage(kept.image().size(), QImage::Format_ARGB32_Premultiplied);
      window.fill(0xFF00FF00);  // whatever the frame leaves out shows
    }
    QPainter p(&window);
    kept.show(p, changed);
    return window;
  }
  // The same floor over the room, every item painted on its own.
  QImage itemByItem() {
    QImage c(kept.image().size(), QImage::Format_ARGB32_Premultiplied);
    c.setDevicePixelRatio(ratio);
    c.fill(0xFF00FF00);
    scene.model().restLayer = false;
    {
      QPainter p(&c);
      scene.paint(p, room, true);
    }
    scene.model().restLayer = true;
    c.setDevicePixelRatio(1);
    return c;
  }
  // Desktop mode's way: straight onto a clear canvas, with the rest layer or without.
  QImage direct(bool layered) {
    scene.model().restLayer = layered;
    QImage c = probe.render(ratio);
    scene.model().restLayer = true;
    return c;
  }
  int stillItems() const {
    int n = 0;
    for (const scenetest::ItemView& v : probe.items())
      n += v.still ? 1 : 0;
    return n;
  }

  scenetest::NoGrains noGrains;
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
  double ratio, h = 480;
  paper_bg::Room room;
  KeptFrame kept{16};
  QImage window;
};

}  // namespace

TEST(RestLayer, WhatLiesStillTakesNoStepAndGoesDownAsTwoPictures) {
  RestFloor f(1);
  f.frame();
  f.frame();
  EXPECT_EQ(f.stillItems(), kResting);
  EXPECT_TRUE(f.scene.model().items.moving().empty());
  EXPECT_LE(f.kept.stillCount(), 2) << "one picture of shadows and one of items, however many lie there";
  const Diff d = compare(f.window, f.itemByItem());
  EXPECT_LE(d.most, kRounding) << "at " << d.at.x() << "," << d.at.y();
  // Nothing moves: a frame over them puts back no more than the characters breathing.
  f.frame();
  EXPECT_LT(f.kept.paintedTiles(), f.kept.tiles() / 4);
}

TEST(RestLayer, EveryChangeShowsInTheNextFrame) {
  struct Case {
    const char* what;
    std::function<void(RestFloor&)> change;
    int wakes;  // items that leave their rest, at least
  };
  auto centre = [](RestFloor& f, int handle) { return f.probe.item(handle)->hit.center(); };
  const Case cases[] = {
      {"a note comes to rest among the others",
       [](RestFloor& f) { f.scene.placeItem(RestFloor::item(42, 1)); }, 0},
      // The newest, which lies over the others in either way of painting: one that stirs goes down over
      // the picture of those lying still.
      {"one is pressed and let go",
       [&](RestFloor& f) {
         const QPointF at = centre(f, kResting);
         f.scene.pointerDown(at.x(), at.y());
       },
       1},
      {"one is watched by its other recipient and put back", [](RestFloor& f) { f.scene.peek(3); }, 1},
      {"one is taken away from among the others", [](RestFloor& f) { f.scene.removeItem(4); }, 0},
      {"the floor grows taller",
       [](RestFloor& f) {
         f.h = 540;
         f.scene.resize(kW, f.h, f.ratio);
       },
       kResting},
      {"the pixel ratio changes",
       [](RestFloor& f) {
         f.ratio = 2;
         f.scene.resize(kW, f.h, f.ratio);
       },
       kResting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestFloor f(1);
    f.frame();
    ASSERT_EQ(f.stillItems(), kResting);
    c.change(f);
    EXPECT_LE(f.stillItems(), kResting - c.wakes);
    for (int i = 0; i < 90; ++i) {
      if (i == 20) f.scene.pointerCancel();
      f.frame();
      const Diff d = compare(f.window, f.itemByItem());
      ASSERT_LE(d.most, kRounding) << "frame " << i << " at device pixel " << d.at.x() << "," << d.at.y();
    }
    EXPECT_GE(f.stillItems(), kResting - 1) << "they come to rest again";
    EXPECT_LE(f.kept.stillCount(), 2);
  }
}

TEST(RestLayer, DesktopModePaintingBetweenTheViewsFramesLeavesNothingBehind) {
  RestFloor f(1);
  f.frame();
  for (int i = 0; i < 40; ++i) {
    if (i == 5) f.scene.removeItem(8);
    if (i == 12) f.scene.placeItem(RestFloor::item(43, 2));
    if (i == 25) f.scene.peek(7);
    // The overlay paints the floor straight, and takes the rest layer's news before the view does.
    const Diff straight = compare(f.direct(true), f.direct(false));
    ASSERT_LE(straight.most, kRounding)
        << "desktop frame " << i << " at " << straight.at.x() << "," << straight.at.y();
    f.frame();
    const Diff kept = compare(f.window, f.itemByItem());
    ASSERT_LE(kept.most, kRounding) << "view frame " << i << " at " << kept.at.x() << "," << kept.at.y();
  }
}

// Under the fan of my stack and the newest of its heap my unopened items lie buried: still, put down with the
// rest, wiggling no more, while the newer ones keep wiggling. Taking the newest away uncovers one; taking the
// oldest away moves the whole heap, which stirs and lies still again; every frame shows as painted item by
// item.
TEST(RestLayer, MyLongStackLiesStillUnderItsNewest) {
  constexpr int kMine = 20, kLive = 9;  // the fan of six and the newest of each of the heap's three places
  RestFloor f(1);
  for (int i = 0; i < kMine; ++i)
    f.scene.placeItem(floor_cast::item(101 + i, 2, 1, true, {QSize(150, 110), QSize(160, 120), 6}));
  auto mineStill = [&] {
    std::vector<int> still;
    for (const scenetest::ItemView& v : f.probe.items())
      if (v.mine && v.still) still.push_back(v.handle);
    std::sort(still.begin(), still.end());
    return still;
  };
  auto handles = [](int from, int to) {
    std::vector<int> h;
    for (int i = from; i <= to; ++i)
      h.push_back(i);
    return h;
  };
  std::set<int> wiggled;
  auto play = [&](double seconds) -> testing::AssertionResult {
    for (int i = 0; i < int(seconds * 60); ++i) {
      f.frame();
      for (const auto& item : f.scene.model().items.all())
        if (item->wiggle > 0) wiggled.insert(item->src.handle);
      if (i % 2 != 0) continue;
      if (const Diff d = compare(f.window, f.itemByItem()); d.most > kRounding)
        return testing::AssertionFailure()
               << "frame " << i << " differs by " << d.most << " at " << d.at.x() << "," << d.at.y();
    }
    return testing::AssertionSuccess();
  };

  ASSERT_TRUE(play(8)) << "a stack of twenty";
  EXPECT_EQ(mineStill(), handles(101, 100 + kMine - kLive)) << "the oldest lie buried";
  for (int h = 101; h <= 120; ++h)
    EXPECT_EQ(wiggled.count(h), h > 100 + kMine - kLive ? 1U : 0U) << "item " << h;

  f.scene.removeItem(120);
  ASSERT_TRUE(play(0.5)) << "the newest taken away";
  EXPECT_EQ(mineStill(), handles(101, 110)) << "the newest of the heap is uncovered";

  f.scene.removeItem(101);
  f.frame();
  EXPECT_TRUE(mineStill().empty()) << "every place in the heap changes";
  wiggled.clear();
  ASSERT_TRUE(play(3)) << "the oldest taken away";
  EXPECT_EQ(mineStill(), handles(102, 110));
  for (int h = 102; h <= 110; ++h)
    EXPECT_EQ(wiggled.count(h), 0U) << "item " << h << " lay buried while it moved";
}
