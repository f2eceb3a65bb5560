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
using scenetest::CharView;
using scenetest::PileView;

namespace {

// Drives a floor scene step by step and checks how a pile of waiting items beside a friend fills,
// empties and is painted. Cards enter through setPile, which lists them at rest, or throwPile,
// which flies one in; deliverPile marks cards as leaving, and scene updates then carry them off
// one after another. Model tests read the pile through a probe between steps, while the paint
// tests render the floor and examine labels or pixels. Since these calls share one pile per owner,
// their order decides which cards rest, leave or are still in flight.
constexpr double kW = scenetest::StillFloor::kW, kH = scenetest::StillFloor::kH;
constexpr double kStep = scenetest::StillFloor::kStep;
constexpr QRgb kBlue = scenetest::StillFloor::kBlue;

// Two items made with the same kind and paper differ in their id alone and carry no envelope,
// which the sharing of card art is tested with.
PileItem waiting(const QString& id, const char* kind = "note", QRgb paper = 0xFFFFF4C2) {
  return PileItem{id, kinds::itemKind(QString::fromLatin1(kind)), paper, std::nullopt};
}

QList<PileItem> waitingList(std::initializer_list<const char*> ids) {
  QList<PileItem> list;
  for (const char* id : ids)
    list.push_back(waiting(QString::fromLatin1(id)));
  return list;
}

struct Fixture : scenetest::StillFloor {
  std::optional<PileView> pile(int id) const { return probe.pile(id); }
  // A missing pile and an empty one both give an empty list, so tests that must tell them apart
  // ask pile() instead.
  QStringList ids(int id) const {
    const std::optional<PileView> p = pile(id);
    return p ? p->ids() : QStringList();
  }
  int sparkles() const {
    int n = 0;
    for (const scenetest::ParticleView& p : probe.particles())
      n += p.kind == PKind::sparkle ? 1 : 0;
    return n;
  }
  // Steps until the pile holds fewer cards; the steps it took.
  int stepsToArrive(int owner) {
    // The pile must exist on entry, since its size is read without a check. The loop also ends
    // when the pile itself is removed, and gives up after 600 steps, so a card that never arrives
    // shows as a wrong time and not as a hang.
    const size_t before = pile(owner)->cards.size();
    int n = 0;
    while (pile(owner) && pile(owner)->cards.size() == before && n < 600) {
      scene.update(kStep);
      ++n;
    }
    return n;
  }
};

}  // namespace

TEST(Pile, HashAndJitter) {
  // These pin 32-bit FNV-1a taken over UTF-16 units, not UTF-8 bytes: empty text gives the
  // starting value, and 가 is mixed in as the single unit 0xAC00, (0x811C9DC5 ^ 0xAC00) *
  // 0x01000193 = 0x0462591F modulo 2^32.
  const struct {
    QString text;
    uint32_t hash;
  } hashes[] = {
      {QString(), 2166136261u}, {QStringLiteral("a"), 0xE40C292Cu}, {QStringLiteral("가"), 0x0462591Fu}};
  for (const auto& tc : hashes)
    EXPECT_EQ(floor_scene::hashStr(tc.text), tc.hash) << tc.text.toStdString();

  // A card always lies the same way: its turn comes from the hash of its id.
  Fixture f;
  f.remote(9, 150);
  f.scene.setPile(9, {waiting(QStringLiteral("item-1"))});
  f.run(0.5);
  // The turn is 0.1768, matched to within 1e-12, so a change to the hash or to how the turn is
  // drawn from it fails here although the pile would still look plausible.
  EXPECT_NEAR(f.pile(9)->cards[0].rot, 0.68 * 0.26, 1e-12);
}

