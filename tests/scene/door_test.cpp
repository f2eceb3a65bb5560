// The door: wishes, door actions, who is inside, where piles wait, its phases, keep-out line, taps and paint.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>

#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/scene/still_floor.h"

using namespace floor_scene;

namespace {

constexpr double kW = scenetest::StillFloor::kW, kH = scenetest::StillFloor::kH;
constexpr double kStep = scenetest::StillFloor::kStep;
constexpr double kFront = 326.4;
constexpr QRgb kBlue = scenetest::StillFloor::kBlue;

struct Fixture : scenetest::StillFloor {
  Char& inside(int id) {
    scene.setCharDoor(id, true);
    return remote(id, 100);  // adopted behind the door at once
  }
  Pile& pileWith(int owner, int entries) {
    Pile& pile = probe.addPile(owner);
    for (int i = 0; i < entries; ++i)
      pile.entries.push_back(probe.newPileEntry(
          PileItem{QString::number(owner * 100 + i), QStringLiteral("note"), 0xFFFFF4C2, std::nullopt}));
    return pile;
  }
};

}  // namespace

TEST(Door, WishesWaitForTheirCharacterAndIdZeroIsIgnored) {
  Fixture f;
  f.scene.setCharDoor(0, true);
  EXPECT_TRUE(f.probe.doorWishes().isEmpty());

  f.scene.setCharDoor(40, true);
  EXPECT_TRUE(f.probe.doorWishes().value(40));
  Char& c = f.remote(40, 100);
  EXPECT_TRUE(c.inDoor && c.doorWant) << "behind the door from the start, without walking";
  EXPECT_EQ(c.doorAct, DoorAct::none);
  EXPECT_EQ(c.doorScale, 1);
  EXPECT_EQ(c.doorAlpha, 1);
  EXPECT_EQ(f.probe.doorInside(), QList<int>{40});

  f.scene.setCharDoor(40, false);
  EXPECT_FALSE(f.probe.doorWishes().contains(40));
  EXPECT_EQ(c.doorAct, DoorAct::wait) << "waits behind the door to come out";
  EXPECT_FALSE(c.doorIn);
}

TEST(Door, NextActionWalksWaitsOrSettlesByDistance) {
  const struct {
    double x;
    DoorAct act;
    double dur;
    double dir;
  } cases[] = {
      {kFront - 10, DoorAct::wait, 0, 1},     // within 14.4: waits at once
      {kFront - 16, DoorAct::walk, 0.55, 1},  // the shortest walk
      {kFront - 30, DoorAct::walk, 30 / 35.2, 1},  {kFront - 100, DoorAct::walk, 0.95, 1},  // the longest
      {kFront + 20, DoorAct::walk, 20 / 35.2, -1},  // faces the door from its right
  };
  for (const auto& tc : cases) {
    Fixture f;
    Char& c = f.remote(9, 100);
    c.x = tc.x;
    c.dir = -tc.dir;
    f.scene.setCharDoor(9, true);
    EXPECT_EQ(c.doorAct, tc.act) << tc.x;
    EXPECT_TRUE(c.doorIn);
    if (tc.act != DoorAct::walk) continue;
    EXPECT_NEAR(c.doorDur, tc.dur, 1e-12) << tc.x;
    EXPECT_DOUBLE_EQ(c.doorFromX, tc.x);
    EXPECT_DOUBLE_EQ(c.doorToX, kFront);
    EXPECT_EQ(c.dir, tc.dir) << tc.x;
  }
  EXPECT_DOUBLE_EQ(floor_scene::doorWalkDur(0), 0.55);
  EXPECT_DOUBLE_EQ(floor_scene::doorWalkDur(1000), 0.95);
}

TEST(Door, LetOutOnTheWayInGoesThroughThenWaitsToComeBack) {
  Fixture f;
  Char& c = f.remote(9, 200);
  f.scene.setCharDoor(9, true);
  f.run(0.3);
  f.scene.setCharDoor(9, false);
  EXPECT_EQ(c.doorAct, DoorAct::walk) << "the walk goes on";
  EXPECT_FALSE(c.doorWant);
  ASSERT_TRUE(f.runUntil([&] { return c.inDoor; }));
  EXPECT_EQ(c.doorAct, DoorAct::wait) << "at once waits to step out again";
  EXPECT_FALSE(c.doorIn);
  ASSERT_TRUE(f.runUntil([&] { return !c.inDoor && c.doorAct == DoorAct::none; }));
  EXPECT_GE(kFront - c.x, 56 - 1e-9);
  EXPECT_LE(kFront - c.x, 112 + 1e-9);
  // Settled where it stands: resizes and the playback of its position start from here.
  EXPECT_DOUBLE_EQ(c.remoteFx, c.x / kW);
  const double settled = c.x;
  f.run(1);
  EXPECT_DOUBLE_EQ(c.x, settled) << "no walk back to the position reported before it went in";
}

