// The chat store at sign-in: opened on a worker while the window goes on, what arrives for it meanwhile
// kept in order and handled once it is open, and a sign-out, another sign-in or the session's end while it
// opens leaving every store as it should be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "app/core/chat_store.h"
#include "app/core/vault_io.h"
#include "tests/state/session_rig.h"

namespace {

QString idOf(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0'));
}

// Holds the opening of a user's chat store: its index is a pipe that the opening waits on until
// released, and then reads as empty (each entry comes from its log).
class OpeningGate {
 public:
  explicit OpeningGate(const QString& folder)
      : _path(QFile::encodeName(folder + QStringLiteral("/index.json"))) {
    QDir().mkpath(folder);
    ::unlink(_path.constData());
    _made = ::mkfifo(_path.constData(), 0600) == 0;
  }
  // An opening given up before it wrote the index leaves the pipe, which would hold the next one.
  ~OpeningGate() {
    if (!_released) _open();
    struct stat st {};
    if (::lstat(_path.constData(), &st) == 0 && S_ISFIFO(st.st_mode)) ::unlink(_path.constData());
  }
  OpeningGate(const OpeningGate&) = delete;
  OpeningGate& operator=(const OpeningGate&) = delete;

  bool made() const { return _made; }
  // Once the opening waits at the pipe, lets it read on; false when it never came to wait.
  bool release() {
    _released = true;
    return spinUntil([this] { return _open(); });
  }

