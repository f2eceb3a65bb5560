// End to end: a note, a drawing and a photo thrown to me and a note to two friends fly, land and gather;
// open-all opens mine one after another over the veil with its pills, the photo develops out of the film,
// and other people's openings are watched.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/scene_assets.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::ItemView;

namespace {

constexpr double kW = 360, kH = 480, kStep = 1.0 / 30;
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00A000;

// A film grain of one grey: the mask at development p reveals 1.45·p − 0.45·128/255 of the photo. The paper
// grain stays off, whatever other tests loaded, so the card's paper is plain.
class FixtureGrain {
 public:
  FixtureGrain() {
    QImage grain(64, 64, QImage::Format_ARGB32_Premultiplied);
    grain.fill(qRgb(128, 128, 128));
    scene_assets::setFilmGrain(grain);
  }
  ~FixtureGrain() { scene_assets::setFilmGrain(QImage()); }
  FixtureGrain(const FixtureGrain&) = delete;
  FixtureGrain& operator=(const FixtureGrain&) = delete;

 private:
  scenetest::NoGrains _noPaper;
};

class LiveFloor {
 public:
  LiveFloor() : scene(rt.runtime, 1234), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    subs.push_back(scene.callbacks.onItemOpen.listen([this](int h) { opens.push_back(h); }));
    subs.push_back(scene.callbacks.onItemClosed.listen([this](int h) { closes.push_back(h); }));
    scene.resize(kW, kH, 1);
    scene.setLocal(7, scenetest::block(kRed));
    probe.standStill(100);
    scene.setRemote(9, scenetest::block(kBlue));
    scene.setRemote(12, scenetest::block(kGreen));
    scene.updateRemote(9, ScenePos{300 / kW, 0, -1, QStringLiteral("idle")});
    scene.updateRemote(12, ScenePos{200 / kW, 0, 1, QStringLiteral("idle")});
  }

  void step() { scene.update(kStep); }
  ItemView item(int handle) const { return *probe.item(handle); }

  FixtureGrain grain;
  FakeRuntime rt;
  ProbedScene scene;
  std::vector<StreamSubscription> subs;  // the reports listened to
  FloorSceneProbe probe;
  std::vector<int> opens, closes;
};

SceneItem itemOf(int handle, const char* kind, int to, bool mine) {
  SceneItem si;
  si.handle = handle;
  si.kind = kinds::itemKind(QString::fromLatin1(kind));
  si.from = 9;
  si.to = to;
  si.mine = mine;
  return si;
}

// A premultiplied colour at an alpha, drawn over a premultiplied pixel.
QRgb over(QRgb colour, double alpha, QRgb under) {
  const double k = 1 - alpha;
  return qRgba(int(std::lround(qRed(colour) * alpha + qRed(under) * k)),
               int(std::lround(qGreen(colour) * alpha + qGreen(under) * k)),
               int(std::lround(qBlue(colour) * alpha + qBlue(under) * k)),
               int(std::lround(255 * alpha + qAlpha(under) * k)));
}

bool near(QRgb a, QRgb b, int tol) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol && std::abs(qAlpha(a) - qAlpha(b)) <= tol;
}

// The pixels of one colour (within 6 on each channel) in a rectangle of the floor.
int countColour(const QImage& image, const QRect& area, QRgb colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (near(qUnpremultiply(image.pixel(x, y)), colour, 6)) ++n;
  return n;
}

}  // namespace

