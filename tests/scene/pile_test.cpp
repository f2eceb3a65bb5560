// Piles of waiting items: hashes and art, setting, throwing in, delivering, slots, anchors and paint.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/scene/still_floor.h"

using namespace floor_scene;

namespace {

constexpr double kW = scenetest::StillFloor::kW, kH = scenetest::StillFloor::kH;
constexpr double kStep = scenetest::StillFloor::kStep;
constexpr QRgb kBlue = scenetest::StillFloor::kBlue;

PileItem waiting(const QString& id, const char* kind = "note", QRgb paper = 0xFFFFF4C2) {
  return PileItem{id, QString::fromLatin1(kind), paper, std::nullopt};
}

QList<PileItem> waitingList(std::initializer_list<const char*> ids) {
  QList<PileItem> list;
  for (const char* id : ids)
    list.push_back(waiting(QString::fromLatin1(id)));
  return list;
}

struct Fixture : scenetest::StillFloor {
  Pile* pile(int id) const { return probe.piles().find(id); }
  QStringList ids(int id) const {
    QStringList out;
    if (const Pile* p = pile(id))
      for (const PileEntry& e : p->entries)
        out.push_back(e.item.id);
    return out;
  }
  int sparkles() const {
    return int(std::count_if(probe.particles().begin(), probe.particles().end(),
                             [](const Particle& p) { return p.kind == PKind::sparkle; }));
  }
};

}  // namespace

TEST(Pile, HashJitterAndArtKey) {
  const struct {
    QString text;
    uint32_t hash;
  } hashes[] = {
      {QString(), 2166136261u}, {QStringLiteral("a"), 0xE40C292Cu}, {QStringLiteral("가"), 0x0462591Fu}};
  for (const auto& tc : hashes)
    EXPECT_EQ(floor_scene::hashStr(tc.text), tc.hash) << tc.text.toStdString();

  Fixture f;
  const PileEntry e = f.probe.newPileEntry(waiting(QStringLiteral("item-1")));
  EXPECT_NEAR(e.rot, 0.68 * 0.26, 1e-12);
  EXPECT_NEAR(e.dx, -0.218 * 4, 1e-12);
  EXPECT_EQ(e.appear, 0);
  EXPECT_FALSE(e.placed || e.leaving);

  f.scene.resize(kW, kH, 2);
  EXPECT_EQ(f.probe.pileKey(waiting(QStringLiteral("x"))), QStringLiteral("note|4294964418|basic|heart|2.0"));
  PileItem sealed = waiting(QStringLiteral("x"), "drawing", 0xFF102030);
  sealed.envelope = Envelope{QStringLiteral("kraft"), QStringLiteral("star")};
  EXPECT_EQ(f.probe.pileKey(sealed), QStringLiteral("drawing|4279246896|") + sealed.envelope->norm().style +
                                         u'|' + sealed.envelope->norm().seal + QStringLiteral("|2.0"));
}

TEST(Pile, ArtIsSharedByLookAndMadeAgainForANewPixelRatio) {
  Fixture f;
  const auto a = f.probe.pileArtFor(waiting(QStringLiteral("1")));
  const auto b = f.probe.pileArtFor(waiting(QStringLiteral("2")));
  const auto pink = f.probe.pileArtFor(waiting(QStringLiteral("3"), "note", 0xFFFFC0CB));
  EXPECT_EQ(a, b) << "two notes alike share one card";
  EXPECT_NE(a, pink);
  ASSERT_FALSE(a->image.isNull());
  EXPECT_GT(a->w, 0);
  EXPECT_GT(a->halfH, 0);
  EXPECT_EQ(f.probe.pileArtFor(waiting(QStringLiteral("4"), "voice")),
            f.probe.pileArtFor(waiting(QStringLiteral("5"), "voice")));
  EXPECT_FALSE(f.probe.pileArtFor(waiting(QStringLiteral("6"), "drawing"))->image.isNull());
  const auto photo = f.probe.pileArtFor(waiting(QStringLiteral("7"), "photo"));
  EXPECT_FALSE(photo->image.isNull()) << "a photo waits face down";
  EXPECT_NEAR(photo->image.width() / photo->image.devicePixelRatio(), photo->w, 0.5);

  f.scene.resize(kW, kH, 2);
  const auto sharp = f.probe.pileArtFor(waiting(QStringLiteral("1")));
  EXPECT_NE(sharp, a);
  EXPECT_EQ(sharp->image.devicePixelRatio(), 2);
  f.scene.resize(kW, kH, 1);
  EXPECT_EQ(f.probe.pileArtFor(waiting(QStringLiteral("1"))), a) << "the cache is never cleared";
}

