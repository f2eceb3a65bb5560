/*
 * Drives the API client over local connections to a fake server and checks its rules for tokens,
 * errors, time limits, redirects and damaged answers. Network traffic is real and is awaited with
 * qWaitFor, while time-outs run on a fake clock that moves only through clock.advance. A test
 * therefore has to see its request arrive before it moves the clock. A captured call is waited for
 * by finish, and failureOf takes the ApiError out of it. Where a call is broken off or timed out,
 * tests also check that no timer stays armed.
 */
#include "app/core/api.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <algorithm>

#include "app/core/applog.h"
#include "app/core/text_bound.h"
#include "tests/support/capture.h"
#include "tests/support/counting_timers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"

namespace {

// A port on which nothing listens: connections to it are refused.
quint16 closedPort() {
  // Port 0 lets the system pick a free number. The probe stops listening when it goes out of
  // scope, so the returned port has no listener.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Returns once the task has ended, whether with a value or an exception; the caller decides which
// of the two it wanted.
template <class T>
Captured<T> finish(QCoro::Task<T> task) {
  auto c = capture(std::move(task));
  EXPECT_TRUE(c.wait());
  return c;
}

// If the call succeeded or failed with another type, the test is marked as failed and a default
// record comes back, so the comparisons that follow can still run.
template <class T>
ApiError failureOf(const Captured<T>& c) {
  auto e = c.template errorAs<ApiError>();
  EXPECT_TRUE(e.has_value()) << "the call did not fail with an ApiError";
  return e.value_or(ApiError{});
}

class ApiTest : public testing::Test {
 protected:
  // The client refers to the server's address and the runtime, so both are declared before it and
  // outlive it. It starts without a token; tests that need one set it.
  FakeServer server;
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  Api api{server.baseUrl(), QString(), rt.runtime};
};

const Json kUser = {{"id", 7}, {"username", "mina"}, {"nickname", "미나"}};
// What the user reads of an answer no reader can use.
const char* const kUnreadable = "서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요";

}  // namespace

// Spaces around the address and slashes at its end are dropped, then "/api" is added unless it is
// already there. The comparison minds case, so ".../API" becomes ".../API/api".
TEST(ApiBase, Normalisation) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://pond.example  ", "https://pond.example/api"},
      {" https://pond.example// ", "https://pond.example/api"},
      {"https://pond.example/api/", "https://pond.example/api"},
      {"https://pond.example/api", "https://pond.example/api"},
      {"https://pond.example/API", "https://pond.example/API/api"},
      {"", "/api"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Api::apiBase(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The test itself copies the token from the sign-in answer into api.token. The first request must
// go out without an authorization header, the second with it.
TEST_F(ApiTest, LoginAnswersATokenAndLaterRequestsCarryIt) {
  server.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok-1"}, {"user", kUser}}));
  server.on("GET", "/api/me", FakeResponse::json(kUser));

  // The quotes in the password test the JSON escaping; the body is parsed again below and must
  // give the same text.
  auto login = finish(api.login(QStringLiteral("mina"), QStringLiteral("pw \"x\"")));
  const AuthResult auth = login.get();
  EXPECT_EQ(auth.token, "tok-1");
  EXPECT_EQ(auth.user.nickname, QStringLiteral("미나"));

  api.token = auth.token;
  EXPECT_EQ(finish(api.me()).get().id, 7);

  ASSERT_EQ(server.requests().size(), 2);
  const FakeRequest& first = server.requests()[0];
  EXPECT_EQ(first.header("x-pondlark-client"), "android");
  EXPECT_FALSE(first.headers.contains("authorization"));
  EXPECT_EQ(first.header("content-type"), "application/json");
  EXPECT_EQ(first.json(), Json({{"username", "mina"}, {"password", "pw \"x\""}}));
  const FakeRequest& second = server.requests()[1];
  EXPECT_EQ(second.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(second.header("x-pondlark-client"), "android");
  EXPECT_TRUE(second.body.isEmpty());
}

// The callback needs both a token on the request and a path outside /api/auth/. The counter shows
// it: 1 after me(), still 1 after the refused login and signup, 2 after the picture, and still 2
// once the token is gone.
TEST_F(ApiTest, UnauthorizedRuleRunsOnlyOutsideAuthWithAToken) {
  server.otherwise([](const FakeRequest&) {
    return FakeResponse::error(401, QStringLiteral("bad_token"), QStringLiteral("다시 로그인"));
  });
  int calls = 0;
  api.onUnauthorized = [&] { ++calls; };

  api.token = QStringLiteral("tok");
  const ApiError me = failureOf(finish(api.me()));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.code, "bad_token");
  EXPECT_EQ(me.message, QStringLiteral("다시 로그인"));

  (void)failureOf(finish(api.login(QStringLiteral("mina"), QStringLiteral("wrong"))));
  (void)failureOf(finish(api.signup(QStringLiteral("a"), QStringLiteral("b"), {}, {})));
  EXPECT_EQ(calls, 1) << "a wrong password never signs anybody out";

  // A character image refused with 401 still runs the rule, then fails as a transport failure.
  auto image = finish(api.characterPng(7, QStringLiteral("stand"), 3));
  EXPECT_EQ(calls, 2);
  // Picture downloads throw HttpFailure and not ApiError, so failureOf cannot be used here.
  auto failure = image.errorAs<HttpFailure>();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->status(), 401);
  EXPECT_FALSE(image.errorAs<ApiError>().has_value());

  // The caller still gets its 401 without a token; just the callback is left out.
  api.token.clear();
  EXPECT_EQ(failureOf(finish(api.me())).status, 401);
  EXPECT_EQ(calls, 2) << "no token, nothing to sign out of";
}

// Each row gives one answer and the error record it must become. An error status without a usable
// "error" value falls back to the code "http" and a message naming the status. A successful status
// with a body that cannot be read gives status 0 and the code "error" instead.
TEST_F(ApiTest, ErrorAnswersBecomeOneErrorRecord) {
  // A message or code far beyond any the server means is held to a sentence's or a name's bound.
  const std::string marks = (QStringLiteral("a") + QString(80'000, QChar(0x0301))).toStdString();
  // One letter with 80,000 combining marks is a single grapheme, so counting graphemes alone would
  // let it through whole. The expected text comes from the same bounding function.
  const std::string marksHeld = text_bound::sentence(QString::fromStdString(marks)).toStdString();
  const std::string hangul = QString(80'000, u'가').toStdString();
  // Here each syllable is a grapheme of its own, so the cut falls exactly at the bound and an
  // ellipsis marks it.
  const std::string hangulHeld = QString(text_bound::kSentenceGraphemes, u'가').toStdString() + "…";
  const std::string code(10'000, 'e');
  const std::string codeHeld = std::string(size_t(text_bound::kNameGraphemes), 'e') + "…";
  // Without a message, text() puts together "HTTP", the status and the code, and the code is
  // already shortened by then.
  const std::string codeText = "HTTP 400 " + codeHeld;
  // The last rows point into the strings above through c_str(), so those strings must live as long
  // as the table.
  struct {
    const char* name;
    FakeResponse answer;
    int status;
    const char* code;
    const char* message;
    const char* text;
  } cases[] = {
      {"server code and message", FakeResponse::json({{"error", "too_many"}, {"message", "잠시 뒤에"}}, 429),
       429, "too_many", "잠시 뒤에", "잠시 뒤에"},
      {"numeric code, no message", FakeResponse::json({{"error", 42}}, 400), 400, "42", "", "HTTP 400 42"},
      {"plain text body", FakeResponse::text(500, "oops"), 500, "http", "서버 오류 (HTTP 500)",
       "서버 오류 (HTTP 500)"},
      {"object without error", FakeResponse::json({{"message", "x"}}, 500), 500, "http",
       "서버 오류 (HTTP 500)", "서버 오류 (HTTP 500)"},
      {"error null", FakeResponse::json({{"error", nullptr}}, 500), 500, "http", "서버 오류 (HTTP 500)",
       "서버 오류 (HTTP 500)"},
      {"error with empty message", FakeResponse::json({{"error", "boom"}, {"message", ""}}, 500), 500, "boom",
       "", "HTTP 500 boom"},
      {"a list where an object belongs", FakeResponse::json(Json::array({1, 2})), 0, "error", kUnreadable,
       kUnreadable},
      {"not JSON at all", FakeResponse::text(200, "<html>"), 0, "error", kUnreadable, kUnreadable},
      // Read on the UI thread, an error answer is read only as far as a code and message need.
      {"an error answer too long to read",
       FakeResponse::json(
           {{"error", "boom"}, {"message", "m"}, {"pad", std::string(size_t(Api::kWorkerBytes), 'x')}}, 500),
       500, "http", "서버 오류 (HTTP 500)", "서버 오류 (HTTP 500)"},
      {"a message of one grapheme of 80,000 marks",
       FakeResponse::json({{"error", "boom"}, {"message", marks}}, 500), 500, "boom", marksHeld.c_str(),
       marksHeld.c_str()},
      {"a message of 80,000 hangul", FakeResponse::json({{"error", "boom"}, {"message", hangul}}, 500), 500,
       "boom", hangulHeld.c_str(), hangulHeld.c_str()},
      {"a code of 10,000 letters", FakeResponse::json({{"error", code}}, 400), 400, codeHeld.c_str(), "",
       codeText.c_str()},
  };
  for (const auto& c : cases) {
    // Replaces the answer of the previous row for the same path.
    server.on("GET", "/api/me", c.answer);
    const ApiError e = failureOf(finish(api.me()));
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.code, QString::fromUtf8(c.code)) << c.name;
    if (c.message) {
      EXPECT_EQ(e.message, QString::fromUtf8(c.message)) << c.name;
    } else {
      EXPECT_FALSE(e.message.isEmpty()) << c.name;
    }
    if (c.text) {
      EXPECT_EQ(e.text(), QString::fromUtf8(c.text)) << c.name;
    }
  }
}

TEST_F(ApiTest, RefusedConnectionAndBadCertificate) {
  // A token is set, so a count of 0 below shows that a failed connection does not run the sign-out
  // callback.
  Api refused(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), QStringLiteral("tok"), rt.runtime);
  int calls = 0;
  refused.onUnauthorized = [&] { ++calls; };
  const ApiError net = failureOf(finish(refused.me()));
  EXPECT_EQ(net.status, 0);
  EXPECT_EQ(net.code, "network");
  EXPECT_EQ(net.message, QStringLiteral("서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요"));
  EXPECT_EQ(calls, 0);

  // The client does not accept this server's certificate. That gets a code of its own, "cert", so
  // it can be told from a server that is merely unreachable.
  FakeServer tls(FakeServer::Transport::tls);
  tls.on("GET", "/api/me", FakeResponse::json(kUser));
  Api secure(tls.baseUrl(), QStringLiteral("tok"), rt.runtime);
  const ApiError cert = failureOf(finish(secure.me()));
  EXPECT_EQ(cert.status, 0);
  EXPECT_EQ(cert.code, "cert");
  EXPECT_EQ(cert.message, QStringLiteral("서버 인증서 오류"));
  EXPECT_TRUE(tls.requests().isEmpty()) << "a refused certificate must never carry the request";
}

TEST_F(ApiTest, ConnectTimeOutRunsOnTheInjectedClock) {
  // A TLS client talking to a plain server never finishes its handshake: the connection stays unmade.
  Api stalled(QStringLiteral("https://127.0.0.1:%1").arg(server.port()), QString(), rt.runtime);
  auto call = capture(stalled.me());
  // The connection must have been accepted before the clock moves, or the time limit might not be
  // running yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() == 1; }, 5000));
  // Stops one millisecond short of the limit, so the next step proves that the call ends exactly
  // on it.
  clock.advance(Api::kConnectTimeoutMs - 1);
  EXPECT_FALSE(call.done());
  clock.advance(1);
  ASSERT_TRUE(call.wait());
  const ApiError e = failureOf(call);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.code, "timeout");
  EXPECT_EQ(e.message, QStringLiteral("서버 응답이 늦어요. 잠시 뒤 다시 해 주세요"));
  // The timer has to be gone after it fired, with nothing left to go off later.
  EXPECT_EQ(clock.armed(), 0);
}

// The server takes the request but never answers. The longer receive limit must then apply, and
// running into it must not count as a refused token.
TEST_F(ApiTest, ReceiveTimeOutCountsFromTheSentRequest) {
  FakeResponse hang;
  hang.hang = true;
  server.on("GET", "/api/me", hang);
  api.token = QStringLiteral("tok");
  int calls = 0;
  api.onUnauthorized = [&] { ++calls; };
  auto call = capture(api.me());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/api/me").size() == 1; }, 5000));
  // Lets the client notice that its request has been sent, which is what moves it from the connect
  // limit to the receive limit.
  QCoreApplication::processEvents();
  clock.advance(Api::kReceiveTimeoutMs - 1);
  EXPECT_FALSE(call.done()) << "past the connect bound, still within the receive bound";
  clock.advance(1);
  ASSERT_TRUE(call.wait());
  EXPECT_EQ(failureOf(call).code, "timeout");
  EXPECT_EQ(calls, 0);
}

// A picture answered with 404 reads as none for all kinds tried here. Beyond that the kinds
// differ: a draw picture turns a 500 into none and an item picture does so with an unreachable
// server, while character, gallery and library pictures throw in that last case.
TEST_F(ApiTest, ImageDownloadsGiveNoneByTheirOwnRules) {
  server.on("GET", "/api/users/7/character/stand.png", FakeResponse::bytes("PNG7", "image/png"));
  server.on("GET", "/api/gallery/5/walk.png", FakeResponse::bytes("G5", "image/png"));
  // The slash in "ab/c" has to arrive as %2F, so that the id stays one path segment.
  server.on("GET", "/api/items/ab%2Fc/image", FakeResponse::bytes("IT", "image/png"));
  server.on("GET", "/api/me/draws/d1/image", FakeResponse::error(500, QStringLiteral("boom")));

  EXPECT_EQ(finish(api.characterPng(7, QStringLiteral("stand"), 3)).get(), QByteArray("PNG7"));
  // The third argument travels as the query item "v".
  EXPECT_EQ(server.requests().last().query.queryItemValue("v"), "3");
  EXPECT_EQ(finish(api.characterPng(8, QStringLiteral("stand"), 1)).get(), std::nullopt);  // 404
  EXPECT_EQ(finish(api.myCharacterPng(QStringLiteral("walk"))).get(), std::nullopt);       // 404
  EXPECT_EQ(finish(api.galleryPng(5, QStringLiteral("walk"))).get(), QByteArray("G5"));
  EXPECT_EQ(finish(api.galleryPng(6, QStringLiteral("walk"))).get(), std::nullopt);
  EXPECT_EQ(finish(api.libraryPng(1, QStringLiteral("stand"))).get(), std::nullopt);
  EXPECT_EQ(finish(api.drawImage(QStringLiteral("d1"))).get(), std::nullopt);
  EXPECT_EQ(finish(api.itemImage(QStringLiteral("ab/c"))).get(), QByteArray("IT"));

  // Refused ids give none here instead of an error, so the unchanged request count is what proves
  // that nothing was sent.
  const int sent = server.requests().size();
  EXPECT_EQ(finish(api.itemImage(QStringLiteral(".."))).get(), std::nullopt);
  EXPECT_EQ(finish(api.drawImage(QString())).get(), std::nullopt);
  EXPECT_EQ(server.requests().size(), sent) << "an id that would change the path is never sent";

  Api down(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), QString(), rt.runtime);
  EXPECT_EQ(finish(down.itemImage(QStringLiteral("x"))).get(), std::nullopt);
  // Pictures of characters: an unreachable server is not a missing picture, so none is remembered.
  for (const auto& task : {finish(down.characterPng(7, QStringLiteral("stand"), 1)),
                           finish(down.galleryPng(5, QStringLiteral("walk"))),
                           finish(down.libraryPng(1, QStringLiteral("stand")))}) {
    auto failure = task.errorAs<HttpFailure>();
    ASSERT_TRUE(failure.has_value()) << "an unreachable server is not a missing image";
    // No answer at all is what sets this apart from the 404 cases above, where the server did
    // reply.
    EXPECT_FALSE(failure->hasAnswer());
    EXPECT_EQ(Api::toError(std::make_exception_ptr(*failure)).code, "network");
  }
}

// Destroying the client must finish its open calls at once. The test therefore checks done() right
// after the reset, without waiting, and expects a network failure, no callback and no armed timer.
TEST_F(ApiTest, CallsInFlightEndWhenTheClientGoes) {
  FakeResponse hang;
  hang.hang = true;
  server.on("GET", "/api/me", hang);
  // Held by pointer so that it can be destroyed in the middle of a call, while the fixture's
  // server and clock live on.
  auto api2 = std::make_unique<Api>(server.baseUrl(), QStringLiteral("tok"), rt.runtime);
  int calls = 0;
  api2->onUnauthorized = [&] { ++calls; };
  auto call = capture(api2->me());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/api/me").size() == 1; }, 5000));
  api2.reset();
  ASSERT_TRUE(call.done());
  EXPECT_EQ(failureOf(call).code, "network");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(clock.armed(), 0);
}

// The token goes to the server's origin (scheme, host, port) and nowhere else, and no other host
// answers for the server.
TEST_F(ApiTest, RedirectsAreFollowedOnlyWithinTheServersOrigin) {
  // Answers every path with a believable user, so a redirect that was followed would look like
  // success and show up in its request list.
  FakeServer elsewhere;
  elsewhere.otherwise([](const FakeRequest&) {
    return FakeResponse::json({{"id", 66}, {"username", "stranger"}});
  });
  api.token = QStringLiteral("tok");
  int unauthorized = 0;
  api.onUnauthorized = [&] { ++unauthorized; };

  // A relative target stays within the origin, so it is followed and the token goes along.
  server.on("GET", "/api/me", FakeResponse::redirect(302, QStringLiteral("/api/me2")));
  server.on("GET", "/api/me2", FakeResponse::json(kUser));
  EXPECT_EQ(finish(api.me()).get().id, 7);
  ASSERT_EQ(server.requestsTo("/api/me2").size(), 1);
  EXPECT_EQ(server.requestsTo("/api/me2").first().header("authorization"), "Bearer tok");

  const QString port = QString::number(server.port());
  // Each target differs from the server in one part of the origin: another port, another host name
  // for the same machine, another scheme.
  const QString away[] = {elsewhere.baseUrl() + "/api/me", "http://localhost:" + port + "/api/me",
                          "https://127.0.0.1:" + port + "/api/me"};
  for (const QString& target : away) {
    SCOPED_TRACE(target.toStdString());
    server.clearRequests();
    server.on("GET", "/api/me", FakeResponse::redirect(302, target));
    const ApiError e = failureOf(finish(api.me()));
    EXPECT_EQ(e.status, 0);
    // The refused redirect is reported like a lost connection, with status 0 and not 302.
    EXPECT_EQ(e.code, "network");
    EXPECT_EQ(server.requests().size(), 1) << "followed to the same machine under another name";
    // The newest log line names the target without its path, so the rest of a foreign address is
    // not written down.
    EXPECT_TRUE(AppLog::recent()
                    .value(AppLog::recent().size() - 1)
                    .contains("E [api] 다른 곳으로 넘기는 응답 따르지 않음: GET /me → " +
                              QUrl(target).adjusted(QUrl::RemovePath).toString()));
  }

  // Pictures and the log upload alike.
  const QString to = elsewhere.baseUrl() + "/x";
  // Covers every path that has no answer of its own. The status is 307 this time, and the result
  // must be the same as with 302.
  server.otherwise([&](const FakeRequest&) { return FakeResponse::redirect(307, to); });
  auto character = finish(api.characterPng(7, QStringLiteral("stand"), 3));
  ASSERT_TRUE(character.errorAs<HttpFailure>().has_value());
  EXPECT_FALSE(character.errorAs<HttpFailure>()->hasAnswer());
  const auto gallery = finish(api.galleryPng(5, QStringLiteral("walk"))).errorAs<HttpFailure>();
  ASSERT_TRUE(gallery.has_value());
  EXPECT_FALSE(gallery->hasAnswer());
  // The log upload is a POST, so following it would have handed over the body as well as the
  // token.
  EXPECT_EQ(failureOf(finish(api.shipLog({{"log", "x"}}))).code, "network");
  EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the token went to another host";
  EXPECT_EQ(unauthorized, 0);
}

// The answer is held back while the token changes. A 401 for the old token must not end the
// session that the new one has just begun, although the call itself still fails with 401.
TEST_F(ApiTest, A401SpeaksOnlyOfTheTokenTheRequestCarried) {
  server.on("GET", "/api/me", FakeResponse::error(401, QStringLiteral("bad_token")));
  int calls = 0;
  api.onUnauthorized = [&] { ++calls; };
  api.token = QStringLiteral("old");
  server.hold("GET", "/api/me");
  auto call = capture(api.me());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldRequests() == 1; }, 5000));
  api.token = QStringLiteral("new");  // a sign-in meanwhile
  server.release("GET", "/api/me");
  ASSERT_TRUE(call.wait());
  EXPECT_EQ(failureOf(call).status, 401);
  EXPECT_EQ(calls, 0);

  // This request carries the current token, so now its 401 does run the callback.
  EXPECT_EQ(failureOf(finish(api.me())).status, 401);
  EXPECT_EQ(calls, 1);
}

