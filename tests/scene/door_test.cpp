// The door: wishes, door actions, who is inside, where piles wait, its phases, keep-out line, taps and paint.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/scene/still_floor.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

// Drives a real scene in fixed time steps and checks how characters, piles and pointer input
// behave around the door. Most tests build a fresh fixture, state who should be behind the door,
// advance the scene until a phase or door action is reached, then read the result back through the
// probe. Painting tests instead force the door's visibility and openness, render a frame, and
// compare pixels or label boxes. Positions and durations are worked out from the door's front and
// the step length, so the expected numbers depend on the still floor keeping its size.
constexpr double kW = scenetest::StillFloor::kW, kH = scenetest::StillFloor::kH;
constexpr double kStep = scenetest::StillFloor::kStep;
// The x where a walk to the door ends and a character steps through. Pile slots and walk distances
// in these tests are measured leftwards from it, so it has to agree with the door's place on a
// floor of width kW.
constexpr double kFront = 326.4;
constexpr QRgb kBlue = scenetest::StillFloor::kBlue;

// Every random choice the same: where a friend stepping out stops.
struct Always final : RandomSource {
  explicit Always(double v) : v(v) {}
  // Gives the same value however often it is called, so a result does not depend on how many draws
  // the scene made earlier.
  double next01() override { return v; }
  double v;
};

struct Fixture : scenetest::StillFloor {
  // A friend behind the door from the start.
  CharView inside(int id, QRgb colour = kBlue) {
    // The wish comes before the character exists, which is what makes it appear inside. Set after
    // the position update instead, the same wish would make it walk in or wait at the door.
    scene.setCharDoor(id, true);
    scene.setRemote(id, scenetest::block(colour));
    // Positions are reported as a fraction of the floor's width, so 100 / kW places the friend at
    // x = 100.
    scene.updateRemote(id, ScenePos{100 / kW, 0, 1, QStringLiteral("idle")});
    return *probe.chr(id);
  }
  // Replaces the owner's pile with that many notes. Card ids are owner * 100 + index, so owner
  // 12's first card is "1200", the id a test needs to deliver it. Fewer than 100 entries keep ids
  // of different owners apart.
  void pileWith(int owner, int entries) {
    QList<PileItem> items;
    for (int i = 0; i < entries; ++i)
      items.push_back(PileItem{QString::number(owner * 100 + i), ItemKind::note, 0xFFFFF4C2, std::nullopt});
    scene.setPile(owner, items);
  }
  // The character has to exist, because the probe's result is dereferenced unchecked. Tests call
  // this again after each run to read the new state.
  CharView chr(int id) const { return *probe.chr(id); }
  // Presses and releases with no move in between, so the distance between the two points alone
  // decides whether it counts as a tap.
  void tap(const QPointF& at, const QPointF& releaseAt) {
    scene.pointerDown(at.x(), at.y());
    scene.pointerUp(releaseAt.x(), releaseAt.y());
  }
};

}  // namespace

TEST(Door, WishesWaitForTheirCharacterAndIdZeroIsIgnored) {
  Fixture f;
  f.scene.setCharDoor(0, true);
  f.remote(0, 100);
  EXPECT_FALSE(f.chr(0).inside) << "no wish for id 0";

  // The wish is set again inside the helper; repeating it before the character arrives changes
  // nothing.
  f.scene.setCharDoor(40, true);
  const CharView c = f.inside(40);
  EXPECT_TRUE(c.inside) << "behind the door from the start, without walking";
  EXPECT_EQ(c.doorWay, DoorAct::none);
  EXPECT_EQ(c.doorScale, 1);
  EXPECT_EQ(c.doorAlpha, 1);
  f.run(0.4);
  EXPECT_EQ(f.probe.door().count, 1);

  // The character cannot leave in the same call: the door has to open first, so the wish turns
  // into a wait, with the direction flag telling it from a wait to go in.
  f.scene.setCharDoor(40, false);
  EXPECT_EQ(f.chr(40).doorWay, DoorAct::wait) << "waits behind the door to come out";
  EXPECT_FALSE(f.chr(40).doorGoingIn);
}

