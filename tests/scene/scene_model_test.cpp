// The scene's model operations: local and remote characters, reported positions, removal, ghosts.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

// Calls the scene's model operations directly and checks what they leave behind in characters,
// bubbles, door wishes, ghosts, shares and position reports. The fixture listens for local
// position reports from the start, so those sent while a character is being made are counted too.
// State is read back through the probe, or from a rendered floor where the result is visible only
// there. Two times run separately: scene updates move animation on, while tests of reported
// positions also advance the fake clock by hand.
struct Fixture {
  Fixture() : scene(rt.runtime, 77), probe(scene) {
    subs.push_back(scene.callbacks.onLocalPos.listen([this](const ScenePos& p) { reports.push_back(p); }));
    scene.resize(360, 480, 1);
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    const scenetest::Snapshot snap = probe.snap();
    for (const CharView& c : snap.chars)
      out.push_back(c.id);
    return out;
  }
  // The time is rounded to whole steps of 1/60 s, so 0.5 gives 30 steps. The fake clock is not
  // advanced here; a test that needs older samples must do that itself.
  void run(double seconds) {
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i)
      scene.update(1.0 / 60);
  }
  // Members are built in this order: the scene takes the runtime and the probe takes the scene, so
  // moving one above what it needs would hand it an object not yet constructed.
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  std::vector<StreamSubscription> subs;  // the reports listened to
  FloorSceneProbe probe;
  std::vector<ScenePos> reports;
};

}  // namespace

TEST(SceneModel, SetLocalMakesOnceReportsOnceAndBouncesOnANewLook) {
  // The twin is built alike and gets the same calls except for the new look, so any difference in
  // squash after one step comes from that look and not from breathing.
  Fixture f, twin;
  const auto a = scenetest::block(0xFFFF0000), b = scenetest::block(0xFF00FF00, 100, 140);
  for (Fixture* g : {&f, &twin}) {
    g->scene.setLocal(7, a);
    g->probe.standStill(180);
  }
  // A newly made local character reports within setLocal, before any update; changing its look
  // must not report again.
  ASSERT_EQ(f.reports.size(), 1u);
  f.scene.setLocal(7, b);
  EXPECT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.ids(), std::vector<int>{7});
  EXPECT_DOUBLE_EQ(f.probe.local().w, 50) << "the new look";
  f.scene.update(1.0 / 60);
  twin.scene.update(1.0 / 60);
  EXPECT_LT(f.probe.local().squash, twin.probe.local().squash - 0.01) << "a small bounce";

  // Another id replaces the local character, with its bubble and door wish.
  f.scene.say(7, QStringLiteral("안녕"));
  f.scene.setCharDoor(7, true);
  f.scene.setLocal(9, a);
  EXPECT_EQ(f.ids(), std::vector<int>{9});
  EXPECT_EQ(f.scene.localId, 9);
  EXPECT_FALSE(f.probe.bubble(7));
  EXPECT_EQ(f.reports.size(), 2u);
  // Making 7 again is how the wish is tested: had it been kept under the id, the new character
  // would start behind the door.
  f.scene.setRemote(7, a);
  EXPECT_FALSE(f.probe.chr(7)->inside) << "its door wish went with it";
}

TEST(SceneModel, ARemoteCharacterClaimedAsLocalWalksAndReportsOnItsOwn) {
  Fixture f;
  f.scene.setRemote(7, scenetest::block(0xFFFF0000));
  f.scene.updateRemote(7, ScenePos{0.5, 0, -1, QStringLiteral("walk")});
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  EXPECT_TRUE(f.probe.local().local);
  // Unlike a newly made local character, one taken over from a remote does not report within
  // setLocal; its first report waits for the next update.
  EXPECT_TRUE(f.reports.empty());
  f.scene.update(1.0 / 60);
  ASSERT_EQ(f.reports.size(), 1u);  // first report at the next step
  const double x = f.probe.local().x;
  f.scene.updateRemote(7, ScenePos{0.1, 0, 1, QStringLiteral("walk")});  // echoes of our own are ignored
  // The echo names x 36, while the character stands near 180. Advancing the clock gives such a
  // sample time to be played back, so staying within 2 px shows it was dropped.
  f.clock.advance(500);
  f.scene.update(1.0 / 60);
  EXPECT_LT(std::abs(f.probe.local().x - x), 2) << "no playback towards the echo";
}

