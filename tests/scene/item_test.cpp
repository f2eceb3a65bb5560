// Floor items: how they are made, queued, thrown, aimed, laid down, watched, opened, closed and dropped.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/sheet.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;
using scenetest::ItemView;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStep = 1.0 / 30;

// Every draw the same number, so positions that depend on a draw are known.
class Constant final : public RandomSource {
 public:
  explicit Constant(double v) : _v(v) {}
  double next01() override { return _v; }

 private:
  double _v;
};

struct Fixture {
  explicit Fixture(double w = 360, double h = 480) : scene(rt.runtime, 1234), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    subs.push_back(scene.callbacks.onItemOpen.listen([this](int h) { log.push_back(h); }));
    subs.push_back(scene.callbacks.onItemClosed.listen([this](int h) { log.push_back(-h); }));
    subs.push_back(scene.callbacks.onLocalPos.listen([this](const ScenePos&) { ++reports; }));
    scene.resize(w, h, 1);
  }

  // A remote character standing at x, its look `lookW` wide and 70 high.
  void remote(int id, double x, int lookW = 50, int dir = 1) {
    scene.setRemote(id, scenetest::block(0xFF0000FF, lookW, 70));
    scene.updateRemote(id, ScenePos{x / scene.width, 0, dir, QStringLiteral("idle")});
  }
  void me(double x) {
    scene.setLocal(7, scenetest::block(0xFFFF0000, 50, 70));
    probe.standStill(x);
  }
  void steps(double seconds) {
    for (int i = 0; i < int(std::round(seconds / kStep)); ++i)
      scene.update(kStep);
  }
  // Steps until the item leaves its phase; the time it stayed.
  double lasts(int handle, Ph ph) {
    int n = 0;
    while (probe.item(handle) && probe.item(handle)->phase == ph && n < 600) {
      scene.update(kStep);
      ++n;
    }
    return n * kStep;
  }
  void stepUntil(int handle, Ph ph, double limit = 5) {
    for (int n = 0; n < int(limit / kStep) && probe.item(handle) && probe.item(handle)->phase != ph; ++n)
      scene.update(kStep);
  }
  ItemView item(int handle) const { return *probe.item(handle); }
  void tap(const QPointF& at) {
    scene.pointerDown(at.x(), at.y());
    scene.pointerUp(at.x(), at.y());
  }

  FakeRuntime rt;
  ProbedScene scene;
  std::vector<StreamSubscription> subs;  // the reports listened to
  FloorSceneProbe probe;
  std::vector<int> log;  // opened handles, closed ones negated
  int reports = 0;
};

SceneItem note(int handle, int from = 0, int to = 0, bool mine = false) {
  SceneItem si;
  si.handle = handle;
  si.kind = ItemKind::note;
  si.from = from;
  si.to = to;
  si.mine = mine;
  return si;
}

SceneItem ofKind(const char* kind, int handle, int from = 0, int to = 0, bool mine = false) {
  SceneItem si = note(handle, from, to, mine);
  si.kind = kinds::itemKind(QString::fromLatin1(kind));
  if (si.kind != ItemKind::note) {
    si.image = QImage(640, 480, QImage::Format_ARGB32_Premultiplied);
    si.image.fill(qRgb(20, 60, 230));
  }
  return si;
}

}  // namespace

