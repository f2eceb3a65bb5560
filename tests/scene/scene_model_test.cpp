// The scene's model operations: local and remote characters, reported positions, removal, ghosts.
#include <gtest/gtest.h>

#include <vector>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

struct Fixture {
  Fixture() : scene(rt.runtime, 77), probe(scene) {
    scene.callbacks.onLocalPos = [this](const ScenePos& p) { reports.push_back(p); };
    scene.resize(360, 480, 1);
  }
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  FloorScene scene;
  FloorSceneProbe probe;
  std::vector<ScenePos> reports;
};

}  // namespace

TEST(SceneModel, SetLocalMakesOnceReportsOnceAndBouncesOnANewLook) {
  Fixture f;
  const auto a = scenetest::block(0xFFFF0000), b = scenetest::block(0xFF00FF00, 100, 140);
  f.scene.setLocal(7, a);
  ASSERT_EQ(f.reports.size(), 1u);
  const double squashV = f.probe.local().squashV;
  f.scene.setLocal(7, b);
  EXPECT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.probe.charIds(), std::vector<int>{7});
  EXPECT_DOUBLE_EQ(f.probe.local().squashV, squashV - 2);
  EXPECT_DOUBLE_EQ(f.probe.local().lookW(), 50);

  // Another id replaces the local character, with its bubble and door wish.
  f.probe.addSay(7, QStringLiteral("안녕"));
  f.probe.doorWishes()[7] = true;
  f.scene.setLocal(9, a);
  EXPECT_EQ(f.probe.charIds(), std::vector<int>{9});
  EXPECT_EQ(f.scene.localId, 9);
  EXPECT_FALSE(f.probe.says().contains(7));
  EXPECT_FALSE(f.probe.doorWishes().contains(7));
  EXPECT_EQ(f.reports.size(), 2u);
}

TEST(SceneModel, ARemoteCharacterClaimedAsLocalWalksAndReportsOnItsOwn) {
  Fixture f;
  f.scene.setRemote(7, scenetest::block(0xFFFF0000));
  f.scene.updateRemote(7, ScenePos{0.5, 0, -1, QStringLiteral("walk")});
  f.scene.setLocal(7, scenetest::block(0xFFFF0000));
  EXPECT_TRUE(f.probe.local().isLocal);
  EXPECT_TRUE(f.probe.local().samples.empty());
  EXPECT_TRUE(f.reports.empty());
  f.scene.update(1.0 / 60);
  ASSERT_EQ(f.reports.size(), 1u);                                       // first report at the next step
  f.scene.updateRemote(7, ScenePos{0.1, 0, 1, QStringLiteral("walk")});  // echoes of our own are ignored
  EXPECT_TRUE(f.probe.local().samples.empty());
}

TEST(SceneModel, ReportedPositionsPlaceThenQueueSamples) {
  Fixture f;
  f.scene.updateRemote(9, ScenePos{0.5, 0, 1, {}});  // no character: nothing
  f.scene.setRemote(9, nullptr);
  Char& c = *f.probe.chr(9);
  EXPECT_FALSE(c.placed);

  f.scene.updateRemote(9, ScenePos{1.5, 0.25, -1, {}});  // clamped, placed at once
  EXPECT_TRUE(c.placed);
  EXPECT_DOUBLE_EQ(c.x, 360);
  EXPECT_DOUBLE_EQ(c.y, 120);
  EXPECT_EQ(c.dir, -1);
  EXPECT_EQ(c.samples.back().state, CharState::idle);
  EXPECT_EQ(c.samples.back().ms, f.clock.nowMs());

  f.scene.updateRemote(9, ScenePos{0.2, 0, 0, QStringLiteral("walk")});  // only a sample now
  EXPECT_DOUBLE_EQ(c.x, 360);
  EXPECT_EQ(c.remoteDir, -1);  // a facing of 0 keeps the facing
  EXPECT_EQ(c.samples.back().dir, 0);
  EXPECT_DOUBLE_EQ(c.remoteX, 72);

  for (int i = 0; i < 15; ++i) {
    f.clock.advance(10);
    f.scene.updateRemote(9, ScenePos{0.01 * i, 0, 1, QStringLiteral("walk")});
  }
  ASSERT_EQ(c.samples.size(), 16u);  // 17 sent: the first dropped
  EXPECT_DOUBLE_EQ(c.samples.front().fx, 0.2);
}

TEST(SceneModel, RemovalAndClearingDropBubblesWishesAndPressReferences) {
  Fixture f;
  f.scene.setLocal(7, nullptr);
  f.scene.setRemote(9, nullptr);
  f.scene.setRemote(12, nullptr);
  for (int id : {7, 9, 12})
    f.probe.addSay(id, QStringLiteral("hi"));
  f.probe.pressChar() = 9;
  f.probe.dragChar() = 9;
  f.probe.pressShare() = 9;
  f.probe.pressSay() = 9;
  f.scene.removeChar(9);
  EXPECT_EQ(f.probe.pressChar(), 0);
  EXPECT_EQ(f.probe.dragChar(), 0);
  EXPECT_EQ(f.probe.pressShare(), 0);
  EXPECT_EQ(f.probe.pressSay(), 0);

  // An id without a character still loses its bubble and door wish.
  f.probe.addSay(40, QStringLiteral("hi"));
  f.probe.doorWishes()[40] = true;
  f.scene.removeChar(40);
  EXPECT_FALSE(f.probe.says().contains(40));
  EXPECT_FALSE(f.probe.doorWishes().contains(40));

  f.scene.clearRemotes();
  EXPECT_EQ(f.probe.charIds(), std::vector<int>{7});
  EXPECT_TRUE(f.probe.says().contains(7));
  EXPECT_FALSE(f.probe.says().contains(12));

  f.scene.removeChar(7);
  EXPECT_EQ(f.scene.localId, 0);
}