// The walk lasts distance / 35.2 seconds, held between 0.55 and 0.95. From 16 px that would be
// 0.45 s and becomes 0.55; from 30 px it is 0.85 s and stays; from 100 px it would be 2.84 s and
// becomes 0.95.
TEST(Door, SentInItWalksWaitsOrStepsByDistance) {
  const struct {
    double x;
    DoorAct act;
    double walk;  // s
    int dir;
  } cases[] = {
      {kFront - 10, DoorAct::wait, 0, -1},    // within 14.4: waits at once, facing as it was
      {kFront - 16, DoorAct::walk, 0.55, 1},  // the shortest walk
      {kFront - 30, DoorAct::walk, 30 / 35.2, 1},  {kFront - 100, DoorAct::walk, 0.95, 1},  // the longest
      {kFront + 20, DoorAct::walk, 20 / 35.2, -1},  // faces the door from its right
  };
  for (const auto& tc : cases) {
    Fixture f;
    f.scene.setRemote(9, scenetest::block(kBlue));
    // Reported facing left (-1), so the expected 1 for walks from the left proves that the scene
    // turned the character, and the -1 in the waiting case that it did not.
    f.scene.updateRemote(9, ScenePos{tc.x / kW, 0, -1, QStringLiteral("idle")});
    f.scene.setCharDoor(9, true);
    EXPECT_EQ(f.chr(9).doorWay, tc.act) << tc.x;
    EXPECT_TRUE(f.chr(9).doorGoingIn);
    EXPECT_EQ(f.chr(9).dir, tc.dir) << tc.x;
    if (tc.act != DoorAct::walk) continue;
    int steps = 0;
    // Counts updates until the walk ends. The limit of 120 keeps a walk that does not finish from
    // hanging the test.
    while (f.chr(9).doorWay == DoorAct::walk && steps < 120) {
      f.scene.update(kStep);
      ++steps;
    }
    // A walk can end only on a whole step, so the measured time lies between the exact duration
    // and one step more.
    EXPECT_GE(steps * kStep, tc.walk - 1e-9) << tc.x;
    EXPECT_LT(steps * kStep, tc.walk + kStep) << tc.x;
    EXPECT_DOUBLE_EQ(f.chr(9).x, kFront);
  }
  EXPECT_DOUBLE_EQ(floor_scene::doorWalkDur(0), 0.55);
  EXPECT_DOUBLE_EQ(floor_scene::doorWalkDur(1000), 0.95);
}

TEST(Door, LetOutOnTheWayInGoesThroughThenWaitsToComeBack) {
  Fixture f;
  f.remote(9, 200);
  f.scene.setCharDoor(9, true);
  // From x = 200 the walk is 126.4 px and takes the longest time, 0.95 s, so after 0.3 s the
  // friend is still under way when the wish is reversed.
  f.run(0.3);
  f.scene.setCharDoor(9, false);
  EXPECT_EQ(f.chr(9).doorWay, DoorAct::walk) << "the walk goes on";
  ASSERT_TRUE(f.runUntil([&] { return f.chr(9).inside; }));
  EXPECT_EQ(f.chr(9).doorWay, DoorAct::wait) << "at once waits to step out again";
  EXPECT_FALSE(f.chr(9).doorGoingIn);
  // Both conditions are needed: a friend who has come out is no longer inside but still has its
  // walk away from the door to finish.
  ASSERT_TRUE(f.runUntil([&] { return !f.chr(9).inside && f.chr(9).doorWay == DoorAct::none; }));
  const double settled = f.chr(9).x;
  EXPECT_GE(kFront - settled, 56 - 1e-9);
  EXPECT_LE(kFront - settled, 112 + 1e-9);
  f.run(1);
  EXPECT_DOUBLE_EQ(f.chr(9).x, settled) << "no walk back to the position reported before it went in";
  // Doubling the width must double x. If the scene still kept the position reported before the
  // friend went in, the resize would bring the friend back there.
  f.scene.resize(2 * kW, kH, 1);
  EXPECT_DOUBLE_EQ(f.chr(9).x, 2 * settled) << "resizes start from where it settled";
}

TEST(Door, StepsThroughShrinkingAndFading) {
  Fixture f;
  // Five pixels is within the waiting distance, so there is no walk and the step begins as soon as
  // the door lets the friend through.
  f.remote(9, kFront - 5);
  f.scene.setCharDoor(9, true);
  ASSERT_TRUE(f.runUntil([&] { return f.chr(9).doorWay == DoorAct::step; }));
  EXPECT_EQ(f.chr(9).doorScale, 1);
  f.run(0.09);
  const CharView c = f.chr(9);
  EXPECT_NEAR(c.doorAlpha, 0.75, 0.03);
  EXPECT_LT(c.doorScale, 1);
  EXPECT_GT(c.doorScale, 0.86);
  EXPECT_DOUBLE_EQ(c.x, kFront);
  ASSERT_TRUE(f.runUntil([&] { return f.chr(9).inside; }, 0.2));
  // Scale and alpha are back at 1 once inside, although the step shrank and faded the character.
  // Being hidden depends on the inside flag, not on an alpha of zero.
  EXPECT_EQ(f.chr(9).doorScale, 1);
  EXPECT_EQ(f.chr(9).doorAlpha, 1);
  std::vector<int> taps;
  auto onCharTap = f.scene.callbacks.onCharTap.listen([&](int id) { taps.push_back(id); });
  f.tap(QPointF(kFront, kH - 30), QPointF(kFront, kH - 30));
  EXPECT_TRUE(taps.empty()) << "not hit behind the door";
}

