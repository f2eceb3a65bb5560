#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"

namespace {

class StatusTest : public SessionTest {
 protected:
  void SetUp() override {
    await(Prefs::setLastRoom(3));
    startSignedIn();
    ASSERT_TRUE(until([&] { return s->scene().localId == kMe; }));
    // The join's room-list load ends first: after it the join resends the last position, which
    // would otherwise race the positions these tests report.
    ASSERT_TRUE(until([&] { return logHas(QStringLiteral("[app] 방 목록 실패")); }));
    // The scene's own first report goes too; the tests then start after a quiet second.
    rt.clock.advance(1'000);
    s->interact();  // the idle wait starts with the test
    settle();
    posBase = framesOf("pos").size();
  }
  QList<Json> posFrames() const { return framesOf("pos").mid(posBase); }
  qsizetype posBase = 0;

  // Fake minutes in which the server keeps talking (and so the socket stays), without any input.
  void passMinutes(int n) {
    for (int i = 0; i < n; ++i) {
      rt.clock.advance(60'000);
      settle();
    }
  }
  QList<Json> statusFrames() const { return framesOf("status"); }
  bool behindTheDoor() const {
    const std::optional<FloorSceneProbe::CharView> me = FloorSceneProbe(s->scene()).chr(int(kMe));
    return me && me->doorWish;
  }
};

}  // namespace

TEST_F(StatusTest, TenMinutesWithoutInputSetAnAutomaticAwayThatTheNextPressEnds) {
  passMinutes(9);
  rt.clock.advance(59'999);
  settle();
  EXPECT_EQ(s->myStatus(), Status::online);
  rt.clock.advance(1);
  EXPECT_EQ(s->myStatus(), Status::away);
  ASSERT_TRUE(until([&] { return statusFrames().size() == 1; }));
  EXPECT_EQ(statusFrames()[0], Json({{"t", "status"}, {"v", "away"}, {"until", 0}}));
  EXPECT_TRUE(logHas(QStringLiteral("I [status] away (자동)")));
  EXPECT_EQ(Prefs::status(), Status::away);

  s->interact();
  EXPECT_EQ(s->myStatus(), Status::online);
  ASSERT_TRUE(until([&] { return statusFrames().size() == 2; }));
  EXPECT_EQ(statusFrames()[1].value("v", ""), "online");
  EXPECT_TRUE(logHas(QStringLiteral("I [status] online")));

  // Input restarts the wait: nine minutes after a press nothing has changed.
  passMinutes(9);
  s->interact();
  passMinutes(9);
  EXPECT_EQ(s->myStatus(), Status::online);
}

TEST_F(StatusTest, OnlyAnAwayThatCameByItselfEndsWithInput) {
  struct Case {
    const char* what;
    std::function<void()> set;
    Status after;  // the status after a press
  };
  const Case cases[] = {
      {"chosen away", [&] { await(s->setStatus(Status::away)); }, Status::away},
      {"away from the server",
       [&] {
         pushAndSettle({{"t", "status"}, {"uid", kMe}, {"v", "away"}});
       },
       Status::online},
      {"automatic away", [&] { passMinutes(10); }, Status::online},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    await(s->setStatus(Status::online));
    c.set();
    ASSERT_EQ(s->myStatus(), Status::away);
    s->interact();
    EXPECT_EQ(s->myStatus(), c.after);
  }
}

TEST_F(StatusTest, IdleLeavesEveryStatusButOnlineAlone) {
  for (const Status status : {Status::busy, Status::dnd, Status::invisible}) {
    SCOPED_TRACE(kinds::wire(status).data());
    await(s->setStatus(status));
    passMinutes(11);
    EXPECT_EQ(s->myStatus(), status);
  }
}

TEST_F(StatusTest, ABusyOrDndWithAnEndReadsOnlineAfterIt) {
  for (const Status status : {Status::busy, Status::dnd}) {
    const char* wire = kinds::wire(status).data();
    SCOPED_TRACE(wire);
    const qint64 end = rt.clock.nowSec() + 60;
    pushAndSettle({{"t", "status"}, {"uid", kMe}, {"v", wire}, {"until", end}});
    pushAndSettle({{"t", "status"}, {"uid", 12}, {"v", wire}, {"until", end}});
    EXPECT_EQ(s->myStatus(), status);
    EXPECT_EQ(s->statusOf(kMe), status);
    EXPECT_EQ(s->statusOf(12), status);
    passMinutes(1);
    EXPECT_EQ(s->myStatus(), Status::online);
    EXPECT_EQ(s->statusOf(kMe), Status::online);
    EXPECT_EQ(s->statusOf(12), Status::online);
    EXPECT_EQ(s->statusUntil(), end);  // kept until the next change
    EXPECT_FALSE(s->isDnd(kMe));
  }
  EXPECT_EQ(s->statusOf(0), Status::online);
  EXPECT_EQ(s->statusOf(404), Status::online);
}

TEST_F(StatusTest, DndAndInvisibleTakeMyCharacterBehindTheDoor) {
  const struct {
    Status status;
    bool inside;
    floor_scene::Mark mark;
  } cases[] = {
      {Status::dnd, true, floor_scene::Mark::dnd},
      {Status::online, false, floor_scene::Mark::online},
      {Status::invisible, true, floor_scene::Mark::invisible},
      {Status::busy, false, floor_scene::Mark::busy},
      {Status::away, false, floor_scene::Mark::away},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kinds::wire(c.status).data());
    await(s->setStatus(c.status));
    EXPECT_EQ(behindTheDoor(), c.inside);
    EXPECT_EQ(FloorSceneProbe(s->scene()).chr(int(kMe))->status, c.mark);
    EXPECT_EQ(s->user()->status, c.status);
  }
}

TEST_F(StatusTest, AStatusChosenWhileDisconnectedGoesOutWithTheNextConnect) {
  server.setUpgrade(FakeServer::Upgrade::hold);
  server.dropAll();
  ASSERT_TRUE(until([&] { return !s->connected(); }));
  await(s->setStatus(kinds::status(u"sleepy")));
  EXPECT_EQ(s->status(), Status::online);
  await(s->setStatus(Status::dnd));
  EXPECT_TRUE(logHas(QStringLiteral("I [status] dnd (보류 — 끊김)")));
  EXPECT_EQ(Prefs::status(), Status::dnd);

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
  rt.clock.runDue();
  ASSERT_TRUE(until([&] { return posFrames().size() == 1; }));
  EXPECT_EQ(posFrames()[0], Json({{"t", "pos"}, {"x", 0.4}, {"y", 0.0}, {"dir", -1}, {"state", "idle"}}));

  await(s->setHidden(true));
  EXPECT_TRUE(Prefs::hidden());
  EXPECT_EQ(s->scene().localId, 0);
  ASSERT_TRUE(until([&] { return framesOf("hidden").size() == 1; }));
  EXPECT_EQ(framesOf("hidden")[0], Json({{"t", "hidden"}, {"v", true}}));
  s->scene().callbacks.onLocalPos.publish(ScenePos{0.6, 0, 1, QStringLiteral("walk")});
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
    pushAndSettle({{"t", "status"}, {"uid", uid}, {"v", "dnd"}, {"until", later}});
  }
  EXPECT_EQ(s->statusUntil(), later);
  EXPECT_EQ(s->user()->statusUntil, later);
  ASSERT_TRUE(until([&] { return Prefs::statusUntil() == later; }));

  passMinutes(2);
  EXPECT_EQ(s->myStatus(), Status::dnd);
  EXPECT_EQ(s->statusOf(12), Status::dnd);
  passMinutes(4);
  EXPECT_EQ(s->myStatus(), Status::online);
  EXPECT_EQ(s->statusOf(12), Status::online);
}

TEST_F(StatusTest, TheNextAccountSeesNoneOfThePreviousAccountsStatuses) {
  pushAndSettle({{"t", "status"}, {"uid", 12}, {"v", "dnd"}});
  ASSERT_TRUE(s->isDnd(12));
  await(s->logout());
  EXPECT_EQ(s->statusOf(12), Status::online);

  meJson = {{"id", 20}, {"username", "jun"}, {"nickname", "준"}, {"charVersion", 0}};
  await(s->login(QStringLiteral("jun"), QStringLiteral("pw"), false));
  ASSERT_TRUE(until([&] { return s->connected(); }));
  EXPECT_EQ(s->statusOf(12), Status::online);
  EXPECT_FALSE(s->isDnd(12));
}
