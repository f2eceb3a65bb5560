#include <gtest/gtest.h>

#include <QTest>
#include <QWebSocket>
#include <limits>

#include "app/core/bounds.h"
#include "app/core/chat_relay.h"
#include "app/core/models.h"
#include "app/core/text_bound.h"
#include "app/core/vault_io.h"
#include "tests/core/test_vault.h"
#include "tests/support/counting_timers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_random.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace {

constexpr qint64 kMe = 1;
const Conv kRoom{12, 0};  // members: me, 5 and 7
const Conv kDm7{0, 7};

QString idOf(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0'));
}

Json j(const char* text) {
  return Json::parse(text);
}

class ChatRelayTest : public ::testing::Test {
 protected:
  FakeRuntime rt{5};
  FakeClock& clock = rt.clock;
  VaultPtr vault = std::make_shared<IoVault>(TempHome::current().path() + QStringLiteral("/vault"));
  bool socketOpen = true;
  QList<Json> sent;
  std::function<bool(const Json&)> link;  // when set, messages go there instead
  ChatRelay relay{[](const Conv& c) {
                    return c.room == 12 ? QList<qint64>{kMe, 5, 7} : QList<qint64>{c.dm};
                  },
                  [this](const Json& m) {
                    if (link) return link(m);
                    if (!socketOpen) return false;
                    sent.append(m);
                    return true;
                  },
                  rt.runtime};
  QList<ChatEvent> events;
  EventStream<ChatEvent>::Subscription sub = relay.listen([this](const ChatEvent& e) { events.append(e); });

  void signIn() {
    relay.myId = kMe;
    relay.store = ChatStore::open(vault, kMe);
  }
  void reopen() { relay.store = ChatStore::open(vault, kMe); }
  QList<Json> sentOf(const char* type) const {
    QList<Json> out;
    for (const Json& m : sent)
      if (m.value("t", "") == type) out.append(m);
    return out;
  }
  // Someone else's message arriving in a conversation.
  std::optional<ChatMsg> receive(qint64 n, qint64 from, const Json& conv, qint64 ts) {
    return relay.onChat({{"t", "chat"},
                         {"id", idOf(n).toStdString()},
                         {"from", from},
                         {"conv", conv},
                         {"text", "hey"},
                         {"ts", ts}});
  }
  Json ack(const QString& id, const Json& delivered, const Json& pending) {
    return {{"t", "chatack"}, {"id", id.toStdString()}, {"delivered", delivered}, {"pending", pending}};
  }
  Json got(const QString& id, qint64 by) { return {{"t", "chatgot"}, {"id", id.toStdString()}, {"by", by}}; }
};

}  // namespace

TEST_F(ChatRelayTest, SendTextChecksItsInputInOrder) {
  const QString max = QString(2000, QChar(u'가'));
  const QString maxWide = QString::fromUtf8("😀").repeated(2000);  // 2000 code points, 4000 units
  struct Case {
    const char* what;
    bool signedIn;
    Conv conv;
    QString text;
    QString error;   // "" when accepted
    QString stored;  // the accepted text
  };
  const Case cases[] = {
      {"signed out, even for no conversation",
       false,
       Conv{},
       QStringLiteral("hi"),
       QStringLiteral("로그인이 필요해요"),
       {}},
      {"no conversation", true, Conv{}, QStringLiteral("hi"), QStringLiteral("대화를 골라 주세요"), {}},
      {"to myself", true, Conv{0, kMe}, QStringLiteral("hi"), QStringLiteral("나에게는 보낼 수 없어요"), {}},
      {"only blanks", true, kDm7, QStringLiteral("  \t \n"), QStringLiteral("메시지가 비었어요"), {}},
      {"2001 code points", true, kDm7, max + u'나', QStringLiteral("메시지는 2000자까지예요"), {}},
      {"trailing blanks cut, leading kept",
       true,
       kDm7,
       QStringLiteral("  안녕 \n\t"),
       {},
       QStringLiteral("  안녕")},
      {"exactly 2000", true, kDm7, max + QStringLiteral("  "), {}, max},
      {"2000 outside the basic plane", true, kDm7, maxWide, {}, maxWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay.store = c.signedIn ? ChatStore::open(vault, kMe) : nullptr;
    relay.myId = c.signedIn ? kMe : 0;
    sent.clear();
    if (!c.error.isEmpty()) {
      try {
        relay.sendText(c.conv, c.text);
        ADD_FAILURE() << "accepted";
      } catch (const ChatError& e) {
        EXPECT_EQ(e.message, c.error);
      }
      EXPECT_TRUE(sent.isEmpty());
      continue;
    }
    const ChatMsg m = relay.sendText(c.conv, c.text);
    EXPECT_EQ(m.text, c.stored);
    EXPECT_EQ(relay.store->find(c.conv.key(), m.id), m);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].dump(), Json({{"t", "chat"},
                                    {"id", m.id.toStdString()},
                                    {"conv", c.conv.toJson()},
                                    {"text", c.stored.toStdString()},
                                    {"ts", clock.nowMs()}})
                                  .dump());
  }
}