TEST(Door, StepsThroughShrinkingAndFading) {
  Fixture f;
  Char& c = f.remote(9, kFront - 5);
  f.scene.setCharDoor(9, true);
  ASSERT_TRUE(f.runUntil([&] { return c.doorAct == DoorAct::step; }));
  EXPECT_EQ(c.doorScale, 1);
  f.run(0.09);
  EXPECT_NEAR(c.doorAlpha, 0.75, 0.03);
  EXPECT_LT(c.doorScale, 1);
  EXPECT_GT(c.doorScale, 0.86);
  EXPECT_DOUBLE_EQ(c.x, kFront);
  ASSERT_TRUE(f.runUntil([&] { return c.inDoor; }, 0.2));
  EXPECT_EQ(c.doorScale, 1);
  EXPECT_EQ(c.doorAlpha, 1);
  EXPECT_FALSE(c.hit(kFront, kH - 30)) << "not hit behind the door";
}

TEST(Door, InsideLeavesOutOthersWhoAreInvisibleAndNamesGoInStepOrder) {
  Fixture f;
  f.scene.setLocal(3, scenetest::block(kBlue));
  Char& me = *f.probe.chr(3);
  Char& five = f.inside(5);
  Char& nine = f.inside(9);
  Char& twelve = f.inside(12);
  me.inDoor = true;
  f.scene.setStatus(3, QStringLiteral("invisible"));
  f.scene.setStatus(12, QStringLiteral("invisible"));
  f.scene.setName(9, QStringLiteral("구름"));
  f.scene.setName(3, QStringLiteral("나"));
  me.doorSince = 3;
  five.doorSince = 2;
  nine.doorSince = 1;
  twelve.doorSince = 0;
  EXPECT_EQ(f.probe.doorInside(), (QList<int>{3, 5, 9}));
  EXPECT_EQ(f.probe.doorNames(),
            (QStringList{QStringLiteral("구름"), QStringLiteral("친구"), QStringLiteral("나")}));
}

TEST(Door, TipSentence) {
  const QString a = QStringLiteral("가"), b = QStringLiteral("나"), c = QStringLiteral("다");
  const QString many = QStringLiteral("명이 문 안에 있어요 — ");
  const struct {
    QStringList names;
    QString line;
  } cases[] = {
      {{}, QString()},
      {{a}, a + QStringLiteral(" 님은 지금 문 안에 있어요 — 던져 두면 나올 때 받아요")},
      {{a, b}, QStringLiteral("2") + many + a + QStringLiteral(" · ") + b},
      {{a, b, c}, QStringLiteral("3") + many + a + QStringLiteral(" · ") + b + QStringLiteral(" · ") + c},
      {{a, b, c, a, b},
       QStringLiteral("5") + many + a + QStringLiteral(" · ") + b + QStringLiteral(" … 외 ") +
           QStringLiteral("3") + QStringLiteral("명")},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(floor_scene::doorTipLine(tc.names), tc.line) << tc.names.size();
}

TEST(Door, PilesOfFriendsAtTheDoorLineUpLeftOfItInIdOrder) {
  Fixture f;
  f.inside(5);
  f.inside(9);
  Pile& five = f.pileWith(5, 2);
  f.pileWith(9, 1);
  EXPECT_DOUBLE_EQ(*f.probe.doorPileAnchor(5), kFront - 31.744);
  EXPECT_DOUBLE_EQ(*f.probe.doorPileAnchor(9), kFront - 52.544);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(9), kFront - 52.544);
  five.entries.clear();
  EXPECT_DOUBLE_EQ(*f.probe.doorPileAnchor(9), kFront - 31.744) << "moves up when 5's pile empties";
  EXPECT_DOUBLE_EQ(*f.probe.doorPileAnchor(5), kFront - 31.744) << "an empty pile takes the first slot";
  EXPECT_FALSE(f.probe.doorPileAnchor(77)) << "no character";

  f.scene.resize(30, kH, 1);
  f.pileWith(5, 1);
  EXPECT_DOUBLE_EQ(*f.probe.doorPileAnchor(5), 20.8);
  EXPECT_DOUBLE_EQ(*f.probe.doorPileAnchor(9), 20.8) << "the lower bound wins on a narrow floor";
}

