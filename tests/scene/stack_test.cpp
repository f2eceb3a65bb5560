// My stack: where its anchor goes, how its items are laid out, stepping through it, open all, its badge.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

constexpr double kStep = 1.0 / 30;
constexpr QRgb kChipRed = 0xFFE4572E;

struct Fixture {
  explicit Fixture(double w = 360, double h = 480) : scene(rt.runtime, 1234), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    scene.callbacks.onItemOpen = [this](int h) { log.push_back(h); };
    scene.callbacks.onItemClosed = [this](int h) { log.push_back(-h); };
    scene.resize(w, h, 1);
  }

  // My character standing still at x, its look 50 wide.
  Char& me(double x) {
    scene.setLocal(7, scenetest::block(0xFFFF0000, 50, 70));
    Char& c = probe.local();
    c.x = x;
    c.idleT = 1e9;
    return c;
  }
  Char& friendAt(int id, double x) {
    scene.setRemote(id, scenetest::block(0xFF0000FF, 50, 70));
    Char& c = *probe.chr(id);
    c.x = x;
    c.remoteX = x / scene.width;
    return c;
  }
  Pile& pileAt(int owner, double x, bool anchored = true, int entries = 1) {
    Pile& pile = probe.addPile(owner);
    pile.anchorX = x;
    pile.anchored = anchored;
    pile.entries.resize(size_t(entries));
    return pile;
  }
  void stack(int from, int to) {
    for (int h = from; h <= to; ++h)
      scene.placeItem(note(h, true));
  }
  void steps(double seconds) {
    for (int i = 0; i < int(std::round(seconds / kStep)); ++i)
      scene.update(kStep);
  }
  // Steps until the item reaches the phase (or the time runs out); answers the steps taken.
  int stepUntil(int handle, Ph ph, double limit = 5) {
    int n = 0;
    for (; n < int(limit / kStep); ++n) {
      const Item* it = probe.item(handle);
      if (it && it->ph == ph) break;
      scene.update(kStep);
    }
    return n;
  }
  Item& item(int handle) { return *probe.item(handle); }

  static SceneItem note(int handle, bool mine) {
    SceneItem si;
    si.handle = handle;
    si.kind = QStringLiteral("note");
    si.to = mine ? 7 : 0;
    si.mine = mine;
    return si;
  }

  FakeRuntime rt;
  FloorScene scene;
  FloorSceneProbe probe;
  std::vector<int> log;  // opened handles, closed ones negated
};

bool anyOpen(const FloorSceneProbe& probe) {
  return std::any_of(probe.items().begin(), probe.items().end(), [](const std::unique_ptr<Item>& it) {
    return it->ph == Ph::lift || it->ph == Ph::unfold || it->ph == Ph::open || it->ph == Ph::refold;
  });
}

}  // namespace

TEST(Stack, SpaceOutKeepsAnchorsApart) {
  struct Case {
    const char* what;
    double w;
    std::vector<double> piles;  // anchored, with entries, in this order
    double stack;               // a live stack anchor there; 0 for none
    bool forStack;
    double x, want;
  };
  const Case cases[] = {
      {"pushed off 100, then off 120", 360, {100, 120}, 0, true, 110, 156.8},
      {"below the margin: the other side of the stack", 360, {}, 40, false, 30, 76.8},
      {"the stack does not push itself", 360, {}, 40, true, 30, 30},
      {"a pile at its own anchor is the one being placed", 360, {110}, 0, false, 110, 110},
      {"the stack pushes off a pile at its anchor", 360, {110}, 0, true, 110, 146.8},
      {"beyond the right margin: the other side", 360, {330}, 0, true, 340, 293.2},
      {"no room either side: four passes, then it stops", 60, {30}, 0, true, 30, 39.2},
  };
  for (const Case& c : cases) {
    Fixture f(c.w);
    int owner = 100;
    for (double p : c.piles)
      f.pileAt(++owner, p);
    if (c.stack > 0) {
      f.probe.stackX() = c.stack;
      f.probe.stackValid() = true;
      f.probe.stackCount() = 1;
    }
    EXPECT_NEAR(f.probe.spaceOut(c.forStack, c.x), c.want, 1e-9) << c.what;
  }

  // Only anchored piles with entries and a stack that holds items count.
  Fixture f;
  f.pileAt(1, 100, false);
  f.pileAt(2, 120, true, 0);
  f.probe.stackX() = 105;
  f.probe.stackValid() = true;
  f.probe.stackCount() = 0;
  EXPECT_DOUBLE_EQ(f.probe.spaceOut(false, 110), 110);
}