TEST(Door, TheBadgeCountsThoseInsideAndTheTipNamesThemInTheOrderTheyWentIn) {
  Fixture f;
  f.scene.setLocal(3, scenetest::block(kBlue));
  f.probe.standStill(kFront - 5);
  f.scene.setName(3, QStringLiteral("나"));
  f.scene.setStatus(3, Status::invisible);  // my own character counts all the same
  f.remote(9, kFront - 5);
  f.scene.setName(9, QStringLiteral("구름"));
  f.remote(5, kFront - 5);
  f.remote(12, kFront - 5);
  f.scene.setStatus(12, Status::invisible);  // others who are invisible do not
  // Each one is inside before the next is sent, which fixes the order of entry. The ids run
  // downwards so that this order differs from id order. Without 12, who is invisible, the badge
  // shows 3 and the tip lists 9, then 5 under the default name, then 3.
  for (int id : {12, 9, 5, 3}) {
    f.scene.setCharDoor(id, true);
    ASSERT_TRUE(f.runUntil([&] { return f.chr(id).inside; })) << id;
  }
  f.run(0.5);
  EXPECT_EQ(f.probe.door().count, 3);
  f.probe.render();
  EXPECT_TRUE(f.probe.label(QStringLiteral("3")));
  const QPointF door = f.probe.door().frame.center();
  f.tap(door, door);
  f.probe.render();
  EXPECT_TRUE(f.probe.label(
      floor_scene::doorTipLine({QStringLiteral("구름"), QStringLiteral("친구"), QStringLiteral("나")})));
}

// The count is the number of names plus those beyond. Up to three people are listed in full; with
// more, the first two are named and the rest counted. Three names with 40 beyond make 43, so two
// are named and 41 remain.
TEST(Door, TipSentence) {
  const QString a = QStringLiteral("가"), b = QStringLiteral("나"), c = QStringLiteral("다");
  const QString many = QStringLiteral("명이 문 안에 있어요 — ");
  const struct {
    QStringList names;
    QString line;
    // How many are inside besides the listed names.
    int beyond = 0;
  } cases[] = {
      {{}, QString()},
      {{a}, a + QStringLiteral(" 님은 지금 문 안에 있어요 — 던져 두면 나올 때 받아요")},
      {{a, b}, QStringLiteral("2") + many + a + QStringLiteral(" · ") + b},
      {{a, b, c}, QStringLiteral("3") + many + a + QStringLiteral(" · ") + b + QStringLiteral(" · ") + c},
      {{a, b, c, a, b},
       QStringLiteral("5") + many + a + QStringLiteral(" · ") + b + QStringLiteral(" … 외 ") +
           QStringLiteral("3") + QStringLiteral("명")},
      // More behind it than it holds: the count says all of them.
      {{a, b, c},
       QStringLiteral("43") + many + a + QStringLiteral(" · ") + b + QStringLiteral(" … 외 ") +
           QStringLiteral("41") + QStringLiteral("명"),
       40},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(floor_scene::doorTipLine(tc.names, tc.beyond), tc.line) << tc.names.size();
}

// The first slot is 31.744 px left of the front and the next 20.8 px further, at 52.544. Slots go
// to friends who have a pile, in id order, so emptying 5's pile moves 9's into the first slot.
TEST(Door, PilesOfFriendsAtTheDoorLineUpLeftOfItInIdOrder) {
  Fixture f;
  f.inside(5);
  f.inside(9);
  f.pileWith(5, 2);
  f.pileWith(9, 1);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), kFront - 31.744);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(9), kFront - 52.544);
  f.scene.setPile(5, {});
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(9), kFront - 31.744) << "moves up when 5's pile empties";
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), kFront - 31.744) << "a friend without a pile takes the first slot";
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(77), kW / 2) << "no character: not at the door";

  // At a width of 30 the slots would fall off the left side, so both piles are held at 20.8 and
  // share one place.
  f.scene.resize(30, kH, 1);
  f.pileWith(5, 1);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), 20.8);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(9), 20.8) << "the lower bound wins on a narrow floor";
}

