#include "tests/state/session_rig.h"

TEST_F(SessionTest, SocketFailuresBecomeOneKoreanLineEach) {
  enum class Fail { refusedUpgrade, silentUpgrade, silentServer };
  const struct {
    const char* what;
    Fail fail;
    const char* line;
  } cases[] = {
      {"upgrade refused", Fail::refusedUpgrade, "서버 연결 거부 (로그인 확인 중)"},
      {"no answer to the upgrade", Fail::silentUpgrade, "서버 응답이 늦어요"},
      {"a silent server", Fail::silentServer, "서버 응답 없음"},
  };
  signedInBefore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.setUpgrade(c.fail == Fail::refusedUpgrade  ? FakeServer::Upgrade::refuse401
                      : c.fail == Fail::silentUpgrade ? FakeServer::Upgrade::silent
                                                      : FakeServer::Upgrade::accept);
    start();
    ASSERT_TRUE(until([&] { return s->user() && !server.upgrades().isEmpty(); }));
    if (c.fail == Fail::silentServer) {
      ASSERT_TRUE(until([&] { return s->connected(); }));
      rt.clock.advance(65'000);
    } else if (c.fail == Fail::silentUpgrade) {
      rt.clock.advance(15'000);
    }
    ASSERT_TRUE(until([&] { return s->connError() == QString::fromUtf8(c.line); }));
    EXPECT_FALSE(s->connected());
    EXPECT_EQ(logCount(QStringLiteral("E [ws] 끊김: ")), 1);

    // The same failure again is not logged again.
    if (c.fail == Fail::refusedUpgrade) {
      const int attempts = int(server.upgrades().size());
      ASSERT_TRUE(until([&] { return retryWait() > 0; }));  // after the token check
      rt.clock.advance(retryWait());
      ASSERT_TRUE(until([&] { return int(server.upgrades().size()) > attempts; }));
      ASSERT_TRUE(until([&] { return retryWait() > 0; }));
      EXPECT_EQ(logCount(QStringLiteral("E [ws] 끊김: ")), 1);
    }
    s.reset();
    server.clearRequests();
    AppLog::i(kLogMark);
  }
}

TEST_F(SessionTest, ARefusedTokenOnTheSocketSignsOutAndStopsTryingIt) {
  signedInBefore();
  server.setUpgrade(FakeServer::Upgrade::refuse401);
  int answers = 0;
  meAnswer = [&] {
    return ++answers == 1 ? FakeResponse::json(meJson)
                          : FakeResponse::error(401, QStringLiteral("unauthorized"));
  };
  start();
  ASSERT_TRUE(until([&] { return logHas(QStringLiteral("E [ws] 토큰 거부됨")); }));
  EXPECT_FALSE(s->user());
  EXPECT_FALSE(s->hasSocket());
  EXPECT_TRUE(logHas(QStringLiteral("E [auth] 401 → 로그아웃")));
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_EQ(toasts.last().text, QStringLiteral("로그인이 풀렸어요. 다시 로그인해 주세요"));
  const int attempts = int(server.upgrades().size());
  rt.clock.advance(60'000);
  EXPECT_FALSE(until([&] { return int(server.upgrades().size()) > attempts; }, 200));
}

TEST_F(SessionTest, AReconnectAnnouncesTheSharesStillRunning) {
  await(Prefs::setLastRoom(3));
  screen->isSending = true;
  live->isSharing = true;
  startSignedIn();
  ASSERT_TRUE(until([&] { return framesOf("share").size() == 2; }));
  const QList<Json> frames = peer()->received();
  EXPECT_EQ(frames[0], Json({{"t", "join"}, {"room", 3}}));
  EXPECT_EQ(frames[1], Json({{"t", "share"}, {"state", "on"}}));
  EXPECT_EQ(frames[2], Json({{"t", "share"}, {"state", "on"}, {"live", true}}));
  EXPECT_TRUE(s->shareState(false));
  ASSERT_TRUE(until([&] { return framesOf("share").size() == 3; }));
  EXPECT_EQ(framesOf("share")[2], Json({{"t", "share"}, {"state", "off"}}));
}
