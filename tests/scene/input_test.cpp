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

namespace {

constexpr double kW = 360, kH = 480;

// Local 7 at x 80, remote 9 at x 260 (both red blocks drawn 25 × 70), every report recorded.
struct Fixture {
  Fixture() : scene(rt.runtime, 11), probe(scene) {
    scene.resize(kW, kH, 1);
    scene.callbacks.onLocalPos = [this](const ScenePos& p) { log.push_back("pos " + p.state.toStdString()); };
    scene.callbacks.onCharTap = [this](int id) { log.push_back("char " + std::to_string(id)); };
    scene.callbacks.onSayTap = [this](int id) { log.push_back("say " + std::to_string(id)); };
    scene.callbacks.onShareTap = [this](int id) { log.push_back("share " + std::to_string(id)); };
    scene.setLocal(7, scenetest::block(0xFFFF0000));
    scene.setRemote(9, scenetest::block(0xFFFF0000));
    local().idleT = 1000;  // stands still
    local().x = 80;
    remote().x = 260;
    scene.update(1.0 / 60);
    log.clear();
  }
  Char& local() const { return *probe.chr(7); }
  Char& remote() const { return *probe.chr(9); }
  QPointF body(const Char& c) const { return c.aff.transformPoint(c.lookW() / 2, c.lookH() / 2); }
  // Press at p, move by each offset in turn, release at the last point.
  void gesture(const QPointF& p, const std::vector<QPointF>& moves) {
    scene.pointerDown(p.x(), p.y());
    QPointF at = p;
    for (const QPointF& d : moves) {
      at = p + d;
      scene.pointerMove(at.x(), at.y());
    }
    scene.pointerUp(at.x(), at.y());
  }
  void run(double seconds) {
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i)
      scene.update(1.0 / 60);
  }
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  FloorScene scene;
  FloorSceneProbe probe;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(Input, TapsAndDragsByHowFarThePointerMoved) {
  struct Case {
    const char* what;
    int who;
    std::vector<QPointF> moves;
    Log log;
    const char* state;  // of the pressed character afterwards
  };
  const Case cases[] = {
      {"friend, 10 px", 9, {{10, 0}}, {"char 9"}, "idle"},
      {"friend, 13 px", 9, {{13, 0}}, {}, "idle"},
      {"friend, dragged far", 9, {{0, -80}}, {}, "idle"},
      {"me, 5 px", 7, {{3, 4}}, {"char 7"}, "idle"},
      {"me, 7 px and back", 7, {{7, 0}, {0, 0}}, {"pos drag", "pos fall"}, "fall"},
      {"me, 7 px then 120 up", 7, {{7, 0}, {7, -120}}, {"pos drag", "pos fall"}, "fall"},
  };
  for (const Case& k : cases) {
    Fixture f;
    Char& c = k.who == 7 ? f.local() : f.remote();
    f.gesture(f.body(c), k.moves);
    EXPECT_EQ(f.log, k.log) << k.what;
    EXPECT_EQ(stateName(c.state).toStdString(), k.state) << k.what;
    EXPECT_FALSE(f.scene.pressing) << k.what;
    EXPECT_FALSE(c.pressed) << k.what;
    EXPECT_FALSE(c.held) << k.what;
    EXPECT_EQ(f.probe.dragChar(), 0) << k.what;
  }
}

TEST(Input, NothingUnderThePressStillRecordsIt) {
  Fixture f;
  EXPECT_FALSE(f.scene.pointerDown(180, 100));
  EXPECT_TRUE(f.scene.pressing);
  f.scene.pointerUp(180, 100);
  EXPECT_FALSE(f.scene.pressing);
  f.scene.pointerUp(180, 100);  // a release without a press does nothing
  EXPECT_TRUE(f.log.empty());
}

TEST(Input, DraggedCharacterFollowsThePointerAndIsThrown) {
  Fixture f;
  Char& me = f.local();
  const QPointF p = f.body(me);
  ASSERT_TRUE(f.scene.pointerDown(p.x(), p.y()));
  EXPECT_TRUE(me.pressed);
  f.scene.pointerMove(p.x() + 7, p.y());
  ASSERT_TRUE(me.held);
  EXPECT_EQ(me.state, CharState::drag);
  // The sprite hangs where it was grabbed, in the same event.
  f.scene.pointerMove(p.x() + 7, p.y() - 50);
  EXPECT_NEAR(me.y, 50, 1.5);
  const QPointF grabbed = me.aff.transformPoint(me.grabX, me.grabY);
  EXPECT_NEAR(grabbed.x(), p.x() + 7, 1e-9);
  EXPECT_NEAR(grabbed.y(), p.y() - 50, 1e-9);
  // Swung right at 360 px/s for a while, then let go.
  QPointF at(p.x() + 7, p.y() - 50);
  for (int i = 0; i < 20; ++i) {
    at += QPointF(6, 0);
    f.scene.pointerMove(at.x(), at.y());
    f.scene.update(1.0 / 60);
  }
  EXPECT_NEAR(me.dragVx, 360, 5);
  f.scene.pointerUp(at.x(), at.y());
  EXPECT_EQ(me.state, CharState::fall);
  EXPECT_NEAR(me.vx, 0.6 * me.dragVx, 1e-9);
  EXPECT_GT(me.y, 40);
  f.run(1.5);
  EXPECT_EQ(me.y, 0);
  EXPECT_GT(me.x, at.x()) << "it flew on to the right";
}

TEST(Input, CancelEndsADragAndForgetsThePress) {
  Fixture f;
  const QPointF p = f.body(f.local());
  f.scene.pointerDown(p.x(), p.y());
  f.scene.pointerMove(p.x(), p.y() - 30);
  f.scene.pointerCancel();
  EXPECT_EQ(f.log, (Log{"pos drag", "pos fall"}));
  EXPECT_EQ(f.local().state, CharState::fall);
  EXPECT_FALSE(f.local().held);

  f.log.clear();
  const QPointF q = f.body(f.remote());
  f.scene.pointerDown(q.x(), q.y());
  EXPECT_TRUE(f.remote().pressed);
  f.scene.pointerCancel();
  f.scene.pointerUp(q.x(), q.y());
  EXPECT_TRUE(f.log.empty());
  EXPECT_FALSE(f.remote().pressed);
  EXPECT_EQ(f.probe.pressChar(), 0);
}

TEST(Input, BubbleTapsFadeItAndFaintBubblesLetThePressThrough) {
  Fixture f;
  f.scene.say(9, QStringLiteral("안녕"));
  f.run(1);
  f.probe.render();  // lays the bubble out
  const QRectF rect = f.probe.says().find(9)->rect;
  ASSERT_FALSE(rect.isEmpty());
  EXPECT_TRUE(f.scene.hitTest(rect.center().x(), rect.center().y()));
  f.gesture(rect.center(), {{5, 5}});
  EXPECT_EQ(f.log, (Log{"say 9"}));
  EXPECT_DOUBLE_EQ(f.probe.says().find(9)->age, 4.4);
  f.run(0.55);
  EXPECT_TRUE(f.probe.says().contains(9));
  f.run(0.1);
  EXPECT_FALSE(f.probe.says().contains(9)) << "gone 0.6 s after the tap";

  // A bubble faded to 0.3 or less is not there for the pointer: the friend under it gets the tap.
  f.log.clear();
  f.scene.say(9, QStringLiteral("또"));
  Say& say = *f.probe.says().find(9);
  say.rect = QRectF(f.body(f.remote()) - QPointF(20, 20), QSizeF(40, 40));
  say.age = 4.85;
  EXPECT_LE(say.alpha(), 0.3);
  f.gesture(f.body(f.remote()), {});
  EXPECT_EQ(f.log, (Log{"char 9"}));
  say.age = 4.6;
  f.log.clear();
  f.gesture(f.body(f.remote()), {});
  EXPECT_EQ(f.log, (Log{"say 9"}));
}

TEST(Input, TargetsThatGoDuringAPressAreSkipped) {
  {
    Fixture f;  // the friend leaves while pressed
    const QPointF q = f.body(f.remote());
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
    const QPointF c = f.probe.says().find(9)->rect.center();
    f.scene.pointerDown(c.x(), c.y());
    ASSERT_EQ(f.probe.pressSay(), 9);
    f.run(0.6);
    EXPECT_EQ(f.probe.pressSay(), 0);
    f.scene.pointerUp(c.x(), c.y());
    EXPECT_TRUE(f.log.empty());
  }
  {
    Fixture f;  // my character is taken away mid-drag
    const QPointF p = f.body(f.local());
    f.scene.pointerDown(p.x(), p.y());
    f.scene.pointerMove(p.x() + 20, p.y());
    f.log.clear();
    f.scene.removeChar(7);
    f.scene.pointerMove(p.x() + 40, p.y());
    f.scene.pointerUp(p.x() + 40, p.y());
    EXPECT_EQ(f.log, (Log{"pos drag"})) << "only the report queued before it went";
    EXPECT_EQ(f.probe.dragChar(), 0);
  }
}

TEST(Input, ANewPressForgetsTheOldTarget) {
  Fixture f;
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::green);
  f.scene.setShare(9, frame);
  f.probe.render();
  const QPointF card = f.remote().shareRect.center();
  f.scene.pointerDown(card.x(), card.y());
  EXPECT_EQ(f.probe.pressShare(), 9);
  f.scene.pointerDown(180, 100);  // no release in between
  f.scene.pointerUp(180, 100);
  EXPECT_TRUE(f.log.empty());
  f.gesture(card, {});
  EXPECT_EQ(f.log, (Log{"share 9"}));
}