TEST(Door, APileWaitsAtTheDoorWhileItsFriendIsBehindItOrOnTheWay) {
  Fixture f;
  f.remote(5, 150);
  f.pileWith(5, 3);
  const double slot = kFront - 31.744;
  // For a friend 25 px wide the pile stands 0.95 * 25 + 11.2 = 34.95 px away. The absolute value
  // accepts either side.
  EXPECT_NEAR(std::abs(f.probe.pileAnchor(5) - 150), 0.95 * 25 + 11.2, 1e-9) << "beside the friend";
  f.run(0.5);
  EXPECT_EQ(f.probe.door().visible, 0) << "a pile of a friend in the room needs no door";

  f.scene.setCharDoor(5, true);
  // The walk from x = 150 takes 0.95 s, so at 0.2 s the friend is still well short of the door and
  // the pile has already moved to its slot.
  f.run(0.2);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot) << "on the way in";
  EXPECT_GT(f.probe.door().visible, 0);
  ASSERT_TRUE(f.runUntil([&] { return f.chr(5).inside && f.chr(5).doorWay == DoorAct::none; }));
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot) << "behind the door";
  f.run(0.5);
  EXPECT_EQ(f.probe.door().visible, 1);

  f.scene.setCharDoor(5, false);
  ASSERT_TRUE(f.runUntil([&] { return !f.chr(5).inside && f.chr(5).doorWay == DoorAct::none; }));
  f.run(0.5);
  const CharView c = f.chr(5);
  EXPECT_NEAR(std::abs(f.probe.pileAnchor(5) - c.x), 0.95 * c.w + 11.2, 5) << "back beside the friend";
  f.run(0.5);
  EXPECT_EQ(f.probe.door().visible, 0) << "the door fades once its friend has walked off";
}

// Piles at the door share one pill once two friends are inside; before that each keeps its own.
// The pile of 20, who stays in the room, is there to show that it is not merged with them.
TEST(Door, OnePillCountsThePilesAtTheDoorWhenTwoAreInsideWithTwoPiles) {
  const QString waiting = QStringLiteral("통 기다리는 중");
  Fixture f;
  f.inside(5);
  f.remote(9, 150);
  f.remote(12, 200);
  f.remote(20, 60);
  f.pileWith(5, 1);
  f.pileWith(9, 2);
  f.pileWith(12, 1);
  f.pileWith(20, 1);
  f.scene.setCharDoor(9, true);
  f.scene.setCharDoor(12, true);
  f.run(0.2);
  // Card "1200" is 12's only one, so 12 has nothing left waiting. That leaves pills for 5, 9 and
  // 20 here, and later a door total of 1 + 2 + 0 = 3.
  f.scene.deliverPile(12, {QStringLiteral("1200")});
  f.probe.render();
  int pills = 0;
  for (const scenetest::LabelView& l : f.probe.labels())
    pills += l.text.endsWith(waiting) ? 1 : 0;
  EXPECT_EQ(pills, 3) << "one inside, the others on their way: each pile its own pill, and the room's";

  ASSERT_TRUE(f.runUntil([&] { return f.chr(9).inside; }));
  f.probe.render();
  pills = 0;
  for (const scenetest::LabelView& l : f.probe.labels())
    pills += l.text.endsWith(waiting) ? 1 : 0;
  EXPECT_EQ(pills, 2) << "one for the door, one for the friend in the room";
  EXPECT_TRUE(f.probe.label(QStringLiteral("3") + waiting)) << "the door's counts 5's, 9's and 12's waiting";
}

