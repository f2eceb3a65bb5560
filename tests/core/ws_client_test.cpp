#include "app/core/ws_client.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include "app/core/applog.h"
#include "app/core/latch.h"
#include "app/core/ws_socket_io.h"
#include "tests/support/capture.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/spin.h"

namespace {

quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  return spinUntil(cond, ms);
}

// A client wired to a fake server, recording everything its callbacks see.
class WsTest : public testing::Test {
 protected:
  WsTest() { reset(); }

  void reset() {
    client = std::make_unique<WsClient>(
        rt.runtime, [this] { return ws_client::wsUrl(apiBase, token); },
        [this](const Json& m) { messages.append(m); }, [this](bool up) { states.append(up); },
        [this](const WsError& e) { errors.append(e); },
        [this]() -> QCoro::Task<bool> {
          ++tokenChecks;
          co_return tokenValid;
        },
        [this] { ++rejected; });
  }

  // Milliseconds until the next armed timer (the reconnection wait, when it is the only one).
  qint64 nextWait() const { return rt.clock.nextDue() - rt.clock.monoMs(); }
  bool upWith(int peers) {
    return waitFor([&] { return client->connected() && server.peers().size() == peers; });
  }
  // Down and waiting to reconnect: the one armed timer is the retry (an attempt in flight arms exactly
  // the connect time-out instead, a length no reconnection wait can have).
  bool retryPending() const {
    return !client->connected() && rt.clock.armed() == 1 && nextWait() != ws_socket_io::kConnectTimeoutMs;
  }
  bool waiting() {
    return waitFor([&] { return retryPending(); });
  }
  bool up() const { return client->connected() && server.peers().size() == 1; }
  // Lets every reconnection wait run out until the client is up again.
  bool reconnect() {
    for (int i = 0; i < 100; ++i) {
      if (!waitFor([&] { return up() || retryPending(); })) return false;
      if (up()) return true;
      rt.clock.advance(nextWait());
    }
    return false;
  }

  FakeServer server;
  FakeRuntime rt;
  QString apiBase = server.baseUrl() + QStringLiteral("/api");
  QString token = QStringLiteral("tok en/+=");
  bool tokenValid = true;
  int tokenChecks = 0;
  int rejected = 0;
  QList<Json> messages;
  QList<bool> states;
  QList<WsError> errors;
  std::unique_ptr<WsClient> client;
};

}  // namespace

TEST(WsAddress, BuildSplitAndStatus) {
  EXPECT_EQ(ws_client::wsUrl("https://pond.example/api", "a b&c"),
            "wss://pond.example/api/ws?proto=3&token=a%20b%26c");
  EXPECT_EQ(ws_client::wsUrl("http://127.0.0.1:9/api", ""), "ws://127.0.0.1:9/api/ws?proto=3&token=");
  EXPECT_EQ(ws_client::wsUrl("ftp://x/api", "t"), "ftp://x/api/ws?proto=3&token=t");

  struct {
    const char* url;
    const char* token;
    const char* address;
  } splits[] = {
      {"wss://h/api/ws?proto=3&token=a%20b%26c", "a b&c", "wss://h/api/ws?proto=3"},
      {"ws://h/api/ws?token=t", "t", "ws://h/api/ws"},
      {"ws://h/api/ws?a=1&token=t&b=x%2By", "t", "ws://h/api/ws?a=1&b=x%2By"},
      {"ws://h/api/ws?proto=3&token=", "", "ws://h/api/ws?proto=3&token="},
      {"ws://h/api/ws?proto=3", "", "ws://h/api/ws?proto=3"},
      {"not a url at all %%", "", "not a url at all %%"},
  };
  for (const auto& s : splits) {
    const auto split = ws_socket::splitWsToken(QString::fromUtf8(s.url));
    EXPECT_EQ(split.token, QString::fromUtf8(s.token)) << s.url;
    EXPECT_EQ(split.address, QString::fromUtf8(s.address)) << s.url;
  }

  struct {
    Status status;
    qint64 until;
    const char* v;
    qint64 wireUntil;
  } statuses[] = {
      {Status::busy, 0, "busy", 0},
      {Status::away, 99, "away", 0},
      {Status::dnd, 99, "dnd", 99},
      {Status::online, 99, "online", 0},
      {Status::invisible, 99, "invisible", 0},
      {kinds::status(u"sleepy"), 99, "online", 0},
  };
  for (const auto& s : statuses)
    EXPECT_EQ(ws_client::statusWire(s.status, s.until).dump(),
              Json({{"t", "status"}, {"v", s.v}, {"until", s.wireUntil}}).dump())
        << s.v;
}

