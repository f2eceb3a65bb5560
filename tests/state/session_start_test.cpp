#include <QUrlQuery>

#include "app/core/api.h"
#include "app/draw/draw_docs.h"
#include "tests/state/session_rig.h"

namespace {

ThrowArgs noteTo(qint64 to, qint64 room) {
  ThrowArgs a;
  a.kind = ItemKind::note;
  a.text = QStringLiteral("안녕");
  a.paper = QStringLiteral("#fff4c2");
  a.room = room;
  a.to = to;
  return a;
}

}  // namespace

TEST_F(SessionTest, StartSignsInWithTheStoredTokenAndOpensTheSocket) {
  signedInBefore();
  await(Prefs::setHidden(true));
  await(Prefs::setLastRoom(3));
  server.setUpgrade(FakeServer::Upgrade::hold);
  start();

  ASSERT_TRUE(until([&] { return s->user() && server.held() == 1; }));
  EXPECT_EQ(s->user()->id, kMe);
  EXPECT_FALSE(s->booting());
  const FakeRequest me = server.requestsTo("/api/me").first();
  EXPECT_EQ(me.header("authorization"), "Bearer " + kToken.toUtf8());
  EXPECT_EQ(requests("/api/auth/login"), 0);

  // While the upgrade waits: a status change stays pending, a throw waits in the outbox.
  await(s->setStatus(Status::busy));
  auto thrown = capture(s->relay().throwItem(noteTo(42, 3)));
  ASSERT_TRUE(thrown.wait());
  server.releaseHeld();
  ASSERT_TRUE(until([&] { return peer() && peer()->received().size() >= 4 && s->connected(); }));

  const FakeRequest up = server.upgrades().first();
  EXPECT_EQ(up.header("authorization"), "Bearer " + kToken.toUtf8());
  EXPECT_FALSE(up.query.hasQueryItem(QStringLiteral("token")));
  EXPECT_EQ(up.query.queryItemValue(QStringLiteral("proto")), QStringLiteral("3"));
  EXPECT_EQ(up.path, QStringLiteral("/api/ws"));

  const QList<Json> frames = peer()->received();
  EXPECT_EQ(frames[0], Json({{"t", "hidden"}, {"v", true}}));
  EXPECT_EQ(frames[1], Json({{"t", "status"}, {"v", "busy"}, {"until", 0}}));
  EXPECT_EQ(frames[2], Json({{"t", "join"}, {"room", 3}}));
  EXPECT_EQ(frames[3], Json({{"t", "probe"}, {"uids", {42}}}));

  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
  EXPECT_EQ(requests("/api/sync"), 1);  // the connect's own sync waits for the gap

  EXPECT_TRUE(logHas(QStringLiteral("I [app] 시작 v1.2.3(45) TestOS 1 server=") + server.baseUrl() +
                     QStringLiteral(" items=0 outbox=0")));
  EXPECT_TRUE(logHas(QStringLiteral("I [app] 로그인: mina(7) lastRoom=3")));
  EXPECT_TRUE(logHas(QStringLiteral("I [status] busy (보류 — 끊김)")));
  EXPECT_TRUE(logHas(QStringLiteral("I [ws] 연결됨")));
  for (const QString& line : logLines())
    EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

TEST_F(SessionTest, StartUpKeepsItsOwnOddsAndEnds) {
  // A retired server is forgotten, so the built-in one applies.
  await(Prefs::setServer(session::retiredServers().first()));
  start();
  EXPECT_EQ(Prefs::server(), QString());
  EXPECT_EQ(s->server(), server.baseUrl());
  EXPECT_EQ(s->version(), QStringLiteral("1.2.3"));
  EXPECT_EQ(s->build(), 45);
  EXPECT_EQ(s->os(), QStringLiteral("TestOS 1"));
  EXPECT_EQ(session::current(), s.get());

  // The self-update is asked once, 8 s after the start.
  rt.clock.advance(7'999);
  EXPECT_TRUE(update->calls.isEmpty());
  rt.clock.advance(1);
  ASSERT_EQ(update->calls.size(), 1);
  EXPECT_EQ(update->calls[0], qMakePair(server.baseUrl(), qint64(45)));
  s.reset();
  EXPECT_EQ(session::current(), nullptr);
}

// Every combination of a stored token, the server's answer to /api/me and the saved sign-in.
TEST_F(SessionTest, AutomaticLoginFollowsTheTokenTheAnswerAndTheSavedSignIn) {
  enum class Me { ok, e401, e403, e500, none };
  struct Case {
    const char* what;
    bool token;
    Me me;
    const char* name;
    const char* password;
    bool autoLogin;
    // expected
    bool signedIn;     // a socket client runs for the user
    bool offlineUser;  // the saved user is shown without a socket
    bool tokenKept;
    bool passwordTried;  // /auth/login was called
    bool retries;        // another /api/me 10 s later
  };
  const Case cases[] = {
      {"token accepted", true, Me::ok, "mina", "pw", true, true, false, true, false, false},
      {"token 401", true, Me::e401, "mina", "pw", true, false, false, false, false, false},
      {"token 403", true, Me::e403, "mina", "pw", true, false, false, false, false, false},
      {"server error, saved user", true, Me::e500, "mina", "pw", true, false, true, true, false, true},
      {"no connection, saved user", true, Me::none, "mina", "", false, false, true, true, false, true},
      {"server error, nobody saved", true, Me::e500, "", "", true, false, false, true, false, true},
      {"no token, saved password", false, Me::ok, "mina", "pw", true, true, false, true, true, false},
      {"no token, automatic login off", false, Me::ok, "mina", "pw", false, false, false, false, false,
       false},
      {"no token, no password", false, Me::ok, "mina", "", true, false, false, false, false, false},
      {"nothing stored", false, Me::ok, "", "", true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(Prefs::filePath());
    creds->entries.clear();
    openPrefs();
    await(Prefs::setServer(server.baseUrl()));
    await(Prefs::setLastUid(kMe));
    if (c.token) creds->entries[Prefs::kTokenKey] = kToken;
    if (*c.name) savedLogin(QString::fromUtf8(c.name), QString::fromUtf8(c.password), c.autoLogin);
    meAnswer = [me = c.me, this] {
      switch (me) {
        case Me::ok:
          return FakeResponse::json(meJson);
        case Me::e401:
          return FakeResponse::error(401, QStringLiteral("unauthorized"));
        case Me::e403:
          return FakeResponse::error(403, QStringLiteral("banned"));
        case Me::e500:
          return FakeResponse::error(500, QStringLiteral("oops"), QStringLiteral("잠시 후에"));
        case Me::none:
          break;
      }
      FakeResponse r;
      r.drop = true;
      return r;
    };
    server.clearRequests();
    const int upgrades = int(server.upgrades().size());

    start();
    ASSERT_TRUE(until([&] { return !s->booting(); }));
    if (c.signedIn) {
      ASSERT_TRUE(until([&] { return s->connected(); }));
    }
    EXPECT_EQ(s->hasSocket(), c.signedIn);
    EXPECT_EQ(s->user().has_value(), c.signedIn || c.offlineUser);
    if (c.offlineUser) {
      EXPECT_EQ(s->user()->id, kMe);
      EXPECT_EQ(s->user()->username, QStringLiteral("mina"));
      EXPECT_EQ(s->user()->nickname, QString());
      EXPECT_EQ(s->relay().myUid(), kMe);
      ASSERT_TRUE(until([&] { return s->chat().store != nullptr; }));
      EXPECT_EQ(s->chat().store->uid(), kMe);
    }
    EXPECT_EQ(!Prefs::token().isEmpty(), c.tokenKept || c.passwordTried);
    EXPECT_EQ(requests("/api/auth/login"), c.passwordTried ? 1 : 0);
    if (c.me == Me::e500) {
      EXPECT_EQ(s->connError(), QStringLiteral("잠시 후에"));
    }

    const int asked = requests("/api/me");
    rt.clock.advance(10'000);
    if (c.retries) {
      EXPECT_TRUE(until([&] { return requests("/api/me") == asked + 1; }));
    } else {
      EXPECT_FALSE(until([&] { return requests("/api/me") > asked; }, 200));
    }
    EXPECT_FALSE(s->booting());
    s.reset();
    if (!c.signedIn) {
      EXPECT_EQ(int(server.upgrades().size()), upgrades);
    }
  }
}

TEST_F(SessionTest, AutomaticLoginRetriesEveryTenSecondsUntilTheServerAnswers) {
  signedInBefore();
  savedLogin(QStringLiteral("mina"), QString(), true);
  await(Prefs::setLastUid(kMe));
  int failures = 3;
  meAnswer = [&] {
    if (failures-- > 0) return FakeResponse::error(500, QStringLiteral("oops"));
    return FakeResponse::json(meJson);
  };
  start();
  ASSERT_TRUE(until([&] { return !s->booting(); }));
  EXPECT_FALSE(s->hasSocket());
  EXPECT_TRUE(logHas(QStringLiteral("E [app] 자동 로그인 보류: ")));
  for (int tries = 2; tries <= 4; ++tries) {
    // The last answer has been taken in before the clock moves.
    ASSERT_TRUE(until([&] { return logCount(QStringLiteral("E [app] 자동 로그인 보류: ")) == tries - 1; }));
    rt.clock.advance(9'999);
    EXPECT_FALSE(until([&] { return requests("/api/me") == tries; }, 50));
    rt.clock.advance(1);
    ASSERT_TRUE(until([&] { return requests("/api/me") == tries; }));
  }
  ASSERT_TRUE(until([&] { return s->connected(); }));
  EXPECT_EQ(s->user()->nickname, QStringLiteral("미나"));
  rt.clock.advance(10'000);
  EXPECT_FALSE(until([&] { return requests("/api/me") > 4; }, 200));
}

// Also when the retry falls due while the sign-in by hand still writes its token: the sign-in has begun, and
// the retry must not sign in a second time beside it.
TEST_F(SessionTest, ALoginByHandEndsTheRetryOfTheAutomaticOne) {
  for (const bool slowWrite : {false, true}) {
    SCOPED_TRACE(slowWrite ? "its token written after the retry fell due" : "its token written at once");
    signedInBefore();
    meAnswer = [] { return FakeResponse::error(500, QStringLiteral("oops")); };
    const qsizetype sockets = server.upgrades().size();
    start();
    ASSERT_TRUE(until([&] { return !s->booting(); }));
    if (slowWrite) creds->holdWrites();
    auto login = capture(s->login(QStringLiteral("  Mina "), QStringLiteral("pw"), true));
    if (slowWrite) {
      ASSERT_TRUE(until([&] { return creds->heldWrites > 0; }));
      rt.clock.advance(10'000);
      EXPECT_FALSE(until([&] { return requests("/api/me") > 1; }, 300));
      creds->release();
    }
    ASSERT_TRUE(login.wait());
    login.get();
    ASSERT_TRUE(until([&] { return s->connected(); }));
    EXPECT_EQ(server.requestsTo("/api/auth/login").first().json()["username"], "mina");

    rt.clock.advance(10'000);
    EXPECT_FALSE(
        until([&] { return server.upgrades().size() > sockets + 1 || requests("/api/me") > 1; }, 300));
    EXPECT_EQ(server.upgrades().size(), sockets + 1);
    EXPECT_EQ(requests("/api/me"), 1);
    EXPECT_EQ(requests("/api/sync"), 1);
    EXPECT_EQ(Prefs::token(), QStringLiteral("tok-2"));
    s.reset();
    server.clearRequests();
    creds->heldWrites = 0;
  }
}

// The retry's answer speaks of the old token: whatever it says, the sign-in by hand stands.
TEST_F(SessionTest, AnAutomaticRetryAlreadyOutCannotUndoALoginByHand) {
  const struct {
    const char* what;
    FakeResponse answer;  // to the retry
  } cases[] = {
      {"401", FakeResponse::error(401, QStringLiteral("unauthorized"))},
      {"403", FakeResponse::error(403, QStringLiteral("forbidden"))},
      {"another account", FakeResponse::json({{"id", 8}, {"username", "old"}, {"charVersion", 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppLog::i(kLogMark);
    toasts.clear();
    signedInBefore();
    int oldTokenAsks = 0;  // the first try fails for a while; the retry is the one held
    server.on("GET", "/api/me", [&](const FakeRequest& r) {
      if (r.header("authorization") == "Bearer tok-2") return FakeResponse::json(meJson);
      return ++oldTokenAsks == 1 ? FakeResponse::error(500, QStringLiteral("oops")) : c.answer;
    });
    start();
    ASSERT_TRUE(until([&] { return !s->booting(); }));

    server.hold("GET", "/api/me");
    rt.clock.advance(10'000);
    ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
    await(s->login(QStringLiteral("mina"), QStringLiteral("pw"), false));
    ASSERT_TRUE(until([&] { return s->connected(); }));
    server.release("GET", "/api/me");
    ASSERT_TRUE(until([&] {
      return logHas(QStringLiteral("[app] 자동 로그인 답 버림")) || !s->user() || s->user()->id != kMe ||
             Prefs::token() != QLatin1String("tok-2");
    }));

    EXPECT_EQ(s->user() ? s->user()->id : 0, kMe);
    EXPECT_EQ(s->api().token, QStringLiteral("tok-2"));
    EXPECT_EQ(Prefs::token(), QStringLiteral("tok-2"));
    EXPECT_TRUE(s->hasSocket());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(logHas(QStringLiteral("[auth] 401")));
    toastClaim.release();
    s.reset();
    server.clearRequests();
    server.on("GET", "/api/me", [this](const FakeRequest&) { return meAnswer(); });
  }
}

TEST_F(SessionTest, TheLoginsSyncMarkSurvivesTheSocketConnectingMeanwhile) {
  signedInBefore();
  server.hold("GET", "/api/sync");
  start();
  ASSERT_TRUE(until([&] { return s->connected() && server.heldRequests() == 1; }));
  server.release("GET", "/api/sync");
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
}

TEST_F(SessionTest, LogoutForgetsTheSignInButKeepsTheUserName) {
  startSignedIn();
  savedLogin(QStringLiteral("mina"), QStringLiteral("pw"), true);
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark && s->scene().localId == kMe; }));
  DrawDocs::note = QStringLiteral("반쯤 쓴 쪽지");
  const int upgrades = int(server.upgrades().size());

  int notified = 0;
  QObject::connect(s.get(), &Session::changed, [&] { ++notified; });
  await(s->logout());
  EXPECT_GE(notified, 1);
  EXPECT_FALSE(s->user());
  EXPECT_FALSE(s->hasSocket());
  EXPECT_FALSE(s->connected());
  EXPECT_EQ(Prefs::token(), QString());
  EXPECT_FALSE(creds->entries.contains(Prefs::kTokenKey));
  EXPECT_FALSE(creds->entries.contains(Prefs::kPasswordKey));
  EXPECT_FALSE(Prefs::autoLogin());
  EXPECT_EQ(Prefs::savedUsername(), QStringLiteral("mina"));
  EXPECT_EQ(Prefs::syncedAt(), 0);
  EXPECT_EQ(s->relay().myUid(), 0);
  EXPECT_EQ(s->chat().myId, 0);
  EXPECT_FALSE(s->chat().store);
  EXPECT_EQ(s->scene().localId, 0);
  EXPECT_EQ(live->resets, 1);
  EXPECT_EQ(notify->cancelAlls, 1);
  EXPECT_EQ(notify->keepAliveStops, 1);
  EXPECT_EQ(DrawDocs::note, QString());
  EXPECT_TRUE(logHas(QStringLiteral("I [app] 로그아웃")));

  ASSERT_TRUE(until([&] { return server.peers().isEmpty(); }));
  rt.clock.advance(120'000);
  EXPECT_FALSE(until([&] { return int(server.upgrades().size()) > upgrades; }, 300));
}

TEST_F(SessionTest, AnotherAccountSignedInAfterALogoutWaitsForItsOwnFriendLists) {
  const auto friendsOf = [](qint64 id, const char* name) {
    return FakeResponse::json({{"friends", Json::array({{{"id", id}, {"username", name}}})},
                               {"incoming", Json::array()},
                               {"outgoing", Json::array()}});
  };
  server.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
  server.on("GET", "/api/friends", friendsOf(8, "sky"));
  startSignedIn();
  ASSERT_TRUE(until([&] { return s->friendsLoaded(); }));
  await(s->logout());
  EXPECT_FALSE(s->friendsLoaded());
  EXPECT_TRUE(s->friends().friends.isEmpty());

  // Within the lists' 30 s gap another account signs in; its list is held back for a while.
  meJson = {{"id", 20}, {"username", "jun"}, {"nickname", "준"}, {"charVersion", 0}};
  server.on("GET", "/api/friends", friendsOf(21, "moon"));
  server.hold("GET", "/api/friends");
  const int asked = requests(QStringLiteral("/api/friends"));
  await(s->login(QStringLiteral("jun"), QStringLiteral("pw"), false));
  ASSERT_TRUE(until([&] { return requests(QStringLiteral("/api/friends")) > asked; }));
  EXPECT_FALSE(s->friendsLoaded());
  server.release("GET", "/api/friends");
  ASSERT_TRUE(until([&] { return s->friendsLoaded(); }));
  ASSERT_EQ(s->friends().friends.size(), 1);
  EXPECT_EQ(s->friends().friends[0].id, 21);
}

TEST_F(SessionTest, AnUnauthorisedAnswerOutsideSignInSignsOutWithAToast) {
  startSignedIn();
  meAnswer = [] { return FakeResponse::error(401, QStringLiteral("unauthorized")); };
  await(s->reloadMe());
  ASSERT_TRUE(until([&] { return !s->user() && Prefs::token().isEmpty(); }));
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0].text, QStringLiteral("로그인이 풀렸어요. 다시 로그인해 주세요"));
  EXPECT_EQ(toasts[0].durationMs, 3000);
  EXPECT_TRUE(logHas(QStringLiteral("E [auth] 401 → 로그아웃")));
  EXPECT_TRUE(logHas(QStringLiteral("E [app] 내 정보 실패: ")));

  // Signed out, a 401 changes nothing more; a refused sign-in is no reason to sign out.
  auto again = capture(s->api().me());
  ASSERT_TRUE(again.wait());
  server.on("POST", "/api/auth/login",
            FakeResponse::error(401, QStringLiteral("bad"), QStringLiteral("틀렸어요")));
  auto login = capture(s->login(QStringLiteral("mina"), QStringLiteral("nope"), true));
  ASSERT_TRUE(login.wait());
  EXPECT_EQ(login.errorAs<ApiError>()->message, QStringLiteral("틀렸어요"));
  EXPECT_EQ(toasts.size(), 1);
}

TEST_F(SessionTest, HelloReplacesOnlyTheSignedInUser) {
  startSignedIn();
  pushAndSettle({{"t", "hello"}, {"user", "mina"}});
  EXPECT_EQ(s->user()->nickname, QStringLiteral("미나"));

  pushAndSettle({{"t", "hello"}, {"user", {{"id", 8}, {"username", "other"}, {"status", "dnd"}}}});
  EXPECT_EQ(s->user()->id, kMe);
  EXPECT_EQ(s->relay().myUid(), kMe);
  EXPECT_EQ(s->chat().store->uid(), kMe);
  EXPECT_EQ(s->status(), Status::online);
  EXPECT_TRUE(logHas(QStringLiteral("E [ws] hello 무시: 로그인한 사용자가 아님 uid=8")));

  pushAndSettle({{"t", "hello"},
                 {"user", {{"id", kMe}, {"username", "mina"}, {"nickname", "민아"}, {"status", "dnd"}}}});
  EXPECT_EQ(s->user()->nickname, QStringLiteral("민아"));
  EXPECT_EQ(s->status(), Status::dnd);
  EXPECT_EQ(Prefs::status(), Status::dnd);
}

TEST_F(SessionTest, AnAnswerToReloadMeAfterALogoutIsDropped) {
  startSignedIn();
  server.hold("GET", "/api/me");
  auto reload = capture(s->reloadMe());
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  await(s->logout());
  server.release("GET", "/api/me");
  ASSERT_TRUE(reload.wait());
  EXPECT_FALSE(s->user());
  EXPECT_EQ(s->scene().localId, 0);
}

TEST_F(SessionTest, ARefusalOnARetryEndsTheRetries) {
  const struct {
    const char* what;
    int status;
    bool stillShown;  // a 401 also reaches the unauthorised hook, which signs the shown user out
  } cases[] = {{"403", 403, true}, {"401", 401, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    signedInBefore();
    savedLogin(QStringLiteral("mina"), QString(), true);
    await(Prefs::setLastUid(kMe));
    meAnswer = [] { return FakeResponse::error(500, QStringLiteral("oops")); };
    server.clearRequests();
    start();
    ASSERT_TRUE(until([&] { return !s->booting() && s->user(); }));
    meAnswer = [&] { return FakeResponse::error(c.status, QStringLiteral("refused")); };
    rt.clock.advance(10'000);
    ASSERT_TRUE(until([&] { return Prefs::token().isEmpty(); }));
    EXPECT_EQ(s->user().has_value(), c.stillShown);
    rt.clock.advance(10'000);
    EXPECT_FALSE(until([&] { return requests("/api/me") > 2; }, 200));
    s.reset();
  }
}

TEST(SessionServer, TheEnvironmentNamesAServerOnlyWithAWebAddress) {
  const QByteArray saved = qgetenv("POND_SERVER");
  const struct {
    const char* value;
    const char* read;
  } cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {" https://pond.example/ ", "https://pond.example"},
      {"", ""},
      {"127.0.0.1:8787", ""},
      {"ftp://pond.example", ""},
      {"file:///etc/passwd", ""},
      {"http://me:secret@pond.example", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    qputenv("POND_SERVER", c.value);
    EXPECT_EQ(session::serverFromEnvironment(), QString::fromUtf8(c.read));
  }
  if (saved.isNull())
    qunsetenv("POND_SERVER");
  else
    qputenv("POND_SERVER", saved);
}

TEST_F(SessionTest, AServerNamedForTheRunNeverGetsTheTokenOfAnother) {
  // The stored token and the saved password belong to another server.
  await(Prefs::setServer(QStringLiteral("https://elsewhere.example")));
  savedLogin(QStringLiteral("mina"), QStringLiteral("secret-pw"), true);
  creds->entries[Prefs::kTokenKey] = kToken;
  SessionSetup setup{rt.runtime, creds};
  setup.documents = TempHome::current().documents();
  setup.serverOverride = server.baseUrl();
  setup.followAppState = false;
  auto c = capture(Session::create(std::move(setup)));
  ASSERT_TRUE(c.wait());
  s = std::move(c.get());
  ASSERT_TRUE(until([&] { return !s->booting(); }));

  EXPECT_EQ(s->server(), server.baseUrl());
  EXPECT_EQ(Prefs::server(), server.baseUrl());
  EXPECT_EQ(Prefs::token(), QString());
  EXPECT_FALSE(creds->entries.contains(Prefs::kTokenKey));
  EXPECT_EQ(Prefs::savedPassword(), QString());
  EXPECT_EQ(Prefs::savedUsername(), QStringLiteral("mina"));
  for (const FakeRequest& r : server.requests()) {
    EXPECT_FALSE(r.header("authorization").contains(kToken.toUtf8())) << r.path.toStdString();
    EXPECT_FALSE(r.body.contains("secret-pw")) << r.path.toStdString();
  }
  EXPECT_EQ(requests(QStringLiteral("/api/auth/login")), 0);
  EXPECT_FALSE(s->user().has_value());
}