TEST(Items, SizedByTheirKindAndTheFloor) {
  EXPECT_EQ(floor_scene::itemSeed(1), 7919);
  EXPECT_EQ(floor_scene::itemSeed(20), 58380);
  EXPECT_EQ(floor_scene::itemSeed(-1), 92081);
  EXPECT_EQ(floor_scene::itemSeed(2'000'000'000), int((2'000'000'000LL * 7919) % 100000));

  Fixture f;
  f.scene.placeItem(note(1, 0, 99));
  f.scene.placeItem(ofKind("drawing", 2, 0, 99));
  f.probe.render();
  EXPECT_DOUBLE_EQ(f.item(1).sheetW, 300);
  EXPECT_NEAR(f.item(1).hit.width(), 0.8 * 82 * 0.5, 1e-9) << "folded to 82 px wide, shown at half size";
  EXPECT_LE(std::abs(f.item(1).rot), 0.16);
  EXPECT_NEAR(f.item(2).hit.width(), 0.8 * 68 * 0.5, 1e-9) << "a ball of 68 px";
  EXPECT_NEAR(f.item(2).y, 480 - 23 * 0.5 - 1, 1e-9) << "resting on the floor";
  EXPECT_NEAR(std::max(f.item(2).sheetW, f.item(2).sheetH), 316.8, 0.5) << "min(W, H) × 0.88";

  // A long note is as tall as the floor allows; a photo as large.
  const QString text = QStringLiteral("줄이 아주 많은 쪽지. ").repeated(80);
  const struct {
    double w, h, noteH, photoW, photoH;
  } floors[] = {{360, 480, 393.6, 288, 216}, {200, 200, 220, 160, 120}, {600, 1000, 460, 420, 315}};
  for (const auto& fl : floors) {
    Fixture g(fl.w, fl.h);
    SceneItem longNote = note(3, 0, 0, true);
    longNote.text = text;
    g.scene.placeItem(longNote);
    EXPECT_DOUBLE_EQ(g.item(3).sheetH, fl.noteH) << fl.h;
    g.scene.placeItem(ofKind("photo", 4, 0, 99, false));
    EXPECT_EQ(g.item(4).photoSize, QSizeF(fl.photoW, fl.photoH)) << fl.w << "x" << fl.h;
    EXPECT_LE(std::abs(g.item(4).rot), 0.22);
  }
}

TEST(Items, ThrowsStartApartAndAtTheSender) {
  Fixture f;
  for (int h = 1; h <= 3; ++h)
    f.scene.throwItem(note(h, 0, 0));
  EXPECT_EQ(f.probe.items().size(), 3u);
  f.scene.throwItem(note(2, 0, 0));
  EXPECT_EQ(f.probe.items().size(), 3u) << "a handle is thrown once";
  EXPECT_EQ(f.item(1).phase, Ph::flight);
  f.scene.update(0.05);
  f.scene.throwItem(note(4, 0, 0));
  std::map<int, double> started;
  for (int i = 1; i <= 20; ++i) {
    f.scene.update(1.0 / 60);
    for (int h = 2; h <= 4; ++h)
      if (!started.count(h) && f.item(h).phase != Ph::wait) started[h] = 0.05 + i / 60.0;
  }
  const double delays[] = {0.12, 0.24, 0.36};  // 4 came 0.05 s later, but waits its turn all the same
  for (int h = 2; h <= 4; ++h) {
    EXPECT_GE(started[h], delays[h - 2] - 1e-9) << h;
    EXPECT_LT(started[h], delays[h - 2] + 1.0 / 60) << h;
  }

  // Without a sender an item comes in from beside the floor, on its recipient's side, and skips prep.
  f.remote(5, 300);
  f.remote(6, 100);
  f.steps(1);
  f.scene.throwItem(note(10, 0, 5));
  EXPECT_EQ(f.item(10).phase, Ph::flight);
  EXPECT_DOUBLE_EQ(f.item(10).x, 380);
  EXPECT_DOUBLE_EQ(f.item(10).y, 0.3 * 480);
  f.steps(1);
  f.scene.throwItem(note(11, 0, 6));
  EXPECT_DOUBLE_EQ(f.item(11).x, -20);

  // A free sender prepares the throw facing its recipient; a busy one throws at once from its hand.
  f.remote(8, 200);
  f.steps(1);
  f.scene.throwItem(note(12, 8, 6));
  EXPECT_EQ(f.item(12).phase, Ph::prep);
  EXPECT_EQ(f.probe.chr(8)->holding, 12);
  EXPECT_EQ(f.probe.chr(8)->dir, -1);
  f.steps(1);
  f.scene.throwItem(note(13, 8, 6));
  EXPECT_EQ(f.item(13).phase, Ph::flight) << "still holding 12";
  EXPECT_DOUBLE_EQ(f.item(13).x, 200 + f.probe.chr(8)->dir * 50 * 0.28)
      << "from its hand on the side it faces";
  EXPECT_DOUBLE_EQ(f.item(13).y, 480 - 70 * 1.02);

  // My own throw turns me towards the middle when it is for nobody on the floor, and reports me.
  f.me(300);
  const int before = f.reports;
  f.steps(1);
  f.scene.throwItem(note(14, 7, 99));
  EXPECT_EQ(f.item(14).phase, Ph::prep);
  EXPECT_EQ(f.probe.local().dir, -1);
  EXPECT_GT(f.reports, before);

  // The sender leaves while preparing: the item flies at once from where it is.
  f.scene.removeChar(8);
  f.scene.update(kStep);
  EXPECT_EQ(f.item(12).phase, Ph::flight);
}