TEST(Input, FloorItemsHighlightUntilThePointerWanders) {
  Fixture f;
  SceneItem src;
  src.handle = 4;
  src.kind = QStringLiteral("note");
  src.mine = true;
  Item& item = f.probe.addItem(src, Ph::floor);
  item.hitRect = QRectF(150, 440, 30, 30);
  EXPECT_TRUE(f.scene.hitTest(144, 444)) << "8 px of slack";
  EXPECT_FALSE(f.scene.hitTest(141, 444));
  ASSERT_TRUE(f.scene.pointerDown(144, 444));
  EXPECT_TRUE(item.pressed);
  EXPECT_EQ(f.probe.pressItem(), 4);
  f.scene.pointerMove(157, 444);
  EXPECT_FALSE(item.pressed) << "13 px away";
  EXPECT_EQ(f.probe.pressItem(), 4);
  f.scene.pointerUp(157, 444);
  EXPECT_EQ(f.probe.pressItem(), 0);

  // An open item is pressed before anything under it.
  SceneItem open = src;
  open.handle = 5;
  Item& sheet = f.probe.addItem(open, Ph::open);
  sheet.openRect = QRectF(100, 100, 160, 200);
  ASSERT_TRUE(f.scene.pointerDown(96, 120));
  EXPECT_EQ(f.probe.pressOpen(), 5);
  f.scene.pointerCancel();
  EXPECT_EQ(f.probe.pressOpen(), 0);
}

TEST(Input, HitTestAnswersWithoutChangingAnything) {
  Fixture f;
  const QPointF me = f.body(f.local());
  EXPECT_TRUE(f.scene.hitTest(me.x(), me.y()));
  EXPECT_FALSE(f.scene.hitTest(180, 100)) << "empty floor";
  EXPECT_FALSE(f.scene.pressing);
  EXPECT_FALSE(f.local().pressed);

  // A live video box is a target; a share card of a friend behind the door is not.
  f.scene.setVideoRect(9, QRectF(10, 10, 160, 96));
  EXPECT_TRUE(f.scene.hitTest(20, 20));
  EXPECT_FALSE(f.scene.hitTest(170, 106)) << "right and bottom edges are outside";
  f.scene.setVideoRect(9, QRectF());
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::green);
  f.scene.setShare(9, frame);
  f.probe.render();
  const QPointF card = f.remote().shareRect.center();
  EXPECT_TRUE(f.scene.hitTest(card.x(), card.y()));
  f.remote().inDoor = true;
  EXPECT_FALSE(f.scene.hitTest(card.x(), card.y()));
}