TEST(Door, FriendsCountAtTheDoorOnlyUntilJustAfterStepingOut) {
  const struct {
    bool inDoor;
    DoorAct act;
    double outT;
    bool bound;
  } cases[] = {
      {true, DoorAct::none, -1, true},    {false, DoorAct::walk, -1, true},
      {false, DoorAct::walk, 0.9, true},  {false, DoorAct::none, 0.39, true},
      {false, DoorAct::none, 0.4, false}, {false, DoorAct::none, 2, false},
      {false, DoorAct::none, -1, false},
  };
  for (const auto& tc : cases) {
    Fixture f;
    Char& c = f.remote(5, 200);
    c.inDoor = tc.inDoor;
    c.doorAct = tc.act;
    c.doorOutT = tc.outT;
    f.pileWith(5, 3);
    EXPECT_EQ(f.probe.doorPileBound(5), tc.bound) << tc.inDoor << int(tc.act) << tc.outT;
    EXPECT_EQ(f.probe.doorPileTotal(), tc.bound ? 3 : 0);
    EXPECT_EQ(f.probe.doorShown(), tc.bound) << "the door shows for a pile only while it waits there";
  }
  Fixture f;
  EXPECT_FALSE(f.probe.doorPileBound(5)) << "no character";
}

TEST(Door, CombinedLabelNeedsTwoInsideAndTwoPilesAtTheDoor) {
  Fixture f;
  f.inside(5);
  Char& walking = f.remote(9, 200);
  Char& stepping = f.remote(12, 250);
  walking.doorAct = DoorAct::walk;
  stepping.doorAct = DoorAct::step;
  f.pileWith(5, 1);
  f.pileWith(9, 2);
  Pile& leaving = f.pileWith(12, 1);
  leaving.entries[0].leaving = true;
  EXPECT_FALSE(f.probe.doorCombinedLabel()) << "one inside, three piles at the door";
  EXPECT_EQ(f.probe.doorPileTotal(), 3) << "leaving entries are not waiting";

  walking.inDoor = true;
  walking.doorAct = DoorAct::none;
  EXPECT_TRUE(f.probe.doorCombinedLabel());
  EXPECT_TRUE(f.probe.doorHidesLabel(5));
  f.remote(20, 60);
  f.pileWith(20, 1);
  EXPECT_FALSE(f.probe.doorHidesLabel(20)) << "a friend in the room keeps its own label";
}

TEST(Door, OpensWithOvershootClosesAfterATenthAndReopensFromWhereItIs) {
  Fixture f;
  Char& c = f.remote(9, 200);
  c.doorAct = DoorAct::wait;  // someone waits at the door: it is wanted open
  f.probe.updateDoor(kStep);
  EXPECT_EQ(f.probe.doorPhase(), DoorPhase::opening);
  double most = 0;
  int steps = 1;
  for (; steps < 60 && f.probe.doorPhase() != DoorPhase::open; ++steps) {
    f.probe.updateDoor(kStep);
    most = std::max(most, f.probe.doorOpen());
  }
  EXPECT_GT(most, 1.05);
  EXPECT_NEAR((steps - 1) * kStep, 0.34, kStep + 1e-9);
  f.probe.updateDoor(0.5);
  EXPECT_EQ(f.probe.doorPhase(), DoorPhase::open) << "stays open while wanted";

  c.doorAct = DoorAct::none;
  for (steps = 0; steps < 60 && f.probe.doorPhase() == DoorPhase::open; ++steps)
    f.probe.updateDoor(kStep);
  EXPECT_NEAR(steps * kStep, 0.1, kStep + 1e-9) << "0.1 s after nobody needs it";
  for (int i = 0; i < 9; ++i)
    f.probe.updateDoor(kStep);
  const double was = f.probe.doorOpen();
  EXPECT_GT(was, 0.1);
  EXPECT_LT(was, 0.9);
  c.doorAct = DoorAct::step;
  f.probe.updateDoor(kStep);
  EXPECT_EQ(f.probe.doorPhase(), DoorPhase::opening);
  EXPECT_DOUBLE_EQ(f.probe.doorT(), was * 0.34) << "reopens from where it is";
}