TEST_F(ChatRelayTest, OutboxLifecycleAcrossAStoreReopen) {
  signIn();
  socketOpen = false;
  const ChatMsg m = relay.sendText(kDm7, QStringLiteral("안녕"));
  EXPECT_EQ(relay.status(m), MsgStatus::sending);
  EXPECT_EQ(relay.store->index.find(QStringLiteral("d7"))->readUpTo, m.ts);
  EXPECT_TRUE(sent.isEmpty());

  socketOpen = true;
  EXPECT_EQ(relay.onConnected(), 1);
  ASSERT_EQ(sentOf("chat").size(), 1);
  EXPECT_FALSE(sentOf("chat")[0].contains("to"));
  const qint64 lastSend = clock.monoMs();

  relay.onChatAck(ack(m.id, Json::array(), {7}));
  EXPECT_EQ(relay.status(m), MsgStatus::none);
  EXPECT_EQ(relay.probeTargets(), (std::set<qint64>{7}));

  reopen();
  EXPECT_EQ(relay.store->index.find(QStringLiteral("d7"))->readUpTo, m.ts) << "my own message is read";
  ASSERT_EQ(relay.store->chats.size(), 1u);
  EXPECT_EQ(relay.onConnected(), 0);  // acknowledged: not sent again on connect

  clock.advance(3000);
  EXPECT_EQ(relay.onOnline({7}), 0);
  EXPECT_TRUE(relay.retryArmed());
  EXPECT_EQ(relay.onOnline({7}), 0);  // a second report arms nothing more
  EXPECT_EQ(clock.armed(), 1);
  clock.advance(lastSend + 8000 + 49 - clock.monoMs());
  EXPECT_EQ(sentOf("chat").size(), 1);
  clock.advance(1);
  ASSERT_EQ(sentOf("chat").size(), 2);
  EXPECT_EQ(sentOf("chat")[1]["to"], Json({7}));
  EXPECT_GE(clock.monoMs() - lastSend, 8000);
  clock.advance(60'000);
  EXPECT_EQ(sentOf("chat").size(), 2);

  relay.onChatGot(got(m.id, 7));
  EXPECT_TRUE(relay.store->chats.empty());
  EXPECT_TRUE(relay.probeTargets().empty());
  reopen();
  EXPECT_TRUE(relay.store->chats.empty());
}

// A process that ends right after a send must find the message still owed when it starts again.
TEST_F(ChatRelayTest, TheOutboxEntryIsOnDiskBeforeTheMessageGoesOut) {
  signIn();
  QList<std::optional<ChatOut>> onDisk;  // the entry as the disk held it at each send
  link = [&](const Json& m) {
    const auto disk = ChatStore::open(vault, kMe);
    const auto it = disk->chats.find(QString::fromStdString(m["id"].get<std::string>()));
    onDisk.append(it == disk->chats.end() ? std::nullopt : std::optional(it->second));
    return true;
  };
  const ChatMsg m = relay.sendText(kDm7, QStringLiteral("안녕"));
  relay.onChatErr({{"t", "chaterr"}, {"id", m.id.toStdString()}, {"error", "blocked"}});
  ASSERT_EQ(relay.status(*relay.store->find(QStringLiteral("d7"), m.id)), MsgStatus::failed);
  EXPECT_TRUE(relay.resend(QStringLiteral("d7"), m.id));

  ASSERT_EQ(onDisk.size(), 2);
  for (const auto& entry : onDisk) {
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, QStringLiteral("안녕"));
    EXPECT_EQ(entry->tries, 0);
    EXPECT_FALSE(entry->acked);
  }
  // The try itself is recorded afterwards.
  reopen();
  ASSERT_EQ(relay.store->chats.count(m.id), 1u);
  EXPECT_EQ(relay.store->chats.at(m.id).tries, 1);
  EXPECT_EQ(relay.store->chats.at(m.id).lastTry, clock.nowMs());
  EXPECT_EQ(relay.status(m), MsgStatus::sending);
}

TEST_F(ChatRelayTest, ChatsOwedAtConnectGoOldestFirst) {
  signIn();
  // Left unacknowledged by an earlier session, with ids that sort the other way from their times.
  for (int n = 1; n <= 4; ++n)
    relay.store->chats[idOf(n)] =
        ChatOut(n % 2 ? kDm7 : kRoom, idOf(n), QStringLiteral("말 %1").arg(n), 50'000 - 1000 * n);
  ASSERT_TRUE(relay.store->saveOutbox());
  reopen();

  EXPECT_EQ(relay.onConnected(), 4);
  QStringList order;
  for (const Json& m : sentOf("chat"))
    order << QString::fromStdString(m["id"].get<std::string>());
  EXPECT_EQ(order, (QStringList{idOf(4), idOf(3), idOf(2), idOf(1)}));
}

TEST_F(ChatRelayTest, AcknowledgementsMergeReceiptsAndTargetedResends) {
  signIn();
  // Confirmed by 3 before the server's answer: only 5 stays pending.
  const ChatMsg a = relay.sendText(kRoom, QStringLiteral("a"));
  relay.onChatGot(got(a.id, 3));
  relay.onChatAck(ack(a.id, {3}, {5}));
  EXPECT_EQ(relay.store->chats.at(a.id).pending, (QList<qint64>{5}));

  // A resend named only 5; its answer says nothing about 7.
  const ChatMsg b = relay.sendText(kRoom, QStringLiteral("b"));
  relay.onChatAck(ack(b.id, Json::array(), {7, 5}));
  EXPECT_EQ(relay.store->chats.at(b.id).pending, (QList<qint64>{5, 7}));
  clock.advance(8000);
  sent.clear();
  EXPECT_EQ(relay.onOnline({5}), 2);
  EXPECT_EQ(sentOf("chat")[1]["to"], Json({5}));
  relay.onChatAck(ack(b.id, {5}, Json::array()));
  EXPECT_EQ(relay.store->chats.at(b.id).pending, (QList<qint64>{5, 7}));
  relay.onChatGot(got(b.id, 5));
  relay.onChatGot(got(b.id, 7));
  EXPECT_FALSE(relay.store->chats.contains(b.id));

  // Delivered to everyone at once: sent, and waiting for both confirmations.
  const ChatMsg c = relay.sendText(kRoom, QStringLiteral("c"));
  relay.onChatAck(ack(c.id, {7, 5}, Json::array()));
  EXPECT_EQ(relay.status(c), MsgStatus::none);
  EXPECT_EQ(relay.store->chats.at(c.id).pending, (QList<qint64>{5, 7}));
  relay.onChatGot(got(c.id, 5));
  relay.onChatGot(got(c.id, 7));
  EXPECT_FALSE(relay.store->chats.contains(c.id));
  EXPECT_EQ(relay.probeTargets(), (std::set<qint64>{5}));  // a is still owed to 5
}

TEST_F(ChatRelayTest, TooManyStillRetriesWhileAnOnlineRetryIsArmed) {
  signIn();
  const ChatMsg a = relay.sendText(kDm7, QStringLiteral("a"));
  relay.onChatAck(ack(a.id, Json::array(), {7}));
  clock.advance(1000);
  relay.onOnline({7});  // put off until 8 s after its send
  ASSERT_TRUE(relay.retryArmed());

  const ChatMsg b = relay.sendText(kDm7, QStringLiteral("b"));
  relay.onChatErr(
      {{"t", "chat_err"}, {"id", b.id.toStdString()}, {"error", "too_many"}, {"message", "천천히"}});
  relay.onChatErr({{"t", "chat_err"}, {"id", b.id.toStdString()}, {"error", "too_many"}});
  EXPECT_EQ(clock.armed(), 2);
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.last().type, ChatEventType::error);
  EXPECT_EQ(events.last().code, QStringLiteral("too_many"));
  EXPECT_EQ(events.last().known, ErrorCode::tooMany);
  EXPECT_EQ(relay.status(b), MsgStatus::sending);

  sent.clear();
  clock.advance(5000);
  ASSERT_EQ(sentOf("chat").size(), 1);
  EXPECT_EQ(sentOf("chat")[0]["id"], b.id.toStdString());
  EXPECT_FALSE(sentOf("chat")[0].contains("to"));
  clock.advance(2100);
  ASSERT_EQ(sentOf("chat").size(), 2);
  EXPECT_EQ(sentOf("chat")[1]["id"], a.id.toStdString());
  EXPECT_EQ(sentOf("chat")[1]["to"], Json({7}));
  EXPECT_EQ(clock.armed(), 0);
}