TEST(Door, OpensWithOvershootClosesAfterATenthAndReopensFromWhereItIs) {
  Fixture f;
  f.inside(5);
  f.inside(9);
  f.run(0.5);
  f.scene.setCharDoor(5, false);  // someone waits at the door: it is wanted open
  f.scene.update(kStep);
  EXPECT_EQ(f.probe.door().phase, DoorPhase::opening);
  double most = 0;
  // Starts at 1 for the update above, so it ends as the total number of updates. The duration
  // check leaves that first one out again.
  int steps = 1;
  for (; steps < 60 && f.probe.door().phase != DoorPhase::open; ++steps) {
    f.scene.update(kStep);
    most = std::max(most, f.probe.door().open);
  }
  // Openness passes 1 before settling, so code that uses it has to cope with values above fully
  // open.
  EXPECT_GT(most, 1.05);
  EXPECT_NEAR((steps - 1) * kStep, 0.34, kStep + 1e-9);

  // It stays open while 5 steps through, and closes 0.1 s after.
  ASSERT_TRUE(f.runUntil([&] { return f.chr(5).doorWay == DoorAct::walk; }));
  EXPECT_EQ(f.probe.door().phase, DoorPhase::open);
  for (steps = 0; steps < 60 && f.probe.door().phase == DoorPhase::open; ++steps)
    f.scene.update(kStep);
  EXPECT_NEAR(steps * kStep, 0.1, kStep + 1e-9) << "0.1 s after nobody needs it";
  // Nine updates leave the door partly closed, which the two bounds on the openness confirm before
  // it is asked to open again.
  for (int i = 0; i < 9; ++i)
    f.scene.update(kStep);
  const double was = f.probe.door().open;
  EXPECT_GT(was, 0.1);
  EXPECT_LT(was, 0.9);
  f.scene.setCharDoor(9, false);
  f.scene.update(kStep);
  EXPECT_EQ(f.probe.door().phase, DoorPhase::opening);
  // Starting again from shut would give a value below the one just read; the upper bound catches a
  // large jump.
  EXPECT_GE(f.probe.door().open, was) << "reopens from where it is";
  EXPECT_LT(f.probe.door().open, was + 0.2);
}

TEST(Door, KeepOutLineHoldsCharactersLeftOfTheShownDoor) {
  // The furthest right a character can stand without a door is 18.5 px from the edge. With the
  // door shown it is 59.2 + 6.4 + 12.5 = 78.1 px from the edge, which is 59.6 px further left.
  const double hi = kW - 18.5, line = kW - 59.2 - 6.4 - 12.5;
  {
    Fixture f;  // a hidden door keeps nobody out
    f.scene.setLocal(7, scenetest::block(kBlue));
    f.probe.standStill(hi);
    f.run(0.5);
    EXPECT_DOUBLE_EQ(f.probe.local().x, hi);
  }
  Fixture f;
  f.scene.setLocal(7, scenetest::block(kBlue));
  f.probe.standStill(line + 10);
  f.remote(9, line + 30);
  f.inside(5);
  f.scene.update(kStep);  // the door comes into view
  EXPECT_DOUBLE_EQ(f.probe.local().x, line + 10);
  // The line takes effect one update after the door comes into view, which is why the previous
  // step left my character where it was.
  f.scene.update(kStep);
  EXPECT_DOUBLE_EQ(f.chr(9).x, line) << "others are put at the line at once";
  EXPECT_NEAR(f.probe.local().x, line + 10 - 35.2 * kStep, 1e-9) << "I walk back at 35.2 px/s";
  EXPECT_EQ(f.probe.local().dir, -1);
  // Ten pixels at 35.2 px/s take about 0.28 s, well within the limit of one second.
  ASSERT_TRUE(f.runUntil([&] { return f.probe.local().x <= line; }, 1));
  f.run(0.5);
  EXPECT_DOUBLE_EQ(f.probe.local().x, line) << "and stay there";

  // Dropped onto the door, thrown towards it: it lands left of the line and bounces off it.
  QPointF at = f.probe.local().body();
  f.scene.pointerDown(at.x(), at.y());
  at += QPointF(0, -150);
  f.scene.pointerMove(at.x(), at.y());
  // Carries the character 80 px to the right in small moves with an update after each, so it is
  // let go while moving towards the door and has speed to bounce with.
  for (int i = 0; i < 10; ++i) {
    at += QPointF(8, 0);
    f.scene.pointerMove(at.x(), at.y());
    f.scene.update(kStep);
  }
  EXPECT_GT(f.probe.local().x, line) << "held, it goes where it is carried";
  f.scene.pointerUp(at.x(), at.y());
  EXPECT_DOUBLE_EQ(f.probe.local().x, line) << "let go, it is put at the line";
  double most = 0;
  ASSERT_TRUE(f.runUntil([&] {
    most = std::max(most, f.probe.local().x);
    return f.probe.local().state == CharState::idle;
  }));
  EXPECT_LE(most, line + 1e-9);
  EXPECT_LT(f.probe.local().x, line - 1) << "bounced off the line";

  // On a floor 60 px wide the line would be at 60 - 78.1 = -18.1, outside the floor, so the left
  // margin of 18.5 has to win.
  f.scene.resize(60, kH, 1);
  f.run(1);
  EXPECT_DOUBLE_EQ(f.probe.local().x, 18.5) << "a line left of the margin gives the margin";
}