TEST(Stack, SideAwayTakesTheFreerSide) {
  struct Case {
    const char* what;
    double w, x;
    std::vector<double> friends, piles;
    double stack;  // a live stack anchor; 0 for none
    int want;
  };
  const double g = 56.2;
  const Case cases[] = {
      {"nothing near: a tie goes right", 360, 180, {}, {}, 0, 1},
      {"a friend on the right", 360, 180, {250}, {}, 0, -1},
      {"a friend on the left", 360, 180, {110}, {}, 0, 1},
      {"left beyond the edge", 360, 40, {}, {}, 0, 1},
      {"right beyond the edge, even with a friend close on the left", 360, 320, {250}, {}, 0, -1},
      {"both beyond the edges", 100, 50, {}, {}, 0, 1},
      {"a friend less than 1 px away counts as me", 360, 180, {180.9, 67.8}, {}, 0, 1},
      {"a friend 1 px away counts", 360, 180, {181, 67.8}, {}, 0, -1},
      {"a pile on the right", 360, 180, {}, {250}, 0, -1},
      {"a pile at my own x is passed over", 360, 180, {67.8}, {181}, 0, 1},
      {"the stack on the right", 360, 180, {}, {}, 250, -1},
  };
  for (const Case& c : cases) {
    Fixture f(c.w);
    f.me(c.x);
    int id = 20;
    for (double x : c.friends)
      f.friendAt(++id, x);
    for (double x : c.piles)
      f.pileAt(++id, x);
    if (c.stack > 0) {
      f.probe.stackX() = c.stack;
      f.probe.stackValid() = true;
      f.probe.stackCount() = 2;
    }
    EXPECT_EQ(f.probe.sideAway(c.x, g), c.want) << c.what;
  }

  // Piles without entries or anchor, and a stack without items, leave the side to the friend.
  Fixture f;
  f.me(180);
  f.friendAt(21, 100);
  f.pileAt(22, 230, false);
  f.pileAt(23, 240, true, 0);
  f.probe.stackX() = 250;
  f.probe.stackValid() = true;
  f.probe.stackCount() = 0;
  EXPECT_EQ(f.probe.sideAway(180, g), 1);
}

TEST(Stack, AnchorBesideMeOnTheFreerSide) {
  struct Case {
    const char* what;
    double w;
    double me;  // 0: no character of mine
    std::vector<double> piles;
    double anchor, side;
  };
  const Case cases[] = {
      {"my left is beyond the edge", 360, 40, {}, 96.2, 1},
      {"my right is beyond the edge", 360, 330, {}, 273.8, -1},
      {"kept 24 px inside the floor", 100, 50, {}, 76, 1},
      {"no character of mine: the middle, spaced from piles", 360, 0, {170}, 206.8, 1},
      {"spaced from a pile where it would go", 360, 40, {100}, 63.2, 1},
  };
  for (const Case& c : cases) {
    Fixture f(c.w);
    if (c.me > 0) f.me(c.me);
    int owner = 100;
    for (double p : c.piles)
      f.pileAt(++owner, p);
    EXPECT_NEAR(f.probe.stackAnchor(), c.anchor, 1e-9) << c.what;
    EXPECT_EQ(f.probe.stackSide(), c.side) << c.what;
    EXPECT_TRUE(f.probe.stackValid());
    // Once chosen it stays, wherever I go.
    if (c.me > 0) f.probe.local().x = c.w / 2 + 7;
    EXPECT_NEAR(f.probe.stackAnchor(), c.anchor, 1e-9) << c.what;
  }
}