TEST(SceneModel, NamesAndStatuses) {
  Fixture f;
  f.scene.setRemote(9, nullptr);
  Char& c = *f.probe.chr(9);
  f.scene.setName(9, QStringLiteral("친구"));
  c.nameText.emplace(QStringLiteral("cached"), TextStyle{});
  f.scene.setName(9, QStringLiteral("친구"));
  EXPECT_TRUE(c.nameText.has_value());  // same name: the layout stays
  f.scene.setName(9, QStringLiteral("새 이름"));
  EXPECT_FALSE(c.nameText.has_value());

  const std::pair<QString, QString> cases[] = {{QStringLiteral("offline"), QStringLiteral("offline")},
                                               {QStringLiteral("dnd"), QStringLiteral("dnd")},
                                               {QStringLiteral("sleeping"), QStringLiteral("online")},
                                               {QStringLiteral("away"), QStringLiteral("away")}};
  for (const auto& [given, shown] : cases) {
    f.scene.setStatus(9, given);
    EXPECT_EQ(statusName(c.status), shown) << given.toStdString();
  }
  // The next step notices the change and restarts the mark's pop-in.
  f.scene.update(1.0 / 60);
  EXPECT_EQ(c.lastStatus, Status::away);
  EXPECT_DOUBLE_EQ(c.statusAt, c.t);
}

TEST(SceneModel, GhostsSettleAndEnd) {
  Fixture f;
  f.probe.ghostMarks()[9] = true;
  EXPECT_TRUE(f.scene.charGhost(9));  // the mark answers before the character exists
  f.scene.setRemote(9, nullptr);
  Char& c = *f.probe.chr(9);
  EXPECT_TRUE(c.ghost);
  EXPECT_DOUBLE_EQ(c.ghostAmt, 1);
  f.scene.showGhostTip(9);
  EXPECT_DOUBLE_EQ(c.ghostTip, 2.6);

  // With waiting items the ghost look ends after 3 s, fading over 0.42 s.
  f.probe.addPile(9).entries.emplace_back();
  c.status = Status::offline;
  f.scene.setCharGhost(9);
  EXPECT_EQ(c.status, Status::online);
  EXPECT_FALSE(f.probe.ghostMarks().contains(9));
  EXPECT_TRUE(c.ghost);
  for (int i = 0; i < 89; ++i)
    f.scene.update(1.0 / 30);
  EXPECT_TRUE(c.ghost);
  f.scene.update(1.0 / 30 + 1e-6);
  EXPECT_FALSE(c.ghost);
  f.scene.update(0.21);
  EXPECT_NEAR(c.ghostAmt, 0.5, 1e-4);  // 0.21 s of a 0.42 s fade

  // Without waiting items it ends at once; a friend who belongs behind the door stays offline.
  f.scene.setRemote(12, nullptr);
  Char& d = *f.probe.chr(12);
  d.ghost = true;
  d.status = Status::offline;
  d.doorWant = true;
  f.scene.setCharGhost(12);
  EXPECT_FALSE(d.ghost);
  EXPECT_EQ(d.status, Status::offline);
  EXPECT_FALSE(f.scene.charGhost(40));
}

TEST(SceneModel, ShareFramesAndVideoBoxes) {
  Fixture f;
  f.scene.setRemote(9, nullptr);
  Char& c = *f.probe.chr(9);
  c.t = 3.5;
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  f.scene.setShare(9, frame);
  EXPECT_FALSE(c.shareImage.isNull());
  EXPECT_DOUBLE_EQ(c.shareAt, 3.5);
  f.scene.clearShare(9);
  EXPECT_TRUE(c.shareImage.isNull());
  f.scene.setShare(40, frame);  // no character: nothing

  f.scene.setVideoRect(9, QRectF(4, 4, 160, 96));
  EXPECT_EQ(c.videoRect, QRectF(4, 4, 160, 96));
  f.scene.update(1.0 / 60);
  const auto head = f.scene.charHead(9);
  ASSERT_TRUE(head.has_value());
  EXPECT_NEAR(head->y(), 480 - 70, 3);
  EXPECT_FALSE(f.scene.charHead(40).has_value());
}

TEST(SceneModel, AStandingCharacterReportsOnlyItsChanges) {
  Fixture f;
  f.scene.setLocal(7, nullptr);
  Char& me = f.probe.local();
  me.idleT = 100;
  f.reports.clear();
  for (int i = 0; i < 120; ++i)
    f.scene.update(1.0 / 60);
  EXPECT_TRUE(f.reports.empty());
  me.dir = -me.dir;  // turning is a change
  f.scene.update(1.0 / 60);
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].dir, me.dir >= 0 ? 1 : -1);
}