TEST(Items, FlightTimesArcsAndSpins) {
  // Thrown from my hand at a friend far away, and at one close by: the flight's time grows with the
  // distance, within bounds of each kind; it turns at a rate of each kind.
  const struct {
    const char* kind;
    double friendX;
    double shortest, longest, spin;
  } cases[] = {
      {"note", 1100, 0.55, 1.3, 5.5},
      {"drawing", 1100, 0.55, 1.3, 9},
      {"photo", 1100, 0.5, 1.15, 7},
      {"note", 200, 0.55, 1.3, 5.5},
  };
  int handle = 100;
  for (const auto& tc : cases) {
    Fixture f(1200, 480);
    f.me(60);
    f.remote(5, tc.friendX);
    f.steps(kStep);
    ++handle;
    f.scene.throwItem(ofKind(tc.kind, handle, 7, 5));
    f.stepUntil(handle, Ph::flight, 4);
    const ItemView start = f.item(handle);
    f.scene.update(kStep);
    const double turned = f.item(handle).rot - start.rot;
    EXPECT_NEAR(turned / kStep, tc.spin, 1e-6) << tc.kind << ": turns towards where it flies";
    const double flight = kStep + f.lasts(handle, Ph::flight);
    const double landX = f.item(handle).x, a = std::abs(landX - start.x);
    const bool photo = QByteArray(tc.kind) == "photo";
    const double want = std::clamp(photo ? a / 1100 + 0.5 : a / 900 + 0.55, tc.shortest, tc.longest);
    EXPECT_GE(flight, want - 1e-9) << tc.kind << " over " << a;
    EXPECT_LT(flight, want + kStep) << tc.kind << " over " << a;
  }

  // On a low floor the arc never rises above y = 12.
  Fixture f(360, 90);
  f.me(40);
  f.remote(5, 320);
  f.steps(kStep);
  f.scene.throwItem(note(1, 7, 5));
  f.stepUntil(1, Ph::flight, 4);
  double highest = 1e9;
  while (f.item(1).phase == Ph::flight) {
    highest = std::min(highest, f.item(1).y);
    f.scene.update(kStep);
  }
  EXPECT_GE(highest, 12 - 1e-9);
}

TEST(Items, WhereTheyLand) {
  // Beside one recipient, on the side the item comes from; within 22 of the edges; photos a little farther.
  const struct {
    const char* kind;
    int to;
    double senderX, x;
  } landings[] = {
      {"note", 5, 350, 327.6}, {"note", 5, 100, 272.4}, {"note", 6, 350, 338}, {"photo", 5, 100, 248.4}};
  int handle = 0;
  for (const auto& l : landings) {
    Fixture f;
    f.remote(5, 300, 60);
    f.remote(6, 330, 60);
    f.remote(8, l.senderX);
    f.steps(kStep);
    f.scene.throwItem(ofKind(l.kind, ++handle, 8, l.to));
    f.stepUntil(handle, Ph::land, 6);
    EXPECT_NEAR(f.item(handle).x, l.x, 1e-9) << l.kind << " from " << l.senderX;
  }

  // Someone else's item for several: the middle of them, or in front of the sender when they spread out;
  // found once, it stays. Mine land beside me.
  const struct {
    const char* what;
    std::vector<int> tos;
    bool mine;
    double x;
  } multi[] = {
      {"the middle of them", {10, 11}, false, 120},
      {"spread out: in front of the sender", {12, 13}, false, 200 - (50 * 0.9 + 18)},
      {"none on the floor: the recipient's own rule", {98, 99}, false, 100 + 0.46 * 50},
      {"mine", {10, 11}, true, 100 + 0.46 * 50},
  };
  for (const auto& m : multi) {
    Fixture f;
    f.remote(10, 100);
    f.remote(11, 140);
    f.remote(12, 40);
    f.remote(13, 320);
    f.remote(14, 200, 50, -1);
    f.steps(kStep);
    SceneItem si = note(50, 14, 10, m.mine);
    si.tos = QList<int>(m.tos.begin(), m.tos.end());
    f.scene.throwItem(si);
    f.stepUntil(50, Ph::flight, 4);
    f.scene.updateRemote(10, ScenePos{110 / 360.0, 0, 1, QStringLiteral("idle")});  // 10 moves a little
    f.rt.clock.advance(500);
    f.stepUntil(50, Ph::land, 4);
    const double moved = m.mine || m.tos[0] == 98 ? 10 : 0;  // the recipient's rule follows 10
    EXPECT_NEAR(f.item(50).x, m.x + moved, 0.5) << m.what;
  }
}