TEST(Pile, SetPileTakesOverListedEntriesKeepsLeavingOnesAndDropsTheRest) {
  Fixture f;
  f.remote(9, 150);
  f.scene.setPile(9, {});
  EXPECT_FALSE(f.pile(9)) << "nothing to empty";

  f.scene.setPile(9, waitingList({"a", "b", "c"}));
  ASSERT_EQ(f.ids(9), (QStringList{"a", "b", "c"}));
  for (const PileEntry& e : f.pile(9)->entries) {
    EXPECT_EQ(e.appear, 1) << "no pop-in for what the outbox holds";
    EXPECT_FALSE(e.placed);
  }
  f.run(0.5);
  const double bx = f.pile(9)->entries[1].x;
  EXPECT_NEAR(bx, f.probe.pileSlot(*f.pile(9), 1).x, 0.05);
  f.scene.setPile(9, waitingList({"a", "b", "c"}));
  EXPECT_EQ(f.pile(9)->entries[1].x, bx) << "the same list changes nothing";

  f.scene.deliverPile(9, {QStringLiteral("a")});
  const double cx = f.pile(9)->entries[2].x;
  f.scene.setPile(9, waitingList({"c", "d"}));
  EXPECT_EQ(f.ids(9), (QStringList{"c", "d", "a"})) << "b dropped, a still on its way";
  EXPECT_EQ(f.pile(9)->entries[0].x, cx) << "c keeps its place";
  EXPECT_FALSE(f.pile(9)->entries[1].placed) << "d is new";
  EXPECT_TRUE(f.pile(9)->entries[2].leaving);

  f.scene.setPile(9, {});
  EXPECT_EQ(f.ids(9), (QStringList{"a"})) << "only the leaving entry stays";
  ASSERT_TRUE(f.runUntil([&] { return f.pile(9)->entries.empty(); }, 1));
  EXPECT_GT(f.pile(9)->deliveredT, 0) << "the tag runs on";
  f.scene.setPile(9, {});
  EXPECT_TRUE(f.pile(9));

  f.scene.setPile(12, waitingList({"x"}));
  f.scene.setPile(12, {});
  EXPECT_FALSE(f.pile(12)) << "resting entries and no tag: gone at once";
}

TEST(Pile, ThrowFliesOnceAndLandsWhereThePileStood) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(kBlue));
  f.probe.local().x = 40;
  f.probe.local().idleT = 1e9;
  f.remote(9, 200);
  f.scene.throwPile(7, 9, waiting(QStringLiteral("a")));
  f.scene.throwPile(7, 9, waiting(QStringLiteral("a")));
  ASSERT_EQ(f.probe.items().size(), 1u);
  Item& item = *f.probe.items()[0];
  EXPECT_EQ(item.src.handle, -1);
  EXPECT_EQ(item.src.to, 9);
  EXPECT_FALSE(item.src.mine);
  EXPECT_TRUE(item.landFixed);
  const double anchor = f.probe.pileAnchor(9);
  EXPECT_DOUBLE_EQ(item.landX, anchor);
  EXPECT_TRUE(f.probe.flyingToPile(9, QStringLiteral("a")));

  f.scene.setPile(9, waitingList({"a"}));
  EXPECT_TRUE(!f.pile(9) || f.pile(9)->entries.empty()) << "the landing adds it";
  f.remote(9, 200).x = 100;  // the friend walks off; the throw still lands where the pile stood
  int sparklesBefore = 0;
  ASSERT_TRUE(f.runUntil([&] {
    if (!f.probe.items().empty()) sparklesBefore = f.sparkles();
    return f.probe.items().empty();
  }));
  ASSERT_EQ(f.ids(9), QStringList{"a"});
  const PileEntry& e = f.pile(9)->entries[0];
  EXPECT_TRUE(e.placed);
  EXPECT_LT(e.appear, 0.1) << "pops in";
  EXPECT_GE(f.sparkles() - sparklesBefore, 2);
  EXPECT_NEAR(f.pile(9)->entries[0].x, anchor, 1) << "landed at the anchor it had";

  f.scene.throwPile(7, 9, waiting(QStringLiteral("a")));
  EXPECT_TRUE(f.probe.items().empty()) << "already in the pile";
}