TEST(Pile, ArtIsSharedByLookAndMadeAgainForANewPixelRatio) {
  Fixture f;
  // The results are compared as handles, so equality means the very same card object and not
  // merely one with equal pixels.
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
  // Kind and paper match the first note, so the envelope alone must account for the different
  // card.
  PileItem sealed = waiting(QStringLiteral("6"));
  sealed.envelope = Envelope{QStringLiteral("kraft"), QStringLiteral("star")};
  EXPECT_NE(f.probe.pileArtFor(sealed), a) << "another envelope, another card";
  EXPECT_FALSE(f.probe.pileArtFor(waiting(QStringLiteral("7"), "drawing"))->image.isNull());
  const auto photo = f.probe.pileArtFor(waiting(QStringLiteral("8"), "photo"));
  EXPECT_FALSE(photo->image.isNull()) << "a photo waits face down";
  // The card's w is in logical pixels: the image's device width divided by its pixel ratio must
  // match it, with half a pixel allowed for rounding.
  EXPECT_NEAR(photo->image.width() / photo->image.devicePixelRatio(), photo->w, 0.5);

  // The third argument is the pixel ratio. Going to 2 and back to 1 must return the first card
  // again, so the ratio has to be part of what a card is looked up by.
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
  const PileView listed = *f.pile(9);
  // Listing alone leaves the cards without a place; the next update gives them one. Code that
  // reads a card's x must therefore step the scene first, as done below.
  for (const scenetest::PileCard& e : listed.cards) {
    EXPECT_EQ(e.appear, 1) << "no pop-in for what the outbox holds";
    EXPECT_FALSE(e.placed);
  }
  f.scene.update(kStep);
  const double bx = f.pile(9)->cards[1].x;
  // The comparison is exact on purpose: had the card been eased into place, half a second more
  // would have shifted it at least slightly.
  f.run(0.5);
  EXPECT_EQ(f.pile(9)->cards[1].x, bx) << "put straight into its place";
  f.scene.setPile(9, waitingList({"a", "b", "c"}));
  EXPECT_EQ(f.pile(9)->cards[1].x, bx) << "the same list changes nothing";

  // Delivering marks a as leaving but keeps it in the pile, so the next list, which no longer
  // names it, must not cut its flight short.
  f.scene.deliverPile(9, {QStringLiteral("a")});
  const double cx = f.pile(9)->cards[2].x;
  // The new order is the listed entries in list order, then those leaving. So c moves from index 2
  // to 0 and its x, read beforehand, is looked for there.
  f.scene.setPile(9, waitingList({"c", "d"}));
  EXPECT_EQ(f.ids(9), (QStringList{"c", "d", "a"})) << "b dropped, a still on its way";
  EXPECT_EQ(f.pile(9)->cards[0].x, cx) << "c keeps its place";
  EXPECT_FALSE(f.pile(9)->cards[1].placed) << "d is new";
  EXPECT_TRUE(f.pile(9)->cards[2].leaving);

  f.scene.setPile(9, {});
  EXPECT_EQ(f.ids(9), (QStringList{"a"})) << "only the leaving entry stays";
  // Once a has arrived the pile has no cards but still exists, because its delivered tag is
  // running. A second empty list must not remove it either.
  ASSERT_TRUE(f.runUntil([&] { return f.pile(9)->cards.empty(); }, 1));
  EXPECT_GT(f.pile(9)->deliveredFor, 0) << "the tag runs on";
  f.scene.setPile(9, {});
  EXPECT_TRUE(f.pile(9));

  // No scene update runs between these two calls, so setPile itself must remove the pile and not
  // leave it to a later step.
  f.scene.setPile(12, waitingList({"x"}));
  f.scene.setPile(12, {});
  EXPECT_FALSE(f.pile(12)) << "resting entries and no tag: gone at once";
}