TEST(Items, FlightLandingAndRest) {
  Fixture f;
  f.remote(5, 300);
  f.scene.throwItem(ofKind("drawing", 1, 0, 5));
  f.stepUntil(1, Ph::land, 4);
  ASSERT_EQ(f.item(1).phase, Ph::land);
  EXPECT_FALSE(f.probe.particles().empty()) << "dust";
  const double landedX = f.item(1).x;
  f.steps(0.85);
  const ItemView d = f.item(1);
  EXPECT_EQ(d.phase, Ph::floor);
  EXPECT_GT(std::abs(d.x - landedX), 10) << "the ball rolls on";
  EXPECT_LE(d.x, 360 - 18) << "but stays on the floor";
  EXPECT_NEAR(d.y, 480 - 23 * 0.5 - 1, 1e-9);
  f.steps(0.5);
  EXPECT_DOUBLE_EQ(f.item(1).rot, d.rot) << "it rests";
}

TEST(Items, PlacedAtRestAwayFromOthers) {
  Fixture f;
  f.scene.setRandomSource(std::make_unique<Constant>(0.5));  // no offset from the recipient
  f.remote(5, 200);
  f.remote(8, 190);
  f.remote(9, 220);
  f.scene.placeItem(note(90, 0, 8));
  f.scene.placeItem(note(91, 0, 9));
  EXPECT_DOUBLE_EQ(f.item(90).x, 190);
  EXPECT_DOUBLE_EQ(f.item(91).x, 220);
  f.scene.placeItem(note(1, 0, 5));
  EXPECT_NEAR(f.item(1).x, 200 - 52, 1e-9) << "200, 174 and 226 are taken";
  EXPECT_EQ(f.item(1).phase, Ph::floor);

  f.scene.placeItem(ofKind("photo", 2, 0, 99));
  EXPECT_DOUBLE_EQ(f.item(2).x, 0.5 * 360) << "no recipient: the draw decides";
  EXPECT_DOUBLE_EQ(f.item(2).flip, kPi) << "back up";
  f.scene.placeItem(note(3, 0, 0, true));
  EXPECT_DOUBLE_EQ(f.item(3).x, 180) << "mine go to the stack, the middle without me";
  EXPECT_TRUE(f.log.empty());
  const double rot = f.item(1).rot;
  f.steps(1);
  EXPECT_DOUBLE_EQ(f.item(1).rot, rot) << "others' items lie still";
}

