// My stack: where its anchor goes, how its items are laid out, stepping through it, open all, its badge.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::ItemView;

namespace {

constexpr double kStep = 1.0 / 30;
constexpr QRgb kChipRed = 0xFFE4572E;

// Members are built in the order they are declared: the scene needs the runtime, and the probe
// needs the scene. The subscriptions come after the scene, so they are released before it is
// destroyed.
struct Fixture {
  explicit Fixture(double w = 360, double h = 480) : scene(rt.runtime, 1234), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    // Opening logs the handle and closing logs it negated, so {2, -2} reads as item 2 opened, then
    // closed. Handles must be above 0 for the two to differ.
    subs.push_back(scene.callbacks.onItemOpen.listen([this](int h) { log.push_back(h); }));
    subs.push_back(scene.callbacks.onItemClosed.listen([this](int h) { log.push_back(-h); }));
    scene.resize(w, h, 1);
  }

  // My character standing still at x, its look 50 wide.
  void me(double x) {
    // The id 7 is also the one note() puts in `to` for items of mine; the two must stay equal.
    scene.setLocal(7, scenetest::block(0xFFFF0000, 50, 70));
    probe.standStill(x);
  }
  void friendAt(int id, double x) {
    scene.setRemote(id, scenetest::block(0xFF0000FF, 50, 70));
    // Positions are reported as a fraction of the floor's width, so the scene must have its size
    // before this is called.
    scene.updateRemote(id, ScenePos{x / scene.width, 0, 1, QStringLiteral("idle")});
  }
  // Both ends are included and the handles go in ascending order, so a higher handle is a newer
  // item. Later calls add to the stack already there.
  void stack(int from, int to) {
    for (int h = from; h <= to; ++h)
      scene.placeItem(note(h, true));
  }
  void steps(double seconds) {
    // Rounding keeps a quotient that falls just under a whole number from losing a step: steps(1)
    // is 30 updates and steps(kStep) is exactly one.
    for (int i = 0; i < int(std::round(seconds / kStep)); ++i)
      scene.update(kStep);
  }
  // Steps until the item reaches the phase (or the time runs out).
  void stepUntil(int handle, Ph ph, double limit = 5) {
    // The phase is looked at before each update, so an item already there costs no time. Running
    // out of time is silent, as is an item that has gone, so callers check the phase afterwards
    // where it matters.
    for (int n = 0; n < int(limit / kStep); ++n) {
      const std::optional<ItemView> it = probe.item(handle);
      if (it && it->phase == ph) break;
      scene.update(kStep);
    }
  }
  // The item must exist: the optional is dereferenced unchecked. Use probe.item() where it may
  // have left the floor.
  ItemView item(int handle) const { return *probe.item(handle); }
  void tap(const QPointF& at) {
    scene.pointerDown(at.x(), at.y());
    scene.pointerUp(at.x(), at.y());
  }
  // A tap on the stack, as painted.
  void tapStack(int handle) {
    // Painting comes first so that the hit area read next belongs to the current frame. Any
    // stacked handle will do, since a tap on one opens the newest.
    probe.render();
    tap(item(handle).hit.center());
  }
  bool anyOpen() const {
    for (const ItemView& it : probe.items())
      if (it.phase == Ph::lift || it.phase == Ph::unfold || it.phase == Ph::open || it.phase == Ph::refold)
        return true;
    return false;
  }

  static SceneItem note(int handle, bool mine) {
    SceneItem si;
    si.handle = handle;
    si.kind = ItemKind::note;
    si.to = mine ? 7 : 0;
    si.mine = mine;
    return si;
  }

  FakeRuntime rt;
  ProbedScene scene;
  std::vector<StreamSubscription> subs;  // the reports listened to
  FloorSceneProbe probe;
  std::vector<int> log;  // opened handles, closed ones negated
};

}  // namespace