TEST(Pile, ThrowFliesOnceAndLandsWhereThePileStood) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(kBlue));
  f.probe.standStill(40);
  f.remote(9, 200);
  f.scene.throwPile(7, 9, waiting(QStringLiteral("a")));
  // The second throw comes while the first is in the air; an id already flying must not start
  // another item.
  f.scene.throwPile(7, 9, waiting(QStringLiteral("a")));
  ASSERT_EQ(f.probe.items().size(), 1u);
  const scenetest::ItemView item = f.probe.items()[0];
  EXPECT_EQ(item.handle, -1);
  EXPECT_EQ(item.pileOwner, 9);
  EXPECT_FALSE(item.mine);
  // Taken before the pile has any cards and before the friend walks off, as the spot the landing
  // is later held to.
  const double anchor = f.probe.pileAnchor(9);

  // The outbox may list an item that is still flying. If setPile added it now, the landing would
  // bring the same card in twice.
  f.scene.setPile(9, waitingList({"a"}));
  EXPECT_TRUE(!f.pile(9) || f.pile(9)->cards.empty()) << "the landing adds it";
  f.scene.updateRemote(9,
                       ScenePos{100 / kW, 0, 1, QStringLiteral("walk")});  // walks off: it lands all the same
  int sparklesBefore = 0;
  double landedX = 0;
  // The flying item vanishes in the same step that turns it into a card. Its position and the
  // sparkle count are therefore recorded on each step where it still exists, leaving the values
  // from just before the landing when the loop ends.
  ASSERT_TRUE(f.runUntil([&] {
    const std::vector<scenetest::ItemView> items = f.probe.items();
    if (!items.empty()) {
      sparklesBefore = f.sparkles();
      if (items[0].phase == Ph::land) landedX = items[0].x;
    }
    return items.empty();
  }));
  EXPECT_NEAR(landedX, anchor, 1e-9) << "where the pile stood";
  ASSERT_EQ(f.ids(9), QStringList{"a"});
  const scenetest::PileCard e = f.pile(9)->cards[0];
  EXPECT_TRUE(e.placed);
  // A listed card starts with appear at 1, but a thrown one starts near 0 and grows. Its turn is
  // kept within half a turn either way.
  EXPECT_LT(e.appear, 0.1) << "pops in";
  EXPECT_GE(e.rot, -std::numbers::pi);
  EXPECT_LE(e.rot, std::numbers::pi);
  EXPECT_GE(f.sparkles() - sparklesBefore, 2);
  EXPECT_NEAR(e.x, anchor, 1) << "landed at the anchor it had";

  f.scene.throwPile(7, 9, waiting(QStringLiteral("a")));
  EXPECT_TRUE(f.probe.items().empty()) << "already in the pile";
}