TEST(Items, OthersOpeningsAreWatched) {
  Fixture f;
  f.remote(5, 200);
  f.scene.placeItem(note(1, 0, 5));
  f.scene.placeItem(note(2, 0, 5, true));
  f.scene.peek(2);
  f.scene.peek(99);
  EXPECT_EQ(f.item(2).phase, Ph::floor) << "mine are opened by me";
  f.scene.throwItem(note(3, 0, 5));
  f.scene.throwItem(note(4, 0, 5));
  ASSERT_EQ(f.item(4).phase, Ph::wait);
  f.scene.peek(4);  // not yet thrown: nothing
  f.scene.peek(3);  // in the air: watched when it lands, then back on the floor

  // A watched note unfolds, lies flat, refolds and is gone at 2.4 s.
  f.scene.opened(1);
  EXPECT_EQ(f.item(1).phase, Ph::spectate);
  f.steps(0.7);
  EXPECT_TRUE(f.item(1).showsSheet);
  EXPECT_LT(f.item(1).pose.foldLeft, 0.5);
  f.steps(0.6);  // 1.3 s
  EXPECT_DOUBLE_EQ(f.item(1).pose.foldUp, 0.03);
  EXPECT_DOUBLE_EQ(f.item(1).pose.scale, 96.0 / 300) << "96 px wide";
  f.steps(1.07);
  EXPECT_TRUE(f.probe.item(1));
  f.steps(0.07);
  EXPECT_FALSE(f.probe.item(1));

  f.stepUntil(3, Ph::spectate, 5);
  EXPECT_EQ(f.item(3).phase, Ph::spectate) << "watched as it landed";
  f.stepUntil(3, Ph::floor, 5);
  EXPECT_EQ(f.item(3).phase, Ph::floor) << "and back on the floor";
  f.steps(3);
  EXPECT_EQ(f.item(4).phase, Ph::floor) << "the peek before its throw changed nothing";
  f.scene.opened(4);
  EXPECT_EQ(f.item(4).phase, Ph::spectate);
  f.steps(3);
  EXPECT_FALSE(f.probe.item(4)) << "opened by all: it leaves";
}

TEST(Items, OpeningAndClosingMyNote) {
  Fixture f;
  f.me(100);
  f.scene.placeItem(note(1, 0, 7, true));
  f.steps(1);
  f.probe.render();
  const QPointF at = f.item(1).hit.center();
  f.scene.pointerDown(at.x(), at.y());
  f.steps(1);  // held: it lights up and grows
  f.scene.pointerUp(at.x(), at.y());
  EXPECT_EQ(f.item(1).phase, Ph::lift);
  EXPECT_EQ(f.log, std::vector<int>{1}) << "reported on the release";
  EXPECT_TRUE(f.scene.hasOpenItem());
  EXPECT_FALSE(f.scene.closeOpenItem()) << "only a fully open item closes";
  f.scene.update(1.0 / 60);
  EXPECT_GT(f.item(1).zoom, 0.5 * 1.1) << "it rises from its highlighted size";
  f.probe.render();
  EXPECT_TRUE(f.item(1).hit.isEmpty()) << "a lifting item takes no taps";

  f.stepUntil(1, Ph::open, 1.6);
  ASSERT_EQ(f.item(1).phase, Ph::open);
  f.probe.render();
  const ItemView n = f.item(1);
  const double s = std::min({0.9 * 360 / 300, 0.86 * 480 / n.sheetH, 1.25});
  EXPECT_DOUBLE_EQ(n.pose.scale, s);
  EXPECT_EQ(n.open, QRectF(180 - 150 * s, 0.46 * 480 - n.sheetH * s / 2, 300 * s, n.sheetH * s));
  EXPECT_EQ(n.hit, n.open);

  // Resized while open: still centred, fitted anew.
  f.scene.resize(300, 400, 1);
  f.scene.update(kStep);
  EXPECT_DOUBLE_EQ(f.item(1).pose.x, 150);
  EXPECT_DOUBLE_EQ(f.item(1).pose.y, 0.46 * 400);
  EXPECT_DOUBLE_EQ(f.item(1).pose.scale, std::min({0.9 * 300 / 300, 0.86 * 400 / n.sheetH, 1.25}));

  EXPECT_TRUE(f.scene.closeOpenItem());
  EXPECT_EQ(f.log, (std::vector<int>{1, -1})) << "closing flushes";
  EXPECT_FALSE(f.scene.hasOpenItem()) << "refolding is not open";
  EXPECT_FALSE(f.scene.closeOpenItem());
  f.steps(0.55);
  EXPECT_FALSE(f.probe.item(1));
  EXPECT_EQ(f.log, (std::vector<int>{1, -1}));
}