TEST_F(ChatRelayTest, RefusalMarksTheMessageFailedUntilResent) {
  signIn();
  const ChatMsg m = relay.sendText(kDm7, QStringLiteral("a"));
  relay.onChatErr({{"t", "chat_err"}, {"id", m.id.toStdString()}, {"error", "blocked"}, {"message", ""}});
  const ChatMsg failed = *relay.store->find(QStringLiteral("d7"), m.id);
  EXPECT_EQ(failed.err, QStringLiteral("blocked"));
  EXPECT_EQ(relay.status(failed), MsgStatus::failed);
  EXPECT_TRUE(relay.store->chats.empty());
  EXPECT_EQ(ChatOut::fromJson(m.id, Json::object()).tries, 0);

  socketOpen = false;
  EXPECT_FALSE(relay.resend(QStringLiteral("d7"), m.id));
  const ChatMsg back = *relay.store->find(QStringLiteral("d7"), m.id);
  EXPECT_EQ(back.err, QString());
  EXPECT_EQ(relay.status(back), MsgStatus::sending);
  EXPECT_EQ(ChatStore::open(vault, kMe)->find(QStringLiteral("d7"), m.id)->err, QString());
  EXPECT_FALSE(relay.resend(QStringLiteral("d7"), idOf(99)));
  EXPECT_FALSE(relay.resend(QStringLiteral("../d7"), m.id));
}