TEST(Pile, ALandingTakesTheListedEntrysPlaceAndADeliveredOneLeavesAtOnce) {
  Fixture f;
  f.remote(9, 200);
  f.scene.setPile(9, waitingList({"a", "b"}));
  f.scene.deliverPile(9, {QStringLiteral("b")});
  SceneItem si;
  si.handle = -5;
  si.kind = QStringLiteral("note");
  const struct {
    const char* id;
    bool delivered;
    QStringList after;
    bool leaving;
    double delay;
  } cases[] = {
      {"a", false, {"a", "b"}, false, 0},        // replaces the listed entry
      {"c", true, {"a", "b", "c"}, true, 0.42},  // after b's whole flight
  };
  for (const auto& tc : cases) {
    Item& item = f.probe.addItem(si, Ph::land);
    item.pileId = 9;
    item.pileItem = waiting(QString::fromLatin1(tc.id));
    item.pileDelivered = tc.delivered;
    item.x = 123;
    item.rot = 7;
    f.probe.landIntoPile(item);
    EXPECT_TRUE(item.done);
    EXPECT_EQ(f.ids(9), tc.after) << tc.id;
    const PileEntry& e =
        *std::find_if(f.pile(9)->entries.begin(), f.pile(9)->entries.end(),
                      [&](const PileEntry& x) { return x.item.id == QString::fromLatin1(tc.id); });
    EXPECT_EQ(e.x, 123);
    EXPECT_NEAR(e.rot, 7 - 2 * std::numbers::pi, 1e-12) << "turned into -pi..pi";
    EXPECT_EQ(e.appear, 0);
    EXPECT_EQ(e.leaving, tc.leaving);
    EXPECT_NEAR(e.delay, tc.delay, 1e-12);
  }
}