TEST(Door, KeepOutLineHoldsCharactersLeftOfTheShownDoor) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(kBlue));
  Char& me = *f.probe.chr(7);
  Char& friend9 = f.remote(9, 200);
  const double hi = kW - 18.5, line = kW - 59.2 - 6.4 - 12.5;
  EXPECT_DOUBLE_EQ(f.probe.doorKeepX(me), hi) << "a hidden door keeps nobody out";
  f.probe.doorVis() = 1;
  EXPECT_DOUBLE_EQ(f.probe.doorKeepX(me), line);

  me.x = line + 10;
  me.walkTo = line + 20;
  f.probe.doorAvoid(me, 0.1);
  EXPECT_DOUBLE_EQ(me.x, line + 10 - 3.52) << "walks back at 35.2 px/s";
  EXPECT_EQ(me.dir, -1);
  EXPECT_TRUE(me.moving);
  EXPECT_DOUBLE_EQ(me.walkTo, line);
  f.probe.doorAvoid(me, 0);
  EXPECT_DOUBLE_EQ(me.x, line) << "dropped there: put at the line";

  friend9.x = line + 30;
  f.probe.doorAvoid(friend9, kStep);
  EXPECT_DOUBLE_EQ(friend9.x, line) << "others are put there at once";

  me.x = line + 5;
  me.state = CharState::fall;
  me.vx = 100;
  f.probe.doorAvoid(me, kStep);
  EXPECT_DOUBLE_EQ(me.x, line);
  EXPECT_DOUBLE_EQ(me.vx, -45) << "bounces off with 45 % of its speed";

  for (auto busy : {std::function<void(Char&)>([](Char& c) { c.held = true; }),
                    std::function<void(Char&)>([](Char& c) { c.doorAct = DoorAct::walk; })}) {
    friend9.x = line + 30;
    friend9.held = false;
    friend9.doorAct = DoorAct::none;
    busy(friend9);
    f.probe.doorAvoid(friend9, kStep);
    EXPECT_DOUBLE_EQ(friend9.x, line + 30) << "held or in a door action: left alone";
  }

  f.scene.resize(60, kH, 1);
  me.held = false;
  EXPECT_DOUBLE_EQ(f.probe.doorKeepX(me), 18.5) << "a line left of the margin gives the margin";
}

TEST(Door, TapShowsTheTipOnlyOnAShownDoorWithSomeoneInside) {
  Fixture f;
  const QRectF frame = f.probe.doorFrame();
  const QPointF mid = frame.center();
  f.probe.doorVis() = 0.02;
  EXPECT_FALSE(f.probe.doorHit(mid.x(), mid.y())) << "faded too far";
  EXPECT_FALSE(f.scene.hitTest(mid.x(), mid.y()));
  f.probe.doorVis() = 0.03;
  EXPECT_TRUE(f.probe.doorHit(mid.x(), mid.y()));
  EXPECT_TRUE(f.probe.doorHit(frame.left() - 1.5, mid.y()));
  EXPECT_FALSE(f.probe.doorHit(frame.left() - 1.7, mid.y()));
  EXPECT_FALSE(f.probe.doorHit(frame.right() + 1.6, mid.y())) << "the far edge is outside";

  EXPECT_TRUE(f.scene.pointerDown(mid.x(), mid.y()));
  f.scene.pointerUp(mid.x(), mid.y());
  EXPECT_EQ(f.probe.doorTip(), 0) << "nobody inside";
  f.inside(5);
  f.scene.pointerDown(mid.x(), mid.y());
  f.scene.pointerUp(mid.x() + 20, mid.y());
  EXPECT_EQ(f.probe.doorTip(), 0) << "moved too far for a tap";
  f.scene.pointerDown(mid.x(), mid.y());
  f.scene.pointerUp(mid.x(), mid.y());
  EXPECT_EQ(f.probe.doorTip(), 2.6);
}

TEST(Door, StyleIsTheDoorUnlessShutter) {
  Fixture f;
  const struct {
    const char* asked;
    const char* kept;
  } cases[] = {{"shutter", "shutter"}, {"door", "door"}, {"Shutter", "door"}, {"", "door"}};
  for (const auto& tc : cases) {
    EXPECT_EQ(f.scene.setDoorStyle(QString::fromLatin1(tc.asked)), QString::fromLatin1(tc.kept));
    EXPECT_EQ(f.scene.doorStyle, QString::fromLatin1(tc.kept));
  }
}

TEST(DoorPaint, ClosedDoorShowsLeafKnobAndFacesOpenDoorShowsTheOpening) {
  Fixture f;
  f.inside(5);
  f.probe.doorVis() = 1;
  const QRectF frame = f.probe.doorFrame(), opening = f.probe.doorOpening();
  const QPointF window(opening.left() + 0.48 * opening.width(), frame.top() + 26.88);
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

  f.probe.doorOpen() = 1;
  QImage open = f.probe.render();
  EXPECT_EQ(blues(open), 0) << "the window is gone with the leaf";
  EXPECT_LT(scenetest::straight(scenetest::at(open, opening.center().x(), frame.top() + 40)).lightness(), 120)
      << "the dark opening";

  f.scene.setDoorStyle(QStringLiteral("shutter"));
  f.probe.doorOpen() = 0;
  EXPECT_GT(blues(f.probe.render()), 20) << "the shutter's window";
  f.probe.doorOpen() = 0.5;
  EXPECT_EQ(blues(f.probe.render()), 0) << "gone once the shutter is half up";
}

