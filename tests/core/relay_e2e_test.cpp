// Two apps' relays, each on its own vault, joined over real WebSockets by the fake server acting as a
// small scripted hub.
#include <gtest/gtest.h>

#include <QTest>
#include <QWebSocket>

#include "app/core/launch.h"
#include "app/core/models.h"
#include "tests/core/relay_rig.h"
#include "tests/support/fake_server.h"

namespace {

constexpr qint64 kA = 1, kB = 2, kC = 3;
const QByteArray kPng("\x89PNG\r\n\x1a\n-drawn-by-A", 20);

qint64 uidOf(const FakeWsPeer& peer) {
  return peer.upgrade().query.queryItemValue("uid").toLongLong();
}

// The server's part: forwards throws to connected recipients, answers throwack, turns acks into
// delivered, probes into online, opens into opened and open_ack. B has no app here: the hub
// counts B as online and acknowledges for it.
class Hub {
 public:
  explicit Hub(FakeServer& server) : _server(server) {
    server.onWsMessage = [this](FakeWsPeer& peer, const Json& m) { _on(uidOf(peer), m); };
  }

  FakeWsPeer* peer(qint64 uid) const {
    for (FakeWsPeer* p : _server.peers())
      if (uidOf(*p) == uid && p->open()) return p;
    return nullptr;
  }
  bool online(qint64 uid) const { return uid == kB || peer(uid); }
  void sendTo(qint64 uid, const Json& m) {
    if (FakeWsPeer* p = peer(uid)) p->send(m);
  }

  QList<QList<qint64>> probes;  // what each probe named
  QList<Json> throws;

 private:
  void _on(qint64 from, const Json& m) {
    const std::string t = m.value("t", "");
    if (t == "throw") {
      throws.append(m);
      _senders[m["id"]] = from;
      QList<qint64> delivered, pending;
      const QList<qint64> to = m["to"].is_array() ? idsOf(m["to"]) : QList<qint64>{m["to"].get<qint64>()};
      for (qint64 r : to) {
        if (!online(r)) {
          pending.append(r);
          continue;
        }
        delivered.append(r);
        Json item = m;
        item.erase("t");
        item["from"] = from;
        item["to"] = r;
        item["createdAt"] = 1700000000;
        sendTo(r, {{"t", "item"}, {"item", item}});
      }
      Json ack{{"t", "throwack"}, {"id", m["id"]}, {"delivered", Json::array()}, {"pending", Json::array()}};
      for (qint64 r : delivered)
        ack["delivered"].push_back(r);
      for (qint64 r : pending)
        ack["pending"].push_back(r);
      sendTo(from, ack);
      if (delivered.contains(kB)) sendTo(from, {{"t", "delivered"}, {"id", m["id"]}, {"to", kB}});
    } else if (t == "ack") {
      if (auto it = _senders.find(m["id"]); it != _senders.end())
        sendTo(it->second, {{"t", "delivered"}, {"id", m["id"]}, {"to", from}});
    } else if (t == "probe") {
      probes.append(idsOf(m["uids"]));
      Json on = Json::array();
      for (qint64 uid : idsOf(m["uids"]))
        if (online(uid)) on.push_back(uid);
      if (!on.empty()) sendTo(from, {{"t", "online"}, {"uids", on}});
    } else if (t == "open") {
      const qint64 sender = m["from"].get<qint64>();
      const bool reached = peer(sender) != nullptr;
      sendTo(sender, {{"t", "opened"}, {"item", m["id"]}, {"by", from}, {"room", m["room"]}});
      sendTo(from, {{"t", "open_ack"}, {"id", m["id"]}, {"delivered", reached}});
    }
  }

  FakeServer& _server;
  std::map<Json, qint64> _senders;  // item id → the throwing user
};

// One app as far as items go: a relay on its own vault, its socket, and the dispatch by "t".
class App {
 public:
  App(qint64 uid, FakeServer& server) : _rig(uid, QStringLiteral("app%1").arg(uid)), _server(server) {
    _hookSocket();
  }

  RelayRig& rig() { return _rig; }
  Relay& relay() { return *_rig.relay; }
  ItemStore& store() { return *_rig.store; }

  bool connectSocket() {
    _socket = std::make_unique<QWebSocket>();
    QObject::connect(_socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
      const QByteArray utf8 = text.toUtf8();
      _dispatch(Json::parse(utf8.begin(), utf8.end()));
    });
    _socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?uid=%2").arg(_server.port()).arg(_uid())));
    return QTest::qWaitFor(
        [&] {
          if (_socket->state() != QAbstractSocket::ConnectedState) return false;
          for (FakeWsPeer* p : _server.peers())
            if (uidOf(*p) == _uid()) return true;
          return false;
        },
        5000);
  }

  bool disconnectSocket() {
    _socket->close();
    return QTest::qWaitFor(
        [&] {
          for (FakeWsPeer* p : _server.peers())
            if (uidOf(*p) == _uid() && p->open()) return false;
          return true;
        },
        5000);
  }

  // A restart: the socket goes, the store is opened again from disk under a new relay.
  bool restart() {
    if (!disconnectSocket()) return false;
    _rig.reopen();
    _hookSocket();
    return connectSocket();
  }

  QList<Json> received;

 private:
  qint64 _uid() const { return _rig.relay->myUid(); }

