// Floor items: how they are made, queued, thrown, aimed, laid down, watched, opened, closed and dropped.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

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
    scene.callbacks.onItemOpen = [this](int h) { log.push_back(h); };
    scene.callbacks.onItemClosed = [this](int h) { log.push_back(-h); };
    scene.callbacks.onLocalPos = [this](const ScenePos&) { ++reports; };
    scene.resize(w, h, 1);
  }

  // A remote character standing at x, its look `lookW` wide and 70 high.
  Char& remote(int id, double x, int lookW = 50) {
    scene.setRemote(id, scenetest::block(0xFF0000FF, lookW, 70));
    scene.updateRemote(id, ScenePos{x / scene.width, 0, 1, QStringLiteral("idle")});
    return *probe.chr(id);
  }
  Char& me(double x) {
    scene.setLocal(7, scenetest::block(0xFFFF0000, 50, 70));
    Char& c = probe.local();
    c.x = x;
    c.idleT = 1e9;
    return c;
  }
  void steps(double seconds) {
    for (int i = 0; i < int(std::round(seconds / kStep)); ++i)
      scene.update(kStep);
  }
  Item& item(int handle) { return *probe.item(handle); }

  FakeRuntime rt;
  FloorScene scene;
  FloorSceneProbe probe;
  std::vector<int> log;  // opened handles, closed ones negated
  int reports = 0;
};

SceneItem note(int handle, int from = 0, int to = 0, bool mine = false) {
  SceneItem si;
  si.handle = handle;
  si.kind = QStringLiteral("note");
  si.from = from;
  si.to = to;
  si.mine = mine;
  return si;
}

SceneItem ofKind(const char* kind, int handle, int from = 0, int to = 0, bool mine = false) {
  SceneItem si = note(handle, from, to, mine);
  si.kind = QString::fromLatin1(kind);
  if (si.kind != QStringLiteral("note")) {
    si.image = QImage(640, 480, QImage::Format_ARGB32_Premultiplied);
    si.image.fill(qRgb(20, 60, 230));
  }
  return si;
}

}  // namespace

TEST(Items, MadeFromTheirKindAndTheFloor) {
  EXPECT_EQ(floor_scene::itemSeed(1), 7919);
  EXPECT_EQ(floor_scene::itemSeed(20), 58380);
  EXPECT_EQ(floor_scene::itemSeed(-1), 92081);
  EXPECT_EQ(floor_scene::itemSeed(2'000'000'000), int((2'000'000'000LL * 7919) % 100000));

  Fixture f;
  const auto n = f.probe.newItem(note(1));
  EXPECT_EQ(n->seq, 1);
  EXPECT_DOUBLE_EQ(n->sheet->w, 300);
  EXPECT_DOUBLE_EQ(n->foldScale, 70.0 / 150);
  EXPECT_DOUBLE_EQ(n->smallW, 82);
  EXPECT_DOUBLE_EQ(n->prepScale, 0.4);
  EXPECT_DOUBLE_EQ(n->halfH, n->sheet->h / 4 * n->foldScale + 2);
  EXPECT_DOUBLE_EQ(n->peekScale, 96.0 / 300);
  EXPECT_DOUBLE_EQ(n->openScale, std::min({0.9 * 360 / 300, 0.86 * 480 / n->sheet->h, 1.25}));
  EXPECT_LE(std::abs(n->restRot), 0.16);
  EXPECT_GE(n->nextWiggle, 1.2);
  EXPECT_LE(n->nextWiggle, 2.7);
  EXPECT_EQ(n->small_.deviceIndependentSize(), QSizeF(82, std::ceil(n->smallH)));

  const auto d = f.probe.newItem(ofKind("drawing", 2));
  EXPECT_EQ(d->seq, 2);
  EXPECT_DOUBLE_EQ(d->smallW, 68);
  EXPECT_DOUBLE_EQ(d->smallH, 68);
  EXPECT_NEAR(d->halfH, 23, 1e-9);
  EXPECT_NEAR(std::max(d->sheet->w, d->sheet->h), 316.8, 0.5) << "min(W, H) × 0.88";

  // A long note is as tall as the floor allows; a photo as large.
  const QString text = QStringLiteral("줄이 아주 많은 쪽지. ").repeated(80);
  const struct {
    double w, h, noteH, photoW, photoH;
  } floors[] = {{360, 480, 393.6, 288, 216}, {200, 200, 220, 160, 120}, {600, 1000, 460, 420, 315}};
  for (const auto& fl : floors) {
    Fixture g(fl.w, fl.h);
    SceneItem longNote = note(3, 0, 0, true);
    longNote.text = text;
    EXPECT_DOUBLE_EQ(g.probe.newItem(longNote)->sheet->h, fl.noteH) << fl.h;
    const auto p = g.probe.newItem(ofKind("photo", 4, 0, 0, true));
    ASSERT_TRUE(p->photo);
    EXPECT_EQ(p->photo->photoRect.size(), QSizeF(fl.photoW, fl.photoH)) << fl.w << "x" << fl.h;
    EXPECT_FALSE(p->sheet);
    EXPECT_LE(std::abs(p->restRot), 0.22);
  }
}