TEST(SceneModel, ReportedPositionsPlaceThenPlayBack) {
  Fixture f;
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, {}});  // no character: nothing
  EXPECT_FALSE(f.probe.chr(9));
  f.scene.setRemote(9, nullptr);
  const double madeAt = f.probe.chr(9)->x;
  f.run(0.5);
  EXPECT_EQ(f.probe.chr(9)->x, madeAt) << "it waits for its first report";

  // On this 360 by 480 floor, 1.5 is clamped to 1 and gives x 360, and 0.25 gives y 120. The first
  // report places the character without an update; the next one is merely stored for playback.
  f.scene.updateRemote(9, ScenePos{1.5, 0.25, -1, {}});  // clamped, placed at once
  CharView c = *f.probe.chr(9);
  EXPECT_DOUBLE_EQ(c.x, 360);
  EXPECT_DOUBLE_EQ(c.y, 120);
  EXPECT_EQ(c.dir, -1);
  f.scene.updateRemote(9, ScenePos{0.2, 0, 0, QStringLiteral("walk")});  // only a sample now
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->x, 360);

  // A facing of 0 keeps the facing.
  f.scene.setRemote(10, nullptr);
  f.scene.updateRemote(10, ScenePos{0.5, 0, -1, QStringLiteral("idle")});
  // The order matters: the 0 comes while the friend faces left and must leave -1 standing, then 1
  // turns it. The clock advances after each report so that the update plays that sample.
  for (const int dir : {0, 1}) {
    f.clock.advance(200);
    f.scene.updateRemote(10, ScenePos{0.5, 0, dir, QStringLiteral("idle")});
    f.clock.advance(200);
    f.scene.update(1.0 / 60);
    EXPECT_EQ(f.probe.chr(10)->dir, dir == 0 ? -1 : 1) << dir;
  }

  // Sixteen samples are kept: of 17 sent within 180 ms, the first is dropped and the second is shown.
  f.scene.setRemote(11, nullptr);
  f.scene.updateRemote(11, ScenePos{0.2, 0, 1, QStringLiteral("idle")});
  for (int i = 0; i < 16; ++i) {
    f.clock.advance(10);
    f.scene.updateRemote(11, ScenePos{0.01 * i, 0, 1, QStringLiteral("walk")});
  }
  // The target is the second sample, at x 0. From 72 the friend covers 0.08 * 360 * 0.25 = 7.2 px
  // in this step and stands at 64.8; with the first sample still kept, it would have had no reason
  // to leave 72.
  f.scene.update(0.25);
  EXPECT_NEAR(f.probe.chr(11)->x, 72 - 0.08 * 360 * 0.25, 1e-9) << "on its way to the second sample";
}