// What a refusal says is the server's sentence, shown on the message and in a toast: held to a sentence's
// bound however long it comes, and its code to a name's.
TEST_F(ChatRelayTest, ARefusalsWordsAreHeldToTheirBounds) {
  signIn();
  const ChatMsg m = relay.sendText(kDm7, QStringLiteral("a"));
  const std::string longCode(5'000, 'x');
  std::string longMessage;
  for (int i = 0; i < 20'000; ++i)
    longMessage += "가";
  relay.onChatErr(
      {{"t", "chat_err"}, {"id", m.id.toStdString()}, {"error", longCode}, {"message", longMessage}});
  ASSERT_FALSE(events.isEmpty());
  const ChatEvent& e = events.last();
  EXPECT_EQ(e.type, ChatEventType::error);
  EXPECT_LE(e.message.size(), text_bound::kSentenceGraphemes + 1);
  EXPECT_EQ(e.message.toStdString(), text_bound::sentence(QString::fromStdString(longMessage)).toStdString());
  EXPECT_LE(e.code.size(), text_bound::kNameGraphemes + 1);
  EXPECT_EQ(e.code.toStdString(), text_bound::name(QString::fromStdString(longCode)).toStdString());
  const ChatMsg failed = *relay.store->find(QStringLiteral("d7"), m.id);
  EXPECT_EQ(failed.err.toStdString(), e.message.toStdString());

  // Without words, the code is what the message shows, bounded too.
  const ChatMsg n = relay.sendText(kDm7, QStringLiteral("b"));
  relay.onChatErr({{"t", "chat_err"}, {"id", n.id.toStdString()}, {"error", longCode}});
  EXPECT_EQ(relay.store->find(QStringLiteral("d7"), n.id)->err.toStdString(),
            text_bound::name(QString::fromStdString(longCode)).toStdString());
}

TEST_F(ChatRelayTest, InboundChatsAreStoredOnceAndAlwaysConfirmed) {
  signIn();
  relay.onTyping({{"t", "typing"}, {"from", 7}, {"conv", {{"dm", kMe}}}});
  ASSERT_EQ(relay.typingIn(QStringLiteral("d7")), (QList<qint64>{7}));
  const std::optional<ChatMsg> first = receive(1, 7, {{"dm", kMe}}, 500);
  ASSERT_TRUE(first);
  EXPECT_TRUE(relay.typingIn(QStringLiteral("d7")).isEmpty());
  EXPECT_FALSE(receive(1, 7, {{"dm", kMe}}, 500));
  EXPECT_EQ(sentOf("chatgot").size(), 2);
  EXPECT_EQ(sentOf("chatgot")[0].dump(),
            Json({{"t", "chatgot"}, {"id", idOf(1).toStdString()}, {"from", 7}}).dump());
  EXPECT_EQ(relay.store->messages(QStringLiteral("d7")).size(), 1);
  EXPECT_EQ(relay.totalUnread(), 1);
  ASSERT_EQ(events.size(), 2);  // typing, then the one new message
  EXPECT_EQ(events[1].type, ChatEventType::message);
  EXPECT_EQ(events[1].key, QStringLiteral("d7"));
  EXPECT_EQ(events[1].from, 7);

  // Mine from another device: stored as read, no receipt of receipt.
  sent.clear();
  ASSERT_TRUE(receive(2, kMe, {{"dm", 7}}, 600));
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(relay.store->index.find(QStringLiteral("d7"))->readUpTo, 600);
  EXPECT_EQ(relay.totalUnread(), 0);

  // A missing time stamp takes now.
  ASSERT_EQ(receive(3, 5, {{"room", 12}}, 0)->ts, clock.nowMs());

  struct Bad {
    const char* what;
    Json msg;
  };
  const Bad bad[] = {
      {"foreign id", {{"id", "x"}, {"from", 7}, {"conv", {{"dm", 1}}}, {"text", "a"}}},
      {"no sender", {{"id", idOf(9).toStdString()}, {"conv", {{"room", 12}}}, {"text", "a"}}},
      {"no conversation", {{"id", idOf(9).toStdString()}, {"from", 7}, {"text", "a"}}},
      {"empty text", {{"id", idOf(9).toStdString()}, {"from", 7}, {"conv", {{"room", 12}}}, {"text", ""}}},
  };
  sent.clear();
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_FALSE(relay.onChat(b.msg));
  }
  EXPECT_TRUE(sent.isEmpty());
  relay.store = nullptr;
  relay.myId = 0;
  EXPECT_FALSE(receive(9, 7, {{"dm", kMe}}, 500));
  EXPECT_TRUE(sent.isEmpty());
}

// "chatgot" tells the sender that this app holds the message: a process killed right after it must
// still find it, whatever the index says. What the disk refuses is neither confirmed nor sent.
TEST_F(ChatRelayTest, AChatIsConfirmedOnlyOnceItsLineIsOnTheDisk) {
  auto disk = std::make_shared<TestVault>(TempHome::current().path() + QStringLiteral("/disk"));
  auto refuse = std::make_shared<bool>(true);  // the store may write its index after this test's end
  disk->control().failWrite = [refuse](const QString& name) {
    return *refuse && name.endsWith(QStringLiteral(".jsonl"));
  };
  relay.myId = kMe;
  relay.store = ChatStore::open(disk, kMe, clock);

  EXPECT_FALSE(receive(1, 7, {{"dm", kMe}}, 500));
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_TRUE(events.isEmpty());
  try {
    relay.sendText(kDm7, QStringLiteral("안녕"));
    ADD_FAILURE() << "sent what the disk refused";
  } catch (const ChatError& e) {
    EXPECT_EQ(e.message, QStringLiteral("저장하지 못했어요"));
  }
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_TRUE(relay.store->chats.empty());

  // The server delivers again; this time the line gets there before the confirmation goes out.
  *refuse = false;
  std::optional<ChatMsg> onDisk;
  link = [&](const Json& m) {
    if (m["t"] == "chatgot")
      onDisk = ChatStore::open(std::make_shared<IoVault>(disk->folder()), kMe)->find("d7", idOf(1));
    sent.append(m);
    return true;
  };
  ASSERT_TRUE(receive(1, 7, {{"dm", kMe}}, 500));
  ASSERT_EQ(sentOf("chatgot").size(), 1);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->ts, 500);
  EXPECT_TRUE(relay.store->indexWaiting());  // the index follows later
}

TEST_F(ChatRelayTest, ConversationIdsPastTheKeyBoundAreRefusedAtTheWire) {
  signIn();
  const qint64 big = Conv::maxId + 1;
  const Json bigRoom{{"room", big}};
  EXPECT_EQ(receive(1, 5, bigRoom, 100), std::nullopt);
  EXPECT_EQ(receive(2, big, {{"dm", kMe}}, 100), std::nullopt);
  relay.onChatRead({{"t", "chatread"}, {"by", 5}, {"conv", bigRoom}, {"upTo", 100}});
  relay.onChatRead({{"t", "chatread"}, {"by", big}, {"conv", {{"dm", kMe}}}, {"upTo", 100}});
  EXPECT_EQ(relay.store->index.size(), 0);
  EXPECT_TRUE(sentOf("chatgot").isEmpty());
  EXPECT_TRUE(events.isEmpty());

  // The greatest id is an ordinary conversation that reads back after a restart.
  const Json greatest{{"room", Conv::maxId}};
  ASSERT_TRUE(receive(3, 5, greatest, 100));
  relay.onChatRead({{"t", "chatread"}, {"by", 5}, {"conv", greatest}, {"upTo", 100}});
  reopen();
  const Conv conv{Conv::maxId, 0};
  ASSERT_NE(relay.store->index.find(conv.key()), nullptr);
  EXPECT_EQ(relay.store->index.find(conv.key())->reads, (std::map<qint64, qint64>{{5, 100}}));
  EXPECT_EQ(relay.store->messages(conv.key()).size(), 1);
}