TEST(Items, ThrowsStartApartAndAtTheSender) {
  Fixture f;
  for (int h = 1; h <= 3; ++h)
    f.scene.throwItem(note(h, 0, 0));
  EXPECT_EQ(f.probe.items().size(), 3u);
  f.scene.throwItem(note(2, 0, 0));
  EXPECT_EQ(f.probe.items().size(), 3u) << "a handle is thrown once";
  EXPECT_DOUBLE_EQ(f.item(2).delay, 0.12);
  EXPECT_DOUBLE_EQ(f.item(3).delay, 0.24);
  f.scene.update(0.05);
  f.scene.throwItem(note(4, 0, 0));
  EXPECT_NEAR(f.item(4).delay, 0.31, 1e-9);

  // Without a sender an item comes in from beside the floor, on its recipient's side, and skips prep.
  f.remote(5, 300);
  f.remote(6, 100);
  f.steps(1);
  f.scene.throwItem(note(10, 0, 5));
  EXPECT_EQ(f.item(10).ph, Ph::flight);
  EXPECT_DOUBLE_EQ(f.item(10).fromX, 380);
  EXPECT_DOUBLE_EQ(f.item(10).fromY, 0.3 * 480);
  f.steps(1);
  f.scene.throwItem(note(11, 0, 6));
  EXPECT_DOUBLE_EQ(f.item(11).fromX, -20);

  // A free sender prepares the throw facing its recipient; a busy one throws at once from its hand.
  Char& sender = f.remote(8, 200);
  sender.dir = 1;
  f.steps(1);
  f.scene.throwItem(note(12, 8, 6));
  EXPECT_EQ(f.item(12).ph, Ph::prep);
  EXPECT_EQ(sender.throwing, 12);
  EXPECT_EQ(sender.dir, -1);
  f.steps(1);
  f.scene.throwItem(note(13, 8, 6));
  EXPECT_EQ(f.item(13).ph, Ph::flight) << "still holding 12";
  const QPointF hand = f.probe.handPos(sender, false);
  EXPECT_DOUBLE_EQ(f.item(13).fromX, hand.x());
  EXPECT_DOUBLE_EQ(f.item(13).fromY, hand.y());
  EXPECT_NEAR(hand.x(), 200 + sender.dir * 50 * 0.28, 1e-9);
  EXPECT_DOUBLE_EQ(hand.y(), 480 - 70 * 1.02);

  // My own throw turns me towards the middle when it is for nobody on the floor, and reports me.
  Char& me = f.me(300);
  const int before = f.reports;
  f.steps(1);
  f.scene.throwItem(note(14, 7, 99));
  EXPECT_EQ(f.item(14).ph, Ph::prep);
  EXPECT_EQ(me.dir, -1);
  EXPECT_GT(f.reports, before);

  // The sender leaves while preparing: the item flies at once from where it is.
  f.scene.removeChar(8);
  f.scene.update(kStep);
  EXPECT_EQ(f.item(12).ph, Ph::flight);
}