TEST(SceneModel, RemovalDropsWhatWasPressedOnIt) {
  const struct {
    const char* what;
    std::function<QPointF(Fixture&)> press;
  } targets[] = {
      {"the character", [](Fixture& f) { return f.probe.chr(9)->body(); }},
      {"its share card",
       [](Fixture& f) {
         QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
         frame.fill(Qt::green);
         f.scene.setShare(9, frame);
         // The card's box is read after the floor has been rendered with it, and the bubble's
         // below likewise.
         f.probe.render();
         return f.probe.chr(9)->shareCard.center();
       }},
      {"its bubble",
       [](Fixture& f) {
         f.scene.say(9, QStringLiteral("hi"));
         f.run(1);
         f.probe.render();
         return f.probe.bubble(9)->rect.center();
       }},
  };
  for (const auto& target : targets) {
    Fixture f;
    // All three kinds of tap go into one list, so a press that turns into a tap of another kind
    // once its target is gone is caught as well.
    std::vector<int> taps;
    auto onCharTap = f.scene.callbacks.onCharTap.listen([&](int id) { taps.push_back(id); });
    auto onShareTap = f.scene.callbacks.onShareTap.listen([&](int id) { taps.push_back(id); });
    auto onSayTap = f.scene.callbacks.onSayTap.listen([&](int id) { taps.push_back(id); });
    f.scene.setRemote(9, scenetest::block(0xFF0000FF));
    f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
    f.scene.update(1.0 / 60);
    const QPointF at = target.press(f);
    // The press must be taken by something, or the empty list of taps at the end would prove
    // nothing. The removal then falls between press and release.
    ASSERT_TRUE(f.scene.pointerDown(at.x(), at.y())) << target.what;
    f.scene.removeChar(9);
    f.scene.pointerUp(at.x(), at.y());
    EXPECT_TRUE(taps.empty()) << target.what;
  }
}

TEST(SceneModel, RemovalAndClearingDropBubblesAndWishes) {
  Fixture f;
  f.scene.setLocal(7, nullptr);
  f.scene.setRemote(9, nullptr);
  f.scene.setRemote(12, nullptr);
  for (int id : {7, 9, 12})
    f.scene.say(id, QStringLiteral("hi"));

  // An id without a character still loses its door wish.
  f.scene.setCharDoor(40, true);
  f.scene.removeChar(40);
  f.scene.setRemote(40, nullptr);
  EXPECT_FALSE(f.probe.chr(40)->inside);

  // Remote characters go together with their bubbles, while the local character and its bubble
  // stay.
  f.scene.clearRemotes();
  EXPECT_EQ(f.ids(), std::vector<int>{7});
  EXPECT_TRUE(f.probe.bubble(7));
  EXPECT_FALSE(f.probe.bubble(12));

  f.scene.removeChar(7);
  EXPECT_EQ(f.scene.localId, 0);
}

TEST(SceneModel, NameTagFollowsTheName) {
  Fixture f;
  f.scene.setRemote(9, scenetest::block(0xFF0000FF));
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  f.scene.update(1.0 / 60);
  auto tagWidth = [&] {
    const QImage floor = f.probe.render();
    // This row lies 14 px above the head and cuts through the tag, whose width is read from the
    // painted pixels along it. The fixture's pixel ratio of 1 lets floor positions serve as pixel
    // positions.
    const int row = int(f.probe.chr(9)->head.y() - 6 - 8);
    int first = -1, last = -1;
    for (int x = 0; x < floor.width(); ++x)
      if (qAlpha(floor.pixel(x, row)) > 0) {
        if (first < 0) first = x;
        last = x;
      }
    return first < 0 ? 0 : last - first;
  };
  EXPECT_EQ(tagWidth(), 0) << "no name, no tag";
  f.scene.setName(9, QStringLiteral("친구"));
  const int shortTag = tagWidth();
  EXPECT_GT(shortTag, 20);
  f.scene.setName(9, QStringLiteral("친구"));
  EXPECT_EQ(tagWidth(), shortTag);
  f.scene.setName(9, QStringLiteral("새 이름이에요"));
  EXPECT_GT(tagWidth(), shortTag + 20);
}

