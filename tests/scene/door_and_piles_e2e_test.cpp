// End to end: two friends walk to the door and step in one after the other; notes thrown to one of them
// land in a pile in front of the door; let out, the friend takes the pile along; delivered, the cards fly
// into the friend, "전달됨" shows and the pile goes; a card delivered in flight leaves as it lands; the last
// friend out, the door fades away.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;
using scenetest::ItemView;
using scenetest::PileView;

namespace {

constexpr double kW = 360, kH = 480, kStep = 1.0 / 60;
constexpr double kFront = 326.4;  // the door front of a 360 px floor
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00A000;
constexpr QRgb kTagFill = 0xF5FFF9E8;    // #FFF9E8 at 0.96
constexpr QRgb kCountFill = 0xEBFFF9E8;  // the same in a pill drawn at 0.96

class LiveFloor {
 public:
  LiveFloor() : scene(rt.runtime, 1234), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    scene.resize(kW, kH, 1);
    scene.setLocal(7, scenetest::block(kRed));
    probe.standStill(60);
    scene.setRemote(5, scenetest::block(kBlue));
    scene.setRemote(9, scenetest::block(kGreen));
    scene.updateRemote(5, ScenePos{150 / kW, 0, 1, QStringLiteral("idle")});
    scene.updateRemote(9, ScenePos{200 / kW, 0, -1, QStringLiteral("idle")});
  }

  void step() { scene.update(kStep); }
  // Steps until the condition holds; the scene time it took, or -1 after `limit` seconds.
  double stepUntil(const std::function<bool()>& done, double limit = 10) {
    const double start = probe.time();
    for (int i = 0; i < int(limit / kStep) && !done(); ++i)
      step();
    return done() ? probe.time() - start : -1;
  }
  CharView chr(int id) const { return *probe.chr(id); }
  std::optional<PileView> pile(int id) const { return probe.pile(id); }

  scenetest::NoGrains noGrains;
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
};

PileItem note(const char* id) {
  return PileItem{QString::fromLatin1(id), ItemKind::note, 0xFFFFF4C2, std::nullopt};
}

std::vector<ItemView> flyingTo(FloorSceneProbe& probe, int friendId) {
  std::vector<ItemView> found;
  for (const ItemView& item : probe.items())
    if (item.pileOwner == friendId) found.push_back(item);
  return found;
}

int darkPixels(const QImage& image, const QRectF& area) {
  int n = 0;
  for (int y = int(area.top()); y < int(std::ceil(area.bottom())); ++y)
    for (int x = int(area.left()); x < int(std::ceil(area.right())); ++x)
      if (qAlpha(image.pixel(x, y)) > 128 && scenetest::straight(image.pixel(x, y)).lightness() < 120) ++n;
  return n;
}

}  // namespace

