// Pointer input on the floor: taps, drags, bubbles, items, stale targets, cancel and the hit test.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

// Plays pointer input into a floor scene and checks what the scene reports and how its characters,
// bubbles and items stand afterwards. Each test builds its own fixture, whose listeners turn the
// reports into strings in one log, in order of arrival, so comparing the whole log also shows that
// nothing else was reported. Presses, moves and releases go in directly or through a gesture
// helper, time passes in steps of 1/60 s, and a probe reads the resulting state. Bubbles, items
// and share cards are painted once before a test reads their rectangles.
constexpr double kW = 360, kH = 480;

// Local 7 at x 80, remote 9 at x 260 (both red blocks drawn 25 × 70), every report recorded.
struct Fixture {
  Fixture() : scene(rt.runtime, 11), probe(scene) {
    scene.resize(kW, kH, 1);
    // Only the state is logged, not the coordinates, so a drag reads "pos drag" wherever it went.
    subs.push_back(scene.callbacks.onLocalPos.listen(
        [this](const ScenePos& p) { log.push_back("pos " + p.state.toStdString()); }));
    subs.push_back(
        scene.callbacks.onCharTap.listen([this](int id) { log.push_back("char " + std::to_string(id)); }));
    subs.push_back(
        scene.callbacks.onSayTap.listen([this](int id) { log.push_back("say " + std::to_string(id)); }));
    subs.push_back(
        scene.callbacks.onShareTap.listen([this](int id) { log.push_back("share " + std::to_string(id)); }));
    subs.push_back(
        scene.callbacks.onItemOpen.listen([this](int h) { log.push_back("open " + std::to_string(h)); }));
    subs.push_back(
        scene.callbacks.onItemClosed.listen([this](int h) { log.push_back("closed " + std::to_string(h)); }));
    scene.setLocal(7, scenetest::block(0xFFFF0000));
    probe.standStill(80);
    scene.setRemote(9, scenetest::block(0xFFFF0000));
    // A remote position is a share of the scene's size: 260 / 360 of the width puts the friend at
    // x 260.
    scene.updateRemote(9, ScenePos{260 / kW, 0, 1, QStringLiteral("idle")});
    scene.update(1.0 / 60);
    // Reports made while the characters were being placed are dropped, so each test starts from an
    // empty log.
    log.clear();
  }
  CharView local() const { return probe.local(); }
  // Dereferenced unchecked, so call it only while 9 is on the floor.
  CharView remote() const { return *probe.chr(9); }
  // Press at p, move by each offset in turn, release at the last point.
  void gesture(const QPointF& p, const std::vector<QPointF>& moves) {
    scene.pointerDown(p.x(), p.y());
    QPointF at = p;
    for (const QPointF& d : moves) {
      // Offsets count from the press point, not from the last move: {7, 0} then {0, 0} ends where
      // it began.
      at = p + d;
      scene.pointerMove(at.x(), at.y());
    }
    // With no moves this is still the press point, which makes a plain tap.
    scene.pointerUp(at.x(), at.y());
  }
  // Rounds to whole steps, so a product just below a whole number does not lose one: 0.55 s is 33
  // steps, 0 s is none.
  void run(double seconds) {
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i)
      scene.update(1.0 / 60);
  }
  // Declared before the clock reference and the scene, which are both initialised from it; members
  // are built in declaration order and destroyed in reverse.
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  std::vector<StreamSubscription> subs;  // the reports listened to
  FloorSceneProbe probe;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

}  // namespace

// A friend still takes a tap at 10 px but not at 13, and is never dragged; my own character takes
// one at 5 px and is dragged from 7. The offset {3, 4} is 5 px in a straight line. Once a drag has
// begun, coming back to the press point does not turn it into a tap again.
TEST(Input, TapsAndDragsByHowFarThePointerMoved) {
  struct Case {
    const char* what;
    int who;
    std::vector<QPointF> moves;
    Log log;
    CharState state;  // of the pressed character afterwards
  };
  const Case cases[] = {
      {"friend, 10 px", 9, {{10, 0}}, {"char 9"}, CharState::idle},
      {"friend, 13 px", 9, {{13, 0}}, {}, CharState::idle},
      {"friend, dragged far", 9, {{0, -80}}, {}, CharState::idle},
      {"me, 5 px", 7, {{3, 4}}, {"char 7"}, CharState::idle},
      {"me, 7 px and back", 7, {{7, 0}, {0, 0}}, {"pos drag", "pos fall"}, CharState::fall},
      {"me, 7 px then 120 up", 7, {{7, 0}, {7, -120}}, {"pos drag", "pos fall"}, CharState::fall},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.gesture((k.who == 7 ? f.local() : f.remote()).body(), k.moves);
    const CharView c = k.who == 7 ? f.local() : f.remote();
    EXPECT_EQ(f.log, k.log) << k.what;
    // No step runs after the release, so a dropped character is still falling here, not yet
    // landed.
    EXPECT_EQ(c.state, k.state) << k.what;
    EXPECT_FALSE(f.scene.pressing) << k.what;
    EXPECT_FALSE(c.pressed) << k.what;
    EXPECT_FALSE(c.held) << k.what;
  }
}