TEST(Pile, DeliveriesLeaveOneAfterAnotherAfterThoseAlreadyLeaving) {
  Fixture f;
  f.remote(9, 200);
  QList<PileItem> list = waitingList({"a", "b", "c", "d", "e"});
  list.push_back(waiting(QStringLiteral("e")));  // two entries carry one id
  f.scene.setPile(9, list);
  ASSERT_EQ(f.pile(9)->entries.size(), 6u);
  f.scene.deliverPile(9, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  const double delays[] = {0, 0.15, 0.3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(f.pile(9)->entries[size_t(i)].leaving);
    EXPECT_NEAR(f.pile(9)->entries[size_t(i)].delay, delays[i], 1e-12);
  }
  f.run(0.1);
  f.scene.deliverPile(9, {QStringLiteral("d"), QStringLiteral("zz"), QStringLiteral("d")});
  EXPECT_NEAR(f.pile(9)->entries[3].delay, 0.62, 1e-9) << "after c's remaining delay and flight";
  EXPECT_FALSE(f.pile(9)->entries[4].leaving) << "an id the pile does not hold changes nothing";
  f.scene.deliverPile(9, {QStringLiteral("e"), QStringLiteral("e")});
  EXPECT_TRUE(f.pile(9)->entries[4].leaving && f.pile(9)->entries[5].leaving) << "both entries of the id";
  EXPECT_NEAR(f.pile(9)->entries[4].delay, 0.62 + 0.42, 1e-9);
  EXPECT_NEAR(f.pile(9)->entries[5].delay, 0.62 + 0.42 + 0.15, 1e-9);
}

TEST(Pile, EntriesClimbFiveSlotsAndLeaveIntoTheFriendWithABounce) {
  Fixture f;
  Char& friend9 = f.remote(9, 120);
  QList<PileItem> list;
  for (int i = 0; i < 7; ++i)
    list.push_back(waiting(QStringLiteral("item-%1").arg(i)));
  f.scene.setPile(9, list);
  Pile& pile = *f.pile(9);
  const double a = f.probe.pileAnchor(9);
  for (int i = 0; i < 7; ++i) {
    const PileEntry& e = pile.entries[size_t(i)];
    const PileSlot s = f.probe.pileSlot(pile, i);
    const int k = std::min(i, 4);
    EXPECT_NEAR(s.x - 0.8 * e.dx, a + 3.36 * k, 1e-9) << i;
    EXPECT_NEAR(s.y, kH - 0.44 * e.art->halfH - 0.8 - 5.28 * k, 1e-9) << i;
    EXPECT_EQ(s.rot, e.rot);
  }

  f.run(0.2);
  friend9.squashV = 0;
  f.scene.deliverPile(9, {QStringLiteral("item-6")});
  const int before = f.sparkles();
  double squash = 0;
  ASSERT_TRUE(f.runUntil([&] {
    squash = friend9.squashV;
    return pile.entries.size() == 6;
  }));
  EXPECT_GT(squash, 0.4) << "a bounce";
  EXPECT_EQ(f.sparkles() - before, 3);
  const Particle& spark = f.probe.particles().back();
  EXPECT_NEAR(spark.y, friend9.headY + 0.4 * friend9.lookH(), 20);

  // A friend gone meanwhile: the cards still leave, flying to the middle of the floor, without sparkles.
  QStringList all;
  for (const PileEntry& e : pile.entries)
    all.push_back(e.item.id);
  f.scene.deliverPile(9, all);
  f.scene.removeChar(9);
  EXPECT_EQ(f.probe.pileFlyTarget(9), QPointF(kW / 2, kH / 2));
  const int left = f.sparkles();
  ASSERT_TRUE(f.runUntil([&] { return f.pile(9)->entries.empty(); }, 2));
  EXPECT_LE(f.sparkles(), left);
  EXPECT_NEAR(f.pile(9)->deliveredT, 1.5, kStep + 1e-9);
  f.run(1.45);
  EXPECT_TRUE(f.pile(9));
  f.run(0.1);
  EXPECT_FALSE(f.pile(9)) << "removed once its tag has run";
}

TEST(Pile, AnchorBesideTheFriendKeptClearOfOtherPilesOrMidFloor) {
  Fixture f;
  f.scene.setPile(3, waitingList({"a"}));
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(3), kW / 2) << "no character: the middle";
  Char& c = f.remote(9, 100);
  f.scene.setPile(9, waitingList({"b"}));
  const double a = f.probe.pileAnchor(9);
  EXPECT_NEAR(std::abs(a - 100), 0.95 * 25 + 11.2, 1e-9);
  EXPECT_GE(std::abs(a - kW / 2), 36.8 - 1e-9);
  c.x = 250;
  EXPECT_EQ(f.probe.pileAnchor(9), a) << "stays where it was put";

  c.inDoor = true;
  EXPECT_EQ(f.probe.pileFlyTarget(9), f.probe.doorFrame().center());
  c.inDoor = false;
  c.layout(f.scene);
  EXPECT_EQ(f.probe.pileFlyTarget(9), QPointF(c.headX, c.headY + 0.42 * 70));
}

TEST(Pile, MyCharacterDroppedOnAPileIsPushedAside) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(kBlue));
  Char& me = f.probe.local();
  const struct {
    double anchor, x, expected;
  } cases[] = {
      {200, 210, 236.8},       // to its right
      {200, 190, 163.2},       // to its left
      {330, 335, 330 - 36.8},  // the right side is off the floor
  };
  for (const auto& tc : cases) {
    Pile& pile = f.probe.addPile(9);
    pile.entries.push_back(f.probe.newPileEntry(waiting(QStringLiteral("a"))));
    pile.anchored = true;
    pile.anchorX = tc.anchor;
    me.x = tc.x;
    f.probe.avoidPiles(me);
    EXPECT_DOUBLE_EQ(me.x, tc.expected) << tc.x;
    f.probe.piles().erase(9);
  }
  Char& other = f.remote(9, 210);
  f.probe.addPile(12).entries.push_back(f.probe.newPileEntry(waiting(QStringLiteral("b"))));
  f.probe.avoidPiles(other);
  EXPECT_EQ(other.x, 210) << "only my own character";
}

