/*
 * Drives a signed-in session against a fake server and a clock moved by hand, and checks how
 * status, hidden mode and position reports show up in the session, the stored prefs, the log, the
 * scene and the frames the server received. The fixture brings the tests to the same quiet start,
 * with my character on the floor, the idle wait fresh and earlier position frames left out of the
 * count. A status then changes by a call, by a frame pushed from the server or by time passing.
 * Frames travel through the event loop, so the tests wait with until or settle before they compare
 * them.
 */
#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"

namespace {

class StatusTest : public SessionTest {
 protected:
  void SetUp() override {
    await(Prefs::setLastRoom(3));
    startSignedIn();
    // A fatal failure here makes gtest skip the test body, so the tests may rely on my character
    // being on the floor.
    ASSERT_TRUE(until([&] { return s->scene().localId == kMe; }));
    // The join's room-list load ends first: after it the join resends the last position, which
    // would otherwise race the positions these tests report.
    ASSERT_TRUE(until([&] { return logHas(QStringLiteral("[app] 방 목록 실패")); }));
    // The scene's own first report goes too; the tests then start after a quiet second.
    rt.clock.advance(1'000);
    s->interact();  // the idle wait starts with the test
    settle();
    // Taken last, after settling: posFrames() cuts this many frames off the front, so its index 0
    // is the first position the test itself caused.
    posBase = framesOf("pos").size();
  }
  QList<Json> posFrames() const { return framesOf("pos").mid(posBase); }
  qsizetype posBase = 0;

  // Fake minutes in which the server keeps talking (and so the socket stays), without any input.
  void passMinutes(int n) {
    // Settling after each minute gives the server's traffic its turn; one jump of n minutes would
    // look like silence on the socket.
    for (int i = 0; i < n; ++i) {
      rt.clock.advance(60'000);
      settle();
    }
  }
  // Unlike posFrames() this has no base: the tests index from 0 and so rely on the setup sending
  // no status frame.
  QList<Json> statusFrames() const { return framesOf("status"); }
  // Also false when my character is not on the floor at all, so false alone does not prove that it
  // stands outside.
  bool behindTheDoor() const {
    const std::optional<FloorSceneProbe::CharView> me = FloorSceneProbe(s->scene()).chr(int(kMe));
    return me && me->doorWish;
  }
};

}  // namespace

TEST_F(StatusTest, TenMinutesWithoutInputSetAnAutomaticAwayThatTheNextPressEnds) {
  passMinutes(9);
  // 9 × 60,000 + 59,999 = 599,999 ms since the setup's press, one short of ten minutes; the single
  // millisecond below completes them.
  rt.clock.advance(59'999);
  settle();
  EXPECT_EQ(s->myStatus(), QStringLiteral("online"));
  rt.clock.advance(1);
  EXPECT_EQ(s->myStatus(), QStringLiteral("away"));
  ASSERT_TRUE(until([&] { return statusFrames().size() == 1; }));
  EXPECT_EQ(statusFrames()[0], Json({{"t", "status"}, {"v", "away"}, {"until", 0}}));
  EXPECT_TRUE(logHas(QStringLiteral("I [status] away (자동)")));
  EXPECT_EQ(Prefs::status(), QStringLiteral("away"));

  s->interact();
  EXPECT_EQ(s->myStatus(), QStringLiteral("online"));
  ASSERT_TRUE(until([&] { return statusFrames().size() == 2; }));
  EXPECT_EQ(statusFrames()[1].value("v", ""), "online");
  EXPECT_TRUE(logHas(QStringLiteral("I [status] online")));

  // Input restarts the wait: nine minutes after a press nothing has changed.
  passMinutes(9);
  s->interact();
  // The two stretches add up to 18 minutes, past the limit of ten, so only the press between them
  // keeps the status online.
  passMinutes(9);
  EXPECT_EQ(s->myStatus(), QStringLiteral("online"));
}

TEST_F(StatusTest, OnlyAnAwayThatCameByItselfEndsWithInput) {
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* after;  // the status after a press
  };
  const Case cases[] = {
      {"chosen away", [&] { await(s->setStatus(QStringLiteral("away"))); }, "away"},
      {"away from the server",
       [&] {
         // An away pushed for my own uid counts as one that came by itself, so a press ends it.
         pushAndSettle({{"t", "status"}, {"uid", kMe}, {"v", "away"}});
       },
       "online"},
      {"automatic away", [&] { passMinutes(10); }, "online"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed between cases: the chosen away survives its press, and the idle wait acts on online
    // alone.
    await(s->setStatus(QStringLiteral("online")));
    c.set();
    ASSERT_EQ(s->myStatus(), QStringLiteral("away"));
    s->interact();
    EXPECT_EQ(s->myStatus(), QString::fromUtf8(c.after));
  }
}

TEST_F(StatusTest, IdleLeavesEveryStatusButOnlineAlone) {
  for (const char* status : {"busy", "dnd", "invisible"}) {
    SCOPED_TRACE(status);
    await(s->setStatus(QString::fromUtf8(status)));
    passMinutes(11);
    EXPECT_EQ(s->myStatus(), QString::fromUtf8(status));
  }
}

TEST_F(StatusTest, ABusyOrDndWithAnEndReadsOnlineAfterIt) {
  for (const char* status : {"busy", "dnd"}) {
    SCOPED_TRACE(status);
    // The end is in whole seconds, while passMinutes moves milliseconds: one minute brings the
    // clock just to this end, and the status is over by then.
    const qint64 end = rt.clock.nowSec() + 60;
    pushAndSettle({{"t", "status"}, {"uid", kMe}, {"v", status}, {"until", end}});
    pushAndSettle({{"t", "status"}, {"uid", 12}, {"v", status}, {"until", end}});
    EXPECT_EQ(s->myStatus(), QString::fromUtf8(status));
    EXPECT_EQ(s->statusOf(kMe), QString::fromUtf8(status));
    EXPECT_EQ(s->statusOf(12), QString::fromUtf8(status));
    passMinutes(1);
    EXPECT_EQ(s->myStatus(), QStringLiteral("online"));
    EXPECT_EQ(s->statusOf(kMe), QStringLiteral("online"));
    EXPECT_EQ(s->statusOf(12), QStringLiteral("online"));
    EXPECT_EQ(s->statusUntil(), end);  // kept until the next change
    EXPECT_FALSE(s->isDnd(kMe));
  }
  // No status was pushed for these two ids, and an id without one reads online.
  EXPECT_EQ(s->statusOf(0), QStringLiteral("online"));
  EXPECT_EQ(s->statusOf(404), QStringLiteral("online"));
}

TEST_F(StatusTest, DndAndInvisibleTakeMyCharacterBehindTheDoor) {
  // The expected side flips on each of the first four steps, so a character left where the
  // previous status put it would fail.
  const struct {
    const char* status;
    bool inside;
  } cases[] = {{"dnd", true}, {"online", false}, {"invisible", true}, {"busy", false}, {"away", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    await(s->setStatus(QString::fromUtf8(c.status)));
    EXPECT_EQ(behindTheDoor(), c.inside);
    EXPECT_EQ(FloorSceneProbe(s->scene()).chr(int(kMe))->status,
              floor_scene::statusFrom(QString::fromUtf8(c.status)));
    EXPECT_EQ(s->user()->status, QString::fromUtf8(c.status));
  }
}

TEST_F(StatusTest, AStatusChosenWhileDisconnectedGoesOutWithTheNextConnect) {
  // Held before the drop, so that a reconnect cannot complete while the status is being chosen.
  server.setUpgrade(FakeServer::Upgrade::hold);
  server.dropAll();
  ASSERT_TRUE(until([&] { return !s->connected(); }));
  // An unknown name changes nothing, and it is not kept for later either: the first status frame
  // after the reconnect is the dnd.
  await(s->setStatus(QStringLiteral("sleepy")));
  EXPECT_EQ(s->status(), QStringLiteral("online"));
  await(s->setStatus(QStringLiteral("dnd")));
  EXPECT_TRUE(logHas(QStringLiteral("I [status] dnd (보류 — 끊김)")));
  EXPECT_EQ(Prefs::status(), QStringLiteral("dnd"));

  rt.clock.advance(1'500);
  ASSERT_TRUE(until([&] { return server.held() == 1; }));
  server.releaseHeld();
  ASSERT_TRUE(until([&] { return s->connected() && !statusFrames().isEmpty(); }));
  EXPECT_EQ(statusFrames()[0], Json({{"t", "status"}, {"v", "dnd"}, {"until", 0}}));
  EXPECT_EQ(peer()->received()[0], statusFrames()[0]);  // before the join
}

TEST_F(StatusTest, HiddenModeTakesMyCharacterAwayAndKeepsMyPositionsHome) {
  const ScenePos here{0.4, 0, -1, QStringLiteral("idle")};
  s->scene().callbacks.onLocalPos.publish(here);
  // No time passes here: after the setup's quiet second a report is due at once.
  rt.clock.runDue();
  ASSERT_TRUE(until([&] { return posFrames().size() == 1; }));
  EXPECT_EQ(posFrames()[0], Json({{"t", "pos"}, {"x", 0.4}, {"y", 0.0}, {"dir", -1}, {"state", "idle"}}));

  await(s->setHidden(true));
  EXPECT_TRUE(Prefs::hidden());
  EXPECT_EQ(s->scene().localId, 0);
  ASSERT_TRUE(until([&] { return framesOf("hidden").size() == 1; }));
  EXPECT_EQ(framesOf("hidden")[0], Json({{"t", "hidden"}, {"v", true}}));
  s->scene().callbacks.onLocalPos.publish(ScenePos{0.6, 0, 1, QStringLiteral("walk")});
  // A full second is far beyond the 125 ms between positions, so a report merely delayed by that
  // gap would have arrived by now.
  rt.clock.advance(1'000);
  settle();
  EXPECT_EQ(posFrames().size(), 1);

  await(s->setHidden(false));
  EXPECT_FALSE(Prefs::hidden());
  EXPECT_EQ(s->scene().localId, kMe);
  // The rebuilt character tells where it stands, and that goes out at once.
  ASSERT_TRUE(until([&] { return framesOf("hidden").size() == 2 && posFrames().size() >= 2; }));
  EXPECT_EQ(framesOf("hidden")[1], Json({{"t", "hidden"}, {"v", false}}));
}

TEST_F(StatusTest, PositionsGoOutAtMostEveryEighthOfASecondNewestFirst) {
  s->scene().callbacks.onLocalPos.publish(ScenePos{0.1, 0, 1, QStringLiteral("walk")});
  rt.clock.advance(10);
  s->scene().callbacks.onLocalPos.publish(ScenePos{0.2, 0, 1, QStringLiteral("walk")});
  s->scene().callbacks.onLocalPos.publish(ScenePos{0.3, 0, 1, QStringLiteral("walk")});
  ASSERT_TRUE(until([&] { return posFrames().size() == 1; }));
  // 10 + 114 = 124 ms after the first position, so the second must still wait; one more
  // millisecond makes the 125. By then 0.3 has replaced 0.2, which is never sent.
  rt.clock.advance(114);
  settle();
  EXPECT_EQ(posFrames().size(), 1);
  rt.clock.advance(1);
  ASSERT_TRUE(until([&] { return posFrames().size() == 2; }));
  EXPECT_EQ(posFrames()[0].value("x", 0.0), 0.1);
  EXPECT_EQ(posFrames()[1].value("x", 0.0), 0.3);
}

TEST_F(StatusTest, AStatusRepeatedWithANewEndLastsUntilTheNewEnd) {
  const qint64 first = rt.clock.nowSec() + 60, later = rt.clock.nowSec() + 300;
  for (qint64 uid : {kMe, qint64(12)}) {
    pushAndSettle({{"t", "status"}, {"uid", uid}, {"v", "dnd"}, {"until", first}});
    // Only the end differs from the frame before. Were a repeated status skipped as no change, the
    // first end would stay in force.
    pushAndSettle({{"t", "status"}, {"uid", uid}, {"v", "dnd"}, {"until", later}});
  }
  EXPECT_EQ(s->statusUntil(), later);
  EXPECT_EQ(s->user()->statusUntil, later);
  ASSERT_TRUE(until([&] { return Prefs::statusUntil() == later; }));

  // 120 s is past the first end (60) but short of the later one (300); four more minutes make 360
  // s, past both.
  passMinutes(2);
  EXPECT_EQ(s->myStatus(), QStringLiteral("dnd"));
  EXPECT_EQ(s->statusOf(12), QStringLiteral("dnd"));
  passMinutes(4);
  EXPECT_EQ(s->myStatus(), QStringLiteral("online"));
  EXPECT_EQ(s->statusOf(12), QStringLiteral("online"));
}

TEST_F(StatusTest, TheNextAccountSeesNoneOfThePreviousAccountsStatuses) {
  // Pushed without an end, so that it cannot simply run out before the logout.
  pushAndSettle({{"t", "status"}, {"uid", 12}, {"v", "dnd"}});
  ASSERT_TRUE(s->isDnd(12));
  await(s->logout());
  EXPECT_EQ(s->statusOf(12), QStringLiteral("online"));

  // Set before the login, which then signs in a different account. The status is checked again
  // once connected, in case connecting brings the old one back.
  meJson = {{"id", 20}, {"username", "jun"}, {"nickname", "준"}, {"charVersion", 0}};
  await(s->login(QStringLiteral("jun"), QStringLiteral("pw"), false));
  ASSERT_TRUE(until([&] { return s->connected(); }));
  EXPECT_EQ(s->statusOf(12), QStringLiteral("online"));
  EXPECT_FALSE(s->isDnd(12));
}