TEST(DoorAndPilesE2e, InThroughTheDoorPilesDeliveredAndOutAgain) {
  LiveFloor f;
  ProbedScene& scene = f.scene;
  FloorSceneProbe& probe = f.probe;

  // 1. Both walk to the door, step in one after the other, and the door closes behind them.
  scene.setCharDoor(5, true);
  scene.setCharDoor(9, true);
  for (int id : {5, 9}) {
    EXPECT_EQ(f.chr(id).doorWay, DoorAct::walk) << id;
    EXPECT_EQ(f.chr(id).dir, 1) << "facing the door";
  }

  double visibleAt = -1, walkedAt = -1, openingAt = -1, openAt = -1, step5 = -1, step9 = -1, in9 = -1,
         closingAt = -1, maxOpen = 0;
  for (int i = 1; i <= 240 && closingAt < 0; ++i) {
    f.step();
    const double t = i * kStep;
    const scenetest::DoorView door = probe.door();
    const CharView five = f.chr(5), nine = f.chr(9);
    if (visibleAt < 0 && door.visible >= 1 - 1e-9) visibleAt = t;
    if (walkedAt < 0 && five.doorWay == DoorAct::wait) {
      walkedAt = t;
      EXPECT_DOUBLE_EQ(five.x, kFront) << "walked to the door front";
    }
    if (openingAt < 0 && door.phase == DoorPhase::opening) openingAt = t;
    if (openingAt >= 0 && openAt < 0) {
      maxOpen = std::max(maxOpen, door.open);
      if (door.phase == DoorPhase::open) {
        openAt = t;
        EXPECT_EQ(door.open, 1);
      }
    }
    if (step5 < 0 && five.doorWay == DoorAct::step) step5 = t;
    if (step9 < 0 && nine.doorWay == DoorAct::step) step9 = t;
    if (in9 < 0 && nine.inside) in9 = t;
    if (closingAt < 0 && door.phase == DoorPhase::closing) closingAt = t;
  }
  EXPECT_NEAR(visibleAt, 0.35, kStep + 1e-9);
  EXPECT_NEAR(walkedAt, 0.95, kStep + 1e-9) << "the longest door walk";
  EXPECT_GT(maxOpen, 1.01) << "the door overshoots as it opens";
  EXPECT_NEAR(openAt - openingAt, 0.34, kStep + 1e-9);
  ASSERT_GT(step5, 0);
  ASSERT_GT(step9, step5) << "the lower id first";
  EXPECT_GE(step9 - step5, 0.22 - 1e-9);
  EXPECT_TRUE(f.chr(5).inside && f.chr(9).inside);
  EXPECT_NEAR(closingAt - in9, 0.1, kStep + 1e-9) << "it closes 0.1 s after the last one went in";

  f.stepUntil([&] { return probe.time() - probe.door().countAt > 0.4; });
  ASSERT_EQ(probe.door().count, 2);
  {
    const QImage floor = probe.render();
    const QRectF frame = probe.door().frame;
    const double bx = frame.right() - 2.38;
    const double by = frame.top() + 2.38 + 1.2 * std::sin(2 * std::numbers::pi * probe.time() / 2.6);
    EXPECT_TRUE(scenetest::shows(scenetest::at(floor, bx - 4.5, by), 0xFFFFFAF0, 4))
        << std::hex << scenetest::at(floor, bx - 4.5, by);
    const std::optional<scenetest::LabelView> badge = probe.label(QStringLiteral("2"));
    ASSERT_TRUE(badge) << "the badge counts two";
    EXPECT_NEAR(badge->box.center().x(), bx, 0.01);
    EXPECT_GT(darkPixels(floor, QRectF(bx - 3, by - 4, 6, 8)), 2) << "the count on the disc";
  }

  // 2. Two notes thrown into 5's pile land in front of the door and pop in; the pill counts them.
  scene.throwPile(7, 5, note("a"));
  scene.throwPile(7, 5, note("b"));
  scene.setPile(5, {note("a"), note("b")});
  const double slot = kFront - 31.744;
  std::vector<ItemView> thrown = flyingTo(probe, 5);
  ASSERT_EQ(thrown.size(), 2u);
  EXPECT_EQ(thrown[0].handle, -1);
  EXPECT_EQ(thrown[1].handle, -2);
  EXPECT_TRUE(!f.pile(5) || f.pile(5)->cards.empty()) << "flying items are added by their landing";
  std::map<int, double> landedX;  // by handle
  std::vector<double> firstAppear;
  f.stepUntil([&] {
    for (const ItemView& item : probe.items())
      if (item.pileOwner == 5 && item.phase == Ph::land) landedX[item.handle] = item.x;
    if (const std::optional<PileView> pile = f.pile(5))
      for (size_t i = firstAppear.size(); i < pile->cards.size(); ++i)
        firstAppear.push_back(pile->cards[i].appear);
    return f.pile(5) && f.pile(5)->cards.size() == 2 && flyingTo(probe, 5).empty();
  });
  ASSERT_EQ(landedX.size(), 2u);
  for (const auto& [handle, x] : landedX)
    EXPECT_NEAR(x, slot, 1e-9) << handle;
  ASSERT_EQ(firstAppear.size(), 2u);
  for (double a : firstAppear)
    EXPECT_LT(a, 0.1) << "pops in";
  f.stepUntil([&] { return f.pile(5)->cards.back().appear >= 1; });
  f.stepUntil([] { return false; }, 0.5);  // the cards settle in their slots
  {
    const PileView pile = *f.pile(5);
    EXPECT_NEAR(pile.cards[0].x, slot, 0.8 * 4 + 0.05) << "at the door slot, give or take its jitter";
    const QImage floor = probe.render();
    const std::optional<scenetest::LabelView> count =
        probe.label(QStringLiteral("2") + QStringLiteral("통 기다리는 중"));
    ASSERT_TRUE(count);
    const double lw = count->box.width(), lh = count->box.height();
    const double left = smath::clampD(std::round(pile.cards.back().x - lw / 2), 2, kW - lw - 2);
    const double top = std::round(kH - 5.28 - 24 - lh - 4.8);
    EXPECT_EQ(count->box.topLeft(), QPointF(left, top)) << "over the top card";
    EXPECT_TRUE(scenetest::shows(scenetest::at(floor, left + 2.5, top + lh / 2), kCountFill, 3))
        << std::hex << scenetest::at(floor, left + 2.5, top + lh / 2);
    EXPECT_GT(darkPixels(floor, QRectF(left + 5.6, top + 2.4, lw - 11.2, lh - 4.8)), 10) << "its text";
  }

  // 3. Let out, 5 steps out facing left and walks a few steps; its pile glides along within 0.4 s.
  scene.setCharDoor(5, false);
  double stepX = 0, stepDir = 0, stepAt = -1, glideAnchor = -1, glideX = 0;
  f.stepUntil([&] {
    const CharView five = f.chr(5);
    if (stepAt < 0 && five.doorWay == DoorAct::step && !five.doorGoingIn) {
      stepAt = probe.time();
      stepX = five.x;
      stepDir = five.dir;
    }
    if (stepAt >= 0 && glideAnchor < 0 && probe.time() - stepAt >= 0.4 - 1e-9) {
      glideAnchor = probe.pileAnchor(5);
      glideX = five.x;
    }
    return five.doorWay == DoorAct::none && !five.inside;
  });
  const CharView five = f.chr(5);
  EXPECT_DOUBLE_EQ(stepX, kFront);
  EXPECT_EQ(stepDir, -1);
  EXPECT_GE(kFront - five.x, 56 - 1e-9);
  EXPECT_LE(kFront - five.x, 112 + 1e-9);
  EXPECT_NEAR(std::abs(glideAnchor - glideX), 0.95 * five.w + 11.2, 1e-6)
      << "beside the friend 0.4 s after stepping out";
  f.stepUntil([] { return false; }, 0.5);
  EXPECT_EQ(probe.door().visible, 1) << "9 is still inside";
  f.probe.render();
  EXPECT_TRUE(probe.label(QStringLiteral("2") + QStringLiteral("통 기다리는 중")))
      << "a friend back in the room has its own count pill";

  // 4. Delivered: the cards leave 0.15 s apart, each flying 0.42 s; 5 bounces twice; "전달됨" for 1.5 s.
  scene.deliverPile(5, {QStringLiteral("a"), QStringLiteral("b")});
  ASSERT_EQ(f.pile(5)->cards.size(), 2u);
  EXPECT_TRUE(f.pile(5)->cards[0].leaving && f.pile(5)->cards[1].leaving);
  std::vector<int> arrivals, bounces;  // steps
  double taggedAt = -1, goneAt = -1;
  bool tagChecked = false;
  double squash = f.chr(5).squash, squashSpeed = 0;
  for (int i = 1; i <= 240 && goneAt < 0; ++i) {
    const size_t before = f.pile(5)->cards.size();
    f.step();
    const double t = i * kStep;
    const CharView friend5 = f.chr(5);
    // The body squashes at once when a card arrives: its squash speeds up by half a unit a second.
    const double speed = (friend5.squash - squash) / kStep;
    if (speed - squashSpeed > 0.3) bounces.push_back(i - 1);
    squash = friend5.squash;
    squashSpeed = speed;
    const std::optional<PileView> pile = f.pile(5);
    if (!pile) {
      goneAt = t;
      break;
    }
    for (size_t k = pile->cards.size(); k < before; ++k)
      arrivals.push_back(i);
    if (taggedAt < 0 && pile->deliveredFor > 0) taggedAt = t;
    if (taggedAt >= 0 && !tagChecked && t - taggedAt >= 0.5) {
      // Popped in, not yet fading: the tag stands over the friend's head.
      tagChecked = true;
      const QImage floor = probe.render();
      const std::optional<scenetest::LabelView> tag = probe.label(QStringLiteral("전달됨"));
      ASSERT_TRUE(tag);
      const double q = pile->deliveredFor / 1.5;
      const double w = tag->box.width();
      const double cx = std::round(friend5.head.x()), cy = std::round(friend5.head.y() - 8 - 12.8 * (1 - q));
      EXPECT_NEAR(tag->box.center().x(), cx, 0.01);
      EXPECT_NEAR(tag->box.center().y(), cy, 0.01);
      EXPECT_TRUE(scenetest::shows(scenetest::at(floor, cx - w / 2 + 2.5, cy), kTagFill, 3))
          << std::hex << scenetest::at(floor, cx - w / 2 + 2.5, cy);
    }
  }
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_NEAR(arrivals[0] * kStep, 0.42, kStep + 1e-9);
  EXPECT_NEAR(arrivals[1] * kStep, 0.57, kStep + 1e-9);
  EXPECT_EQ(bounces, arrivals) << "one squash impulse per card";
  EXPECT_DOUBLE_EQ(taggedAt, arrivals[1] * kStep);
  EXPECT_TRUE(tagChecked);
  EXPECT_NEAR(goneAt - taggedAt, 1.5, kStep + 1e-9);

  // 5. Delivered while still flying: the card leaves as soon as it lands, and the pile ends empty.
  scene.throwPile(7, 5, note("c"));
  ASSERT_EQ(flyingTo(probe, 5).size(), 1u);
  f.stepUntil([&] { return flyingTo(probe, 5)[0].phase == Ph::flight; });
  scene.deliverPile(5, {QStringLiteral("c")});
  f.stepUntil([&] { return flyingTo(probe, 5).empty(); });
  ASSERT_TRUE(f.pile(5));
  ASSERT_EQ(f.pile(5)->cards.size(), 1u);
  EXPECT_TRUE(f.pile(5)->cards[0].leaving) << "leaves at once";
  const double arrived = f.stepUntil([&] { return f.pile(5)->cards.empty(); }, 1);
  EXPECT_NEAR(arrived, 0.42, kStep + 1e-9) << "with no wait";
  EXPECT_GT(f.pile(5)->deliveredFor, 0);

  // 6. 9 let out and walked off: the door fades out over 0.35 s, and below 0.005 nothing of it is drawn.
  scene.setCharDoor(9, false);
  double lastShown = 0;  // the start of the step in which 9 settled
  f.stepUntil([&] {
    const CharView nine = f.chr(9);
    if (nine.doorWay != DoorAct::none || nine.inside) lastShown = probe.time();
    return !nine.inside && nine.doorWay == DoorAct::none;
  });
  EXPECT_NEAR(probe.door().visible, 1 - kStep / 0.35, 1e-9) << "fading from the step 9 settled in";
  f.stepUntil([&] { return probe.door().visible == 0; });
  EXPECT_NEAR(probe.time() - lastShown, 0.35, kStep + 1e-9);
  EXPECT_EQ(probe.door().phase, DoorPhase::none);
  const QRect frame = probe.door().frame.toAlignedRect();
  auto doorPixels = [&](double vis) {
    probe.showDoor(vis, 0);
    const QImage floor = probe.render();
    int n = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y)
      for (int x = frame.left(); x <= frame.right(); ++x)
        n += qAlpha(floor.pixel(x, y)) > 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(doorPixels(0.004), 0);
  EXPECT_GT(doorPixels(0.005), 100);
}