TEST(DoorPaint, BadgeCountsUpToNinetyNineAndTheTipNamesThoseInside) {
  Fixture f;
  f.inside(5);
  f.inside(9);
  f.scene.setName(5, QStringLiteral("별"));
  f.probe.doorVis() = 1;
  const struct {
    int count;
    const char* text;
  } cases[] = {{2, "2"}, {99, "99"}, {100, "99+"}};
  for (const auto& tc : cases) {
    f.probe.doorCount() = tc.count;
    f.probe.doorCountAt() = -1;
    f.probe.render();
    ASSERT_TRUE(f.probe.badgeText());
    EXPECT_EQ(f.probe.badgeText()->text(), QString::fromLatin1(tc.text));
  }

  f.probe.doorTip() = 2.6;
  const QImage floor = f.probe.render();
  ASSERT_TRUE(f.probe.doorTipText());
  EXPECT_EQ(f.probe.doorTipText()->text(),
            floor_scene::doorTipLine({QStringLiteral("별"), QStringLiteral("친구")}));
  const TextLayout& tip = *f.probe.doorTipText();
  const double w = tip.width() + 14.4, h = tip.height() + 6.4;
  const double x = smath::clampD(std::round(f.probe.doorFrame().center().x() - w / 2), 2, kW - w - 2);
  const double y = std::round(f.probe.doorFrame().top() - h - 8);
  EXPECT_LE(x + w, kW - 2) << "inside the floor";
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, x + 3, y + h / 2), 0xF0F7F5F0, 3))
      << std::hex << scenetest::at(floor, x + 3, y + h / 2);
}

TEST(DoorPaint, AStillDoorIsPutDownFromAKeptPictureThatFollowsWhoIsInside) {
  Fixture f;
  f.inside(5);
  f.probe.doorVis() = 1;
  const QRectF frame = f.probe.doorFrame(), opening = f.probe.doorOpening();
  const QPointF window(opening.left() + 0.48 * opening.width(), frame.top() + 26.88);
  const QRect area = frame.adjusted(-12, -4, 4, 0).toAlignedRect() & QRect(0, 0, int(kW), int(kH));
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
  f.probe.doorVis() = 1 - 1e-9;  // drawn afresh
  EXPECT_LE(maxDiff(kept, f.probe.render()), 1) << "the kept picture is the door as drawn afresh";
  f.probe.doorVis() = 1;
  EXPECT_EQ(f.probe.render(), kept) << "put down again unchanged";

  f.scene.setRemote(5, scenetest::block(0xFFFF0000));
  EXPECT_TRUE(scenetest::shows(scenetest::at(f.probe.render(), window.x(), window.y()), 0xFFFF0000, 12))
      << "a new look is seen at once";
  f.scene.setStatus(5, QStringLiteral("dnd"));
  const QImage dnd = f.probe.render();
  f.inside(9);
  EXPECT_GT(maxDiff(dnd, f.probe.render()), 100) << "a second face";
  f.probe.doorOpen() = 1;
  EXPECT_GT(maxDiff(dnd, f.probe.render()), 100) << "opened";
}

TEST(Door, APileGoesBackToTheDoorWithAFriendWhoGoesInAgain) {
  Fixture f;
  Char& c = f.inside(5);
  f.pileWith(5, 2);
  const double slot = kFront - 31.744;
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot);
  f.scene.setCharDoor(5, false);
  ASSERT_TRUE(f.runUntil([&] { return !c.inDoor && c.doorAct == DoorAct::none; }));
  const double out = f.probe.pileAnchor(5);
  EXPECT_LT(std::abs(out - c.x), 60) << "by the friend";
  EXPECT_GT(std::abs(out - slot), 1) << "not at the door";

  f.scene.setCharDoor(5, true);
  ASSERT_EQ(c.doorAct, DoorAct::walk);
  f.run(0.1);
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot) << "back at the door as the friend heads in";
  ASSERT_TRUE(f.runUntil([&] { return c.inDoor && c.doorAct == DoorAct::none; }));
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(5), slot) << "and while the friend is inside";
}