TEST_F(ChatRelayTest, MarkingReadSendsAReceiptOnlyWhenOthersWrote) {
  signIn();
  relay.sendText(kDm7, QStringLiteral("mine"));
  clock.advance(10);
  relay.store->meta(kDm7).readUpTo = 0;  // as if read elsewhere long ago
  events.clear();
  sent.clear();
  EXPECT_FALSE(relay.markRead(QStringLiteral("d7")));  // only my own: marker moves, no wire
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(events.size(), 1);
  EXPECT_FALSE(relay.markRead(QStringLiteral("d7")));  // nothing new: no event either
  EXPECT_EQ(events.size(), 1);
  EXPECT_TRUE(relay.store->reads.empty());

  receive(1, 7, {{"dm", kMe}}, clock.nowMs());
  sent.clear();
  EXPECT_TRUE(relay.markRead(QStringLiteral("d7")));
  EXPECT_EQ(sent[0].dump(), Json({{"t", "chatread"}, {"conv", {{"dm", 7}}}, {"upTo", clock.nowMs()}}).dump());
  EXPECT_EQ(relay.totalUnread(), 0);
  EXPECT_TRUE(relay.store->reads.empty());
  for (const char* key : {"", "d0", "r99"})
    EXPECT_FALSE(relay.markRead(QString::fromLatin1(key))) << key;
}

TEST_F(ChatRelayTest, AReceiptThatCannotGoOutIsOwedAndResentOnOnline) {
  signIn();
  receive(1, 5, {{"room", 12}}, 100);
  receive(2, 7, {{"room", 12}}, 200);
  socketOpen = false;
  EXPECT_FALSE(relay.markRead(QStringLiteral("r12")));
  const ReadOut& owed = relay.store->reads.at(QStringLiteral("r12"));
  EXPECT_EQ(owed.upTo, 200);
  EXPECT_EQ(owed.pending, (QList<qint64>{5, 7}));
  EXPECT_EQ(relay.probeTargets(), (std::set<qint64>{5, 7}));
  EXPECT_EQ(ChatStore::open(vault, kMe)->reads.size(), 1u);

  socketOpen = true;
  sent.clear();
  EXPECT_EQ(relay.onOnline({7}), 1);
  EXPECT_EQ(relay.onOnline({7}), 0);  // within 8 s: once, and nothing armed
  EXPECT_FALSE(relay.retryArmed());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].dump(),
            Json({{"t", "chatread"}, {"conv", {{"room", 12}}}, {"upTo", 200}, {"to", {7}}}).dump());

  // The answer to the resend names nobody still pending; 5 was not part of it and is still owed.
  relay.onChatReadAck(j(R"({"t":"chatreadack","conv":{"room":12},"upTo":200,"pending":[]})"));
  EXPECT_EQ(relay.store->reads.at(QStringLiteral("r12")).pending, (QList<qint64>{5}));
  relay.onChatReadAck(j(R"({"t":"chatreadack","conv":{"room":12},"upTo":150,"pending":[]})"));  // older
  EXPECT_EQ(relay.store->reads.at(QStringLiteral("r12")).pending, (QList<qint64>{5}));
  relay.onChatReadAck(j(R"({"t":"chatreadack","conv":{"room":12},"upTo":200,"pending":[]})"));
  EXPECT_TRUE(relay.store->reads.empty());
}

// The server answers every receipt; a run of answers costs the disk one outbox write, made on the store's
// worker, and what still waits is written when the store goes (signing out, quitting).
TEST_F(ChatRelayTest, AnswersToReceiptsAreWrittenCoalescedAndKeptAtTheEnd) {
  auto counted = std::make_shared<TestVault>(TempHome::current().path() + QStringLiteral("/counted"));
  const auto outboxWrites = [&] {
    const std::lock_guard<std::mutex> hold(counted->control().mutex);
    return counted->control().written.count(QStringLiteral("outbox.json"));
  };
  const auto owedOnDisk = [&] { return ChatStore::open(counted, kMe)->reads.size(); };
  relay.myId = kMe;
  relay.store = ChatStore::open(counted, kMe, clock);
  for (int room = 100; room < 120; ++room)
    relay.onChatReadAck(
        {{"t", "chatreadack"}, {"conv", {{"room", room}}}, {"upTo", 500}, {"pending", {5, 7}}});
  EXPECT_EQ(relay.store->reads.size(), 20u);
  EXPECT_EQ(outboxWrites(), 0);
  clock.advance(relay.store->indexDelayMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.store->outboxWaiting(); }, 10'000))
      << "the outbox write handed to the worker";
  EXPECT_EQ(outboxWrites(), 1);
  EXPECT_EQ(owedOnDisk(), 20u);

  relay.onChatReadAck(j(R"({"t":"chatreadack","conv":{"room":100},"upTo":500,"pending":[]})"));
  relay.store.reset();
  EXPECT_EQ(outboxWrites(), 2);
  EXPECT_EQ(owedOnDisk(), 19u);
  EXPECT_EQ(clock.armed(), 0);
}

// Those still owed a receipt are members of its conversation: as many as a room holds, one in a DM.
TEST_F(ChatRelayTest, TheIdsStillOwedAReceiptAreHeldToTheConversation) {
  signIn();
  const auto ids = [](qsizetype n) {
    Json list = Json::array();
    for (qsizetype i = 0; i < n; ++i)
      list.push_back(1000 + i);
    return list;
  };
  const struct {
    Json conv;
    qsizetype sent;
    qsizetype kept;
  } cases[] = {
      {{{"room", 12}}, 3, 3},
      {{{"room", 13}}, 10 * bounds::kRoomMembers, bounds::kRoomMembers},
      {{{"dm", 7}}, 1, 1},
      {{{"dm", 8}}, 40, 1},
  };
  for (const auto& c : cases) {
    relay.onChatReadAck({{"t", "chatreadack"}, {"conv", c.conv}, {"upTo", 500}, {"pending", ids(c.sent)}});
    const QString key = Conv::fromJson(c.conv)->key();
    ASSERT_TRUE(relay.store->reads.contains(key)) << key.toStdString();
    EXPECT_EQ(relay.store->reads.at(key).pending.size(), c.kept) << key.toStdString();
  }
}