TEST(Stack, NewestFanOutOverAHeapOfTheOldest) {
  struct Case {
    const char* what;
    double w, me;
    int n;
    double anchor, side, newestX;
  };
  const Case cases[] = {
      {"eight all fan out", 360, 180, 8, 236.2, 1, 236.2 + 3.5 * 11.2},
      {"nine: the oldest three heap up", 360, 180, 9, 236.2, 1, 236.2 + 2.5 * 11.2},
      {"twelve: the heap of six starts again every three", 360, 180, 12, 236.2, 1, 236.2 + 2.5 * 11.2},
      {"on my left it fans to the left", 360, 330, 9, 273.8, -1, 273.8 - 2.5 * 11.2},
      {"kept 17.6 px inside the floor", 100, 50, 8, 76, 1, 100 - 17.6},
  };
  for (const Case& c : cases) {
    Fixture f(c.w);
    f.me(c.me);
    f.stack(1, c.n);
    f.probe.layoutStack();
    EXPECT_EQ(f.probe.stackCount(), c.n) << c.what;
    ASSERT_NEAR(f.probe.stackX(), c.anchor, 1e-9) << c.what;
    ASSERT_EQ(f.probe.stackSide(), c.side) << c.what;
    EXPECT_NEAR(f.item(c.n).slotX, c.newestX, 1e-9) << c.what;

    const int fanned = c.n > 8 ? 6 : c.n;
    const double a = c.anchor;
    for (int i = 0; i < c.n; ++i) {
      const Item& it = f.item(i + 1);
      const double fy = f.probe.floorY(it);
      EXPECT_TRUE(it.stacked);
      EXPECT_EQ(it.stackTop, i == c.n - 1) << c.what << " item " << i + 1;
      if (i < c.n - fanned) {
        const int k = i % 3;
        EXPECT_NEAR(it.slotX, a - 4 + 1.28 * k, 1e-9) << c.what << " heap " << i;
        EXPECT_NEAR(it.slotY, fy - 0.96 * k, 1e-9) << c.what << " heap " << i;
        EXPECT_NEAR(it.slotRot, 0.4 * it.restRot, 1e-12) << c.what << " heap " << i;
      } else {
        const int j = i - (c.n - fanned);
        const double k = c.side * (j - (fanned - 1) / 2.0);
        EXPECT_NEAR(it.slotX, smath::clampD(a + 11.2 * k, 17.6, c.w - 17.6), 1e-9) << c.what << " fan " << j;
        EXPECT_NEAR(it.slotY, fy - 2.08 * j, 1e-9) << c.what << " fan " << j;
        EXPECT_NEAR(it.slotRot, 0.35 * it.restRot + 0.1 * k, 1e-12) << c.what << " fan " << j;
      }
    }
  }

  // The stack empties: its anchor is forgotten.
  Fixture f;
  f.me(180);
  f.stack(1, 2);
  f.probe.layoutStack();
  f.scene.clearItems();
  f.probe.layoutStack();
  EXPECT_FALSE(f.probe.stackValid());
  EXPECT_EQ(f.probe.stackCount(), 0);
}

TEST(Stack, MovesToMeOnlyWhenMyItemLandsFarAway) {
  struct Case {
    const char* what;
    const char* kind;
    double me;
    double anchor;  // after the landing
  };
  const Case cases[] = {
      {"111 px away it stays", "note", 261, 150},
      {"112 px away it moves beside me", "note", 262, 262 + 56.2},
      {"112 px on the other side", "note", 38, 38 + 56.2},
      {"a landing photo leaves it", "photo", 262, 150},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.me(100);
    f.stack(1, 1);
    f.steps(kStep);
    f.probe.stackX() = 150;
    f.probe.local().x = c.me;
    f.steps(1);
    EXPECT_DOUBLE_EQ(f.probe.stackX(), 150) << c.what << ": walking away leaves it";

    SceneItem si = Fixture::note(2, true);
    si.kind = QString::fromLatin1(c.kind);
    if (si.kind == QStringLiteral("photo")) {
      si.image = QImage(64, 48, QImage::Format_ARGB32_Premultiplied);
      si.image.fill(Qt::darkCyan);
    }
    f.scene.throwItem(si);
    f.stepUntil(2, Ph::floor);
    ASSERT_EQ(f.item(2).ph, Ph::floor) << c.what;
    f.steps(kStep);
    EXPECT_NEAR(f.probe.stackX(), c.anchor, 1e-9) << c.what;
    EXPECT_EQ(f.probe.stackList(), (std::vector<int>{1, 2})) << c.what;
  }
}