TEST_F(WsTest, TokenTravelsInTheHeaderAndFramesFlowBothWays) {
  client->start();
  client->start();
  ASSERT_TRUE(upWith(1));
  EXPECT_EQ(server.upgrades().size(), 1) << "start twice makes one attempt";
  EXPECT_EQ(states, QList<bool>{true});

  const FakeRequest& up = server.lastPeer()->upgrade();
  EXPECT_EQ(up.path, "/api/ws");
  EXPECT_EQ(up.query.toString(), "proto=3") << "the token never travels in the query";
  EXPECT_EQ(up.header("authorization"), "Bearer " + token.toUtf8());

  rt.clock.advance(1000);
  const qint64 heardAt = rt.clock.nowMs();
  server.lastPeer()->sendText(QStringLiteral("[1,2]"));
  server.lastPeer()->sendText(QStringLiteral(R"({"t":5})"));
  server.lastPeer()->sendText(QStringLiteral("not json"));
  server.push({{"t", "hello"}, {"n", 1}});
  ASSERT_TRUE(waitFor([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0], Json({{"t", "hello"}, {"n", 1}}));
  EXPECT_EQ(client->lastHeard(), heardAt);

  // The keep-alive goes out 25 s after the connection opened, not a moment before: a frame sent
  // just before then arrives with no ping ahead of it.
  EXPECT_TRUE(client->send({{"t", "chat"}, {"text", "안녕"}}));
  rt.clock.advance(23'999);
  EXPECT_TRUE(client->send({{"t", "chat"}, {"text", "거의"}}));
  ASSERT_TRUE(waitFor([&] { return server.lastPeer()->received().size() == 2; }));
  EXPECT_EQ(server.lastPeer()->received()[0], Json({{"t", "chat"}, {"text", "안녕"}}));
  EXPECT_EQ(server.lastPeer()->received()[1], Json({{"t", "chat"}, {"text", "거의"}}));
  rt.clock.advance(1);
  ASSERT_TRUE(waitFor([&] { return server.lastPeer()->received().size() == 3; }));
  EXPECT_EQ(server.lastPeer()->received()[2], Json({{"t", "ping"}}));

  client->stop();
  EXPECT_FALSE(client->connected());
  EXPECT_EQ(states, (QList<bool>{true, false}));
  EXPECT_FALSE(client->send({{"t", "ping"}}));
  EXPECT_EQ(rt.clock.armed(), 0);
  EXPECT_TRUE(errors.isEmpty());
}

// A frame holding one bad text is read with U+FFFD in its place, not dropped.
TEST_F(WsTest, AFrameWithABadTextStillArrives) {
  client->start();
  ASSERT_TRUE(upWith(1));
  server.lastPeer()->sendText(QStringLiteral(R"({"t":"chat","text":"a\ud800b","n":1e999})"));
  server.push({{"t", "after"}});
  ASSERT_TRUE(waitFor([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[0]["text"],
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(messages[1]["t"], "after");
  client->stop();
}

// Long frames are read off the UI thread; every message still arrives in the order its frame came.
TEST_F(WsTest, LongFramesAreHandedOnInTheirTurn) {
  client->start();
  ASSERT_TRUE(upWith(1));
  const std::string pad(size_t(WsClient::kWorkerBytes), 'x');
  const char* order[] = {"first", "long", "after", "long again", "short", "bad long", "last"};
  for (const char* t : order) {
    if (QByteArray(t).startsWith("bad")) {
      server.lastPeer()->sendText(QString::fromStdString(R"({"t":"bad long","pad":")" + pad + R"(")"));
    } else {
      server.push(QByteArray(t).contains("long") ? Json{{"t", t}, {"pad", pad}} : Json{{"t", t}});
    }
  }
  ASSERT_TRUE(waitFor([&] { return messages.size() == 6; }));
  QStringList got;
  for (const Json& m : messages)
    got << QString::fromStdString(m["t"].get<std::string>());
  EXPECT_EQ(got, (QStringList{"first", "long", "after", "long again", "short", "last"}));
  client->stop();
}

// A burst is handed on in slices with the event loop running between them, in the order its frames
// came, long frames read on the worker included; the close that ends it is told after its messages.
TEST_F(WsTest, BurstsAreHandedOnInSlicesInOrder) {
  client->sliceFrames = 3;
  QStringList seen;
  int got = 0;
  int postedRanAfter = -1;
  client->onMessage = [&](const Json& m) {
    seen << QString::fromStdString(m["t"].get<std::string>());
    if (++got == 1)
      QMetaObject::invokeMethod(
          qApp, [&] { postedRanAfter = got; }, Qt::QueuedConnection);
  };
  client->onState = [&](bool up) { seen << (up ? "up" : "down"); };
  client->start();
  ASSERT_TRUE(upWith(1));

  // Tiny frames, all in one turn of the server's loop: the posted call runs before the second slice.
  QStringList expected{"up"};
  for (int i = 0; i < 30; ++i) {
    expected << QStringLiteral("s%1").arg(i);
    server.push({{"t", expected.last().toStdString()}});
  }
  ASSERT_TRUE(waitFor([&] { return seen.size() == expected.size(); }));
  EXPECT_EQ(seen, expected);
  EXPECT_GE(postedRanAfter, 1);
  EXPECT_LE(postedRanAfter, client->sliceFrames);

  // Long frames among short ones, then the close: order kept across slices and the worker.
  const std::string pad(size_t(WsClient::kWorkerBytes), 'x');
  for (int i = 0; i < 12; ++i) {
    const bool isLong = i % 4 == 1 || i == 2;
    expected << QStringLiteral("%1%2").arg(isLong ? "long" : "short").arg(i);
    Json m{{"t", expected.last().toStdString()}};
    // One long only in UTF-8: its characters fit, its bytes do not.
    if (isLong) m["pad"] = i == 2 ? QString(WsClient::kWorkerBytes / 2, u'한').toStdString() : pad;
    server.lastPeer()->send(m);
  }
  server.lastPeer()->close();
  expected << "down";
  ASSERT_TRUE(waitFor([&] { return seen.size() == expected.size(); }));
  EXPECT_EQ(seen, expected);
  client->stop();
  EXPECT_EQ(seen, expected) << "down is told once";
}

// A flood of short frames already waiting in the system is read a chunk per turn of the event loop:
// with slices unbounded, what is posted at the first message still runs long before the last.
TEST_F(WsTest, AFloodIsReadAChunkPerTurn) {
  QWebSocketServer raw(QStringLiteral("flood"), QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
  apiBase = QStringLiteral("http://127.0.0.1:%1/api").arg(raw.serverPort());
  client->sliceFrames = std::numeric_limits<int>::max();
  client->sliceChars = std::numeric_limits<qsizetype>::max();
  client->sliceMs = std::numeric_limits<qint64>::max() / 2;
  int got = 0;
  int postedRanAfter = -1;
  client->onMessage = [&](const Json&) {
    if (++got == 1)
      QMetaObject::invokeMethod(
          qApp, [&] { postedRanAfter = got; }, Qt::QueuedConnection);
  };
  client->start();
  ASSERT_TRUE(waitFor([&] { return raw.hasPendingConnections() && client->connected(); }));
  std::unique_ptr<QWebSocket> peer(raw.nextPendingConnection());

  const QString frame = QStringLiteral(R"({"t":"pos","x":12345})");
  const int count = int(4 * ws_socket_io::kReadChunkBytes / frame.size());
  for (int i = 0; i < count; ++i)
    peer->sendTextMessage(frame);
  peer->flush();  // all of it in the system before the client reads any
  ASSERT_TRUE(waitFor([&] { return got == count; }));
  EXPECT_GE(postedRanAfter, 1);
  EXPECT_LE(postedRanAfter, ws_socket_io::kReadChunkBytes / frame.size());
  client->stop();
}

// A slice also ends when its time is up. The fake clock stands still unless moved, so here it moves as each
// message is handed on, as real time would while a handler works.
TEST_F(WsTest, ASliceEndsWhenItsTimeIsUp) {
  client->sliceFrames = std::numeric_limits<int>::max();
  client->sliceChars = std::numeric_limits<qsizetype>::max();
  client->sliceMs = 8;
  int got = 0;
  int postedRanAfter = -1;
  client->onMessage = [&](const Json&) {
    rt.clock.advance(3);
    if (++got == 1)
      QMetaObject::invokeMethod(
          qApp, [&] { postedRanAfter = got; }, Qt::QueuedConnection);
  };
  client->start();
  ASSERT_TRUE(upWith(1));
  const int count = 200;  // all in one turn of the server's loop, so they come together
  for (int i = 0; i < count; ++i)
    server.push({{"t", "s"}, {"n", i}});
  ASSERT_TRUE(waitFor([&] { return got == count; }));
  QCoreApplication::processEvents();
  EXPECT_GE(postedRanAfter, 1);
  EXPECT_LE(postedRanAfter, 3) << "a slice ran past its 8 ms";
  client->stop();
}

// A connection that comes up while the old one's close still waits behind its messages is told after
// that close: told at once, the close told later would leave the app thinking it is offline.
TEST_F(WsTest, ANewConnectionsUpIsToldAfterTheOldOnesDown) {
  client->sliceFrames = 1;
  QStringList seen;
  int oldHanded = 0;
  bool closed = false, reopened = false;
  int handedWhenUpAgain = -1;
  client->onState = [&](bool up) { seen << (up ? "up" : "down"); };
  client->onMessage = [&](const Json& m) {
    const QString t = QString::fromStdString(m["t"].get<std::string>());
    seen << t;
    if (t != "old") return;
    ++oldHanded;
    if (!closed) {
      closed = true;
      client->kick();  // the socket goes while most of its burst waits to be handed on
    } else if (!reopened && !client->connected()) {
      reopened = true;
      client->kick();  // and a new one is asked for at once
    } else if (reopened && client->connected() && handedWhenUpAgain < 0) {
      handedWhenUpAgain = oldHanded;
    }
  };
  client->start();
  ASSERT_TRUE(upWith(1));
  FakeWsPeer* old = server.lastPeer();
  const int burst = 400;
  for (int i = 0; i < burst; ++i)
    server.push({{"t", "old"}});
  ASSERT_TRUE(waitFor([&] { return reopened && server.peers().size() == 1 && server.lastPeer() != old; }));
  server.lastPeer()->send({{"t", "new"}});
  ASSERT_TRUE(waitFor([&] { return seen.contains("new"); }));
  ASSERT_GE(handedWhenUpAgain, 0) << "the new connection came up only after the old burst was handed on";
  ASSERT_GE(seen.size(), 4);
  EXPECT_EQ(seen.mid(seen.size() - 3).join(u' ').toStdString(), "down up new");
  EXPECT_EQ(seen.count("down"), 1);
  EXPECT_EQ(seen.count("up"), 2);
  client->stop();
}

// stop() drops what is not yet handed on, what the worker still reads included; a new start begins clean.
TEST_F(WsTest, StopMidBurstDropsTheRest) {
  client->sliceFrames = 2;
  client->onMessage = [&](const Json& m) {
    messages.append(m);
    if (messages.size() == 3) client->stop();
  };
  client->start();
  ASSERT_TRUE(upWith(1));
  const std::string pad(size_t(WsClient::kWorkerBytes), 'x');
  for (int i = 0; i < 10; ++i)
    server.push(i == 4 ? Json{{"t", "long"}, {"pad", pad}} : Json{{"t", "s"}, {"n", i}});
  ASSERT_TRUE(waitFor([&] { return !client->running(); }));
  EXPECT_EQ(messages.size(), 3);
  EXPECT_EQ(states, (QList<bool>{true, false}));

  client->start();
  ASSERT_TRUE(waitFor([&] { return client->connected() && server.peers().size() == 1; }));
  server.push({{"t", "fresh"}});
  ASSERT_TRUE(waitFor([&] { return messages.size() == 4; }));
  EXPECT_EQ(messages.last(), Json({{"t", "fresh"}}));
  EXPECT_EQ(states, (QList<bool>{true, false, true}));
  client->stop();
}

// A handler may end the client mid-burst, with frames queued and one on the worker: nothing more is
// handed on and nothing touches the client after.
TEST_F(WsTest, DestroyedInAHandlerMidBurst) {
  client->sliceFrames = 2;
  int handled = 0;
  client->onMessage = [&](const Json&) {
    if (++handled == 3) client.reset();
  };
  client->start();
  ASSERT_TRUE(upWith(1));
  const std::string pad(size_t(WsClient::kWorkerBytes) * 4, 'x');
  for (int i = 0; i < 10; ++i)
    server.push(i == 5 ? Json{{"t", "long"}, {"pad", pad}} : Json{{"t", "s"}, {"n", i}});
  ASSERT_TRUE(waitFor([&] { return !client; }));
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 0; }));
  EXPECT_TRUE(waitFor([&] { return server.peers().isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(rt.clock.armed(), 0);
}

// Frames that are not JSON, in a row, are one log line with their count: ended by a message, by a
// second of the run, or by stop.
TEST_F(WsTest, RefusedFramesAreLoggedAsOneLinePerRun) {
  client->onMessage = [&](const Json& m) {
    messages.append(m);
    AppLog::i(QStringLiteral("[t] ") + QString::fromStdString(m["t"].get<std::string>()));
  };
  client->start();
  ASSERT_TRUE(upWith(1));
  const QString bad = QStringLiteral("not json");
  const auto refused = [] {
    const QString dropped = QStringLiteral(" E [ws] 메시지 버림: ");
    QStringList out;
    for (const QString& line : AppLog::recent()) {
      const qsizetype at = line.indexOf(dropped);
      const qsizetype tag = line.indexOf(QStringLiteral(" I [t] "));
      if (at >= 0) out << line.mid(at + dropped.size());
      if (tag >= 0) out << line.mid(tag + 3);
    }
    return out;
  };
  auto peer = [&] { return server.lastPeer(); };
  for (int i = 0; i < 5; ++i)
    peer()->sendText(bad);
  server.push({{"t", "a"}});
  peer()->sendText(bad);
  server.push({{"t", "b"}});
  peer()->sendText(QString(100, u'[') + QString(100, u']'));
  peer()->sendText(bad);
  server.push({{"t", "c"}});
  ASSERT_TRUE(waitFor([&] { return messages.size() == 3; }));
  const QStringList lines = refused();
  ASSERT_EQ(lines.size(), 6) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines[0].startsWith("not JSON: ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(" (+4 more)")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "[t] a");
  EXPECT_FALSE(lines[2].contains("more")) << lines[2].toStdString();
  EXPECT_EQ(lines[3], "[t] b");
  EXPECT_EQ(lines[4], "JSON nested deeper than 64 (+1 more)") << "the first one's reason";
  EXPECT_EQ(lines[5], "[t] c");

  // A run that nothing ends is written a second after its first frame; one that stop ends, at once.
  const int before = rt.clock.armed();
  peer()->sendText(bad);
  peer()->sendText(bad);
  ASSERT_TRUE(waitFor([&] { return rt.clock.armed() == before + 1; }));
  rt.clock.advance(WsClient::kRefusedRunMs - 1);
  EXPECT_EQ(refused().size(), 6);
  rt.clock.advance(1);
  ASSERT_EQ(refused().size(), 7);
  EXPECT_TRUE(refused()[6].endsWith(" (+1 more)")) << refused()[6].toStdString();
  peer()->sendText(bad);
  ASSERT_TRUE(waitFor([&] { return rt.clock.armed() == before + 1; }));
  client->stop();
  ASSERT_EQ(refused().size(), 8);
  EXPECT_FALSE(refused()[7].contains("more"));
  EXPECT_EQ(rt.clock.armed(), 0);
}

TEST_F(WsTest, EmptyTokenSendsNoHeader) {
  token.clear();
  client->start();
  ASSERT_TRUE(upWith(1));
  const FakeRequest& up = server.lastPeer()->upgrade();
  EXPECT_FALSE(up.headers.contains("authorization"));
  EXPECT_EQ(up.query.toString(), "proto=3&token=");
}

TEST_F(WsTest, BackoffGrowsToThirtySecondsWithJitter) {
  apiBase = QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort());
  client->start();
  const qint64 bases[] = {1, 2, 4, 8, 16, 30, 30, 30};
  bool jittered = false;
  for (size_t i = 0; i < std::size(bases); ++i) {
    ASSERT_TRUE(waitFor([&] { return errors.size() == int(i) + 1 && rt.clock.armed() == 1; })) << i;
    EXPECT_EQ(errors.last().kind(), WsError::Kind::refused);
    const qint64 b = bases[i] * 1000;
    const qint64 wait = nextWait();
    EXPECT_GE(wait, b) << i;
    EXPECT_LE(wait, b + b / 2) << i;
    jittered |= wait > b;
    rt.clock.advance(wait);
  }
  EXPECT_TRUE(jittered);
  EXPECT_EQ(tokenChecks, int(std::size(bases)));
  EXPECT_EQ(rejected, 0);
  EXPECT_TRUE(states.isEmpty());
}

TEST_F(WsTest, BackoffRestartsOnlyAfterAStableConnection) {
  client->start();
  struct {
    qint64 livedMs;
    qint64 base;  // the wait that follows the drop
  } runs[] = {{10'000, 1'000}, {10'000, 2'000}, {31'000, 1'000}, {5'000, 2'000}};
  int peers = 0;
  for (const auto& run : runs) {
    ASSERT_TRUE(waitFor([&] { return client->connected() && int(server.upgrades().size()) == peers + 1; }));
    ++peers;
    rt.clock.advance(run.livedMs);
    server.dropAll();
    ASSERT_TRUE(waiting());
    const qint64 wait = nextWait();
    EXPECT_GE(wait, run.base) << run.livedMs;
    EXPECT_LE(wait, run.base + run.base / 2) << run.livedMs;
    rt.clock.advance(wait);
  }
  EXPECT_EQ(states.count(true), 4);
  EXPECT_EQ(states.count(false), 4);
}

TEST_F(WsTest, SilenceIsOneErrorAndAReconnect) {
  client->start();
  ASSERT_TRUE(upWith(1));
  rt.clock.advance(64'999);  // 65 s of silence end the connection, not a moment less
  EXPECT_TRUE(errors.isEmpty()) << "the pings we send do not count as hearing the server";
  rt.clock.advance(1);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].kind(), WsError::Kind::silence);
  EXPECT_EQ(errors[0].text(), QStringLiteral("서버 응답 없음(65초)"));
  EXPECT_EQ(states, (QList<bool>{true, false}));
  ASSERT_TRUE(waiting());
  rt.clock.advance(nextWait());
  ASSERT_TRUE(waitFor([&] { return client->connected() && server.upgrades().size() == 2; }));
  EXPECT_EQ(errors.size(), 1);

  // A server that answers every ping keeps the connection for as long as it likes.
  server.onWsMessage = [](FakeWsPeer& peer, const Json& frame) {
    if (frame.value("t", "") == "ping") peer.send({{"t", "pong"}});
  };
  for (int i = 0; i < 6; ++i) {
    rt.clock.advance(25'000);
    const qint64 now = rt.clock.nowMs();
    ASSERT_TRUE(waitFor([&] { return client->lastHeard() == now; })) << i;
  }
  EXPECT_EQ(errors.size(), 1);
  EXPECT_TRUE(client->connected());
}

TEST_F(WsTest, RefusedUpgradeFailsPromptlyAndAsksAboutTheToken) {
  server.setUpgrade(FakeServer::Upgrade::refuse401);
  tokenValid = false;
  client->start();
  ASSERT_TRUE(waitFor([&] { return rejected == 1; }));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].kind(), WsError::Kind::upgradeRefused);
  EXPECT_EQ(tokenChecks, 1);
  EXPECT_TRUE(states.isEmpty());
  EXPECT_EQ(rt.clock.armed(), 1) << "only the reconnection wait; the connect time-out is gone";
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 0; }));
}

TEST_F(WsTest, StopDuringAnAttemptLeavesNoOpenSocket) {
  server.setUpgrade(FakeServer::Upgrade::hold);
  client->start();
  ASSERT_TRUE(waitFor([&] { return server.held() == 1; }));
  client->stop();
  EXPECT_FALSE(client->nudge());
  int connected = 0;
  QObject::connect(&server, &FakeServer::peerConnected, [&] { ++connected; });
  server.releaseHeld();
  ASSERT_TRUE(waitFor([&] { return connected == 1 && server.peers().isEmpty(); }));
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 0; }));
  EXPECT_TRUE(states.isEmpty()) << "an attempt overtaken by stop never reports a connection";
  EXPECT_EQ(rt.clock.armed(), 0);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WsTest, KickDuringAnAttemptAndNudge) {
  server.setUpgrade(FakeServer::Upgrade::hold);
  client->start();
  ASSERT_TRUE(waitFor([&] { return server.held() == 1; }));
  EXPECT_FALSE(client->nudge()) << "an attempt is in flight";
  client->kick();
  ASSERT_TRUE(waitFor([&] { return server.held() == 2; }));
  server.releaseHeld();
  ASSERT_TRUE(upWith(1));
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 1; }));
  EXPECT_EQ(states, QList<bool>{true});
  EXPECT_FALSE(client->nudge()) << "connected";

  server.setUpgrade(FakeServer::Upgrade::accept);
  server.dropAll();
  ASSERT_TRUE(waiting());
  EXPECT_TRUE(client->nudge());
  EXPECT_EQ(rt.clock.armed(), 1) << "the wait is gone; the connect time-out runs";
  ASSERT_TRUE(upWith(1));

  client->kick();  // drops the connection; the close handler schedules 1 s plus jitter
  EXPECT_FALSE(client->connected());
  ASSERT_TRUE(waiting());
  EXPECT_GE(nextWait(), 1000);
  EXPECT_LE(nextWait(), 1500);
}