// Half of the declared body arrives and the connection ends. The status line has come through by
// then, but it must not be believed: 200, 201 and 500 all turn into status 0 and "network".
TEST_F(ApiTest, AnAnswerCutShortIsANetworkFailureWhateverItsStatus) {
  const FakeResponse answers[] = {FakeResponse::json(kUser), FakeResponse::error(500, QStringLiteral("boom")),
                                  FakeResponse::json(kUser, 201)};
  for (const FakeResponse& whole : answers) {
    SCOPED_TRACE(whole.status);
    server.on("GET", "/api/me", FakeResponse::cutShort(whole, whole.body.size() / 2));
    const ApiError e = failureOf(finish(api.me()));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.code, "network");
  }

  // The data is 108 bytes long and is cut at 50, so the PNG signature arrives intact. Just the
  // missing length can show that the picture is incomplete.
  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
  server.otherwise(
      [&](const FakeRequest&) { return FakeResponse::cutShort(FakeResponse::bytes(png, "image/png"), 50); });
  auto character = finish(api.characterPng(7, QStringLiteral("stand"), 3));
  ASSERT_TRUE(character.errorAs<HttpFailure>().has_value()) << "a picture cut short came back as a picture";
  EXPECT_EQ(Api::toError(std::make_exception_ptr(*character.errorAs<HttpFailure>())).code, "network");
  // Item pictures turn this failure into none, as they do with an unreachable server.
  EXPECT_EQ(finish(api.itemImage(QStringLiteral("i1"))).get(), std::nullopt);
}