TEST(StackNav, NeighboursSkipItemsNoLongerOnTheFloor) {
  struct Case {
    int open;
    std::vector<int> gone;
    Ph two;  // the phase item 2 is in; floor and land are on the floor
    int newer, older;
  };
  // The navigation runs newest first: 5, 4, 3, 2, 1.
  const Case cases[] = {
      {5, {}, Ph::floor, 0, 4},     {1, {}, Ph::floor, 2, 0},    {3, {2, 4}, Ph::floor, 5, 1},
      {3, {1, 2}, Ph::floor, 4, 0}, {4, {5}, Ph::floor, 0, 3},   {3, {}, Ph::land, 4, 2},
      {3, {}, Ph::spectate, 4, 1},  {1, {}, Ph::spectate, 3, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.me(100);
    f.stack(1, 5);
    f.steps(kStep);
    f.probe.startNav(f.item(c.open));
    EXPECT_EQ(f.probe.nav(), (std::vector<int>{5, 4, 3, 2, 1}));
    for (int h : c.gone)
      f.scene.removeItem(h);
    if (Item* two = f.probe.item(2); two && c.two != Ph::floor) {
      two->ph = c.two;
      two->t = 0;
    }
    EXPECT_EQ(f.probe.navNeighbor(-1), c.newer) << "open " << c.open;
    EXPECT_EQ(f.probe.navNeighbor(1), c.older) << "open " << c.open;

    // Once it lies open the pills say so: a step with no neighbour is off and takes no taps.
    f.stepUntil(c.open, Ph::open);
    ASSERT_EQ(f.item(c.open).ph, Ph::open);
    f.probe.render();
    EXPECT_EQ(f.probe.countLine(), QStringLiteral("%1/5").arg(6 - c.open));
    const auto& rects = f.probe.navRects();
    EXPECT_EQ(rects[0].isEmpty(), c.newer == 0) << "open " << c.open;
    EXPECT_EQ(rects[1].isEmpty(), c.older == 0) << "open " << c.open;
    EXPECT_FALSE(rects[2].isEmpty());
    if (c.newer != 0) {
      EXPECT_EQ(f.probe.navHit(rects[0].center().x(), rects[0].center().y()), -1);
    }
    if (c.older != 0) {
      EXPECT_EQ(f.probe.navHit(rects[1].center().x(), rects[1].center().y()), 1);
    }
    // The next pill lies just left of open all; switched off, it takes no taps.
    const int onNext = f.probe.navHit(rects[2].left() - 14, rects[2].center().y());
    EXPECT_EQ(onNext, c.older != 0 ? 1 : 0) << "open " << c.open;
  }
}

TEST(StackNav, OpenAllEndsWhenTheNextItemIsGone) {
  Fixture f;
  f.me(100);
  f.stack(1, 2);
  f.steps(kStep);
  f.scene.openAll();
  ASSERT_TRUE(f.probe.openAllMode());
  f.stepUntil(2, Ph::refold, 6);
  ASSERT_EQ(f.item(2).ph, Ph::refold) << "its 2.6 s are over";
  EXPECT_TRUE(f.probe.openAllMode());
  f.scene.removeItem(1);  // opened elsewhere meanwhile
  for (int i = 0; i < 60 && f.probe.item(2); ++i)
    f.scene.update(kStep);
  ASSERT_FALSE(f.probe.item(2));
  EXPECT_FALSE(f.probe.openAllMode()) << "ends as soon as the item before has left";
  f.steps(2);
  EXPECT_FALSE(f.probe.openAllMode());
  EXPECT_FALSE(anyOpen(f.probe));
  EXPECT_EQ(f.log, (std::vector<int>{2, -2}));

  // A later item of mine is not opened by a stale wish.
  f.stack(3, 3);
  f.steps(2);
  EXPECT_EQ(f.item(3).ph, Ph::floor);
  EXPECT_EQ(f.log, (std::vector<int>{2, -2}));
}

// Open all while an item opened alone lies open: it goes on from that item through the whole stack,
// each item open for 2.6 s, the one already open counted from the tap.
TEST(StackNav, OpenAllFromAnItemOpenedAlone) {
  Fixture f;
  f.me(100);
  f.stack(1, 1);
  f.steps(kStep);
  f.probe.openItem(f.item(1));  // a stack of one opens its item alone
  f.stack(2, 3);
  f.stepUntil(1, Ph::open);
  f.steps(1);
  ASSERT_EQ(f.item(1).ph, Ph::open);
  EXPECT_TRUE(f.probe.nav().empty());

  f.scene.openAll();
  EXPECT_TRUE(f.probe.openAllMode());
  EXPECT_EQ(f.probe.nav(), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(f.probe.navIndex(), 0);

  int openSteps[4] = {};
  for (int i = 0; i < 1000 && (f.probe.openAllMode() || anyOpen(f.probe)); ++i) {
    f.scene.update(kStep);
    for (int h = 1; h <= 3; ++h)
      if (const Item* it = f.probe.item(h); it && it->ph == Ph::open) ++openSteps[h];
  }
  EXPECT_EQ(f.log, (std::vector<int>{1, -1, 3, -3, 2, -2}));
  for (int h = 1; h <= 3; ++h)
    EXPECT_NEAR(openSteps[h] * kStep, 2.6, kStep + 1e-9) << "item " << h;
  EXPECT_FALSE(f.probe.openAllMode());
  EXPECT_TRUE(f.probe.stackList().empty());
}

TEST(StackBadge, CountChipOnTheNewestOfTwoOrMore) {
  Fixture f;
  f.me(100);
  auto chipRect = [&](int count) {
    const Item& top = f.item(count);
    const TextLayout text = floor_scene::pillText(QString::number(count), 0xFFFFFFFF, 10);
    const double ch = text.height() + 4, cw = std::max(ch, text.width() + 7.2);
    const double left = smath::clampD(top.x + top.smallW * top.zoom * 0.34, 2, 360 - cw - 2);
    const double bottom = std::max(top.y - top.smallH * top.zoom * 0.46 - 0.5 * ch, 2.0);
    return QRectF(std::round(left), std::round(bottom), cw, ch);
  };
  auto chipPixels = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (scenetest::shows(image.pixel(x, y), kChipRed, 6)) ++n;
    return n;
  };

  f.stack(1, 1);
  f.steps(1);
  f.probe.particles().clear();
  EXPECT_EQ(chipPixels(f.probe.render()), 0) << "a stack of one has no badge";

  for (int count = 2; count <= 3; ++count) {
    f.stack(count, count);
    f.steps(1);
    ASSERT_EQ(f.probe.stackCount(), count);
    f.probe.particles().clear();  // no sparkle over the chip
    const QImage floor = f.probe.render();
    const QRectF chip = chipRect(count);
    EXPECT_TRUE(scenetest::shows(scenetest::at(floor, chip.left() + 2, chip.center().y()), kChipRed, 6))
        << count;

    // The chip shows this count: its middle matches a chip drawn alone with that number.
    QImage alone(floor.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    {
      QPainter p(&alone);
      p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      FloorSceneProbe::drawChip(p, chip, floor_scene::pillText(QString::number(count), 0xFFFFFFFF, 10));
    }
    const QRect inner = chip.adjusted(chip.height() / 2, 1, -chip.height() / 2, -1).toAlignedRect();
    int differ = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x)
        if (floor.pixel(x, y) != alone.pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << "count " << count;
  }
}