TEST(Stack, SpaceOutKeepsAnchorsApart) {
  struct Case {
    const char* what;
    double w;
    std::vector<double> others;
    double x, want;
  };
  // Anchors end up at least 36.8 apart. In the first row 110 moves right of 100 to 136.8, which is
  // only 16.8 from 120, so it moves on to 120 + 36.8 = 156.8. In the last row 39.2 is just 9.2
  // from its neighbour: on a floor this narrow the spacing is given up rather than searched for
  // without end.
  const Case cases[] = {
      {"pushed off 100, then off 120", 360, {100, 120}, 110, 156.8},
      {"below the margin: the other side", 360, {40}, 30, 76.8},
      {"nothing near", 360, {40}, 110, 110},
      {"right on another: to its right", 360, {110}, 110, 146.8},
      {"beyond the right margin: the other side", 360, {330}, 340, 293.2},
      {"no room either side: four passes, then it stops", 60, {30}, 30, 39.2},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(floor_scene::spaceOut(c.x, c.others, c.w), c.want, 1e-9) << c.what;
}

TEST(Stack, SideAwayTakesTheFreerSide) {
  struct Case {
    const char* what;
    double w, x;
    std::vector<double> chars, anchors;
    int want;
  };
  // The distance from me to either candidate spot: at 180 they are 123.8 and 236.2.
  const double g = 56.2;
  // The 1 px rows turn on small differences. The friend at 67.8 is 56 from the left spot. One at
  // 181 is 55.2 from the right spot, so right is the more crowded and left wins; one at 180.9
  // would be 55.3 away and win left too, but it is taken for me and ignored, so right wins.
  const Case cases[] = {
      {"nothing near: a tie goes right", 360, 180, {180}, {}, 1},
      {"a friend on the right", 360, 180, {180, 250}, {}, -1},
      {"a friend on the left", 360, 180, {180, 110}, {}, 1},
      {"left beyond the edge", 360, 40, {40}, {}, 1},
      {"right beyond the edge, even with a friend close on the left", 360, 320, {320, 250}, {}, -1},
      {"both beyond the edges", 100, 50, {50}, {}, 1},
      {"a friend less than 1 px away counts as me", 360, 180, {180, 180.9, 67.8}, {}, 1},
      {"a friend 1 px away counts", 360, 180, {180, 181, 67.8}, {}, -1},
      {"an anchor on the right", 360, 180, {180}, {250}, -1},
      {"an anchor 1 px from me is passed over", 360, 180, {180, 67.8}, {181}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(floor_scene::sideAway(c.x, g, c.chars, c.anchors, c.w), c.want) << c.what;
}

TEST(Stack, AnchorBesideMeOnTheFreerSide) {
  struct Case {
    const char* what;
    double w;
    double me;  // 0: no character of mine
    double anchor, side;
  };
  // The spot is 56.2 beside me: 40 + 56.2 = 96.2, or 330 - 56.2 = 273.8 where the right would
  // leave the floor. At 50 on a floor 100 wide both sides leave it, so the tie goes right and
  // 106.2 is pulled back to 100 - 24 = 76.
  const Case cases[] = {
      {"my left is beyond the edge", 360, 40, 96.2, 1},
      {"my right is beyond the edge", 360, 330, 273.8, -1},
      {"kept 24 px inside the floor", 100, 50, 76, 1},
      {"no character of mine: the middle", 360, 0, 180, 1},
  };
  for (const Case& c : cases) {
    Fixture f(c.w);
    if (c.me > 0) f.me(c.me);
    f.stack(1, 1);
    // One update is enough for the anchor to be chosen and the item to lie on it.
    f.steps(kStep);
    EXPECT_NEAR(f.probe.stack().anchor, c.anchor, 1e-9) << c.what;
    EXPECT_EQ(f.probe.stack().side, c.side) << c.what;
    EXPECT_NEAR(f.item(1).x, c.anchor, 1e-9) << c.what;
    // Once chosen it stays, wherever I go.
    if (c.me > 0) f.probe.standStill(c.w / 2 + 7);
    f.steps(1);
    EXPECT_NEAR(f.probe.stack().anchor, c.anchor, 1e-9) << c.what;
  }

  // A friend's pile where it would go: spaced from it.
  Fixture f;
  f.friendAt(9, 150);
  f.scene.setPile(9, {PileItem{QStringLiteral("a"), ItemKind::note, 0xFFFFF4C2, std::nullopt}});
  f.steps(kStep);
  const double pile = f.probe.pileAnchor(9);
  f.me(pile + 60);
  f.stack(1, 1);
  f.steps(kStep);
  EXPECT_GE(std::abs(f.probe.stack().anchor - pile), kSpacing - 1e-9);
}

TEST(Stack, NewestFanOutOverAHeapOfTheOldest) {
  struct Case {
    const char* what;
    double w, me;
    int n;
    double anchor, side, newestX;
  };
  // The fan is centred on the anchor with 11.2 between items, so the newest lies half the gaps
  // away: 3.5 gaps for eight items, 2.5 for the six that fan out of a larger stack. On the narrow
  // floor 76 + 39.2 = 115.2 is held at 82.4.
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
    f.steps(1);  // they glide into their places (and none has begun to wiggle yet)
    ASSERT_EQ(f.probe.stack().count, c.n) << c.what;
    ASSERT_NEAR(f.probe.stack().anchor, c.anchor, 1e-9) << c.what;
    ASSERT_EQ(f.probe.stack().side, c.side) << c.what;
    EXPECT_NEAR(f.item(c.n).x, c.newestX, 0.01) << c.what;

    // Going from eight items to nine drops the fan from eight to six, so three go into the heap at
    // once, not one.
    const int fanned = c.n > 8 ? 6 : c.n;
    // Here i counts from the oldest, and the item's handle is i + 1.
    for (int i = 0; i < c.n; ++i) {
      const ItemView it = f.item(i + 1);
      EXPECT_TRUE(it.stacked);
      EXPECT_EQ(it.stackTop, i == c.n - 1) << c.what << " item " << i + 1;
      if (i < c.n - fanned) {
        // The heap repeats every three: with twelve items, i = 0 and i = 3 both lie at the anchor
        // less 4, while i = 2 and i = 5 lie 2.56 further right.
        EXPECT_NEAR(it.x, c.anchor - 4 + 1.28 * (i % 3), 0.01) << c.what << " heap " << i;
        // The height is measured from the first of its group of three: i = 5 is compared with
        // handle 4 and lies 1.92 higher.
        EXPECT_NEAR(it.y, f.item(1 + i - i % 3).y - 0.96 * (i % 3), 1e-9) << c.what << " heap " << i;
      } else if (i > c.n - fanned) {
        // The oldest of the fan is left out above, because the item before it is in the heap or
        // does not exist.
        const ItemView older = f.item(i);
        EXPECT_NEAR(it.y, older.y - 2.08, 1e-9) << c.what << " fan " << i << ": each newer one higher";
        // Items held at the edge share one x, so the 11.2 gap cannot be asked of them; their
        // heights still are.
        const bool atEdge = std::abs(it.x - 17.6) < 0.01 || std::abs(it.x - (c.w - 17.6)) < 0.01;
        if (!atEdge) {
          // Multiplying by the side makes the gap positive whichever way the stack fans.
          EXPECT_NEAR((it.x - older.x) * c.side, 11.2, 0.02) << c.what << " fan " << i;
        }
      }
    }
  }

  // The stack empties: its anchor is forgotten.
  Fixture f;
  f.me(180);
  f.stack(1, 2);
  f.steps(kStep);
  f.scene.clearItems();
  f.steps(kStep);
  EXPECT_FALSE(f.probe.stack().anchored);
  EXPECT_EQ(f.probe.stack().count, 0);
}

TEST(Stack, MovesToMeOnlyWhenMyItemLandsFarAway) {
  const double anchor = 100 + 56.2;  // beside me at 100
  struct Case {
    const char* what;
    const char* kind;
    double me;
    double moved;  // the anchor after the landing
  };
  // The limit is 112 px between me and the anchor at 156.2. From 268.2 the stack moves to 324.4.
  // From 44.2 my left spot would be off the floor at -12, so it goes to my right, 100.4.
  const Case cases[] = {
      {"111 px away it stays", "note", anchor + 111, anchor},
      {"112 px away it moves beside me", "note", anchor + 112, anchor + 112 + 56.2},
      {"112 px on the other side", "note", anchor - 112, anchor - 112 + 56.2},
      {"a landing photo leaves it", "photo", anchor + 112, anchor},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.me(100);
    f.stack(1, 1);
    f.steps(kStep);
    ASSERT_NEAR(f.probe.stack().anchor, anchor, 1e-9);
    f.probe.standStill(c.me);
    f.steps(1);
    EXPECT_DOUBLE_EQ(f.probe.stack().anchor, anchor) << c.what << ": walking away leaves it";

    SceneItem si = Fixture::note(2, true);
    si.kind = kinds::itemKind(QString::fromLatin1(c.kind));
    if (si.kind == ItemKind::photo) {
      // A new QImage of a given size holds uninitialised pixels, hence the fill.
      si.image = QImage(64, 48, QImage::Format_ARGB32_Premultiplied);
      si.image.fill(Qt::darkCyan);
    }
    f.scene.throwItem(si);
    f.stepUntil(2, Ph::floor);
    ASSERT_EQ(f.item(2).phase, Ph::floor) << c.what;
    // The landing is followed by one more update, so that the layout has taken the new item in.
    f.steps(kStep);
    EXPECT_NEAR(std::abs(f.probe.stack().anchor - c.moved), 0, 1e-9) << c.what;
    EXPECT_TRUE(f.item(1).stacked && f.item(2).stacked) << c.what;
  }
}

// The stack is laid out afresh only when it changes; each way it changes shows at once in every item's slot,
// as laying it out afresh every step would have it.
TEST(Stack, KeptLayoutFollowsEveryChange) {
  Fixture f;
  f.me(120);
  f.stack(1, 12);
  SceneItem drawing = Fixture::note(20, true), photo = Fixture::note(21, true);
  drawing.kind = ItemKind::drawing;  // rolls on as it lands, its rest angle settling
  photo.kind = ItemKind::photo;
  photo.image = QImage(64, 48, QImage::Format_ARGB32_Premultiplied);
  photo.image.fill(Qt::darkCyan);
  // The changes build on one another in one scene, so their order counts: 22 must be placed before
  // it is opened and then removed, and 24 thrown before the press looks for it.
  const struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"twelve placed", [] {}},
      {"a drawing of mine thrown and landing", [&] { f.scene.throwItem(drawing); }},
      {"a photo of mine thrown and landing", [&] { f.scene.throwItem(photo); }},
      {"a note placed", [&] { f.scene.placeItem(Fixture::note(22, true)); }},
      {"the newest opened", [&] { f.probe.openAlone(22); }},
      {"the open one taken away", [&] { f.scene.removeItem(22); }},
      {"the oldest taken away", [&] { f.scene.removeItem(1); }},
      {"one in the heap taken away", [&] { f.scene.removeItem(3); }},
      {"a friend's note placed", [&] { f.scene.placeItem(Fixture::note(23, false)); }},
      {"the floor resized", [&] { f.scene.resize(420, 500, 1); }},
      {"me walked away, a note of mine thrown",
       [&] {
         f.probe.standStill(360);
         f.scene.throwItem(Fixture::note(24, true));
       }},
      {"a press on the stack",
       [&] { f.scene.pointerDown(f.item(24).hit.center().x(), f.item(24).hit.center().y()); }},
      {"let go", [&] { f.scene.pointerCancel(); }},
      {"all taken away", [&] { f.scene.clearItems(); }},
  };
  for (const Change& c : changes) {
    c.make();
    for (int i = 0; i < 150; ++i) {  // five seconds: it lands, slides, wiggles and lies still
      f.scene.update(kStep);
      // An empty string means the kept layout equals a fresh one; otherwise the text tells what
      // differs. Checking after every update also catches a layout that is stale for a single
      // step.
      const std::string differs = f.probe.stackLaidAfresh();
      ASSERT_EQ(differs, "") << c.what << ", step " << i;
    }
    // Painting here gives the next change an up-to-date hit area to press on.
    f.probe.render();
  }
}