// The hit area reaches about 1.6 px beyond the frame on each side: 1.5 px left is a hit and 1.7 is
// not, while exactly 1.6 px right is already outside.
TEST(Door, TapShowsTheTipOnlyOnAShownDoorWithSomeoneInside) {
  Fixture f;
  const QRectF frame = f.probe.door().frame;
  const QPointF mid = frame.center();
  f.probe.showDoor(0.02, 0);
  EXPECT_FALSE(f.scene.hitTest(mid.x(), mid.y())) << "faded too far";
  f.probe.showDoor(0.03, 0);
  EXPECT_TRUE(f.scene.hitTest(mid.x(), mid.y()));
  EXPECT_TRUE(f.scene.hitTest(frame.left() - 1.5, mid.y()));
  EXPECT_FALSE(f.scene.hitTest(frame.left() - 1.7, mid.y()));
  EXPECT_FALSE(f.scene.hitTest(frame.right() + 1.6, mid.y())) << "the far edge is outside";

  // The door takes the press even with nobody behind it; only the tip depends on someone being
  // inside.
  EXPECT_TRUE(f.scene.pointerDown(mid.x(), mid.y()));
  f.scene.pointerUp(mid.x(), mid.y());
  EXPECT_EQ(f.probe.door().tip, 0) << "nobody inside";
  f.inside(5);
  f.tap(mid, mid + QPointF(20, 0));
  EXPECT_EQ(f.probe.door().tip, 0) << "moved too far for a tap";
  f.tap(mid, mid);
  // No update runs between the release and this check, so the tip's starting value can be compared
  // exactly.
  EXPECT_EQ(f.probe.door().tip, 2.6);
}

// The match is exact and case matters, so "Shutter" and an empty string both give the door. The
// returned name and the stored style must agree.
TEST(Door, StyleIsTheDoorUnlessShutter) {
  Fixture f;
  const struct {
    const char* asked;
    const char* kept;
  } cases[] = {{"shutter", "shutter"}, {"door", "door"}, {"Shutter", "door"}, {"", "door"}};
  for (const auto& tc : cases) {
    EXPECT_EQ(f.scene.setDoorStyle(QString::fromLatin1(tc.asked)), QString::fromLatin1(tc.kept));
    EXPECT_EQ(kinds::wire(f.scene.doorStyle), QLatin1String(tc.kept));
  }
}

TEST(DoorPaint, ClosedDoorShowsLeafKnobAndFacesOpenDoorShowsTheOpening) {
  Fixture f;
  f.inside(5);
  f.probe.showDoor(1, 0);
  const QRectF frame = f.probe.door().frame, opening = f.probe.door().opening;
  // A point in the leaf's window, where the face of the friend inside is drawn. That friend is a
  // plain blue block, so blue here means that the face shows.
  const QPointF window(opening.left() + 0.48 * opening.width(), frame.top() + 26.88);
  // Counts the near-blue pixels in the whole frame, so a zero rules out a face anywhere on the
  // door, not just at one point.
  auto blues = [&](const QImage& image) {
    int n = 0;
    for (int y = int(frame.top()); y < int(frame.bottom()); ++y)
      for (int x = int(frame.left()); x < int(frame.right()); ++x)
        n += scenetest::shows(image.pixel(x, y), kBlue, 12) ? 1 : 0;
    return n;
  };

  QImage closed = f.probe.render();
  EXPECT_TRUE(scenetest::shows(scenetest::at(closed, opening.left() + 3, frame.top() + 40), 0xFFE3CDA4, 6))
      << std::hex << scenetest::at(closed, opening.left() + 3, frame.top() + 40);
  EXPECT_TRUE(scenetest::shows(scenetest::at(closed, window.x(), window.y()), kBlue, 12)) << "the face";
  EXPECT_LT(
      scenetest::straight(scenetest::at(closed, opening.left() + 4.8, frame.top() + 50.176)).lightness(), 100)
      << "the knob";

  f.probe.showDoor(1, 1);
  QImage open = f.probe.render();
  EXPECT_EQ(blues(open), 0) << "the window is gone with the leaf";
  EXPECT_LT(scenetest::straight(scenetest::at(open, opening.center().x(), frame.top() + 40)).lightness(), 120)
      << "the dark opening";

  f.scene.setDoorStyle(QStringLiteral("shutter"));
  f.probe.showDoor(1, 0);
  EXPECT_GT(blues(f.probe.render()), 20) << "the shutter's window";
  // Openness is forced to the halfway value rather than reached by running the scene, so the check
  // does not depend on the opening's timing.
  f.probe.showDoor(1, 0.5);
  EXPECT_EQ(blues(f.probe.render()), 0) << "gone once the shutter is half up";
}