TEST_F(ChatRelayTest, ReadReceiptMadeOfflineReachesTheServerAfterReconnect) {
  FakeServer server;
  QWebSocket ws;
  link = [&ws](const Json& m) {
    if (ws.state() != QAbstractSocket::ConnectedState) return false;
    ws.sendTextMessage(QString::fromStdString(m.dump()));
    return true;
  };
  // The dispatch Session does for these messages.
  QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& text) {
    const Json m = Json::parse(text.toStdString());
    if (m["t"] == "online") relay.onOnline(models::asIntList(m["uids"]));
    if (m["t"] == "chatreadack") relay.onChatReadAck(m);
  });
  server.onWsMessage = [](FakeWsPeer& peer, const Json& m) {
    if (m["t"] == "probe") peer.send({{"t", "online"}, {"uids", m["uids"]}});
    if (m["t"] == "chatread")
      peer.send({{"t", "chatreadack"}, {"conv", m["conv"]}, {"upTo", m["upTo"]}, {"pending", Json::array()}});
  };

  signIn();
  receive(1, 7, {{"dm", kMe}}, 300);
  EXPECT_FALSE(relay.markRead(QStringLiteral("d7")));

  ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(server.port())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 5000));
  relay.onConnected();
  const std::set<qint64> targets = relay.probeTargets();
  ASSERT_TRUE(link({{"t", "probe"}, {"uids", Json(std::vector<qint64>(targets.begin(), targets.end()))}}));

  ASSERT_TRUE(QTest::qWaitFor([&] { return relay.store->reads.empty(); }, 5000));
  QList<Json> reads;
  for (const Json& m : server.lastPeer()->received())
    if (m["t"] == "chatread") reads.append(m);
  ASSERT_EQ(reads.size(), 1);
  EXPECT_EQ(reads[0].dump(),
            Json({{"t", "chatread"}, {"conv", {{"dm", 7}}}, {"upTo", 300}, {"to", {7}}}).dump());
}

TEST_F(ChatRelayTest, MembersReadReceiptsMoveOnlyForward) {
  signIn();
  const ChatMsg mine = relay.sendText(kRoom, QStringLiteral("hello"));
  EXPECT_EQ(relay.unreadMarker(QStringLiteral("r12"), mine), 2);
  const QString read5 =
      QStringLiteral(R"({"t":"chatread","by":5,"upTo":%1,"conv":{"room":12}})").arg(mine.ts);
  relay.onChatRead(j(read5.toUtf8().constData()));
  EXPECT_EQ(relay.unreadMarker(QStringLiteral("r12"), mine), 1);
  ASSERT_EQ(events.last().from, 5);
  events.clear();
  relay.onChatRead(j(R"({"t":"chatread","by":5,"upTo":10,"conv":{"room":12}})"));
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(relay.unreadMarker(QStringLiteral("r12"), mine), 1);

  // Another of my devices read a direct conversation.
  receive(1, 7, {{"dm", kMe}}, mine.ts + 5);
  EXPECT_EQ(relay.totalUnread(), 1);
  relay.onChatRead(j(R"({"t":"chatread","by":1,"upTo":99999999999999,"conv":{"dm":7}})"));
  EXPECT_EQ(relay.totalUnread(), 0);
  EXPECT_EQ(events.last().from, kMe);
  EXPECT_EQ(events.last().key, QStringLiteral("d7"));
}

TEST_F(ChatRelayTest, TypingSignalsHaveTheirGapsOnTheFakeClock) {
  signIn();
  relay.typing(kDm7);
  clock.advance(1999);
  relay.typing(kDm7);
  relay.typing(kRoom);
  clock.advance(1);
  relay.typing(kDm7);
  ASSERT_EQ(sentOf("typing").size(), 3);
  EXPECT_EQ(sentOf("typing")[0].dump(), R"({"t":"typing","conv":{"dm":7}})");

  relay.onTyping(j(R"({"t":"typing","from":1,"conv":{"dm":7}})"));  // myself, elsewhere
  EXPECT_TRUE(relay.typingIn(QStringLiteral("d7")).isEmpty());
  relay.onTyping(j(R"({"t":"typing","from":5,"conv":{"room":12}})"));
  clock.advance(1000);
  relay.onTyping(j(R"({"t":"typing","from":7,"conv":{"room":12}})"));
  clock.advance(3000);
  EXPECT_EQ(relay.typingIn(QStringLiteral("r12")), (QList<qint64>{5, 7}));
  clock.advance(1);
  EXPECT_EQ(relay.typingIn(QStringLiteral("r12")), (QList<qint64>{7}));
  clock.advance(1000);
  EXPECT_TRUE(relay.typingIn(QStringLiteral("r12")).isEmpty());
  EXPECT_EQ(clock.armed(), 0);
}

// A mark lapses on the clock, not when someone reads it: each conversation that lost one hears a typing
// event then, once, so that a view following the events stops showing it.
TEST_F(ChatRelayTest, TypingMarksLapseOnTheClockAndAreToldOnce) {
  signIn();
  const auto typingFrom = [&](qint64 from, const Json& conv) {
    relay.onTyping({{"t", "typing"}, {"from", from}, {"conv", conv}});
  };
  const auto told = [&] {
    QStringList keys;
    for (const ChatEvent& e : std::exchange(events, {})) {
      EXPECT_EQ(e.type, ChatEventType::typing);
      keys << e.key;
    }
    keys.sort();
    return keys.join(u' ').toStdString();
  };
  typingFrom(5, {{"room", 12}});
  clock.advance(1000);
  typingFrom(7, {{"room", 12}});
  typingFrom(7, {{"dm", kMe}});
  told();
  EXPECT_EQ(clock.armed(), 1) << "one timer for all the marks";

  clock.advance(ChatRelay::typingShown - 1000);  // 5's last millisecond
  EXPECT_EQ(relay.typingIn(QStringLiteral("r12")), (QList<qint64>{5, 7}));
  EXPECT_EQ(told(), "");
  clock.advance(1);
  EXPECT_EQ(told(), "r12");
  EXPECT_EQ(relay.typingIn(QStringLiteral("r12")), (QList<qint64>{7}));
  EXPECT_EQ(told(), "") << "a read tells nothing";

  // Renewed before it lapses, a mark counts from the renewal.
  typingFrom(7, {{"dm", kMe}});
  told();
  clock.advance(1000);  // 7's mark in the room lapses
  EXPECT_EQ(told(), "r12");
  EXPECT_EQ(relay.typingIn(QStringLiteral("d7")), (QList<qint64>{7}));
  clock.advance(ChatRelay::typingShown);
  EXPECT_EQ(told(), "d7");
  EXPECT_TRUE(relay.typingIn(QStringLiteral("d7")).isEmpty());
  EXPECT_EQ(clock.armed(), 0);
}