TEST(Items, FlightsAndWhereTheyLand) {
  Fixture f;
  const struct {
    const char* kind;
    double y, distance, dur, arc;
  } flights[] = {{"note", 300, 450, 1.05, 157.5},
                 {"note", 300, 0, 0.55, 46},
                 {"note", 40, 0, 0.55, 28},  // an arc may not rise above y = 12
                 {"drawing", 300, 100, 100.0 / 900 + 0.55, 46},
                 {"photo", 300, 1000, 1.15, 90}};
  int handle = 100;
  for (const auto& fl : flights) {
    const auto item = f.probe.newItem(ofKind(fl.kind, ++handle));
    item->x = 50;
    item->y = fl.y;
    item->landX = 50 + fl.distance;
    f.probe.startFlight(*item);
    EXPECT_EQ(item->ph, Ph::flight);
    EXPECT_NEAR(item->dur, fl.dur, 1e-9) << fl.kind << " " << fl.distance;
    EXPECT_NEAR(item->arc, fl.arc, 1e-9) << fl.kind << " " << fl.distance;
    EXPECT_DOUBLE_EQ(item->spin, QString::fromLatin1(fl.kind) == QStringLiteral("note")      ? 5.5
                                 : QString::fromLatin1(fl.kind) == QStringLiteral("drawing") ? 9
                                                                                             : 7);
  }

  // Beside one recipient, on the side the item comes from; within 22 of the edges; photos a little farther.
  f.remote(5, 300, 60);
  f.remote(6, 330, 60);
  const struct {
    const char* kind;
    int to;
    double fromX, x;
  } landings[] = {
      {"note", 5, 350, 327.6}, {"note", 5, 100, 272.4}, {"note", 6, 350, 338}, {"photo", 5, 100, 248.4}};
  for (const auto& l : landings) {
    const auto item = f.probe.newItem(ofKind(l.kind, ++handle, 0, l.to));
    item->fromX = l.fromX;
    EXPECT_NEAR(f.probe.landTarget(*item), l.x, 1e-9) << l.kind << " from " << l.fromX;
  }

  // Someone else's item for several: the middle of them, or in front of the sender when they spread out.
  f.remote(10, 100);
  f.remote(11, 140);
  f.remote(12, 40);
  f.remote(13, 320);
  Char& sender = f.remote(14, 200);
  sender.dir = -1;
  SceneItem multi = note(50, 14, 10);
  multi.tos = {10, 11};
  EXPECT_NEAR(*f.probe.multiLandX(multi), 120, 1e-9);
  multi.tos = {12, 13};
  EXPECT_NEAR(*f.probe.multiLandX(multi), 200 - (50 * 0.9 + 18), 1e-9);
  multi.tos = {98, 99};
  EXPECT_FALSE(f.probe.multiLandX(multi));
  const auto item = f.probe.newItem(multi);
  item->fromX = 300;
  EXPECT_NEAR(f.probe.landTarget(*item), 100 + 0.46 * 50, 1e-9) << "then the recipient's own rule";
  multi.tos = {10, 11};
  const auto fixed = f.probe.newItem(multi);
  const double found = f.probe.landTarget(*fixed);
  EXPECT_NEAR(found, 120, 1e-9);
  f.probe.chr(10)->x = 20;
  EXPECT_EQ(f.probe.landTarget(*fixed), found) << "found once, it stays";
  multi.mine = true;
  const auto mineToo = f.probe.newItem(multi);
  mineToo->fromX = 300;
  EXPECT_DOUBLE_EQ(f.probe.landTarget(*mineToo), 20 + 0.46 * 50) << "mine land beside me";
}

TEST(Items, FlightLandingAndRest) {
  Fixture f;
  f.remote(5, 300);
  f.scene.throwItem(ofKind("drawing", 1, 0, 5));
  Item& d = f.item(1);
  for (int i = 0; i < 100 && d.ph == Ph::flight; ++i)
    f.scene.update(kStep);
  EXPECT_EQ(d.ph, Ph::land);
  EXPECT_DOUBLE_EQ(d.roll, 100 * d.dir);
  EXPECT_FALSE(f.probe.particles().empty()) << "dust";
  f.steps(0.85);
  EXPECT_EQ(d.ph, Ph::floor);
  EXPECT_LE(d.x, 360 - 18) << "rolls on but stays on the floor";
  EXPECT_DOUBLE_EQ(d.rot, d.restRot);
  EXPECT_DOUBLE_EQ(d.y, f.probe.floorY(d));
  EXPECT_NEAR(d.y, 480 - 23 * 0.5 - 1, 1e-9);
}

TEST(Items, PlacedAtRestAwayFromOthers) {
  Fixture f;
  f.scene.setRandomSource(std::make_unique<Constant>(0.5));  // no offset from the recipient
  f.remote(5, 200);
  SceneItem at = note(90, 0, 99);
  f.probe.addItem(at, Ph::floor).x = 190;
  at.handle = 91;
  f.probe.addItem(at, Ph::floor).x = 220;
  at.handle = 92;
  f.probe.addItem(at, Ph::land).x = 148;  // landing items do not block
  f.scene.placeItem(note(1, 0, 5));
  EXPECT_NEAR(f.item(1).x, 200 - 52, 1e-9);
  EXPECT_EQ(f.item(1).ph, Ph::floor);
  EXPECT_DOUBLE_EQ(f.item(1).rot, f.item(1).restRot);
  EXPECT_DOUBLE_EQ(f.item(1).y, f.probe.floorY(f.item(1)));

  f.scene.placeItem(ofKind("photo", 2, 0, 99));
  EXPECT_DOUBLE_EQ(f.item(2).x, 0.5 * 360) << "no recipient: the draw decides";
  EXPECT_DOUBLE_EQ(f.item(2).flip, kPi) << "back up";
  f.scene.placeItem(note(3, 0, 0, true));
  EXPECT_DOUBLE_EQ(f.item(3).x, 180) << "mine go to the stack, the middle without me";
  EXPECT_TRUE(f.log.empty());
}

