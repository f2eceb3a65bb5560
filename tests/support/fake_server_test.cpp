/*
 * Drives FakeServer over real loopback sockets with Qt's own HTTP and WebSocket clients, so both
 * sides share one thread and one event loop. Each test scripts its server, sends from a client and
 * spins the loop in QTest::qWaitFor until the awaited state is reached or 5 seconds are over. The
 * assertions then compare what the client got with what the server recorded. No state is carried
 * between tests, as each makes its own servers and clients.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include "tests/support/fake_server.h"

namespace {

// The X-Probe header gives the recording test a custom header to look up, which it does in lower
// case to show that names match regardless of case.
QNetworkReply* post(QNetworkAccessManager& nam, const QString& url, const QByteArray& body) {
  QNetworkRequest req{QUrl(url)};
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  req.setRawHeader("X-Probe", "yes");
  return nam.post(req, body);
}

}  // namespace

TEST(FakeServer, AnswersScriptedRequestsAndRecordsThem) {
  FakeServer server;
  ASSERT_TRUE(server.listening());
  // The token is built from the username in the body, so the expected "t-mina" comes back only if
  // the body reached the handler and parsed as JSON.
  server.on("POST", "/api/auth/login", [](const FakeRequest& r) {
    return FakeResponse::json({{"token", "t-" + r.json().value("username", std::string())}});
  });
  QNetworkAccessManager nam;
  // The rule was set without a query, so this also shows that "?x=1" is split off before the rule
  // is looked up.
  QNetworkReply* reply = post(nam, server.baseUrl() + "/api/auth/login?x=1", R"({"username":"mina"})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_EQ(reply->readAll(), R"({"token":"t-mina"})");
  reply->deleteLater();

  ASSERT_EQ(server.requests().size(), 1);
  // This reference points into the server's own list, so it is read before the next request can
  // append to that list.
  const FakeRequest& r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/auth/login");
  EXPECT_EQ(r.query.queryItemValue("x"), "1");
  EXPECT_EQ(r.header("x-probe"), "yes");

  // No rule covers this path, so the default fallback answers it.
  QNetworkReply* missing = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/api/nothing")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return missing->isFinished(); }, 5000));
  EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
  missing->deleteLater();
}

TEST(FakeServer, HeldRequestsWaitForTheirRelease) {
  FakeServer server;
  int answered = 0;
  // The counter goes up when the rule runs, not when the request arrives. It can therefore tell a
  // request that is really held from one whose answer was merely delayed.
  server.on("GET", "/api/sync", [&](const FakeRequest&) { return FakeResponse::json({{"n", ++answered}}); });
  server.hold("GET", "/api/sync");
  QNetworkAccessManager nam;
  QNetworkReply* held = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/api/sync")));
  // A second path without a hold: once its reply is finished, the server has had its chance to
  // answer, and the held one must still be open.
  QNetworkReply* other = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/api/me")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldRequests() == 1 && other->isFinished(); }, 5000));
  EXPECT_FALSE(held->isFinished());
  EXPECT_EQ(answered, 0);

  server.release("GET", "/api/sync");
  ASSERT_TRUE(QTest::qWaitFor([&] { return held->isFinished(); }, 5000));
  EXPECT_EQ(held->readAll(), R"({"n":1})");
  EXPECT_EQ(server.heldRequests(), 0);
  // The hold ended with the release, so this request needs no release of its own and the rule runs
  // a second time, giving n = 2.
  QNetworkReply* later = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/api/sync")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return later->isFinished(); }, 5000));
  EXPECT_EQ(later->readAll(), R"({"n":2})");
  for (QNetworkReply* r : {held, other, later})
    r->deleteLater();
}

TEST(FakeServer, WebSocketUpgradeCarriesHeadersAndFramesBothWays) {
  FakeServer server;
  server.onWsMessage = [](FakeWsPeer& peer, const Json& frame) {
    if (frame.value("t", "") == "ping") peer.send({{"t", "pong"}});
  };
  QWebSocket client;
  QStringList got;
  QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& t) { got << t; });
  QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?proto=3").arg(server.port())));
  req.setRawHeader("Authorization", "Bearer abc");
  client.open(req);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000));
  // The client can report itself connected before the server has its peer object, so the server's
  // side is awaited separately before lastPeer() is used.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.peers().size() == 1; }, 5000));
  EXPECT_EQ(server.upgrades().size(), 1);
  EXPECT_EQ(server.lastPeer()->upgrade().header("authorization"), "Bearer abc");
  EXPECT_EQ(server.lastPeer()->upgrade().query.queryItemValue("proto"), "3");

  client.sendTextMessage(R"({"t":"ping"})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, 5000));
  EXPECT_EQ(got[0], R"({"t":"pong"})");
  server.push({{"t", "hello"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 5000));

  // The client has to notice the loss by itself, as dropAll() cuts the connection abruptly.
  server.dropAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));
  EXPECT_TRUE(server.peers().isEmpty());
}

// A client on real time pings every 25 s and drops a socket that stays silent for 65 s.
TEST(FakeServer, AnswersPingsOnlyWhenAsked) {
  for (const bool answer : {false, true}) {
    FakeServer server;
    server.setAnswerPings(answer);
    QWebSocket client;
    QStringList got;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& t) { got << t; });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(server.port())));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.state() == QAbstractSocket::ConnectedState && server.peers().size() == 1; },
        5000));
    client.sendTextMessage(R"({"t":"ping"})");
    // Waiting until the ping has been received puts any pong ahead of the "after" frame pushed
    // next. That frame then marks the end: if it arrives alone, no pong was sent, and no fixed
    // delay is needed to prove it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.lastPeer()->received().size() == 1; }, 5000));
    server.push({{"t", "after"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.contains(R"({"t":"after"})"); }, 5000));
    EXPECT_EQ(got, answer ? QStringList({R"({"t":"pong"})", R"({"t":"after"})"})
                          : QStringList({R"({"t":"after"})"}))
        << answer;
  }
}

TEST(FakeServer, RefusedUpgradeAndCertificateError) {
  FakeServer server;
  server.setUpgrade(FakeServer::Upgrade::refuse401);
  QWebSocket client;
  bool failed = false;
  // QWebSocket::error names both a getter and a signal, so the overload has to be picked by its
  // argument.
  QObject::connect(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                   [&](QAbstractSocket::SocketError) { failed = true; });
  client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(server.port())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, 5000));
  // A refused upgrade is still recorded, though no peer comes of it.
  EXPECT_EQ(server.upgrades().size(), 1);
  EXPECT_TRUE(server.peers().isEmpty());
  client.abort();

  FakeServer tls(FakeServer::Transport::tls);
  ASSERT_TRUE(tls.listening());
  QNetworkAccessManager nam;
  // The client is not given the self-signed certificate and nothing calls ignoreSslErrors(), so
  // the handshake fails and no HTTP request gets through to be recorded.
  QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(tls.baseUrl() + "/api/me")));
  bool sslErrors = false;
  QObject::connect(reply, &QNetworkReply::sslErrors, [&] { sslErrors = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
  EXPECT_TRUE(sslErrors);
  EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
  EXPECT_TRUE(tls.requests().isEmpty());
  reply->deleteLater();
}