// A typing frame costs what one frame costs, however many marks stand: the lapse is armed when the first
// mark comes and again only as one lapses, marks lapse in the order they were made, each conversation
// told as its own lapses, and the marks stay within their bounds, the newest keeping its place.
TEST(ChatRelayTyping, ManySendersArmTheLapseAsOneDoesAndLapseInOrder) {
  FakeRuntime rt;
  CountingTimers counting{rt.clock};
  Runtime counted{rt.clock, counting, rt.rng, rt.secure};
  ChatRelay relay{[](const Conv&) { return QList<qint64>{}; }, [](const Json&) { return true; }, counted};
  relay.myId = kMe;
  QStringList told;
  const auto sub = relay.listen([&](const ChatEvent& e) {
    if (e.type == ChatEventType::typing && e.from == 0) told << e.key;
  });
  const auto typingFrom = [&](qint64 from, const Json& conv) {
    relay.onTyping({{"t", "typing"}, {"from", from}, {"conv", conv}});
  };

  // A hundred senders, each in a conversation of its own, a millisecond apart; then each renews twice,
  // ten milliseconds apart.
  constexpr int kSenders = 100;
  for (int i = 0; i < kSenders; ++i) {
    typingFrom(100 + i, {{"dm", kMe}});
    rt.clock.advance(1);
  }
  EXPECT_EQ(counting.arms, 1) << "armed for the first mark only";
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kSenders; ++i) {
      typingFrom(100 + i, {{"dm", kMe}});
      rt.clock.advance(10);
    }
  EXPECT_EQ(counting.arms, 1) << "renewals arm nothing";
  EXPECT_EQ(rt.clock.armed(), 1);

  // The lapse armed for the first mark finds it renewed and arms the next; then each mark lapses ten
  // milliseconds after the one before, alone and in order.
  rt.clock.advance(ChatRelay::typingShown - 1'000);  // the first mark's last millisecond
  EXPECT_EQ(counting.arms, 2);
  told.clear();
  for (int i = 0; i < kSenders; ++i) {
    const QString key = QStringLiteral("d%1").arg(100 + i);
    ASSERT_EQ(relay.typingIn(key), QList<qint64>{100 + i}) << i;
    rt.clock.advance(10);
    ASSERT_EQ(told, QStringList{key}) << i;
    ASSERT_TRUE(relay.typingIn(key).isEmpty()) << i;
    told.clear();
  }
  EXPECT_EQ(rt.clock.armed(), 0);

  // Past the bounds: a room keeps its newest typists, all conversations together their newest marks.
  const qsizetype room = bounds::kTypistsPerConv + 4;
  for (qsizetype i = 0; i < room; ++i) {
    typingFrom(1'000 + i, {{"room", 12}});
    rt.clock.advance(1);
  }
  const QList<qint64> typists = relay.typingIn(QStringLiteral("r12"));
  ASSERT_EQ(typists.size(), bounds::kTypistsPerConv);
  EXPECT_EQ(typists.first(), 1'000 + room - bounds::kTypistsPerConv);
  EXPECT_EQ(typists.last(), 1'000 + room - 1);
  told.clear();
  for (qsizetype i = 0; i < bounds::kTypingMarks; ++i)
    typingFrom(5'000 + i, {{"dm", kMe}});
  EXPECT_TRUE(relay.typingIn(QStringLiteral("r12")).isEmpty()) << "the oldest marks gave way";
  EXPECT_TRUE(told.contains(QStringLiteral("r12"))) << "and the room was told";
  qsizetype marks = 0;
  for (qsizetype i = 0; i < bounds::kTypingMarks; ++i)
    marks += relay.typingIn(QStringLiteral("d%1").arg(5'000 + i)).size();
  EXPECT_EQ(marks, bounds::kTypingMarks);
  rt.clock.advance(ChatRelay::typingShown + 1);
  EXPECT_EQ(rt.clock.armed(), 0);
}

TEST_F(ChatRelayTest, SignedOutEverythingIsIgnored) {
  signIn();
  socketOpen = false;
  const ChatMsg m = relay.sendText(kDm7, QStringLiteral("a"));
  relay.store = nullptr;
  relay.myId = 0;
  socketOpen = true;
  events.clear();
  relay.onChatAck(ack(m.id, Json::array(), Json::array()));
  relay.onChatGot(got(m.id, 7));
  relay.onChatErr({{"id", m.id.toStdString()}, {"error", "x"}});
  relay.onChatRead(j(R"({"by":7,"upTo":5,"conv":{"dm":1}})"));
  relay.onChatReadAck(j(R"({"upTo":5,"conv":{"dm":7},"pending":[7]})"));
  EXPECT_EQ(relay.onConnected(), 0);
  EXPECT_EQ(relay.onOnline({7}), 0);
  EXPECT_FALSE(relay.markRead(QStringLiteral("d7")));
  EXPECT_FALSE(relay.resend(QStringLiteral("d7"), m.id));
  EXPECT_TRUE(relay.probeTargets().empty());
  EXPECT_EQ(relay.totalUnread(), 0);
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_TRUE(events.isEmpty());

  signIn();  // the outbox waited on disk
  EXPECT_EQ(relay.onConnected(), 1);
}

// A sender's clock past any calendar dates its message, and a receipt, at the last moment there is: the
// times stay within what milliseconds can be turned into and compared.
TEST_F(ChatRelayTest, TimesPastAnyCalendarAreHeldWhereTheyAreRead) {
  signIn();
  const qint64 most = std::numeric_limits<qint64>::max();
  const std::optional<ChatMsg> late = receive(1, 7, {{"dm", kMe}}, most);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->ts, bounds::kLatestMs);
  EXPECT_EQ(relay.store->messages(QStringLiteral("d7")).last().ts, bounds::kLatestMs);
  relay.onChatRead({{"t", "chatread"}, {"by", kMe}, {"upTo", most}, {"conv", {{"dm", 7}}}});
  EXPECT_EQ(relay.store->index.find(QStringLiteral("d7"))->readUpTo, bounds::kLatestMs);
  EXPECT_EQ(relay.totalUnread(), 0);
}

// While the store opens, what arrives for it waits and nothing is confirmed; once the store is open it is
// all handled in the order it came, as if it came then. A typing mark heard meanwhile is shown at once,
// and a chat that waited ends only the typing it came after.
TEST_F(ChatRelayTest, WhatArrivesWhileTheStoreOpensIsHandledInOrderOnceOpen) {
  signIn();
  socketOpen = false;
  const ChatMsg mine = relay.sendText(kDm7, QStringLiteral("안녕"));
  const auto store = relay.store;
  relay.store = nullptr;
  relay.opening(kMe);
  socketOpen = true;
  events.clear();

  const auto chat = [](qint64 n, qint64 from, const char* conv) {
    return Json{{"t", "chat"},   {"id", idOf(n).toStdString()},
                {"from", from},  {"conv", j(conv)},
                {"ts", 100 + n}, {"text", "hey"}};
  };
  EXPECT_EQ(relay.onConnected(), 0);
  EXPECT_FALSE(relay.onChat(chat(1, 7, R"({"dm":1})")));
  relay.onChatAck(ack(mine.id, Json::array(), {7}));
  relay.onTyping(j(R"({"from":5,"conv":{"room":12}})"));
  EXPECT_FALSE(relay.onChat(chat(2, 5, R"({"room":12})")));
  clock.advance(10);
  relay.onTyping(j(R"({"from":7,"conv":{"dm":1}})"));  // typing again after its chat
  relay.onChatRead(j(R"({"by":7,"upTo":150,"conv":{"dm":1}})"));
  EXPECT_EQ(relay.onOnline({7}), 0);
  relay.onChatGot(got(mine.id, 7));
  try {
    relay.sendText(kDm7, QStringLiteral("또"));
    ADD_FAILURE() << "sent before the store opened";
  } catch (const ChatError& e) {
    EXPECT_EQ(e.message, QStringLiteral("대화를 불러오는 중이에요"));
  }
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(relay.typingIn(QStringLiteral("r12")), QList<qint64>{5});
  EXPECT_EQ(relay.typingIn(QStringLiteral("d7")), QList<qint64>{7});

  events.clear();
  ASSERT_TRUE(relay.opened(store));
  QStringList out;
  for (const Json& m : sent)
    out << QString::fromStdString(m["t"].get<std::string>() + ":" + m.value("id", ""));
  EXPECT_EQ(out, QStringList({"chat:" + mine.id, "chatgot:" + idOf(1), "chatgot:" + idOf(2)}));
  QStringList ids;
  for (const ChatMsg& m : store->messages(QStringLiteral("d7")))
    ids << m.id;
  EXPECT_EQ(ids, QStringList({idOf(1), mine.id}));
  EXPECT_TRUE(store->find(QStringLiteral("r12"), idOf(2)));
  EXPECT_EQ(store->index.find(QStringLiteral("d7"))->reads.at(7), 150);
  EXPECT_TRUE(store->chats.empty()) << "acknowledged, then confirmed";
  EXPECT_TRUE(relay.typingIn(QStringLiteral("r12")).isEmpty()) << "its chat came after the typing";
  EXPECT_EQ(relay.typingIn(QStringLiteral("d7")), QList<qint64>{7}) << "the typing came after its chat";
  QStringList told;
  for (const ChatEvent& e : events)
    told << QStringLiteral("%1:%2").arg(int(e.type)).arg(e.key);
  EXPECT_EQ(told, QStringList({"1:d7", "0:d7", "1:r12", "0:d7", "0:d7"}))
      << "message, ack, message (its typing ended with it), read mark, receipt";
}

// What waited for a store is nobody's once another user's store is on its way or the user signed out:
// none of it reaches a store, nor is any of it confirmed.
TEST_F(ChatRelayTest, WhatWaitedForAnotherStoreIsDropped) {
  const auto chat = Json{{"t", "chat"},   {"id", idOf(1).toStdString()},
                         {"from", 7},     {"conv", j(R"({"dm":1})")},
                         {"text", "hey"}, {"ts", 100}};
  const auto mineOpened = ChatStore::open(vault, kMe);
  const auto othersOpened = ChatStore::open(vault, 2);
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    std::shared_ptr<ChatStore> opened;
    bool taken;
  } cases[] = {
      {"another user's store on its way",
       [&] {
         relay.myId = 2;
         relay.opening(2);
       },
       othersOpened, true},
      {"signed out, then in again", [&] { relay.myId = 0; }, mineOpened, true},
      {"a store of another user handed over", [] {}, othersOpened, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    relay.store = nullptr;
    relay.myId = kMe;
    relay.opening(kMe);
    sent.clear();
    EXPECT_FALSE(relay.onChat(chat));
    c.meanwhile();
    if (relay.myId == 0) {
      EXPECT_FALSE(relay.storeOpening());
      relay.myId = kMe;
      relay.opening(kMe);
    }
    EXPECT_EQ(relay.opened(c.opened), c.taken);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(mineOpened->messages(QStringLiteral("d7")).isEmpty());
    EXPECT_TRUE(othersOpened->messages(QStringLiteral("d7")).isEmpty());
  }
}