TEST(DoorPaint, BadgeCountsUpToNinetyNineAndTheTipNamesThoseInside) {
  Fixture f;
  for (int id = 1; id <= 100; ++id)
    f.inside(1000 + id);
  f.scene.setName(1001, QStringLiteral("별"));
  const struct {
    int count;
    const char* text;
  } cases[] = {{100, "99+"}, {99, "99"}, {2, "2"}};
  // The counts go down because people are only removed. Each pass starts again from id 1100, so
  // removing one already gone must do nothing. The last pass leaves 1001, who is named, and 1002,
  // who gets the default name.
  for (const auto& tc : cases) {
    for (int id = 100; id > tc.count; --id)
      f.scene.removeChar(1000 + id);
    f.run(0.4);
    f.probe.render();
    EXPECT_TRUE(f.probe.label(QString::fromLatin1(tc.text))) << tc.count;
  }

  const QPointF door = f.probe.door().frame.center();
  f.tap(door, door);
  const QImage floor = f.probe.render();
  const std::optional<scenetest::LabelView> tip =
      f.probe.label(floor_scene::doorTipLine({QStringLiteral("별"), QStringLiteral("친구")}));
  ASSERT_TRUE(tip);
  const double w = tip->box.width(), h = tip->box.height();
  // Centred over the door on whole pixels, then kept 2 px from both sides of the floor, because a
  // wide tip centred over a door near the right edge could run off it.
  const double x = smath::clampD(std::round(f.probe.door().frame.center().x() - w / 2), 2, kW - w - 2);
  const double y = std::round(f.probe.door().frame.top() - h - 8);
  EXPECT_EQ(tip->box.topLeft(), QPointF(x, y)) << "over the door, inside the floor";
  // Sampled 3 px in from the left edge at half height, to read the tip's background rather than
  // its text.
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, x + 3, y + h / 2), 0xF0F7F5F0, 3))
      << std::hex << scenetest::at(floor, x + 3, y + h / 2);
}

TEST(DoorPaint, AStillDoorIsPutDownFromAKeptPictureThatFollowsWhoIsInside) {
  Fixture f;
  f.inside(5);
  f.probe.showDoor(1, 0);
  const QRectF frame = f.probe.door().frame, opening = f.probe.door().opening;
  const QPointF window(opening.left() + 0.48 * opening.width(), frame.top() + 26.88);
  // The frame with some room around it for what is drawn past its edges, cut to the floor so that
  // the pixel reads below stay inside the image.
  const QRect area = frame.adjusted(-12, -4, 4, 0).toAlignedRect() & QRect(0, 0, int(kW), int(kH));
  // The largest difference in any one channel, alpha included, so a single wrong pixel is enough
  // to show.
  auto maxDiff = [&](const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      }
    return most;
  };

  const QImage kept = f.probe.render();
  // Just under full visibility the kept picture is not used, yet the fade is far too small to see.
  // The two ways of drawing may therefore differ by one level of rounding at most.
  f.probe.showDoor(1 - 1e-9, 0);  // drawn afresh
  EXPECT_LE(maxDiff(kept, f.probe.render()), 1) << "the kept picture is the door as drawn afresh";
  f.probe.showDoor(1, 0);
  EXPECT_EQ(f.probe.render(), kept) << "put down again unchanged";

  // A new look has to replace the kept picture; otherwise the old blue face would still be put
  // down.
  f.scene.setRemote(5, scenetest::block(0xFFFF0000));
  EXPECT_TRUE(scenetest::shows(scenetest::at(f.probe.render(), window.x(), window.y()), 0xFFFF0000, 12))
      << "a new look is seen at once";
  f.scene.setStatus(5, Status::dnd);
  // Taken after the status change, so the two comparisons below measure only the second face and
  // the opening.
  const QImage dnd = f.probe.render();
  f.inside(9);
  EXPECT_GT(maxDiff(dnd, f.probe.render()), 100) << "a second face";
  f.probe.showDoor(1, 1);
  EXPECT_GT(maxDiff(dnd, f.probe.render()), 100) << "opened";
}