TEST_F(WsTest, ConnectFailuresTellTheirKind) {
  FakeServer tls(FakeServer::Transport::tls);
  FakeServer silent;
  silent.setUpgrade(FakeServer::Upgrade::silent);
  FakeServer refusing;
  refusing.setUpgrade(FakeServer::Upgrade::refuse401);
  struct {
    QString url;
    WsError::Kind kind;
    qint64 advanceMs;
  } cases[] = {
      {QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(closedPort()), WsError::Kind::refused, 0},
      {QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(refusing.port()), WsError::Kind::upgradeRefused, 0},
      {QStringLiteral("wss://127.0.0.1:%1/api/ws").arg(tls.port()), WsError::Kind::tls, 0},
      {QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(silent.port()), WsError::Kind::timeout,
       ws_socket_io::kConnectTimeoutMs},
      {QStringLiteral("ws://no-such-host.invalid/api/ws"), WsError::Kind::hostNotFound, 0},
  };
  for (const auto& c : cases) {
    auto attempt = capture(ws_socket_io::connectSocket(rt.clock, c.url, {}, {}, {}));
    if (c.advanceMs) {
      ASSERT_TRUE(waitFor([&] { return silent.upgrades().size() == 1; }));
      EXPECT_FALSE(attempt.done());
      rt.clock.advance(c.advanceMs);
    }
    ASSERT_TRUE(attempt.wait(20000)) << c.url.toStdString();
    auto e = attempt.errorAs<WsError>();
    ASSERT_TRUE(e.has_value()) << c.url.toStdString();
    EXPECT_EQ(e->kind(), c.kind) << c.url.toStdString() << ": " << WsError::kindName(e->kind()) << " "
                                 << e->what();
    EXPECT_EQ(rt.clock.armed(), 0);
  }
  EXPECT_TRUE(tls.peers().isEmpty());
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 0; }));
}