TEST(ItemsToMeE2e, ThrowLandStackOpenAllDevelopAndWatch) {
  LiveFloor f;
  ProbedScene& scene = f.scene;
  FloorSceneProbe& probe = f.probe;

  // 1. Four throws in one update start 0.12 s apart.
  SceneItem note = itemOf(1, "note", 7, true);
  SceneItem drawing = itemOf(2, "drawing", 7, true);
  drawing.image = QImage(120, 90, QImage::Format_ARGB32_Premultiplied);
  drawing.image.fill(kBlue);
  SceneItem photo = itemOf(3, "photo", 7, true);
  photo.image = QImage(640, 480, QImage::Format_ARGB32_Premultiplied);
  photo.image.fill(qRgb(20, 60, 230));
  SceneItem theirs = itemOf(4, "note", 12, false);
  theirs.tos = {12, 13};
  for (const SceneItem& si : {note, drawing, photo, theirs})
    scene.throwItem(si);
  EXPECT_EQ(f.item(1).phase, Ph::prep);
  for (int h = 2; h <= 4; ++h)
    EXPECT_EQ(f.item(h).phase, Ph::wait) << h;

  // 2. The phases of the note, at step boundaries; the others start on their turn.
  std::map<Ph, double> entered{{Ph::prep, 0}};
  std::map<int, double> started{{1, 0}};
  Ph last = Ph::prep;
  double flightFromX = 0, landedX = 0;
  for (int i = 1; i < 200 && last != Ph::floor; ++i) {
    f.step();
    for (int h = 2; h <= 4; ++h)
      if (!started.count(h) && f.item(h).phase != Ph::wait) started[h] = i * kStep;
    const ItemView n = f.item(1);
    if (n.phase == last) continue;
    entered[n.phase] = i * kStep;
    last = n.phase;
    if (n.phase == Ph::flight) flightFromX = n.x;
    if (n.phase == Ph::floor) landedX = n.x;
  }
  ASSERT_EQ(last, Ph::floor);
  for (int h = 2; h <= 4; ++h) {
    const double delay = 0.12 * (h - 1);
    EXPECT_GE(started[h], delay - 1e-9) << h;
    EXPECT_LT(started[h], delay + kStep) << h;
  }
  const double flight = smath::clampD(std::abs(111.5 - flightFromX) / 900 + 0.55, 0.55, 1.3);
  const struct {
    Ph from, to;
    double lasts;
  } phases[] = {{Ph::prep, Ph::windup, 1.88},
                {Ph::windup, Ph::flight, 0.32},
                {Ph::flight, Ph::land, flight},
                {Ph::land, Ph::floor, 0.45}};
  for (const auto& ph : phases) {
    const double lasted = entered.at(ph.to) - entered.at(ph.from);
    EXPECT_GE(lasted, ph.lasts - 1e-9) << int(ph.from);
    EXPECT_LT(lasted, ph.lasts + kStep) << int(ph.from);
  }
  EXPECT_DOUBLE_EQ(landedX, 100 + 0.46 * 25) << "beside me, on the side it came from";

  // 3. Everything lands; mine gather in the stack.
  auto airborne = [&] {
    const std::vector<ItemView> items = probe.items();
    return std::any_of(items.begin(), items.end(), [](const ItemView& it) {
      return it.phase == Ph::wait || it.phase == Ph::prep || it.phase == Ph::windup ||
             it.phase == Ph::flight || it.phase == Ph::land;
    });
  };
  for (int i = 0; i < 300 && airborne(); ++i)
    f.step();
  ASSERT_FALSE(airborne());
  for (int i = 0; i < 90; ++i)  // they glide into their slots
    f.step();
  for (int h = 1; h <= 3; ++h)
    EXPECT_TRUE(f.item(h).stacked) << h;
  EXPECT_TRUE(f.item(3).stackTop);
  EXPECT_FALSE(f.item(4).stacked);
  const double side = probe.stack().side;
  EXPECT_NEAR((f.item(2).x - f.item(1).x) * side, 11.2, 1e-6);
  EXPECT_NEAR((f.item(3).x - f.item(2).x) * side, 11.2, 1e-6) << "the newest farthest to the side";
  EXPECT_DOUBLE_EQ(f.item(4).x, 200) << "the mean of its recipients on the floor";
  const QImage rested = probe.render();
  const QRect stackArea(0, int(kH) - 110, 160, 110);
  EXPECT_EQ(countColour(rested, stackArea, 0xFFE4572E), 0) << "no count chip on a photo";
  EXPECT_GT(countColour(rested, QRect(160, int(kH) - 110, 200, 110), 0xFFE4572E), 20)
      << "the two-recipient mark of item 4";

  // 4 to 6. Open all: newest first, each 2.6 s, over the veil with the pills; the photo develops.
  scene.openAll();
  EXPECT_TRUE(probe.stack().openAll);
  std::vector<int> openOrder;
  std::map<int, int> openSteps;
  QImage noteUnfolding;
  bool checkedNote = false;
  QRgb photoAt[3] = {};  // a window pixel of the open photo, developed 0, 0.3 and 0.6 s
  auto mineLeft = [&] {
    const std::vector<ItemView> items = probe.items();
    return std::any_of(items.begin(), items.end(), [](const ItemView& it) { return it.mine; });
  };
  for (int i = 0; i < 1000 && (probe.stack().openAll || mineLeft()); ++i) {
    f.step();
    for (int h = 1; h <= 3; ++h) {
      const std::optional<ItemView> it = probe.item(h);
      if (!it || it->phase != Ph::open) continue;
      if (openSteps[h]++ == 0) openOrder.push_back(h);
    }
    const std::optional<ItemView> n = probe.item(1);
    if (n && n->phase == Ph::unfold && noteUnfolding.isNull()) noteUnfolding = probe.render();

    // It develops while it lies open: 0 on the step it opens, then a step's time each step.
    const std::optional<ItemView> p = probe.item(3);
    if (p && p->phase == Ph::open)
      for (int k = 0; k < 3; ++k)
        if (openSteps[3] == 1 + 9 * k)
          photoAt[k] =
              scenetest::at(probe.render(), p->photoWindow.center().x(), p->photoWindow.center().y());

    if (n && n->phase == Ph::open && !checkedNote) {
      // 5. The note lies open: a veiled floor, the card itself, and the pills under it.
      checkedNote = true;
      const QImage open = probe.render();
      const QRgb veil = qPremultiply(qRgba(40, 30, 20, 70));
      EXPECT_EQ(scenetest::at(open, 10, 10), veil);
      const QImage& card = n->card;
      const double faceW = card.width() / 2.0, texH = card.height();
      const double s = n->pose.scale;
      // A texel inside plain paper near the middle, where the mesh shows the card as it is.
      bool found = false;
      for (int dy = 0; dy < 60 && !found; dy += 3)
        for (int dx = 0; dx < 60 && !found; dx += 3) {
          const int tx = int(faceW / 2) + dx, ty = int(texH / 2) + dy;
          const QRgb texel = card.pixel(tx, ty);
          bool plain = true;
          for (int v = -3; v <= 3 && plain; ++v)
            for (int u = -3; u <= 3 && plain; ++u)
              plain = near(card.pixel(tx + u, ty + v), texel, 2);
          if (!plain) continue;
          found = true;
          const double x = n->pose.x - n->sheetW * s / 2 + (tx + 0.5) * s;
          const double y = n->pose.y - n->sheetH * s / 2 + (ty + 0.5) * s;
          EXPECT_TRUE(near(scenetest::at(open, x, y), texel, 4))
              << std::hex << scenetest::at(open, x, y) << " " << texel;
        }
      EXPECT_TRUE(found);

      // The counter and the open-all pill, laid out as the pills are.
      EXPECT_EQ(probe.stack().nav, (std::vector<int>{3, 2, 1}));
      EXPECT_EQ(probe.stack().navIndex, 2);
      EXPECT_TRUE(probe.label(QStringLiteral("3/3")));
      const TextLayout prev = floor_scene::pillText(QStringLiteral("이전"), 0xFF4A3A36, 11);
      const TextLayout next = floor_scene::pillText(QStringLiteral("다음"), 0xFF4A3A36, 11);
      const TextLayout all = floor_scene::pillText(QStringLiteral("모두 열기"), 0xFF4A3A36, 11);
      const TextLayout count = floor_scene::pillText(QStringLiteral("3/3"), 0xFFFFFDF6, 11);
      const double ph = prev.height() + 9.6;
      const double widths[4] = {prev.width() + 23.2, count.width() + 16, next.width() + 23.2,
                                all.width() + 17.6};
      const double total = widths[0] + widths[1] + widths[2] + widths[3] + 20.16;
      const double top = std::round(probe.item(1)->open.bottom() + 9.6), cy = top + ph / 2;  // as painted
      const double x0 = std::round(kW / 2 - total / 2);
      const double counterLeft = std::round(x0 + widths[0] + 5.6);
      const double allLeft = std::round(x0 + widths[0] + widths[1] + widths[2] + 3 * 5.6 + 3.36);
      EXPECT_TRUE(near(scenetest::at(open, counterLeft + 4, cy), over(0xFF4A3A36, 0.8, veil), 2));
      EXPECT_TRUE(near(scenetest::at(open, allLeft + 4, cy), over(0xFFFFFDF6, 0.96 * 0.32, veil), 2))
          << "open all is off while it runs";
      EXPECT_EQ(probe.stack().pills[2], QRectF()) << "and takes no taps";
      ASSERT_FALSE(noteUnfolding.isNull());
      EXPECT_EQ(scenetest::at(noteUnfolding, counterLeft + 4, cy), veil) << "no pills before it lies open";
    }
  }
  EXPECT_TRUE(checkedNote);
  // 6. A window pixel at 0.3 s is half film, half photo.
  EXPECT_GT(std::abs(qBlue(photoAt[2]) - qBlue(photoAt[0])), 60) << "film and photo differ";
  EXPECT_TRUE(near(photoAt[1], over(photoAt[2], 0.5, photoAt[0]), 3))
      << std::hex << photoAt[0] << " " << photoAt[1] << " " << photoAt[2];
  EXPECT_EQ(openOrder, (std::vector<int>{3, 2, 1}));
  for (int h = 1; h <= 3; ++h)
    EXPECT_NEAR(openSteps[h] * kStep, 2.6, kStep + 1e-9) << "item " << h << " stays open 2.6 s";
  EXPECT_EQ(f.opens, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(f.closes, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(probe.stack().openAll);
  EXPECT_FALSE(mineLeft());

  // 7. Item 4 opened by all its recipients leaves at 2.4 s; a peeked item goes back to its spot at 2.5 s.
  scene.opened(4);
  EXPECT_EQ(f.item(4).phase, Ph::spectate);
  int steps = 0;
  while (probe.item(4) && steps < 200) {
    f.step();
    ++steps;
  }
  EXPECT_NEAR(steps * kStep, 2.4, kStep + 1e-9);
  SceneItem fresh = itemOf(5, "note", 12, false);
  scene.placeItem(fresh);
  const double spot = f.item(5).x;
  scene.peek(5);
  EXPECT_EQ(f.item(5).phase, Ph::spectate);
  steps = 0;
  while (f.item(5).phase != Ph::floor && steps < 200) {
    f.step();
    ++steps;
  }
  EXPECT_NEAR(steps * kStep, 2.5, kStep + 1e-9);
  EXPECT_DOUBLE_EQ(f.item(5).x, spot);
  EXPECT_DOUBLE_EQ(f.item(5).zoom, 0.5);
}