TEST(SceneModel, GhostsSettleAndEnd) {
  Fixture f;
  f.probe.markGhost(9);
  EXPECT_TRUE(f.scene.charGhost(9));  // the mark answers before the character exists
  f.scene.setRemote(9, nullptr);
  EXPECT_TRUE(f.probe.chr(9)->ghost);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->ghostAmount, 1);
  f.scene.showGhostTip(9);
  EXPECT_DOUBLE_EQ(f.probe.chr(9)->ghostTip, 2.6);

  // With waiting items the ghost look ends after 3 s, fading over 0.42 s.
  f.scene.setPile(9, {PileItem{QStringLiteral("a"), ItemKind::note, 0xFFFFF4C2, std::nullopt}});
  f.scene.setStatus(9, QStringLiteral("offline"));
  f.scene.setCharGhost(9);
  EXPECT_EQ(f.probe.chr(9)->status, Status::online);
  EXPECT_TRUE(f.scene.charGhost(9));
  // 89 steps of 1/30 s make 2.967 s, just short of the 3 s. The next step brings it past, its
  // extra 1e-6 making up for rounding in the sum.
  for (int i = 0; i < 89; ++i)
    f.scene.update(1.0 / 30);
  EXPECT_TRUE(f.probe.chr(9)->ghost);
  f.scene.update(1.0 / 30 + 1e-6);
  EXPECT_FALSE(f.probe.chr(9)->ghost);
  f.scene.update(0.21);
  EXPECT_NEAR(f.probe.chr(9)->ghostAmount, 0.5, 1e-4);  // 0.21 s of a 0.42 s fade
  f.scene.removeChar(9);
  EXPECT_FALSE(f.scene.charGhost(9)) << "the mark went when the ghost settled";

  // Without waiting items it ends at once; a friend who belongs behind the door stays offline.
  f.probe.markGhost(12);
  f.scene.setRemote(12, nullptr);
  // The same offline status gave way to online for friend 9 above; the door wish set before
  // setCharGhost is what lets it stand here.
  f.scene.setStatus(12, QStringLiteral("offline"));
  f.scene.setCharDoor(12, true);
  f.scene.setCharGhost(12);
  EXPECT_FALSE(f.probe.chr(12)->ghost);
  EXPECT_EQ(f.probe.chr(12)->status, Status::offline);
  EXPECT_FALSE(f.scene.charGhost(40));
}

TEST(SceneModel, ShareFramesAndVideoBoxes) {
  Fixture f;
  f.scene.setRemote(9, nullptr);
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
  f.scene.update(1.0 / 60);
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::green);
  f.scene.setShare(9, frame);
  f.run(0.3);
  QImage floor = f.probe.render();
  // The box is copied before the share is cleared, so that the same spot can be checked for being
  // both unpainted and no longer hit.
  const QRectF card = f.probe.chr(9)->shareCard;
  ASSERT_FALSE(card.isEmpty());
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, card.center().x(), card.center().y()), 0xFF00FF00));
  f.scene.clearShare(9);
  floor = f.probe.render();
  EXPECT_EQ(qAlpha(scenetest::at(floor, card.center().x(), card.center().y())), 0);
  EXPECT_FALSE(f.scene.hitTest(card.center().x(), card.center().y()));
  f.scene.setShare(40, frame);  // no character: nothing

  // The box spans x 4 to 164 and y 4 to 100, far above the character, so a hit at 10, 10 can come
  // from the video box alone.
  f.scene.setVideoRect(9, QRectF(4, 4, 160, 96));
  EXPECT_TRUE(f.scene.hitTest(10, 10));
  const auto head = f.scene.charHead(9);
  ASSERT_TRUE(head.has_value());
  EXPECT_NEAR(head->y(), 480 - 70, 3);
  EXPECT_FALSE(f.scene.charHead(40).has_value());
}

TEST(SceneModel, AStandingCharacterReportsNothing) {
  Fixture f;
  f.scene.setLocal(7, nullptr);
  f.probe.standStill(180);
  // One step lets any report left from making and placing the character go out before the list is
  // cleared; the 120 steps that follow must add none.
  f.scene.update(1.0 / 60);
  f.reports.clear();
  f.run(2);
  EXPECT_TRUE(f.reports.empty());
}