TEST(StackNav, StepsSkipItemsNoLongerOnTheFloor) {
  struct Case {
    int open;               // stepped to from the newest, closing each one on the way
    std::vector<int> gone;  // removed once it lies open
    int older;              // where "next" goes
  };
  // The navigation runs newest first: 5, 4, 3, 2, 1. An item stepped from is closed and leaves the floor,
  // so nothing newer is left to step back to.
  const Case cases[] = {
      {5, {}, 4}, {5, {4}, 3}, {5, {4, 3, 2, 1}, 0}, {3, {}, 2}, {3, {2}, 1}, {1, {}, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.me(100);
    f.stack(1, 5);
    f.steps(kStep);
    f.tapStack(1);  // opens the newest
    EXPECT_EQ(f.probe.stack().nav, (std::vector<int>{5, 4, 3, 2, 1}));
    // Each step waits for the item to lie open before pressing next. For 3 open, that means
    // pressing from 5 and then from 4.
    for (int h = 5; h > c.open; --h) {
      f.stepUntil(h, Ph::open);
      f.probe.render();
      f.tap(f.probe.stack().pills[1].center());  // next
      f.stepUntil(h - 1, Ph::open);
    }
    f.stepUntil(c.open, Ph::open);
    ASSERT_EQ(f.item(c.open).phase, Ph::open) << "open " << c.open;
    for (int h : c.gone)
      f.scene.removeItem(h);

    // The pills say where a step goes: one with nowhere to go is off and takes no taps.
    f.probe.render();
    // The total stays at the five the navigation began with, even after removals: item 3 shows
    // 3/5.
    EXPECT_TRUE(f.probe.label(QStringLiteral("%1/5").arg(6 - c.open))) << "open " << c.open;
    const auto pills = f.probe.stack().pills;
    EXPECT_TRUE(pills[0].isEmpty()) << "open " << c.open;
    EXPECT_EQ(pills[1].isEmpty(), c.older == 0) << "open " << c.open;
    EXPECT_FALSE(pills[2].isEmpty());
    // The next pill lies just left of open all.
    const QPointF next(pills[2].left() - 14, pills[2].center().y());
    if (c.older == 0) {
      EXPECT_FALSE(f.scene.hitTest(next.x(), next.y())) << "open " << c.open;
      continue;
    }
    EXPECT_TRUE(f.scene.hitTest(next.x(), next.y()));
    f.tap(next);
    f.stepUntil(c.older, Ph::open);
    EXPECT_EQ(f.item(c.older).phase, Ph::open) << "open " << c.open << ": next opens " << c.older;
    EXPECT_FALSE(f.probe.item(c.open)) << "open " << c.open << ": and the one before has left";
  }
}

TEST(StackNav, OpenAllEndsWhenTheNextItemIsGone) {
  Fixture f;
  f.me(100);
  f.stack(1, 2);
  f.steps(kStep);
  f.scene.openAll();
  ASSERT_TRUE(f.probe.stack().openAll);
  f.stepUntil(2, Ph::refold, 6);
  ASSERT_EQ(f.item(2).phase, Ph::refold) << "its 2.6 s are over";
  EXPECT_TRUE(f.probe.stack().openAll);
  // It is removed while 2 is still folding up, so open all has already used its time on 2 but has
  // not yet moved on.
  f.scene.removeItem(1);  // opened elsewhere meanwhile
  // At most 60 updates, 2 s, and it stops on the very step that 2 leaves, so the check below sees
  // the state before any further update.
  for (int i = 0; i < 60 && f.probe.item(2); ++i)
    f.scene.update(kStep);
  ASSERT_FALSE(f.probe.item(2));
  EXPECT_FALSE(f.probe.stack().openAll) << "ends as soon as the item before has left";
  f.steps(2);
  EXPECT_FALSE(f.probe.stack().openAll);
  EXPECT_FALSE(f.anyOpen());
  // Item 1 appears in neither form: taking an item away is not reported as opening or closing it.
  EXPECT_EQ(f.log, (std::vector<int>{2, -2}));

  // A later item of mine is not opened by a stale wish.
  f.stack(3, 3);
  f.steps(2);
  EXPECT_EQ(f.item(3).phase, Ph::floor);
  EXPECT_EQ(f.log, (std::vector<int>{2, -2}));
}

// Open all while an item opened alone lies open: it goes on from that item through the whole stack,
// each item open for 2.6 s, the one already open counted from the tap.
TEST(StackNav, OpenAllFromAnItemOpenedAlone) {
  Fixture f;
  f.me(100);
  f.stack(1, 1);
  f.steps(kStep);
  f.tapStack(1);  // a stack of one opens its item alone
  // These arrive after the tap, so the lone item's navigation stays empty until open all builds
  // one.
  f.stack(2, 3);
  f.stepUntil(1, Ph::open);
  f.steps(1);
  ASSERT_EQ(f.item(1).phase, Ph::open);
  EXPECT_TRUE(f.probe.stack().nav.empty());

  f.scene.openAll();
  EXPECT_TRUE(f.probe.stack().openAll);
  // The item already open leads, and the rest follow newest first, though 1 is the oldest.
  EXPECT_EQ(f.probe.stack().nav, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(f.probe.stack().navIndex, 0);

  // Indexed by handle, so slot 0 stays unused.
  int openSteps[4] = {};
  // The run lasts past the end of openAll until the last item has folded up; 1000 updates, about
  // 33 s, bound it should it never end.
  for (int i = 0; i < 1000 && (f.probe.stack().openAll || f.anyOpen()); ++i) {
    f.scene.update(kStep);
    for (int h = 1; h <= 3; ++h)
      if (const std::optional<ItemView> it = f.probe.item(h); it && it->phase == Ph::open) ++openSteps[h];
  }
  EXPECT_EQ(f.log, (std::vector<int>{1, -1, 3, -3, 2, -2}));
  // 2.6 s is 78 updates, give or take one. Item 1 had already been open for a second, but counting
  // starts at openAll, so that second must not shorten its share.
  for (int h = 1; h <= 3; ++h)
    EXPECT_NEAR(openSteps[h] * kStep, 2.6, kStep + 1e-9) << "item " << h;
  EXPECT_FALSE(f.probe.stack().openAll);
  EXPECT_TRUE(f.probe.items().empty());
}

TEST(StackBadge, CountChipOnTheNewestOfTwoOrMore) {
  Fixture f;
  f.me(100);
  // Counts the pixels within 6 of the chip's red over the whole floor, so a badge would be found
  // wherever it was painted.
  auto chipPixels = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (scenetest::shows(image.pixel(x, y), kChipRed, 6)) ++n;
    return n;
  };

  f.stack(1, 1);
  f.steps(2);  // the sparkles of its landing are gone
  EXPECT_EQ(chipPixels(f.probe.render()), 0) << "a stack of one has no badge";
  EXPECT_FALSE(f.probe.label(QStringLiteral("1")));

  for (int count = 2; count <= 3; ++count) {
    // Adds a single item, whose handle equals the new count, so `top` below is the newest.
    f.stack(count, count);
    f.steps(2);
    ASSERT_EQ(f.probe.stack().count, count);
    const QImage floor = f.probe.render();
    const std::optional<scenetest::LabelView> chip = f.probe.label(QString::number(count));
    ASSERT_TRUE(chip) << count;
    const ItemView top = f.item(count);
    EXPECT_GT(chip->box.center().x(), top.x) << "on the newest item's right";
    EXPECT_LT(chip->box.center().y(), top.y) << "above its middle";
    // Sampled 2 px in from the left edge at mid-height, to meet the chip's own red beside the
    // digits.
    EXPECT_TRUE(
        scenetest::shows(scenetest::at(floor, chip->box.left() + 2, chip->box.center().y()), kChipRed, 6))
        << count;

    // The chip shows this count: its middle matches a chip drawn alone with that number.
    QImage alone(floor.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    {
      // The painter lives in its own block so that it has finished before the image's pixels are
      // read.
      QPainter p(&alone);
      p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      FloorSceneProbe::drawChip(p, chip->box, floor_scene::pillText(QString::number(count), 0xFFFFFFFF, 10));
    }
    // Half the chip's height is cut from each end and 1 px from top and bottom, leaving out the
    // borders, where the floor behind may mix into the colour. The middle has to match exactly,
    // without tolerance.
    const QRect inner =
        chip->box.adjusted(chip->box.height() / 2, 1, -chip->box.height() / 2, -1).toAlignedRect();
    int differ = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence <= in both loops.
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x)
        if (floor.pixel(x, y) != alone.pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << "count " << count;
  }
}