TEST(Items, RemovingClearsWhatPointsAtIt) {
  Fixture f;
  f.remote(5, 200);
  f.remote(6, 100);
  f.scene.throwItem(note(1, 5, 6));
  ASSERT_EQ(f.probe.chr(5)->holding, 1);
  f.scene.removeItem(42);
  EXPECT_EQ(f.probe.items().size(), 1u);
  f.scene.removeItem(1);
  EXPECT_TRUE(f.probe.items().empty());
  EXPECT_EQ(f.probe.chr(5)->holding, 0);

  // An item pressed, then taken away, does not open on the release.
  f.me(300);
  f.scene.placeItem(note(2, 0, 7, true));
  f.steps(kStep);
  f.probe.render();
  const QPointF at = f.item(2).hit.center();
  f.scene.pointerDown(at.x(), at.y());
  f.scene.removeItem(2);
  f.scene.placeItem(note(2, 0, 7, true));
  f.scene.pointerUp(at.x(), at.y());
  EXPECT_TRUE(f.log.empty());

  for (int h = 3; h <= 5; ++h)
    f.scene.placeItem(note(h, 0, 6));
  f.scene.clearItems();
  EXPECT_TRUE(f.probe.items().empty());
}

TEST(ItemPaint, ShadowBodyMarkAndTapAreas) {
  Fixture f;
  f.scene.setRandomSource(std::make_unique<Constant>(0.5));
  f.remote(9, 340);
  SceneItem multi = note(1, 0, 9);
  multi.tos = {4, 5, 6};
  f.scene.placeItem(multi);
  const QImage canvas = f.probe.render();
  const ItemView n = f.item(1);
  ASSERT_DOUBLE_EQ(n.x, 336) << "held 24 px inside the floor";
  const double side = 0.8 * 82 * 0.5;
  EXPECT_NEAR(n.hit.width(), side, 1e-9);
  EXPECT_EQ(n.hit.center(), QPointF(n.x, n.y));
  EXPECT_GT(qAlpha(scenetest::at(canvas, n.x, n.y)), 200) << "the folded note";
  EXPECT_GT(qAlpha(scenetest::at(canvas, n.x - 10, 480 - 1.5)), 0) << "its shadow on the floor line";
  // The mark sits at 360 − 26 = 334 at most; its badge holds the count.
  const double my = n.y - 0.55 * side / 2 - 6;
  EXPECT_TRUE(scenetest::shows(scenetest::at(canvas, 344 - 4.5, my + 7), 0xFFE4572E, 6));
  EXPECT_FALSE(scenetest::shows(scenetest::at(canvas, 344 - 4.5, my + 7 + 9), 0xFFE4572E, 6));

  // My unopened items glow; others' only while pressed.
  Fixture g;
  g.scene.setRandomSource(std::make_unique<Constant>(0.5));
  g.remote(9, 300);
  g.scene.placeItem(note(1, 0, 9));
  g.scene.placeItem(note(2, 0, 0, true));  // the middle of the floor: 180
  g.scene.update(kStep);
  const QImage glow = g.probe.render();
  const ItemView mine = g.item(2), theirs = g.item(1);
  const double beside = 82 * 0.5 * 0.9;
  EXPECT_GT(qAlpha(scenetest::at(glow, 180 - beside, mine.y)), 0);
  EXPECT_EQ(qAlpha(scenetest::at(glow, theirs.x + beside, theirs.y)), 0);
  g.scene.pointerDown(theirs.x, theirs.y);
  g.steps(0.5);
  EXPECT_GT(qAlpha(scenetest::at(g.probe.render(), theirs.x + beside, theirs.y)), 0) << "pressed";
}

// Art made before the pixel ratio changes is made again at the new ratio: the floor then shows what one
// that started at that ratio shows, not the old pictures scaled up.
TEST(ItemPaint, ArtFollowsANewPixelRatio) {
  for (const char* kind : {"note", "drawing", "photo"}) {
    SCOPED_TRACE(kind);
    Fixture sharp, changed;
    for (Fixture* f : {&sharp, &changed})
      f->scene.setRandomSource(std::make_unique<Constant>(0.5));
    sharp.scene.resize(360, 480, 2);
    sharp.scene.placeItem(ofKind(kind, 1, 0, 9, true));
    changed.scene.placeItem(ofKind(kind, 1, 0, 9, true));
    changed.probe.render(1);
    changed.scene.resize(360, 480, 2);
    for (Fixture* f : {&sharp, &changed})
      f->scene.update(kStep);
    const QImage want = sharp.probe.render(2), got = changed.probe.render(2);
    int worst = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      }
    EXPECT_EQ(worst, 0);
  }
}