TEST(Items, OthersOpeningsAreWatched) {
  Fixture f;
  f.remote(5, 200);
  f.scene.placeItem(note(1, 0, 5));
  f.scene.placeItem(note(2, 0, 5, true));
  f.scene.peek(2);
  f.scene.peek(99);
  EXPECT_EQ(f.item(2).ph, Ph::floor) << "mine are opened by me";
  f.scene.throwItem(note(3, 0, 5));
  f.scene.throwItem(note(4, 0, 5));
  ASSERT_EQ(f.item(4).ph, Ph::wait);
  f.scene.peek(4);
  EXPECT_FALSE(f.item(4).peeking) << "not yet thrown";
  f.scene.peek(3);
  EXPECT_TRUE(f.item(3).peeking && f.item(3).spectateOnLand);
  f.scene.opened(3);
  EXPECT_FALSE(f.item(3).peeking);
  EXPECT_TRUE(f.item(3).spectateOnLand);

  // A watched note unfolds, lies flat, refolds and is gone at 2.4 s.
  f.scene.opened(1);
  Item& n = f.item(1);
  EXPECT_EQ(n.ph, Ph::spectate);
  f.steps(0.7);
  EXPECT_TRUE(n.showSheet);
  EXPECT_LT(n.pose.foldLeft, 0.5);
  f.steps(0.6);  // 1.3 s
  EXPECT_DOUBLE_EQ(n.pose.foldUp, 0.03);
  EXPECT_DOUBLE_EQ(n.pose.scale, n.peekScale);
  f.steps(1.07);
  EXPECT_TRUE(f.probe.item(1));
  f.steps(0.07);
  EXPECT_FALSE(f.probe.item(1));

  // The item thrown while watched is watched when it lands, then leaves.
  f.steps(3);
  EXPECT_FALSE(f.probe.item(3));
}

TEST(Items, OpeningAndClosingMyNote) {
  Fixture f;
  f.me(100);
  f.scene.placeItem(note(1, 0, 7, true));
  Item& n = f.item(1);
  n.press = 1;
  const double zoom = n.zoom;
  f.probe.openItem(n);
  EXPECT_EQ(n.ph, Ph::lift);
  EXPECT_DOUBLE_EQ(n.liftZoom, zoom * 1.12) << "from its highlighted size";
  EXPECT_EQ(f.log, std::vector<int>{}) << "reported at the next flush";
  EXPECT_TRUE(f.scene.hasOpenItem());
  EXPECT_FALSE(f.scene.closeOpenItem()) << "only a fully open item closes";
  f.scene.update(kStep);
  EXPECT_EQ(f.log, std::vector<int>{1});
  QImage canvas(360, 480, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    f.probe.paintItem(p, n);
  }
  EXPECT_TRUE(n.hitRect.isEmpty()) << "a lifting item takes no taps";

  f.steps(0.55 + 0.9);
  ASSERT_EQ(n.ph, Ph::open);
  {
    QPainter p(&canvas);
    f.probe.paintItem(p, n);
  }
  const double s = n.openScale;
  EXPECT_EQ(n.openRect, QRectF(180 - 150 * s, 0.46 * 480 - n.sheet->h * s / 2, 300 * s, n.sheet->h * s));
  EXPECT_EQ(n.hitRect, n.openRect);

  // Resized while open: still centred, fitted anew.
  f.scene.resize(300, 400, 1);
  f.scene.update(kStep);
  EXPECT_DOUBLE_EQ(n.pose.x, 150);
  EXPECT_DOUBLE_EQ(n.pose.y, 0.46 * 400);
  EXPECT_DOUBLE_EQ(n.pose.scale, std::min({0.9 * 300 / 300, 0.86 * 400 / n.sheet->h, 1.25}));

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
  Char& sender = f.remote(5, 200);
  f.remote(6, 100);
  f.scene.throwItem(note(1, 5, 6));
  ASSERT_EQ(sender.throwing, 1);
  f.probe.pressItem() = 1;
  f.probe.pressOpen() = 1;
  f.scene.removeItem(42);
  EXPECT_EQ(f.probe.items().size(), 1u);
  f.scene.removeItem(1);
  EXPECT_TRUE(f.probe.items().empty());
  EXPECT_EQ(sender.throwing, 0);
  EXPECT_EQ(f.probe.pressItem(), 0);
  EXPECT_EQ(f.probe.pressOpen(), 0);
  for (int h = 2; h <= 4; ++h)
    f.scene.placeItem(note(h, 0, 6));
  f.scene.clearItems();
  EXPECT_TRUE(f.probe.items().empty());
}