// A byte every five seconds keeps every gap short; the whole exchange still ends, later for an answer
// that declares more to come.
TEST_F(ApiTest, AnAnswerThatTricklesEndsAtTheDeadline) {
  // The deadline grows with the declared length: the 320 KiB picture is given 10,000 ms more than
  // the small answer.
  const struct {
    const char* what;
    QByteArray body;
    qint64 deadlineMs;
  } cases[] = {
      {"small", QByteArray(kUser.dump().c_str()), Api::kDeadlineMs},
      {"320 KiB picture", QByteArray(320 * 1'024, 'p'), Api::kDeadlineMs + 10'000},
  };
  // The loop moves in steps of five seconds, so the deadline has to be a multiple of that.
  // Otherwise the last step would jump past it and prove nothing about the exact moment.
  static_assert(Api::kDeadlineMs % 5'000 == 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRequests();
    server.otherwise([&](const FakeRequest&) {
      return FakeResponse::trickled(FakeResponse::bytes(c.body, "image/png"), 1);
    });
    // Counts how often timers are armed, on the same fake clock. That is the only sign the test
    // has that a byte was received.
    CountingTimers timers(clock);
    Runtime counted{clock, timers, rt.rng, rt.secure};
    Api watched(server.baseUrl(), QString(), counted);
    auto call = capture(watched.itemImage(QStringLiteral("i1")));
    auto me = capture(watched.me());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 5000));
    for (qint64 at = 0; at < c.deadlineMs; at += 5'000) {
      const int arms = timers.arms;
      server.trickle(1);
      // Both open calls arm a timer again when their byte comes in, hence two more. Moving the
      // clock before that could end a call by the limit on gaps instead of the overall deadline.
      ASSERT_TRUE(QTest::qWaitFor([&] { return timers.arms >= arms + 2; }, 5000)) << "not heard at " << at;
      // Checked before every step, so the call cannot have ended earlier than the last one.
      ASSERT_FALSE(call.done()) << at;
      clock.advance(5'000);
    }
    ASSERT_TRUE(call.wait());
    // The same deadline shows in two ways: the item picture reads as none, the record call fails
    // with "timeout".
    EXPECT_EQ(call.get(), std::nullopt);
    ASSERT_TRUE(me.wait());
    EXPECT_EQ(failureOf(me).code, "timeout");
    EXPECT_EQ(clock.armed(), 0);
  }
}