 private:
  bool _open() {
    const int fd = ::open(_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  QByteArray _path;
  bool _made = false;
  bool _released = false;
};

class ChatsOpenTest : public SessionTest {
 protected:
  static constexpr qint64 kFriend = 42;
  const Conv dm{0, kFriend};

  QString chatsOf(qint64 uid) const {
    return TempHome::current().documents() + QStringLiteral("/Pondlark/chats/") + QString::number(uid);
  }
  // The store as an earlier run left it, with these messages in the conversation with kFriend.
  void storedBefore(qint64 uid, const QList<ChatMsg>& msgs, const QList<ChatOut>& owed = {}) {
    auto store =
        ChatStore::open(std::make_shared<IoVault>(TempHome::current().documents() + "/Pondlark"), uid);
    for (const ChatMsg& m : msgs)
      ASSERT_TRUE(store->add(dm, m));
    for (const ChatOut& o : owed)
      store->chats[o.id] = o;
    ASSERT_TRUE(store->saveOutbox());
  }
  // Signed in with the socket up, the chat store still on its way.
  void startOpening() {
    signedInBefore();
    start();
    ASSERT_TRUE(until([&] { return !s->booting() && s->connected() && peer() && s->chat().storeOpening(); }));
  }
  Json chat(qint64 n, qint64 from, qint64 ts) const {
    return {{"t", "chat"},
            {"id", idOf(n).toStdString()},
            {"from", from},
            {"conv", {{"dm", kMe}}},
            {"text", QStringLiteral("메시지 %1").arg(n).toStdString()},
            {"ts", ts}};
  }
  // Frames come in order: once a typing mark pushed after them is seen, the session has had them all.
  void pushAll(const QList<Json>& frames) {
    static qint64 typist = 900;
    for (const Json& f : frames)
      server.push(f);
    const qint64 from = ++typist;
    server.push({{"t", "typing"}, {"from", from}, {"conv", {{"dm", kMe}}}});
    ASSERT_TRUE(
        until([&] { return s->chat().typingIn(QStringLiteral("d%1").arg(from)) == QList<qint64>{from}; }));
  }
  QStringList idsIn(const QString& key) const {
    QStringList out;
    for (const ChatMsg& m : s->chat().store->messages(key))
      out << m.id;
    return out;
  }
  // The ids of the chats the server was told were received, in order.
  QStringList confirmed() const {
    QStringList out;
    for (const Json& f : framesOf("chatgot"))
      out << QString::fromStdString(f.value("id", ""));
    return out;
  }
  std::optional<ChatEntry> entryOf(const QString& key) const {
    for (const ChatEntry& e : s->chatList())
      if (e.key == key) return e;
    return std::nullopt;
  }
};

}  // namespace

// Chats, an answer to my own, a read receipt, the connect and who came online arrive while the store
// opens: none of it is confirmed or shown yet, and once the store is open all of it is, in the order it
// came, as the chat list tells.
TEST_F(ChatsOpenTest, WhatArrivesWhileTheStoreOpensIsKeptInOrderAndShownOnceOpen) {
  const ChatMsg first{idOf(1), kFriend, QStringLiteral("안녕"), 1'000, 1'000, {}};
  const ChatMsg mine{idOf(2), kMe, QStringLiteral("잘 지내?"), 2'000, 2'000, {}};
  storedBefore(kMe, {first, mine}, {ChatOut(dm, mine.id, mine.text, mine.ts)});
  OpeningGate gate(chatsOf(kMe));
  ASSERT_TRUE(gate.made());
  startOpening();

  pushAll({chat(3, kFriend, 3'000),
           chat(4, 43, 3'100),
           {{"t", "chatack"},
            {"id", mine.id.toStdString()},
            {"delivered", {kFriend}},
            {"pending", Json::array()}},
           {{"t", "chatread"}, {"by", kFriend}, {"conv", {{"dm", kMe}}}, {"upTo", 2'000}},
           chat(5, kFriend, 3'200)});
  EXPECT_FALSE(s->chat().store);
  EXPECT_TRUE(confirmed().isEmpty());
  EXPECT_TRUE(framesOf("chat").isEmpty()) << "my owed chat waits for the store too";
  EXPECT_FALSE(entryOf(dm.key()));
  EXPECT_TRUE(toasts.isEmpty());

  QList<std::optional<ChatEntry>> told;  // the conversation as the chat list shows it at each notice
  const auto heard = s->chatStore().listen([&](const ChatChange& c) {
    if (c.part == ChatPart::messages) told.append(entryOf(dm.key()));
  });
  ASSERT_TRUE(gate.release());
  ASSERT_TRUE(until([&] { return s->chat().store && confirmed().size() == 3; }));
  EXPECT_EQ(confirmed(), QStringList({idOf(3), idOf(4), idOf(5)}));
  ASSERT_EQ(framesOf("chat").size(), 1) << "sent again on the connect that waited";
  EXPECT_EQ(framesOf("chat")[0].value("id", ""), mine.id.toStdString());

  EXPECT_EQ(idsIn(dm.key()), QStringList({first.id, mine.id, idOf(3), idOf(5)}));
  EXPECT_EQ(idsIn(QStringLiteral("d43")), QStringList({idOf(4)}));
  ASSERT_EQ(s->chat().store->chats.count(mine.id), 1u);
  EXPECT_TRUE(s->chat().store->chats.at(mine.id).acked) << "acknowledged after it went again";
  EXPECT_EQ(s->chat().store->index.find(dm.key())->reads.at(kFriend), 2'000);
  ASSERT_FALSE(told.isEmpty());
  ASSERT_TRUE(told.last());
  EXPECT_EQ(told.last()->last->id, idOf(5));
  EXPECT_EQ(told.last()->unread, 2);
  EXPECT_EQ(toasts.size(), 3) << "each chat that waited is told as one that arrives";
}

// A sign-out or another account's sign-in while the store opens: what waited is nobody's (the server
// still owes it, nothing having been confirmed), the opening store never becomes the next account's, and
// the next account's chats, which wait for their own store behind the first opening, reach it only.
TEST_F(ChatsOpenTest, ASignOutOrAnotherSignInWhileTheStoreOpensIsClean) {
  constexpr qint64 kOther = 8;
  const ChatMsg first{idOf(1), kFriend, QStringLiteral("안녕"), 1'000, 1'000, {}};
  const struct {
    const char* what;
    bool signOutFirst;
  } cases[] = {{"signed out", true}, {"another account signed in", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(TempHome::current().documents() + QStringLiteral("/Pondlark/chats")).removeRecursively();
    meJson["id"] = kMe;
    storedBefore(kMe, {first});
    OpeningGate gate(chatsOf(kMe));
    ASSERT_TRUE(gate.made());
    startOpening();
    pushAll({chat(3, kFriend, 3'000)});

    if (c.signOutFirst) {
      await(s->logout());
      EXPECT_FALSE(s->chat().storeOpening());
    }
    meJson["id"] = kOther;
    await(s->login(QStringLiteral("jun"), QStringLiteral("pw"), false));
    ASSERT_TRUE(until([&] { return s->connected() && s->chat().storeOpening(); }));
    pushAll({chat(4, kFriend, 4'000)});

    // The first account's opening ends, for nobody; the next one's follows.
    ASSERT_TRUE(gate.release());
    ASSERT_TRUE(until([&] { return s->chat().store && confirmed().contains(idOf(4)); }));
    EXPECT_TRUE(QFileInfo(chatsOf(kMe) + QStringLiteral("/index.json")).isFile());
    pushAll({chat(5, kFriend, 5'000)});
    ASSERT_TRUE(until([&] { return confirmed().contains(idOf(5)); }));
    EXPECT_EQ(s->chat().store->uid(), kOther);
    EXPECT_EQ(idsIn(dm.key()), QStringList({idOf(4), idOf(5)}));
    EXPECT_FALSE(confirmed().contains(idOf(3)));
    const auto mineNow =
        ChatStore::open(std::make_shared<IoVault>(TempHome::current().documents() + "/Pondlark"), kMe);
    QStringList kept;
    for (const ChatMsg& m : mineNow->messages(dm.key()))
      kept << m.id;
    EXPECT_EQ(kept, QStringList({first.id})) << "the first account's store took nothing meanwhile";
    toastClaim.release();
    s.reset();
  }
}

// The session goes while its store opens: the opening's thread is joined with it, the opening ends for
// nobody, nothing of the session is touched after it went (the sanitizers watch), and nothing that waited
// is stored. The next start opens the store as the disk holds it.
TEST_F(ChatsOpenTest, TheSessionGoingWhileItsStoreOpensLeavesItWhole) {
  const ChatMsg first{idOf(1), kFriend, QStringLiteral("안녕"), 1'000, 1'000, {}};
  storedBefore(kMe, {first});
  {
    OpeningGate gate(chatsOf(kMe));
    ASSERT_TRUE(gate.made());
    startOpening();
    pushAll({chat(3, kFriend, 3'000)});
    // Let go while the opening reads on, with no turn of the event loop before the session goes.
    ASSERT_TRUE(gate.release());
    toastClaim.release();
    s.reset();
  }
  startSignedIn();
  EXPECT_EQ(idsIn(dm.key()), QStringList({first.id}));
  EXPECT_EQ(entryOf(dm.key())->last->id, first.id);
}

// A log the index no longer reflects is found at open, whether changed from outside to the same size (its
// last message's id, at the head of the line) or grown by a chat the index never saw (a process that ended
// before its coalesced write): the chat list and the badge are told of the conversation as the log holds
// it, not as the index had it.
TEST_F(ChatsOpenTest, AnEntryTheCheckMakesAgainIsWhatTheChatListIsTold) {
  const QString log = chatsOf(kMe) + QStringLiteral("/d42.jsonl");
  const auto edit = [&](const std::function<void(QByteArray&)>& change) {
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    change(bytes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  };
  const ChatMsg later{idOf(3), kFriend, QStringLiteral("자니?"), 3'000, 3'000, {}};
  const struct {
    const char* what;
    std::function<void(QByteArray&)> change;
    QString last;
    qint64 unread;
  } cases[] = {
      {"changed to the same size",
       [](QByteArray& bytes) { bytes.replace(idOf(2).toLatin1(), idOf(9).toLatin1()); }, idOf(9), 2},
      {"grown by a chat the index never saw", [&](QByteArray& bytes) { bytes += later.line(); }, later.id, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(TempHome::current().documents() + QStringLiteral("/Pondlark/chats")).removeRecursively();
    storedBefore(kMe, {ChatMsg{idOf(1), kFriend, QStringLiteral("안녕"), 1'000, 1'000, {}},
                       ChatMsg{idOf(2), kFriend, QStringLiteral("잘 자"), 2'000, 2'000, {}}});
    edit(c.change);

    signedInBefore();
    start();
    struct Told {
      std::optional<ChatEntry> entry;
      qint64 badge;
    };
    QList<Told> told;  // the conversation as the chat list shows it, and the badge, at each notice
    const auto heard = s->chatStore().listen([&](const ChatChange& ch) {
      if (ch.part == ChatPart::messages) told.append({entryOf(dm.key()), s->chatUnread()});
    });
    ASSERT_TRUE(until([&] { return s->connected() && s->chat().store; }));
    settle();
    ASSERT_FALSE(told.isEmpty());
    ASSERT_TRUE(told.last().entry);
    EXPECT_EQ(told.last().entry->last->id, c.last);
    EXPECT_EQ(told.last().entry->unread, c.unread);
    EXPECT_EQ(told.last().badge, c.unread);
    toastClaim.release();
    s.reset();
  }
}