// The still open sheet is put down from a picture kept between frames: it must show what drawing
// the sheet afresh shows (within one level: the shadow is blended twice), and follow it when the pose
// changes.
TEST(ItemPaint, OpenSheetFromItsPictureMatchesAFreshDrawing) {
  for (const double ratio : {1.0, 2.0}) {
    Fixture f;
    f.me(100);
    f.scene.placeItem(note(1, 0, 7, true));
    f.steps(kStep);
    f.probe.render();
    f.tap(f.item(1).hit.center());
    f.stepUntil(1, Ph::open);
    f.scene.update(kStep);
    ASSERT_EQ(f.item(1).phase, Ph::open);
    for (int round = 0; round < 2; ++round) {
      const ItemView n = f.item(1);
      QImage want(int(360 * ratio), int(f.scene.height * ratio), QImage::Format_ARGB32_Premultiplied);
      want.setDevicePixelRatio(ratio);
      want.fill(Qt::transparent);
      {
        QPainter p(&want);
        p.fillRect(QRectF(0, 0, 360, f.scene.height), QColor(40, 30, 20, 70));  // the veil under it
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        Sheet(n.card, 8, 6, 0, n.sheetW, n.sheetH).render(p, n.pose);
      }
      const QRect area = QRectF(n.pose.x - 180, n.pose.y - 150 * n.pose.scale * n.sheetH / 300 - 30, 360,
                                n.sheetH * n.pose.scale + 60)
                             .toAlignedRect();
      for (int frame = 0; frame < 2; ++frame) {  // the first draws the picture, the second reuses it
        const QImage c = f.probe.render(ratio);
        int worst = 0;
        for (int y = std::max(0, int(area.top() * ratio)); y < int(area.bottom() * ratio) && y < c.height();
             ++y)
          for (int x = 0; x < c.width(); ++x) {
            const QRgb a = c.pixel(x, y), b = want.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
          }
        EXPECT_LE(worst, 1) << "dpr " << ratio << ", round " << round << ", frame " << frame;
      }
      f.scene.resize(360, f.scene.height + 15.76, 1);  // moved: the picture is made again
      f.scene.update(kStep);
    }
  }
}

// A card or photo lying still is resampled once and then put down from that picture: it must show what
// drawing it afresh shows (within one level), and follow the item when it moves or turns.
TEST(ItemPaint, RestingItemsFromTheirPicturesMatchAFreshDrawing) {
  for (const double ratio : {1.0, 2.0})
    for (const char* kind : {"note", "drawing", "photo"}) {
      SCOPED_TRACE(QStringLiteral("%1 at dpr %2").arg(QLatin1String(kind)).arg(ratio).toStdString());
      Fixture f;
      f.scene.resize(360, 480, ratio);
      std::unique_ptr<Item> item = f.probe.newItem(ofKind(kind, 1, 0, 9));
      item->x = 150.37;
      item->y = 431.81;
      item->rot = 0.13;
      auto paint = [&](Ph ph) {
        item->ph = ph;
        QImage c(int(360 * ratio), int(480 * ratio), QImage::Format_ARGB32_Premultiplied);
        c.setDevicePixelRatio(ratio);
        c.fill(Qt::transparent);
        QPainter p(&c);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        f.probe.paintItem(p, *item);
        return c;
      };
      auto worst = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
          for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
          }
        return most;
      };
      const QImage fresh = paint(Ph::land);  // landing: drawn afresh every frame
      const QImage kept = paint(Ph::floor);
      EXPECT_LE(worst(kept, fresh), 1);
      EXPECT_LE(worst(paint(Ph::floor), fresh), 1) << "the kept picture reused";
      for (const auto& [dx, turn] : {std::pair{3.37, 0.0}, std::pair{0.0, 0.2}}) {
        item->x += dx;
        item->rot += turn;
        const QImage now = paint(Ph::floor);
        EXPECT_LE(worst(now, paint(Ph::land)), 1) << "moved " << dx << ", turned " << turn;
        EXPECT_GT(worst(now, kept), 100) << "moved " << dx << ", turned " << turn;
      }
    }
}