TEST(Input, NothingUnderThePressStillRecordsIt) {
  Fixture f;
  // The result tells whether something was hit, while pressing tells that the pointer is down;
  // over empty floor the two differ.
  EXPECT_FALSE(f.scene.pointerDown(180, 100));
  EXPECT_TRUE(f.scene.pressing);
  f.scene.pointerUp(180, 100);
  EXPECT_FALSE(f.scene.pressing);
  f.scene.pointerUp(180, 100);  // a release without a press does nothing
  EXPECT_TRUE(f.log.empty());
}

TEST(Input, DraggedCharacterFollowsThePointerAndIsThrown) {
  Fixture f;
  const QPointF p = f.local().body();
  // The inverse of the sprite's transform turns the screen point into a point of the character's
  // box; mapping it forward later shows where that same spot is drawn.
  const QPointF grip = f.local().sprite.inverted().map(p);  // where in its box it is held
  ASSERT_TRUE(f.scene.pointerDown(p.x(), p.y()));
  EXPECT_TRUE(f.local().pressed);
  f.scene.pointerMove(p.x() + 7, p.y());
  ASSERT_TRUE(f.local().held);
  EXPECT_EQ(f.local().state, CharState::drag);
  // The sprite hangs where it was grabbed, in the same event.
  f.scene.pointerMove(p.x() + 7, p.y() - 50);
  // Height counts upwards from the floor while screen y counts downwards, so 50 px up gives about
  // 50. The exact check is on the grabbed point below.
  EXPECT_NEAR(f.local().y, 50, 1.5);
  const QPointF grabbed = f.local().sprite.map(grip);
  EXPECT_NEAR(grabbed.x(), p.x() + 7, 1e-9);
  EXPECT_NEAR(grabbed.y(), p.y() - 50, 1e-9);
  // Swung right at 360 px/s for a while, then let go: it flies on at 0.6 of that.
  QPointF at(p.x() + 7, p.y() - 50);
  // 6 px a step at 60 steps a second is 360 px/s.
  for (int i = 0; i < 20; ++i) {
    at += QPointF(6, 0);
    f.scene.pointerMove(at.x(), at.y());
    f.scene.update(1.0 / 60);
  }
  f.scene.pointerUp(at.x(), at.y());
  EXPECT_EQ(f.local().state, CharState::fall);
  EXPECT_GT(f.local().y, 40);
  const double x0 = f.local().x;
  f.scene.update(1.0 / 60);
  // One step's travel times 60 gives px/s: 0.6 × 360 = 216, give or take 12.
  EXPECT_NEAR((f.local().x - x0) * 60, 0.6 * 360, 12);
  f.run(1.5);
  EXPECT_EQ(f.local().y, 0);
  EXPECT_GT(f.local().x, at.x()) << "it flew on to the right";
}

TEST(Input, ADraggedCharacterIsDrawnWhereThePointerHoldsIt) {
  Fixture f;
  const QPointF p = f.local().body();
  ASSERT_TRUE(f.scene.pointerDown(p.x(), p.y()));
  // Held up and to the side, painted in the same event and again after steps of the floor.
  const QPointF moves[] = {{7, -50}, {40, -90}, {-30, -120}};
  for (const QPointF& d : moves) {
    const QPointF at = p + d;
    f.scene.pointerMove(at.x(), at.y());
    ASSERT_TRUE(f.local().held);
    // With 0 steps the picture is taken straight after the move, before any update.
    for (int steps : {0, 3}) {
      f.run(steps / 60.0);
      const QImage shot = f.probe.render();
      EXPECT_TRUE(scenetest::shows(scenetest::at(shot, at.x(), at.y()), 0xFFFF0000))
          << "at the pointer " << at.x() << "," << at.y() << " after " << steps << " steps";
      EXPECT_FALSE(scenetest::shows(scenetest::at(shot, p.x(), p.y()), 0xFFFF0000)) << "not where it stood";
    }
  }
  f.scene.pointerUp(p.x() - 30, p.y() - 120);
}