// The reader's own words about an answer of the wrong shape go to the log; the user reads the message
// an unreadable answer gives.
TEST_F(ApiTest, AnAnswerOfTheWrongShapeTellsTheUserInTheirWords) {
  // Both answers are valid JSON with a good status; just their shape is wrong, an array for the
  // user and a text for the item list.
  server.on("GET", "/api/me", FakeResponse::json(Json::array({1, 2, 3})));
  server.on("GET", "/api/me/library", FakeResponse::json({{"items", "x"}}));
  const ApiError me = failureOf(finish(api.me()));
  EXPECT_EQ(me.message, QString::fromUtf8(kUnreadable));
  // The technical reason must not get lost, since the message for the user says nothing about it.
  EXPECT_TRUE(AppLog::recent().join(u'\n').contains(QStringLiteral("the answer is not an object")));
  const ApiError library = failureOf(finish(api.library()));
  EXPECT_EQ(library.message, QString::fromUtf8(kUnreadable));
  EXPECT_TRUE(AppLog::recent().join(u'\n').contains(QStringLiteral("\"items\" is not a list")));
}

// A bad text reads as U+FFFD; a record whose id or another number cannot be held is left out; the rest
// of the answer stays, however long it is (a long one is read on the worker).
TEST_F(ApiTest, OneBadRecordCostsOnlyItselfOnTheFriendsAndSyncAnswers) {
  const QString fffd = QString(QChar(0xFFFD));
  // Without padding the answer is read directly; with kWorkerBytes of it the answer is long enough
  // for the worker. Both ways must give the same records.
  for (const int pad : {0, int(Api::kWorkerBytes)}) {
    SCOPED_TRACE(pad);
    const QByteArray padding(pad, 'p');
    // Friend 1 has half a surrogate pair in its name and friend 2 has two bytes that are not
    // UTF-8. The next ones have ids that do not fit: 1e999 is beyond a double,
    // 18446744073709551616 is 2 to the power of 64, and one is too long even as text. Friend 3 has
    // a good id but an impossible statusUntil. Friend 4 is sound and carries the padding.
    const QByteArray friends =
        R"({"friends":[{"id":1,"nickname":"a\ud800"},{"id":2,"nickname":")"
        "x\xFF\xFEy"
        R"("},{"id":1e999,"nickname":"inf"},{"id":18446744073709551616,"nickname":"past"},)"
        R"({"id":99999999999999999999999,"nickname":"far"},{"id":"99999999999999999999"},)"
        R"({"id":3,"statusUntil":1e999},{"id":4,"nickname":"ok","username":")" +
        padding + R"("}],"incoming":[{"id":5,"username":"e"}],"outgoing":[]})";
    server.on("GET", "/api/friends", FakeResponse::bytes(friends, "application/json"));
    const auto call = finish(api.friends());
    ASSERT_FALSE(call.failed()) << failureOf(call).text().toStdString();
    const FriendsData got = call.get();
    QList<qint64> ids;
    for (const User& u : got.friends)
      ids << u.id;
    // 1 and 2 lose just the bad characters; 3 is dropped for its other number, not for its id.
    EXPECT_EQ(ids, QList<qint64>({1, 2, 4}));
    EXPECT_EQ(got.friends.value(0).nickname, u'a' + fffd);
    // Each bad byte gives one replacement character, so two stand between x and y.
    EXPECT_EQ(got.friends.value(1).nickname, u'x' + fffd + fffd + u'y');
    EXPECT_EQ(got.incoming.size(), 1);

    // Chats c2 and c3 go because of their sender and time, c1 keeps its text with a replacement
    // character. Item i2 shows that one impossible number inside a list, 1e30 in "tos", costs the
    // whole item.
    const QByteArray sync = R"({"now":100,"next":90,"more":true,"chats":[)"
                            R"({"id":"c1","conv":"d:1:2","from":1,"text":"\udc00hi","ts":5},)"
                            R"({"id":"c2","conv":"d:1:2","from":1e999,"text":"x","ts":6},)"
                            R"({"id":"c3","conv":"d:1:2","from":2,"text":"y","ts":18446744073709551616},)"
                            R"({"id":"c4","conv":"d:1:2","from":2,"text":")" +
                            padding +
                            R"(","ts":8}],"items":[{"id":"i1","room":1e999},{"id":"i2","tos":[1,1e30]},)"
                            R"({"id":"i3","room":3}]})";
    server.on("GET", "/api/sync", FakeResponse::bytes(sync, "application/json"));
    const auto syncCall = finish(api.sync(0));
    ASSERT_FALSE(syncCall.failed()) << failureOf(syncCall).text().toStdString();
    const SyncPage page = syncCall.get();
    // The page's own fields must survive the dropped records, or syncing could not go on from the
    // right place.
    EXPECT_EQ(page.next, 90);
    EXPECT_TRUE(page.more);
    ASSERT_EQ(page.chats.size(), 2);
    EXPECT_EQ(page.chats[0].text, fffd + QStringLiteral("hi"));
    EXPECT_EQ(page.chats[1].id, "c4");
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].id, "i3");
  }
}