// Follows one pile from the door to its friend and back, to show that its place is worked out anew
// on each trip and the earlier slot is not simply kept.
TEST(Door, APileGoesBackToTheDoorWithAFriendWhoGoesInAgain) {
  Fixture f;
  f.inside(5);
  f.pileWith(5, 2);
  const double slot = kFront - 31.744;
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot);
  f.scene.setCharDoor(5, false);
  ASSERT_TRUE(f.runUntil([&] { return !f.chr(5).inside && f.chr(5).doorWay == DoorAct::none; }));
  const double out = f.probe.pileAnchor(5);
  EXPECT_LT(std::abs(out - f.chr(5).x), 60) << "by the friend";
  EXPECT_GT(std::abs(out - slot), 1) << "not at the door";

  f.scene.setCharDoor(5, true);
  // The friend stopped at least 56 px from the door, beyond the distance at which it would just
  // wait, so it has to walk.
  ASSERT_EQ(f.chr(5).doorWay, DoorAct::walk);
  f.run(0.1);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot) << "back at the door as the friend heads in";
  ASSERT_TRUE(f.runUntil([&] { return f.chr(5).inside && f.chr(5).doorWay == DoorAct::none; }));
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot) << "and while the friend is inside";
}

TEST(Door, CardsDeliveredToAFriendBehindTheDoorSparkleAtTheDoor) {
  Fixture f;
  const double stood = f.inside(5).x;  // where it was placed before it went behind the door
  f.pileWith(5, 1);
  f.run(0.5);
  // "500" is the pile's only card. Once it has gone, the sparkles it gave off are still there to
  // be counted.
  f.scene.deliverPile(5, {QStringLiteral("500")});
  ASSERT_TRUE(f.runUntil([&] { return f.probe.pile(5)->cards.empty(); }));
  const QRectF door = f.probe.door().frame;
  int sparkles = 0;
  // The friend's own x is still 100, where it was first placed, so sparkles placed by the
  // character's position would fail the left bound.
  for (const scenetest::ParticleView& p : f.probe.particles()) {
    if (p.kind != PKind::sparkle) continue;
    ++sparkles;
    EXPECT_GT(p.x, door.left() - 20) << "not on the empty floor where the friend stood, x " << stood;
    EXPECT_LT(p.x, door.right() + 20);
  }
  EXPECT_EQ(sparkles, 3);
}

// A walk value of 0.25 stops the friend 56 + 0.25 * 56 = 70 px from the door. A pile 34.95 px to
// its right would then be 35.05 px from the door, only 3.3 px from 5's, so another place must be
// found.
TEST(Door, AFriendSteppingOutGetsItsPileBesideWhereItStopsClearOfThePilesAtTheDoor) {
  // However far the walk out goes: from the door 56 px (0) to 112 px (almost 1).
  for (const double walk : {0.0, 0.25, 0.5, 0.75, 0.99}) {
    SCOPED_TRACE(walk);
    Fixture f;
    f.inside(5);
    f.inside(9);
    f.pileWith(5, 2);
    f.pileWith(9, 2);
    f.run(0.5);
    // Replaced before 9 is let out, because the stopping distance is drawn on the way out. The
    // scene takes ownership of the source.
    f.scene.setRandomSource(std::make_unique<Always>(walk));
    f.scene.setCharDoor(9, false);
    ASSERT_TRUE(f.runUntil([&] { return !f.chr(9).inside && f.chr(9).doorWay == DoorAct::none; }));
    f.run(0.5);
    const double out = f.probe.pileAnchor(9), waiting = f.probe.pileAnchor(5);
    EXPECT_DOUBLE_EQ(waiting, kFront - 31.744) << "5's pile still waits at the door";
    EXPECT_GE(std::abs(out - waiting), kSpacing - 1e-9) << "kept clear of the pile at the door";
    EXPECT_GE(std::abs(out - f.chr(9).x), 30) << "not under the friend, who stands at " << f.chr(9).x;
  }
}

TEST(DoorPaint, PillsOfPilesInLineAtTheDoorDoNotOverlap) {
  const QString waiting = QStringLiteral("통 기다리는 중");
  Fixture f;
  f.inside(5);
  f.remote(9, 150);
  f.pileWith(5, 1);
  f.pileWith(9, 1);
  f.scene.setCharDoor(9, true);  // on the way in: one inside, so each pile keeps its own pill
  // Six runs of 0.1 s end before the 0.95 s walk from x = 150 does, so 9 is on its way in at each
  // check and two pills are expected throughout.
  for (int i = 0; i < 6; ++i) {
    f.run(0.1);
    f.probe.render();
    std::vector<QRectF> pills;
    for (const scenetest::LabelView& l : f.probe.labels())
      if (l.text.endsWith(waiting)) pills.push_back(l.box);
    // Stops the test on a wrong count, since the next line reads both entries.
    ASSERT_EQ(pills.size(), 2u) << i;
    EXPECT_FALSE(pills[0].intersects(pills[1])) << i << ": " << pills[0].x() << " and " << pills[1].x();
  }
}