// Cancelling a drag drops the character just as a release would, while cancelling a mere press
// reports nothing.
TEST(Input, CancelEndsADragAndForgetsThePress) {
  Fixture f;
  const QPointF p = f.local().body();
  f.scene.pointerDown(p.x(), p.y());
  f.scene.pointerMove(p.x(), p.y() - 30);
  f.scene.pointerCancel();
  EXPECT_EQ(f.log, (Log{"pos drag", "pos fall"}));
  EXPECT_EQ(f.local().state, CharState::fall);
  EXPECT_FALSE(f.local().held);

  f.log.clear();
  const QPointF q = f.remote().body();
  f.scene.pointerDown(q.x(), q.y());
  EXPECT_TRUE(f.remote().pressed);
  f.scene.pointerCancel();
  // The cancel has already forgotten the press, so this release must not count as a tap on the
  // friend.
  f.scene.pointerUp(q.x(), q.y());
  EXPECT_TRUE(f.log.empty());
  EXPECT_FALSE(f.remote().pressed);
}

TEST(Input, BubbleTapsFadeItAndFaintBubblesLetThePressThrough) {
  Fixture f;
  f.scene.say(9, QStringLiteral("안녕"));
  f.run(1);
  f.probe.render();  // lays the bubble out
  const QRectF rect = f.probe.bubble(9)->rect;
  ASSERT_FALSE(rect.isEmpty());
  EXPECT_TRUE(f.scene.hitTest(rect.center().x(), rect.center().y()));
  f.gesture(rect.center(), {{5, 5}});
  EXPECT_EQ(f.log, (Log{"say 9"}));
  // The tap moves the age on to 4.4 s and the bubble goes at 5: 0.55 s later it is 4.95 and still
  // there, 0.1 s more makes 5.05.
  EXPECT_DOUBLE_EQ(f.probe.bubble(9)->age, 4.4);
  f.run(0.55);
  EXPECT_TRUE(f.probe.bubble(9));
  f.run(0.1);
  EXPECT_FALSE(f.probe.bubble(9)) << "gone 0.6 s after the tap";

  // A bubble faded to 0.3 or less is not there for the pointer: the friend under it gets the tap. A friend
  // high up has its bubble held at the top, over itself.
  f.log.clear();
  f.scene.updateRemote(9, ScenePos{260 / kW, (kH - 80) / kH, 1, QStringLiteral("idle")});
  f.clock.advance(500);
  f.run(1);
  f.scene.say(9, QStringLiteral("또"));
  f.run(4.6);
  f.probe.render();
  const QRectF high = f.probe.bubble(9)->rect;
  const CharView friend9 = f.remote();
  const QPointF both = friend9.at(friend9.w / 2, 8);
  // Both targets must lie under the point, or the taps below would not show which of them wins.
  ASSERT_TRUE(high.contains(both)) << "the bubble covers the friend's head";
  ASSERT_GT(f.probe.bubble(9)->alpha, 0.3);
  f.gesture(both, {});
  EXPECT_EQ(f.log, (Log{"say 9"}));
  f.log.clear();
  // The tap has sent the last bubble into its fade, so a new one is needed to reach 4.85 s.
  f.scene.say(9, QStringLiteral("또"));
  f.run(4.85);
  f.probe.render();
  ASSERT_LE(f.probe.bubble(9)->alpha, 0.3);
  f.gesture(both, {});
  EXPECT_EQ(f.log, (Log{"char 9"}));
}

TEST(Input, TargetsThatGoDuringAPressAreSkipped) {
  {
    Fixture f;  // the friend leaves while pressed
    const QPointF q = f.remote().body();
    f.scene.pointerDown(q.x(), q.y());
    f.scene.removeChar(9);
    f.scene.pointerUp(q.x(), q.y());
    EXPECT_TRUE(f.log.empty());
  }
  {
    Fixture f;  // the bubble ages out while pressed
    f.scene.say(9, QStringLiteral("hi"));
    f.run(4.5);
    f.probe.render();
    const QPointF c = f.probe.bubble(9)->rect.center();
    f.scene.pointerDown(c.x(), c.y());
    // 4.5 s and 0.6 s make 5.1, past the bubble's end, with the press still down.
    f.run(0.6);
    EXPECT_FALSE(f.probe.bubble(9));
    f.scene.pointerUp(c.x(), c.y());
    EXPECT_TRUE(f.log.empty());
  }
  {
    Fixture f;  // my character is taken away mid-drag
    const QPointF p = f.local().body();
    f.scene.pointerDown(p.x(), p.y());
    f.scene.pointerMove(p.x() + 20, p.y());
    f.log.clear();
    f.scene.removeChar(7);
    f.scene.pointerMove(p.x() + 40, p.y());
    f.scene.pointerUp(p.x() + 40, p.y());
    // A drag report still arrives after the log was cleared, but no "pos fall", as there is no
    // character left to drop.
    EXPECT_EQ(f.log, (Log{"pos drag"})) << "only the report queued before it went";
  }
}