TEST(ItemPaint, ShadowBodyMarkAndTapAreas) {
  Fixture f;
  f.scene.placeItem(note(1, 0, 99));
  Item& n = f.item(1);
  n.x = 340;
  SceneItem multi = n.src;
  multi.tos = {4, 5, 6};
  n.src = multi;
  QImage canvas(360, 480, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    f.probe.paintItem(p, n);
  }
  const double side = 0.8 * std::max(n.smallW, n.smallH) * 0.5;
  EXPECT_EQ(n.hitRect, QRectF(340 - side / 2, n.y - side / 2, side, side));
  EXPECT_GT(qAlpha(scenetest::at(canvas, 340, n.y)), 200) << "the folded note";
  EXPECT_GT(qAlpha(scenetest::at(canvas, 340, 480 - 1.5)), 0) << "its shadow on the floor line";
  // The mark sits at 360 − 26 = 334 at most; its badge holds the count.
  const double my = n.y - 0.55 * side / 2 - 6;
  EXPECT_TRUE(scenetest::shows(scenetest::at(canvas, 344 - 4.5, my + 7), 0xFFE4572E, 6));
  EXPECT_FALSE(scenetest::shows(scenetest::at(canvas, 344 - 4.5, my + 7 + 9), 0xFFE4572E, 6));

  // My unopened items glow; others' only while pressed.
  f.scene.placeItem(note(2, 0, 99, true));
  Item& mine = f.item(2);
  mine.x = 60;
  QImage glow(360, 480, QImage::Format_ARGB32_Premultiplied);
  glow.fill(Qt::transparent);
  {
    QPainter p(&glow);
    f.probe.paintItem(p, mine);
    n.x = 200;
    f.probe.paintItem(p, n);
  }
  const double beside = mine.smallW * 0.5 * 0.9;
  EXPECT_GT(qAlpha(scenetest::at(glow, 60 + beside, mine.y)), 0);
  EXPECT_EQ(qAlpha(scenetest::at(glow, 200 - beside, n.y)), 0);
}

// The still open sheet is put down from a picture kept between frames: it must show what drawing
// the sheet afresh shows (within one level: the shadow is blended twice), and follow it when the pose
// changes.
TEST(ItemPaint, OpenSheetFromItsPictureMatchesAFreshDrawing) {
  for (const double ratio : {1.0, 2.0}) {
    Fixture f;
    f.me(100);
    f.scene.placeItem(note(1, 0, 7, true));
    Item& n = f.item(1);
    f.probe.openItem(n);
    f.steps(0.55 + 0.9 + kStep);
    ASSERT_EQ(n.ph, Ph::open);
    auto canvas = [ratio] {
      QImage c(int(360 * ratio), int(480 * ratio), QImage::Format_ARGB32_Premultiplied);
      c.setDevicePixelRatio(ratio);
      c.fill(Qt::white);
      return c;
    };
    auto fresh = [&] {
      QImage c = canvas();
      QPainter p(&c);
      p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      n.sheet->render(p, n.pose);
      return c;
    };
    for (int round = 0; round < 2; ++round) {
      for (int frame = 0; frame < 2; ++frame) {  // the first draws the picture, the second reuses it
        QImage c = canvas();
        QPainter p(&c);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        f.probe.paintItem(p, n);
        p.end();
        const QImage want = fresh();
        int worst = 0;
        for (int y = 0; y < c.height(); ++y)
          for (int x = 0; x < c.width(); ++x) {
            const QRgb a = c.pixel(x, y), b = want.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
          }
        EXPECT_LE(worst, 1) << "dpr " << ratio << ", round " << round << ", frame " << frame;
      }
      n.pose.y += 7.25;  // moved: the picture is made again
    }
  }
}