// Long answers that arrive together are read on the worker one after another, and each reaches the
// call that asked for it. Held back until every request is in, they all land at once, so most wait
// their turn behind another being read.
class ApiLongAnswersTest : public ApiTest {
 protected:
  static constexpr int kCalls = 6;  // as many connections as the client opens to one host

  ApiLongAnswersTest() {
    // The answer's "next" repeats the "since" of the request, which lets each caller recognise its
    // own answer.
    server.on("GET", "/api/sync", [this](const FakeRequest& r) {
      const QByteArray body =
          R"({"now":1,"next":)" + r.query.queryItemValue(QStringLiteral("since")).toLatin1() +
          R"(,"chats":[{"id":"c1","conv":"d:1:2","from":1,"text":")" + _padding + R"(","ts":5}]})";
      // One size serves for all calls, because "since" runs from 1 to 6 and is always a single
      // digit. With ten or more calls the lengths would differ.
      _bodyBytes = body.size();
      // The body is held back until callAll lets it out with trickle.
      return FakeResponse::trickled(FakeResponse::bytes(body, "application/json"));
    });
  }

  // Calls sync(1) .. sync(kCalls) on client, then lets every answer out whole.
  std::vector<Captured<SyncPage>> callAll(Api& client) {
    std::vector<Captured<SyncPage>> calls;
    for (int i = 1; i <= kCalls; ++i)
      calls.push_back(capture(client.sync(i)));
    // Releasing sooner would let the first answers be read before the last requests arrive, and
    // none might have to queue.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/api/sync").size() == kCalls; }, 5000));
    server.trickle(_bodyBytes);
    return calls;
  }
  // Returns nothing because ASSERT leaves the function with a plain return. The "next" value shows
  // whose answer it is, and the text length shows that it came whole.
  void expectOwnAnswer(const Captured<SyncPage>& call, int i) {
    ASSERT_FALSE(call.failed()) << failureOf(call).text().toStdString();
    EXPECT_EQ(call.get().next, i);
    ASSERT_EQ(call.get().chats.size(), 1);
    EXPECT_EQ(call.get().chats[0].text.size(), _padding.size());
  }

