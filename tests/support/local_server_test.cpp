#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QWebSocket>

#include "tests/support/local_server.h"

namespace {

struct Answer {
  int status = 0;
  Json body;
};

Answer call(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
            const Json& body = Json(), const QString& token = {}) {
  QNetworkRequest req{QUrl(url)};
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  QNetworkReply* reply = nam.sendCustomRequest(
      req, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
  Answer a;
  a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  a.body = Json::parse(reply->readAll().toStdString(), nullptr, false);
  reply->deleteLater();
  return a;
}

}  // namespace

TEST(LocalServer, AccountsSignInOnlyWithTheirOwnPasswordAndTokens) {
  FakeServer server;
  LocalServer local(server);
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");

  const Answer made = call(nam, "POST", base + "/auth/signup", {{"username", "Mina"}, {"password", "pw"}});
  ASSERT_EQ(made.status, 200);
  EXPECT_EQ(made.body["user"]["username"], "mina");
  EXPECT_EQ(call(nam, "POST", base + "/auth/signup", {{"username", "mina"}, {"password", "x"}}).status, 409);
  EXPECT_EQ(call(nam, "POST", base + "/auth/login", {{"username", "mina"}, {"password", "no"}}).status, 401);
  const Answer in = call(nam, "POST", base + "/auth/login", {{"username", "mina"}, {"password", "pw"}});
  ASSERT_EQ(in.status, 200);
  const QString token = QString::fromStdString(in.body.value("token", ""));
  EXPECT_EQ(call(nam, "GET", base + "/me", Json(), token).body["username"], "mina");
  EXPECT_EQ(call(nam, "GET", base + "/me", Json(), QStringLiteral("forged")).status, 401);

  // The socket takes a known token only.
  for (const auto& [t, opens] : {std::pair{QStringLiteral("forged"), false}, std::pair{token, true}}) {
    QWebSocket ws;
    QNetworkRequest req{QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?proto=3").arg(server.port()))};
    req.setRawHeader("Authorization", "Bearer " + t.toUtf8());
    bool connected = false, ended = false;
    QObject::connect(&ws, &QWebSocket::connected, [&] { connected = true; });
    QObject::connect(&ws, &QWebSocket::disconnected, [&] { ended = true; });
    ws.open(req);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected || ended; }, 5000));
    EXPECT_EQ(connected, opens);
  }
}

TEST(LocalServer, RoomsAndFriendsBelongToTheirMembers) {
  FakeServer server;
  LocalServer local(server);
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");
  const qint64 a = local.addUser(QStringLiteral("a"), QStringLiteral("pw"));
  const qint64 b = local.addUser(QStringLiteral("b"), QStringLiteral("pw"));
  const qint64 c = local.addUser(QStringLiteral("c"), QStringLiteral("pw"));
  const qint64 room = local.addRoom(QStringLiteral("ab"), {a, b});
  local.makeFriends(a, b);

  EXPECT_EQ(call(nam, "GET", base + "/rooms", Json(), local.tokenOf(a)).body.size(), 1u);
  EXPECT_EQ(call(nam, "GET", base + "/rooms", Json(), local.tokenOf(c)).body.size(), 0u);
  // Nobody changes or joins a room of others.
  EXPECT_EQ(call(nam, "PUT", base + QStringLiteral("/rooms/%1").arg(room), {{"kind", "messenger"}},
                 local.tokenOf(c))
                .status,
            404);
  // An invitation adds friends; others are asked to be friends first.
  const Answer invited = call(nam, "POST", base + QStringLiteral("/rooms/%1/invite").arg(room),
                              {{"userIds", {c}}}, local.tokenOf(a));
  EXPECT_EQ(invited.body["members"].size(), 2u);
  EXPECT_EQ(invited.body["pending"].size(), 1u);
  EXPECT_EQ(call(nam, "GET", base + "/friends", Json(), local.tokenOf(b)).body["friends"][0]["id"], a);
}