  void _hookSocket() {
    _rig.socketOpen = true;
    _rig.sent.clear();
    // The relay's send function records and then uses this socket.
    _rig.relay = std::make_unique<Relay>(
        [this](const Json& m) {
          if (!_socket || _socket->state() != QAbstractSocket::ConnectedState) return false;
          _rig.sent.append(m);
          return _socket->sendTextMessage(QString::fromStdString(m.dump())) > 0;
        },
        _rig.store, _rig.fake.runtime);
    _rig.relay->setMyUid(_myUid);
    _rig.sub = _rig.relay->listen([this](const RelayEvent& e) { _rig.events.append(e); });
  }

  void _dispatch(const Json& m) {
    received.append(m);
    Relay& r = relay();
    const std::string t = m.value("t", "");
    if (t == "item") launch(r.onItem(m, QStringLiteral("친구"), QStringLiteral("방")), "item");
    if (t == "throwack") launch(r.onThrowAck(m), "throwack");
    if (t == "delivered") launch(r.onDelivered(m), "delivered");
    if (t == "undelivered") launch(r.onUndelivered(m), "undelivered");
    if (t == "throw_err") launch(r.onThrowErr(m), "throw_err");
    if (t == "opened") launch(r.onOpened(m), "opened");
    if (t == "open_ack") launch(r.onOpenAck(m), "open_ack");
    if (t == "online") launch(r.onOnline(models::readIntList(m, "uids")), "online");
  }

  RelayRig _rig;
  qint64 _myUid = _rig.relay->myUid();
  FakeServer& _server;
  std::unique_ptr<QWebSocket> _socket;
};

bool receivedType(const App& app, const std::string& t, int count = 1) {
  int n = 0;
  for (const Json& m : app.received)
    if (m.value("t", "") == t) ++n;
  return n >= count;
}

}  // namespace

TEST(RelayEndToEnd, ThrowToAnOfflineFriendArrivesAfterARestartAndComesBackOpened) {
  FakeServer server;
  Hub hub(server);
  App a(kA, server);
  ASSERT_TRUE(a.connectSocket());

  // A throws a drawing to B and C while C is away.
  ThrowArgs args;
  args.kind = ItemKind::drawing;
  args.image = kPng;
  args.room = 9;
  args.tos = QList<qint64>{kB, kC};
  const StoredItem item = done(a.relay().throwItem(args));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedType(a, "delivered"); }, 5000));
  auto row = a.store().getOut(kA, OutType::item, item.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->pending, (QList<qint64>{kC}));
  EXPECT_EQ(kinds::wire(row->reason), "offline");
  EXPECT_EQ(a.relay().view(*a.store().get(kA, item.id)).statusLabel(), "2명에게 · 1명 받음");
  const auto undelivered =
      std::find_if(a.rig().events.begin(), a.rig().events.end(),
                   [](const RelayEvent& e) { return e.type == RelayEventType::undelivered; });
  ASSERT_NE(undelivered, a.rig().events.end());
  EXPECT_EQ(undelivered->message,
            "1" + QStringLiteral("명은 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요"));

  // A restarts: the row is read back from disk, and its probe names C alone.
  ASSERT_TRUE(a.restart());
  EXPECT_EQ(a.store().getOut(kA, OutType::item, item.id), row);
  EXPECT_TRUE(a.relay().probeOutbox());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.probes.isEmpty(); }, 5000));
  EXPECT_EQ(hub.probes.last(), (QList<qint64>{kC}));

  // C comes online; the server tells A, whose one targeted resend reaches C.
  App c(kC, server);
  ASSERT_TRUE(c.connectSocket());
  const qsizetype throwsBefore = hub.throws.size();
  hub.sendTo(kA, {{"t", "online"}, {"uids", ids({kC})}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a.store().hasOut(kA, item.id); }, 5000));
  ASSERT_EQ(hub.throws.size(), throwsBefore + 1);
  EXPECT_EQ(hub.throws.last()["to"], ids({kC}));
  EXPECT_EQ(hub.throws.last()["tos"], ids({kB, kC}));
  const auto got = c.store().get(kC, item.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->from, kA);
  EXPECT_EQ(got->tos, (QList<qint64>{kB, kC}));
  EXPECT_EQ(done(c.store().image(kC, item.id)), kPng);
  EXPECT_EQ(c.relay().unopenedIn(9).size(), 1);
  EXPECT_EQ(a.relay().view(*a.store().get(kA, item.id)).statusLabel(), "2명에게 · 2명 받음");

  // C opens it; the receipt reaches A and the server confirms it to C.
  ASSERT_TRUE(done(c.relay().markOpened(item.id)));
  EXPECT_TRUE(c.store().getOut(kC, OutType::open, item.id));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.store().getOut(kC, OutType::open, item.id); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a.store().get(kA, item.id)->openedBy.isEmpty(); }, 5000));
  const StoredItem seen = *a.store().get(kA, item.id);
  EXPECT_EQ(seen.openedBy.keys(), (QList<qint64>{kC}));
  EXPECT_EQ(seen.openedAt, 0);  // B has not opened it
  EXPECT_EQ(a.relay().view(seen).statusLabel(), "2명에게 · 1명 읽음");
  EXPECT_EQ(a.rig().events.last().type, RelayEventType::opened);
  EXPECT_EQ(a.rig().events.last().code, "3");
  EXPECT_FALSE(a.relay().probeOutbox());  // nobody is owed anything now
  EXPECT_FALSE(c.relay().probeOutbox());
}