TEST(PilePaint, CountsTheWaitingOnesShowsTheTopFiveAndKeepsThePillOffTheFriend) {
  const struct {
    int n;
    const char* more;  // "" for no chip
  } cases[] = {{5, ""}, {6, "+1"}, {8, "+3"}};
  for (const auto& tc : cases) {
    Fixture f;
    Char& c = f.remote(9, 150);
    QList<PileItem> list;
    for (int i = 0; i < tc.n; ++i)
      list.push_back(waiting(QStringLiteral("item-%1").arg(i)));
    f.scene.setPile(9, list);
    f.run(0.5);
    const QImage floor = f.probe.render();
    Pile& pile = *f.pile(9);
    ASSERT_TRUE(pile.labelText);
    EXPECT_EQ(pile.labelText->text(), QString::number(tc.n) + QStringLiteral("통 기다리는 중"));
    EXPECT_EQ(pile.moreText ? pile.moreText->text() : QString(), QString::fromLatin1(tc.more));

    // The pill's row: its fill never lies over the friend, but lies beside it.
    const double lh = pile.labelText->height() + 4.8;
    const double top = std::round(kH - 5.28 * 4 - 24 - lh - 4.8);
    const int row = int(top + lh / 2);
    const double hw = 0.5 * c.lookW() + 2.4;
    int over = 0, beside = 0;
    for (int x = 0; x < int(kW); ++x) {
      const bool fill = scenetest::shows(floor.pixel(x, row), 0xEBFFF9E8, 3);
      if (x + 1 > c.x - hw && x < c.x + hw) over += fill ? 1 : 0;
      beside += fill ? 1 : 0;
    }
    EXPECT_EQ(over, 0) << tc.n;
    EXPECT_GT(beside, 20) << tc.n;
  }
}

TEST(PilePaint, OnlyTheTopFiveRestingCardsAreDrawn) {
  Fixture f;
  f.remote(9, 150);
  QList<PileItem> list;
  for (int i = 0; i < 8; ++i)
    list.push_back(waiting(QStringLiteral("item-%1").arg(i)));
  f.scene.setPile(9, list);
  f.run(0.5);
  Pile& pile = *f.pile(9);
  // The lowest three moved far away: nothing of them is drawn there.
  for (int i = 0; i < 3; ++i) {
    pile.entries[size_t(i)].x = 40;
    pile.entries[size_t(i)].y = 100;
  }
  QImage floor = f.probe.render();
  auto inked = [](const QImage& image) {
    int n = 0;
    for (int y = 70; y < 130; ++y)
      for (int x = 10; x < 70; ++x)
        n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(inked(floor), 0);
  pile.entries[0].leaving = true;  // leaving cards are drawn whatever their place
  pile.entries[0].delay = 1;
  EXPECT_GT(inked(f.probe.render()), 100);
}

TEST(PilePaint, RestingCardsArePutDownFromAKeptPictureRedrawnWhenOneMoves) {
  Fixture f;
  f.remote(9, 150);
  QList<PileItem> list;
  for (int i = 0; i < 6; ++i)
    list.push_back(waiting(QStringLiteral("item-%1").arg(i), i % 2 ? "note" : "drawing"));
  f.scene.setPile(9, list);
  f.run(2);
  Pile& pile = *f.pile(9);
  auto maxDiff = [](const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 300; y < int(kH); ++y)
      for (int x = 0; x < int(kW); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      }
    return most;
  };
  const QImage kept = f.probe.render();
  pile.entries.back().appear = 1 - 1e-9;  // drawn afresh
  EXPECT_LE(maxDiff(kept, f.probe.render()), 1) << "the kept picture is the pile as drawn afresh";
  pile.entries.back().appear = 1;
  pile.entries.back().x += 6;
  EXPECT_GT(maxDiff(kept, f.probe.render()), 100) << "a card that moved is seen where it is";
}