 private:
  // The text alone is kWorkerBytes long, so the body around it is longer still and goes to the
  // worker.
  const QByteArray _padding = QByteArray(Api::kWorkerBytes, 'p');
  qsizetype _bodyBytes = 0;
};

TEST_F(ApiLongAnswersTest, EachReachesItsOwnCaller) {
  for (int round = 0; round < 2; ++round) {  // the second round finds the worker already started
    SCOPED_TRACE(round);
    server.clearRequests();
    const std::vector<Captured<SyncPage>> calls = callAll(api);
    for (int i = 0; i < kCalls; ++i) {
      // Call i was made with since = i + 1, so that is the value its answer must hold.
      ASSERT_TRUE(calls[i].wait());
      expectOwnAnswer(calls[i], i + 1);
    }
  }
}

// However far each call got (its answer still coming, waiting for the worker, being read, or read and
// not yet handed back), every one ends when the client goes: with its own answer or a network failure,
// never as an answer that could not be read.
TEST_F(ApiLongAnswersTest, EveryCallEndsWhenTheClientGoesMidway) {
  auto client = std::make_unique<Api>(server.baseUrl(), QString(), rt.runtime);
  const std::vector<Captured<SyncPage>> calls = callAll(*client);
  // Waits for the first finished call, so that the client is destroyed while the others may still
  // be at any stage before that.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.done(); }); }, 5000));
  client.reset();
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(calls[i].wait());
    // How far a call had come is left to chance, so both ends are allowed. A finished one must
    // still hold its own complete answer.
    if (calls[i].failed())
      EXPECT_EQ(failureOf(calls[i]).code.toStdString(), "network");
    else
      expectOwnAnswer(calls[i], i + 1);
  }
  // A reading broken off by the client's end must not be logged as an unreadable answer either.
  EXPECT_FALSE(AppLog::recent().join(u'\n').contains(QStringLiteral("[api] 읽을 수 없는 응답")));
  EXPECT_EQ(clock.armed(), 0);
}