TEST_F(WsTest, DestroyedMidAttemptLeavesNothingBehind) {
  server.setUpgrade(FakeServer::Upgrade::silent);
  client->start();
  ASSERT_TRUE(waitFor([&] { return server.upgrades().size() == 1; }));
  client.reset();
  EXPECT_EQ(rt.clock.armed(), 0);
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 0; }));
  EXPECT_TRUE(errors.isEmpty());
}

// The token check can sign the user out, and the session then drops the client while the check is
// still running: the check's own captures must outlive the client.
TEST_F(WsTest, TokenCheckOutlivesTheClientThatAskedForIt) {
  Latch<bool> answer;
  auto asked = std::make_shared<int>(0);
  auto verdict = std::make_shared<bool>(false);
  const QString refused = QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(closedPort());
  client = std::make_unique<WsClient>(
      rt.runtime, [refused] { return refused; }, nullptr, nullptr, nullptr,
      [answer, asked, verdict]() -> QCoro::Task<bool> {
        ++*asked;
        const bool given = co_await answer;
        co_return given&&* verdict;  // reads a capture after the suspension
      },
      nullptr);
  client->start();
  ASSERT_TRUE(waitFor([&] { return *asked == 1; }));
  client.reset();
  answer.set(true);
  EXPECT_EQ(rt.clock.armed(), 0) << "no reconnection for a client that is gone";
}

TEST_F(WsTest, SoakOfTwoHundredDrops) {
  Rng dice(7);
  int drops = 0;
  QObject::connect(&server, &FakeServer::peerConnected, [&](FakeWsPeer* peer) {
    // Some drops come right as the upgrade completes.
    if (drops < 200 && dice.chance(0.2)) {
      ++drops;
      peer->drop();
    }
  });
  client->start();
  while (drops < 200) {
    ASSERT_TRUE(reconnect()) << drops;
    if (drops >= 200) break;
    rt.clock.advance(dice.range(0, 40'000));
    if (dice.chance(0.5))
      server.lastPeer()->drop();
    else
      server.lastPeer()->close();
    ++drops;
    ASSERT_TRUE(waitFor([&] { return !client->connected(); })) << drops;
  }
  ASSERT_TRUE(reconnect());
  EXPECT_TRUE(client->connected());
  EXPECT_TRUE(waitFor([] { return ws_socket_io::liveSockets() == 1; }));
  EXPECT_EQ(server.peers().size(), 1);
  EXPECT_EQ(rt.clock.armed(), 2) << "the ping and the silence timer, nothing else";
  EXPECT_EQ(states.count(true), states.count(false) + 1);
  EXPECT_GT(server.upgrades().size(), 200);
}