TEST(Input, ANewPressForgetsTheOldTarget) {
  Fixture f;
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::green);
  f.scene.setShare(9, frame);
  f.probe.render();
  const QPointF card = f.remote().shareCard.center();
  EXPECT_TRUE(f.scene.pointerDown(card.x(), card.y()));
  f.scene.pointerDown(180, 100);  // no release in between
  f.scene.pointerUp(180, 100);
  EXPECT_TRUE(f.log.empty());
  // The same card tapped alone does report, so the silence above came from the second press.
  f.gesture(card, {});
  EXPECT_EQ(f.log, (Log{"share 9"}));
}

TEST(Input, FloorItemsHighlightUntilThePointerWanders) {
  Fixture f;
  SceneItem src;
  src.handle = 4;
  src.kind = ItemKind::note;
  src.to = 7;
  src.mine = true;
  f.scene.placeItem(src);
  f.scene.update(1.0 / 60);
  f.probe.render();
  const QRectF hit = f.probe.item(4)->hit;
  // 6 px outside the item's rectangle, within the slack; 9 px is beyond it.
  const QPointF edge(hit.left() - 6, hit.center().y());
  EXPECT_TRUE(f.scene.hitTest(edge.x(), edge.y())) << "8 px of slack";
  EXPECT_FALSE(f.scene.hitTest(hit.left() - 9, edge.y()));
  ASSERT_TRUE(f.scene.pointerDown(edge.x(), edge.y()));
  EXPECT_TRUE(f.probe.item(4)->pressed);
  // This goes from 6 px left of the edge to 7 px right of it, so the highlight ends by distance
  // from the press.
  f.scene.pointerMove(edge.x() + 13, edge.y());
  EXPECT_FALSE(f.probe.item(4)->pressed) << "13 px away";
  f.scene.pointerMove(edge.x(), edge.y());
  f.scene.pointerUp(edge.x(), edge.y());
  EXPECT_EQ(f.log, (Log{"open 4"})) << "still its press: back within reach, it opens";

  // An open item is pressed before anything under it; a tap inside closes it, a cancel does not.
  for (int i = 0; i < 120 && f.probe.item(4)->phase != Ph::open; ++i)
    f.scene.update(1.0 / 60);
  f.probe.render();
  const QRectF open = f.probe.item(4)->open;
  ASSERT_FALSE(open.isEmpty());
  f.log.clear();
  ASSERT_TRUE(f.scene.pointerDown(open.left() - 4, open.top() + 20));
  f.scene.pointerCancel();
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.probe.item(4)->phase, Ph::open);
  // The same point as the cancelled press, so only the release makes the difference.
  f.gesture(QPointF(open.left() - 4, open.top() + 20), {});
  EXPECT_EQ(f.log, (Log{"closed 4"}));
}

TEST(Input, HitTestAnswersWithoutChangingAnything) {
  Fixture f;
  const QPointF me = f.local().body();
  EXPECT_TRUE(f.scene.hitTest(me.x(), me.y()));
  EXPECT_FALSE(f.scene.hitTest(180, 100)) << "empty floor";
  EXPECT_FALSE(f.scene.pressing);
  EXPECT_FALSE(f.local().pressed);

  // A live video box is a target; a share card of a friend behind the door is not.
  f.scene.setVideoRect(9, QRectF(10, 10, 160, 96));
  EXPECT_TRUE(f.scene.hitTest(20, 20));
  EXPECT_FALSE(f.scene.hitTest(170, 106)) << "right and bottom edges are outside";
  // An empty rectangle takes the video box away again, leaving the share card to be tested alone.
  f.scene.setVideoRect(9, QRectF());
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::green);
  f.scene.setShare(9, frame);
  f.probe.render();
  const QPointF card = f.remote().shareCard.center();
  EXPECT_TRUE(f.scene.hitTest(card.x(), card.y()));
  f.scene.setCharDoor(9, true);
  for (int i = 0; i < 300 && !f.remote().inside; ++i)
    f.scene.update(1.0 / 60);
  // The loop above gives up after 300 steps, so make sure the friend really went in.
  ASSERT_TRUE(f.remote().inside);
  const QPointF last = f.remote().shareCard.center();  // as it was last painted, on the way in
  EXPECT_FALSE(f.scene.hitTest(last.x(), last.y()));
}