TEST(Pile, ACardDeliveredInFlightLeavesAsItLandsAfterThoseLeaving) {
  Fixture f;
  f.scene.setLocal(7, scenetest::block(kBlue));
  f.probe.standStill(40);
  f.remote(9, 200);
  // The list that follows leaves out c, which is still in the air, so being unlisted must not stop
  // it from landing.
  f.scene.throwPile(7, 9, waiting(QStringLiteral("c")));
  f.scene.setPile(9, waitingList({"a", "b"}));
  ASSERT_TRUE(f.runUntil([&] { return f.probe.items()[0].phase == Ph::land; }));
  f.run(0.35);  // 0.1 s of its landing left
  // Here b lifts off at once, while c is not a card yet: its delivery has to be remembered until
  // it lands, about 0.1 s later, when b is still on its 0.42 s flight.
  f.scene.deliverPile(9, {QStringLiteral("b"), QStringLiteral("c")});
  EXPECT_EQ(f.ids(9), (QStringList{"a", "b"})) << "c is still landing";
  ASSERT_TRUE(f.runUntil([&] { return f.probe.items().empty(); }));
  ASSERT_EQ(f.ids(9), (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(f.pile(9)->cards[2].leaving) << "it leaves as it lands";
  const int b = f.stepsToArrive(9);
  EXPECT_EQ(f.ids(9), (QStringList{"a", "c"}));
  // Counting starts at b's arrival and takes a full 0.42 s, so c did not overlap b by the 0.15 s
  // spacing that cards delivered together have.
  const int c = f.stepsToArrive(9);
  EXPECT_NEAR(c * kStep, 0.42, kStep + 1e-9) << "c flies once b has arrived";
  EXPECT_GT(b, 0);
  EXPECT_EQ(f.ids(9), QStringList{"a"});
}

TEST(Pile, DeliveriesLeaveOneAfterAnotherAfterThoseAlreadyLeaving) {
  Fixture f;
  f.remote(9, 200);
  QList<PileItem> list = waitingList({"a", "b", "c", "d", "e"});
  list.push_back(waiting(QStringLiteral("e")));  // two entries carry one id
  f.scene.setPile(9, list);
  ASSERT_EQ(f.pile(9)->cards.size(), 6u);
  f.scene.deliverPile(9, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  f.run(0.1);
  // The unknown zz and the repeated d must neither add a card nor use up a turn, or the arrivals
  // of the two e below would shift.
  f.scene.deliverPile(9, {QStringLiteral("d"), QStringLiteral("zz"), QStringLiteral("d")});
  f.scene.deliverPile(9, {QStringLiteral("e"), QStringLiteral("e")});
  const PileView all = *f.pile(9);
  for (const scenetest::PileCard& e : all.cards)
    EXPECT_TRUE(e.leaving) << e.id.toStdString() << ": each delivered entry leaves, both carrying e";
  // Each arrives 0.42 s after it lifts off: a, b, c 0.15 s apart; d once c has arrived; the two e after
  // (give or take the steps in which a wait runs out).
  const double arrivals[] = {0.42, 0.57, 0.72, 1.14, 1.56, 1.71};
  // The count starts at 0.1 because that much time passed before the later deliveries; arrival
  // times are measured from the first one.
  double t = 0.1;
  for (const double want : arrivals) {
    t += f.stepsToArrive(9) * kStep;
    EXPECT_NEAR(t, want, 2 * kStep + 1e-9);
  }
}

TEST(Pile, EntriesClimbFiveSlotsAndLeaveIntoTheFriendWithABounce) {
  Fixture f;
  f.remote(9, 120);
  QList<PileItem> list;
  for (int i = 0; i < 7; ++i)
    list.push_back(waiting(QStringLiteral("item-%1").arg(i)));
  f.scene.setPile(9, list);
  f.run(0.2);
  const PileView pile = *f.pile(9);
  // Up the screen means a smaller y. Indices 1 to 4 each climb 5.28, so the fifth card lies 21.12
  // above the lowest, and indices 5 and 6 share its height.
  for (int i = 1; i < 7; ++i)
    EXPECT_NEAR(pile.cards[size_t(i)].y, pile.cards[size_t(i - 1)].y - (i <= 4 ? 5.28 : 0), 1e-9)
        << "each 5.28 px higher, from the sixth on at the fifth's height: " << i;

  f.scene.deliverPile(9, {QStringLiteral("item-6")});
  const int before = f.sparkles();
  // The bounce is sought as a jump in how fast squash changes: over the two steps after the
  // arrival, the rate must rise by more than 0.3 from one reading to the next.
  double squash = f.probe.chr(9)->squash, speed = 0;
  bool bounced = false;
  const int steps = f.stepsToArrive(9);
  for (int i = 0; i < 2; ++i) {
    f.scene.update(kStep);
    const double s = f.probe.chr(9)->squash, v = (s - squash) / kStep;
    bounced = bounced || v - speed > 0.3;
    squash = s;
    speed = v;
  }
  EXPECT_NEAR(steps * kStep, 0.42, kStep + 1e-9);
  EXPECT_TRUE(bounced) << "a bounce";
  EXPECT_EQ(f.sparkles() - before, 3);
  const CharView friend9 = *f.probe.chr(9);
  EXPECT_NEAR(f.probe.particles().back().y, friend9.head.y() + 0.4 * friend9.h, 20);

  // A friend gone meanwhile: the cards still leave, without sparkles, and the pile goes after its tag.
  f.scene.deliverPile(9, f.pile(9)->ids());
  f.scene.removeChar(9);
  // Older sparkles may fade meanwhile, so the count may fall but must not rise.
  const int left = f.sparkles();
  ASSERT_TRUE(f.runUntil([&] { return f.pile(9)->cards.empty(); }, 2));
  EXPECT_LE(f.sparkles(), left);
  // The tag stands at its full 1.5 s when the last card arrives. After 1.45 s more the pile is
  // still there, and at 1.55 s it is gone.
  EXPECT_NEAR(f.pile(9)->deliveredFor, 1.5, kStep + 1e-9);
  f.run(1.45);
  EXPECT_TRUE(f.pile(9));
  f.run(0.1);
  EXPECT_FALSE(f.pile(9)) << "removed once its tag has run";
}

TEST(Pile, AnchorBesideTheFriendKeptClearOfOtherPilesOrMidFloor) {
  Fixture f;
  f.scene.setPile(3, waitingList({"a"}));
  EXPECT_DOUBLE_EQ(f.probe.pileAnchor(3), kW / 2) << "no character: the middle";
  f.remote(9, 100);
  f.scene.setPile(9, waitingList({"b"}));
  const double a = f.probe.pileAnchor(9);
  // The offset is 23.75 + 11.2 = 34.95 px, so either side of the friend, 65.05 or 134.95, is
  // accepted. The next check asks for at least 36.8 px from the pile in the middle.
  EXPECT_NEAR(std::abs(a - 100), 0.95 * 25 + 11.2, 1e-9);
  EXPECT_GE(std::abs(a - kW / 2), 36.8 - 1e-9);
  // The friend walks away from where the anchor was chosen. The anchor must not be worked out
  // again, or the whole pile would slide after them.
  f.scene.updateRemote(9, ScenePos{250 / kW, 0, 1, QStringLiteral("idle")});
  f.run(1);
  EXPECT_EQ(f.probe.pileAnchor(9), a) << "stays where it was put";
}

TEST(Pile, MyCharacterDroppedOnAPileIsPushedAside) {
  const struct {
    double friendX, dropAt, expected;  // the drop is relative to the pile's anchor
  } cases[] = {
      {150, 10, 36.8},    // to its right
      {150, -10, -36.8},  // to its left
      {340, 5, -36.8},    // the right side is off the floor
  };
  for (const auto& tc : cases) {
    Fixture f;
    f.scene.setLocal(7, scenetest::block(kBlue));
    f.probe.standStill(40);
    f.remote(9, tc.friendX);
    f.scene.setPile(9, {waiting(QStringLiteral("a"))});
    f.scene.update(kStep);
    const double anchor = f.probe.pileAnchor(9);
    const QPointF grab = f.probe.local().body();
    f.scene.pointerDown(grab.x(), grab.y());
    // The pointer holds the body at a fixed offset from the character's x, so the target is
    // shifted by the distance the character has to travel: a drop at +10 puts it 10 px right of
    // the anchor.
    const QPointF to(grab.x() + anchor + tc.dropAt - f.probe.local().x, grab.y());
    f.scene.pointerMove(grab.x(), grab.y() - 10);
    f.scene.pointerMove(to.x(), to.y());
    f.scene.pointerUp(to.x(), to.y());
    // No update runs after the release, so the push happens within pointerUp and is not eased over
    // later steps.
    EXPECT_NEAR(f.probe.local().x, anchor + tc.expected, 1e-9) << tc.friendX << " " << tc.dropAt;
  }
}

TEST(PilePaint, CountsTheWaitingOnesShowsTheTopFiveAndKeepsThePillOffTheFriend) {
  // Five cards are shown and the chip counts the rest: 8 waiting give +3, while exactly 5 give no
  // chip.
  const struct {
    int n;
    const char* more;  // "" for no chip
  } cases[] = {{5, ""}, {6, "+1"}, {8, "+3"}};
  for (const auto& tc : cases) {
    Fixture f;
    f.remote(9, 150);
    QList<PileItem> list;
    for (int i = 0; i < tc.n; ++i)
      list.push_back(waiting(QStringLiteral("item-%1").arg(i)));
    f.scene.setPile(9, list);
    f.run(0.5);
    const QImage floor = f.probe.render();
    const CharView c = *f.probe.chr(9);
    const std::optional<scenetest::LabelView> count =
        f.probe.label(QString::number(tc.n) + QStringLiteral("통 기다리는 중"));
    ASSERT_TRUE(count) << tc.n;
    EXPECT_EQ(f.probe.label(QString::fromLatin1(tc.more)).has_value(), *tc.more != 0) << tc.more;

    // The pill's row: its fill never lies over the friend, but lies beside it.
    const int row = int(count->box.center().y());
    // The kept-clear band is half the friend's width plus 2.4 px on each side. Pixel x covers x to
    // x + 1, so it counts as over the friend as soon as any part of it enters the band.
    const double hw = 0.5 * c.w + 2.4;
    int over = 0, beside = 0;
    for (int x = 0; x < int(kW); ++x) {
      const bool fill = scenetest::shows(floor.pixel(x, row), 0xEBFFF9E8, 3);
      if (x + 1 > c.x - hw && x < c.x + hw) over += fill ? 1 : 0;
      // This counts the fill along the whole row; as over must be 0, all of it lies beside the
      // friend. Without this check a pill that was not painted at all would pass.
      beside += fill ? 1 : 0;
    }
    EXPECT_EQ(over, 0) << tc.n;
    EXPECT_GT(beside, 20) << tc.n;
  }
}

TEST(PilePaint, OnlyTheTopFiveRestingCardsAreDrawn) {
  // Eight cards, the lowest three on green paper: none of them shows until one leaves.
  Fixture f;
  f.remote(9, 150);
  QList<PileItem> list;
  for (int i = 0; i < 8; ++i)
    list.push_back(waiting(QStringLiteral("item-%1").arg(i), "drawing", i < 3 ? 0xFF20C020 : 0xFFFFFFFF));
  f.scene.setPile(9, list);
  f.run(0.5);
  // The wide tolerance of 70 per pixel allows for shading and soft edges on the green paper, and
  // the search begins at y 300.
  auto green = [](const QImage& image) {
    int n = 0;
    for (int y = 300; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        n += scenetest::shows(image.pixel(x, y), 0xFF20C020, 70) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(green(f.probe.render()), 0);
  // The resting cards still fill the top five places with items 3 to 7, so green can come from
  // item-0 alone, 0.1 s into its 0.42 s flight; items 1 and 2 stay hidden.
  f.scene.deliverPile(9, {QStringLiteral("item-0")});
  f.run(0.1);
  EXPECT_GT(green(f.probe.render()), 10) << "a leaving card is drawn whatever its place";
}

TEST(PilePaint, RestingCardsArePutDownFromAKeptPictureRedrawnWhenOneMoves) {
  Fixture f;
  f.remote(9, 150);
  QList<PileItem> list;
  for (int i = 0; i < 6; ++i)
    list.push_back(waiting(QStringLiteral("item-%1").arg(i), i % 2 ? "note" : "drawing"));
  f.scene.setPile(9, list);
  f.run(2);
  // Gives the largest difference of any one channel, alpha included, from y 300 down, so a single
  // wrong pixel is enough to be noticed.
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
  // A value a hair below 1 makes no visible difference but keeps the card from counting as
  // settled, so the pile is painted without its kept picture.
  f.probe.settleCard(9, 5, 1 - 1e-9);  // drawn afresh
  EXPECT_LE(maxDiff(kept, f.probe.render()), 1) << "the kept picture is the pile as drawn afresh";
  // The card is settled again, now 6 px away. A picture kept from before the move would match the
  // first render and fail the check.
  f.probe.settleCard(9, 5, 1, 6);
  EXPECT_GT(maxDiff(kept, f.probe.render()), 100) << "a card that moved is seen where it is";
}
