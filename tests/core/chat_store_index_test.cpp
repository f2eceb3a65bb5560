// The chat store's index: written coalesced, made again from the logs where it fell behind them, and
// nothing held or confirmed that the disk did not take.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <charconv>

#include "app/core/chat_log.h"
#include "app/core/chat_store.h"
#include "app/core/json.h"
#include "app/core/worker.h"
#include "tests/core/test_vault.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"

namespace {

constexpr qint64 kMe = 7;
const Conv kRoom{12, 0};
const Conv kDm{0, 40};

QString idOf(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0'));
}

ChatMsg msg(qint64 n, qint64 from, qint64 ts, const QString& text = {}) {
  return ChatMsg{idOf(n), from, text.isEmpty() ? QStringLiteral("메시지 %1").arg(n) : text, ts, ts + 1, {}};
}

QStringList msgIdsOf(const QList<ChatMsg>& list) {
  QStringList out;
  for (const ChatMsg& m : list)
    out << m.id.right(2);
  return out;
}

// What a process killed right now would leave: a copy of the folder as it stands.
void copyFolder(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = to + path.mid(from.size());
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(path, target);
  }
}

class ChatStoreIndexTest : public ::testing::Test {
 protected:
  FakeClock clock;
  QString root = TempHome::current().path() + QStringLiteral("/vault");
  std::shared_ptr<TestVault> vault = std::make_shared<TestVault>(root);
  QString folder = root + QStringLiteral("/chats/7");

  QStringList& written() { return vault->control().written; }
  int indexWrites() { return int(written().count(QStringLiteral("index.json"))); }
  Json indexOnDisk() const {
    return Json::parse(readFile(folder + QStringLiteral("/index.json")).toStdString());
  }
  // The index writes handed to the worker are done and noted.
  static void settled(const ChatStore& s) {
    ASSERT_TRUE(QTest::qWaitFor([&s] { return !s.indexWaiting(); }, 10'000));
  }
  // The store as a process killed now would find it.
  std::shared_ptr<ChatStore> openAfterKill() {
    const QString copy = TempHome::current().path() + QStringLiteral("/killed");
    QDir(copy).removeRecursively();
    copyFolder(root, copy);
    return ChatStore::open(std::make_shared<TestVault>(copy), kMe);
  }
};

}  // namespace

TEST_F(ChatStoreIndexTest, LinesAreFlushedOneByOneAndTheIndexIsWrittenCoalesced) {
  auto s = ChatStore::open(vault, kMe, clock);
  EXPECT_EQ(s->indexDelayMs, 1000);
  written().clear();
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(s->add(kRoom, msg(i, 3, 100 * i)));
  EXPECT_EQ(written(), QStringList(5, QStringLiteral("r12.jsonl")));
  EXPECT_TRUE(s->indexWaiting());
  clock.advance(999);
  EXPECT_EQ(indexWrites(), 0);
  clock.advance(1);
  settled(*s);
  EXPECT_EQ(indexWrites(), 1);
  const Json j = indexOnDisk();
  EXPECT_EQ(j.at("r12").at("unread"), 5);
  EXPECT_EQ(j.at("r12").at("last").at("id"), idOf(5).toStdString());
  EXPECT_EQ(j.at("logs").at("r12"), QFileInfo(folder + QStringLiteral("/r12.jsonl")).size());

  // A read mark of another member waits for the next write too; the first change arms it.
  clock.advance(5000);
  s->meta(kRoom).reads[40] = 500;
  s->saveIndexLater();
  ASSERT_TRUE(s->add(kRoom, msg(6, 3, 600)));
  clock.advance(999);
  EXPECT_EQ(indexWrites(), 1);
  clock.advance(1);
  settled(*s);
  EXPECT_EQ(indexWrites(), 2);
  EXPECT_EQ(indexOnDisk().at("r12").at("reads").at("40"), 500);

  // What still waits is written when the store goes.
  ASSERT_TRUE(s->add(kDm, msg(7, 40, 700)));
  s.reset();
  EXPECT_EQ(indexWrites(), 3);
  EXPECT_EQ(indexOnDisk().at("d40").at("last").at("id"), idOf(7).toStdString());
  EXPECT_EQ(clock.armed(), 0);

  // Without timers the logs' own changes wait for the next write, the others are written at once.
  auto plain = ChatStore::open(vault, kMe);
  ASSERT_TRUE(plain->add(kDm, msg(8, 40, 800)));
  EXPECT_EQ(indexWrites(), 3);
  plain->meta(kDm).reads[40] = 800;
  plain->saveIndexLater();
  EXPECT_EQ(indexWrites(), 4);
  EXPECT_EQ(indexOnDisk().at("d40").at("unread"), 2);
}

TEST_F(ChatStoreIndexTest, AnIndexBehindItsLogsIsMadeAgainFromThem) {
  auto s = ChatStore::open(vault, kMe, clock);
  s->meta(kRoom).readUpTo = 150;
  s->meta(kRoom).title = QStringLiteral("우리 방");
  s->meta(kRoom).reads[5] = 120;
  ASSERT_TRUE(s->saveIndex());
  // Then, before the coalesced write: others' messages, mine, a replacement and a new conversation.
  ASSERT_TRUE(s->add(kRoom, msg(1, 3, 100)));
  ASSERT_TRUE(s->add(kRoom, msg(2, 3, 200)));
  ASSERT_TRUE(s->add(kRoom, msg(3, kMe, 250)));
  ASSERT_TRUE(s->add(kRoom, msg(4, 3, 300)));
  ASSERT_TRUE(s->replace(QStringLiteral("r12"), msg(4, 3, 300).copyWith(QStringLiteral("x"))));
  ASSERT_TRUE(s->add(kDm, msg(5, 40, 400)));
  ASSERT_EQ(indexWrites(), 1);

  auto again = openAfterKill();
  QStringList keys;
  for (const ConvMeta& m : again->index)
    keys << m.key();
  EXPECT_EQ(keys, QStringList({"r12", "d40"}));
  const ConvMeta& room = *again->index.find(QStringLiteral("r12"));
  EXPECT_EQ(room.last, msg(4, 3, 300).copyWith(QStringLiteral("x")));
  EXPECT_EQ(room.readUpTo, 250);  // my message was read up to its time
  EXPECT_EQ(room.unread, 1);
  EXPECT_EQ(room.title, QStringLiteral("우리 방"));
  EXPECT_EQ((room.reads), (std::map<qint64, qint64>{{5, 120}}));
  EXPECT_EQ(msgIdsOf(again->messages(QStringLiteral("r12"))), QStringList({"01", "02", "03", "04"}));
  EXPECT_EQ(again->index.find(QStringLiteral("d40"))->unread, 1);
  again.reset();

  // Made again, the index matches its logs: the next open writes nothing.
  auto copy = std::make_shared<TestVault>(TempHome::current().path() + QStringLiteral("/killed"));
  auto third = ChatStore::open(copy, kMe);
  EXPECT_TRUE(copy->control().written.isEmpty());
  EXPECT_EQ(third->index.find(QStringLiteral("r12"))->unread, 1);
}

TEST_F(ChatStoreIndexTest, MissingOrOutgrownIndexEntriesComeFromTheLogs) {
  {
    auto s = ChatStore::open(vault, kMe);
    ASSERT_TRUE(s->add(kRoom, msg(1, 3, 100)));
    ASSERT_TRUE(s->add(kRoom, msg(2, kMe, 200)));
    ASSERT_TRUE(s->add(kDm, msg(3, 40, 300)));
    s->meta(kDm).title = QStringLiteral("민아");
  }
  // A clean end leaves an index that matches: opening writes nothing.
  written().clear();
  EXPECT_EQ(ChatStore::open(vault, kMe)->index.find(QStringLiteral("d40"))->title, QStringLiteral("민아"));
  EXPECT_TRUE(written().isEmpty());

  // A line added behind the store's back.
  QFile log(folder + QStringLiteral("/d40.jsonl"));
  ASSERT_TRUE(log.open(QIODevice::Append));
  log.write(msg(4, 40, 400).line());
  log.close();
  {
    auto s = ChatStore::open(vault, kMe);
    const ConvMeta& dm = *s->index.find(QStringLiteral("d40"));
    EXPECT_EQ(dm.last->id, idOf(4));
    EXPECT_EQ(dm.unread, 2);
    EXPECT_EQ(dm.title, QStringLiteral("민아"));
  }

  // No index at all: every log gives its entry, in key order, my messages read up to their time.
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/index.json")));
  auto s = ChatStore::open(vault, kMe);
  QStringList keys;
  for (const ConvMeta& m : s->index)
    keys << m.key();
  EXPECT_EQ(keys, QStringList({"d40", "r12"}));
  const ConvMeta& room = *s->index.find(QStringLiteral("r12"));
  EXPECT_EQ(room.readUpTo, 200);
  EXPECT_EQ(room.unread, 0);
  EXPECT_EQ(room.last->id, idOf(2));
  EXPECT_EQ(s->index.find(QStringLiteral("d40"))->unread, 2);
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/index.json")));
}

TEST_F(ChatStoreIndexTest, WhatTheDiskRefusesIsNotHeld) {
  auto s = ChatStore::open(vault, kMe, clock);
  auto refuse = std::make_shared<bool>(true);
  vault->control().failWrite = [refuse](const QString& name) {
    return *refuse && name == QStringLiteral("r12.jsonl");
  };

  EXPECT_EQ(s->put(kRoom, msg(1, 3, 100)), ChatStore::Put::failed);
  EXPECT_TRUE(s->messages(QStringLiteral("r12")).isEmpty());
  EXPECT_FALSE(s->index.find(QStringLiteral("r12")));
  EXPECT_EQ(s->put(kDm, msg(2, 40, 200)), ChatStore::Put::added);
  EXPECT_EQ(s->put(kDm, msg(2, 40, 200)), ChatStore::Put::known);
  EXPECT_EQ(s->put(Conv{}, msg(3, 40, 200)), ChatStore::Put::refused);

  // A batch keeps the conversations whose lines got there and reports the one that did not.
  const QList<std::pair<Conv, ChatMsg>> batch{
      {kRoom, msg(3, 3, 300)}, {kDm, msg(4, 40, 400)}, {kRoom, msg(5, 3, 500)}, {kDm, msg(4, 40, 400)}};
  EXPECT_THROW(s->addAll(batch), VaultError);
  EXPECT_EQ(msgIdsOf(s->messages(QStringLiteral("d40"))), QStringList({"02", "04"}));
  EXPECT_TRUE(s->messages(QStringLiteral("r12")).isEmpty());

  *refuse = false;
  EXPECT_EQ(s->put(kRoom, msg(1, 3, 100)), ChatStore::Put::added);
  EXPECT_EQ(s->addAll(batch), 2);
  EXPECT_EQ(s->index.find(QStringLiteral("r12"))->unread, 3);

  *refuse = true;
  EXPECT_FALSE(s->replace(QStringLiteral("r12"), msg(5, 3, 500).copyWith(QStringLiteral("x"))));
  EXPECT_EQ(s->find(QStringLiteral("r12"), idOf(5))->err, QString());
  s.reset();

  *refuse = false;
  auto again = ChatStore::open(vault, kMe);
  EXPECT_EQ(msgIdsOf(again->messages(QStringLiteral("r12"))), QStringList({"01", "03", "05"}));
  EXPECT_EQ(msgIdsOf(again->messages(QStringLiteral("d40"))), QStringList({"02", "04"}));
}

TEST_F(ChatStoreIndexTest, ABatchTakesEachMessageOnceAndInItsPlace) {
  auto s = ChatStore::open(vault, kMe, clock);
  ASSERT_TRUE(s->add(kRoom, msg(5, 3, 500)));
  ASSERT_TRUE(s->add(kRoom, msg(9, 3, 900)));
  written().clear();
  // Older history, a known id, a copy inside the batch and an invalid entry.
  const QList<std::pair<Conv, ChatMsg>> batch{{kRoom, msg(7, 3, 700)},      {kRoom, msg(1, kMe, 100)},
                                              {kRoom, msg(5, 3, 500)},      {kRoom, msg(7, 3, 700)},
                                              {Conv{1, 2}, msg(8, 3, 800)}, {kDm, msg(6, 40, 600)}};
  EXPECT_EQ(s->addAll(batch), 3);
  EXPECT_EQ(written(), QStringList({"r12.jsonl", "d40.jsonl"}));
  EXPECT_EQ(msgIdsOf(s->messages(QStringLiteral("r12"))), QStringList({"01", "05", "07", "09"}));
  EXPECT_EQ(s->index.find(QStringLiteral("r12"))->last->id, idOf(9));
  EXPECT_EQ(s->index.find(QStringLiteral("r12"))->unread, 3);
  EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 4);
  s.reset();
  EXPECT_EQ(msgIdsOf(ChatStore::open(vault, kMe)->messages(QStringLiteral("r12"))),
            QStringList({"01", "05", "07", "09"}));
}

// A compaction changes the log under an index written before it; the log must never pass for the one
// that index recorded, even when its new size happens to be the same.
TEST_F(ChatStoreIndexTest, ACompactedLogNeverPassesForTheOneTheIndexRecorded) {
  auto s = ChatStore::open(vault, kMe, clock, {.keep = 50, .compactAt = 55});
  for (int i = 10; i < 40; ++i)
    ASSERT_TRUE(s->add(kRoom, msg(i, 3, 100 * i)));
  ASSERT_TRUE(s->saveIndex());
  const qint64 recorded = indexOnDisk().at("logs").at("r12");
  // The same lines again until the log compacts back to the very same messages.
  for (int i = 10; i < 36; ++i)
    ASSERT_TRUE(s->replace(QStringLiteral("r12"), msg(i, 3, 100 * i)));
  ASSERT_EQ(s->lineCount(QStringLiteral("r12")), 30);
  EXPECT_NE(QFileInfo(folder + QStringLiteral("/r12.jsonl")).size(), recorded);
  EXPECT_EQ(indexOnDisk().at("logs").at("r12"), recorded);  // not written since
  auto again = openAfterKill();
  EXPECT_EQ(again->messages(QStringLiteral("r12")).size(), 30);
  EXPECT_EQ(again->lineCount(QStringLiteral("r12")), 30);
}

// A folder as installs already hold it: an index without log sizes, logs with a replaced line, and an
// outbox. It opens with nothing lost, the index learns the sizes once, and the next open writes nothing.
TEST_F(ChatStoreIndexTest, AFolderWrittenBeforeLogSizesWereRecordedOpensWhole) {
  const QByteArray id1 = idOf(1).toUtf8(), id2 = idOf(2).toUtf8(), id3 = idOf(3).toUtf8(),
                   id4 = idOf(4).toUtf8();
  putFile(folder + QStringLiteral("/r12.jsonl"),
          R"({"id":")" + id1 +
              R"(","from":3,"text":"안녕","ts":100,"at":101})"
              "\n"
              R"({"id":")" +
              id2 +
              R"(","from":7,"text":"응 \"그래\"\n내일 봐","ts":200,"at":200})"
              "\n"
              R"({"id":")" +
              id3 +
              R"(","from":3,"text":"🙂","ts":300,"at":302})"
              "\n"
              R"({"id":")" +
              id2 +
              R"(","from":7,"text":"응 \"그래\"\n내일 봐","ts":200,"at":200,"err":"x"})"
              "\n");
  putFile(folder + QStringLiteral("/d40.jsonl"), R"({"id":")" + id4 +
                                                     R"(","from":40,"text":"a\tb","ts":400,"at":401})"
                                                     "\n");
  putFile(folder + QStringLiteral("/index.json"),
          R"({"r12":{"key":"r12","conv":{"room":12},"last":{"id":")" + id3 +
              R"(","from":3,"text":"🙂","ts":300,"at":302},"readUpTo":200,"reads":{"5":120},"unread":1,)"
              R"("title":"우리 방"},"d40":{"key":"d40","conv":{"dm":40},"last":{"id":")" +
              id4 + R"(","from":40,"text":"a\tb","ts":400,"at":401},"readUpTo":0,"reads":{},"unread":1}})");
  putFile(folder + QStringLiteral("/outbox.json"),
          R"({"chats":{")" + id2 +
              R"(":{"conv":{"room":12},"ts":200,"text":"x","got":[],"acked":false,)"
              R"("tries":1,"lastTry":200}},"reads":{"d40":{"conv":{"dm":40},"upTo":400,"pending":[40]}}})");

  {
    auto s = ChatStore::open(vault, kMe);
    const QList<ChatMsg>& room = s->messages(QStringLiteral("r12"));
    ASSERT_EQ(msgIdsOf(room), QStringList({"01", "02", "03"}));
    EXPECT_EQ(room[1], (ChatMsg{idOf(2), 7, QStringLiteral("응 \"그래\"\n내일 봐"), 200, 200, "x"}));
    EXPECT_EQ(room[2].text, QStringLiteral("🙂"));
    EXPECT_EQ(s->messages(QStringLiteral("d40")).first().text, QStringLiteral("a\tb"));
    const ConvMeta& r = *s->index.find(QStringLiteral("r12"));
    EXPECT_EQ(r.last, room[2]);
    EXPECT_EQ(r.readUpTo, 200);
    EXPECT_EQ(r.unread, 1);
    EXPECT_EQ(r.title, QStringLiteral("우리 방"));
    EXPECT_EQ((r.reads), (std::map<qint64, qint64>{{5, 120}}));
    EXPECT_EQ(s->index.find(QStringLiteral("d40"))->unread, 1);
    ASSERT_EQ(s->chats.size(), 1u);
    EXPECT_EQ(s->chats.at(idOf(2)).tries, 1);
    EXPECT_EQ(s->reads.at(QStringLiteral("d40")).pending, QList<qint64>({40}));
    const Json logs = indexOnDisk().at("logs");
    EXPECT_EQ(logs.at("r12"), QFileInfo(folder + QStringLiteral("/r12.jsonl")).size());
    EXPECT_EQ(logs.at("d40"), QFileInfo(folder + QStringLiteral("/d40.jsonl")).size());
    // New lines follow the old ones in the same file.
    ASSERT_TRUE(s->add(kDm, msg(5, 40, 500)));
  }
  written().clear();
  auto s = ChatStore::open(vault, kMe);
  EXPECT_TRUE(written().isEmpty());
  EXPECT_EQ(msgIdsOf(s->messages(QStringLiteral("d40"))), QStringList({"04", "05"}));
  EXPECT_EQ(s->index.find(QStringLiteral("d40"))->unread, 2);
  EXPECT_EQ(s->index.find(QStringLiteral("r12"))->title, QStringLiteral("우리 방"));
}

// A log changed behind the store's back, even to the very same size and in the head of a last line
// longer than 4 KiB (a 1,400-character Korean message), gives its entry as it now is: the index never names
// a message the log lost, nor counts one it no longer holds.
TEST_F(ChatStoreIndexTest, ALogChangedFromOutsideGivesItsEntryAsItIs) {
  const QString log = folder + QStringLiteral("/r12.jsonl");
  const auto cutTo = [&](qint64 size) { ASSERT_TRUE(QFile::resize(log, size)); };
  const qint64 third = msg(3, 3, 300).line().size();
  const QString korean = QStringLiteral("가나다라마바사").repeated(200);
  // Message 3's id, at the head of its line, becomes message 9's.
  const auto idAtHead = [&] {
    QByteArray bytes = readFile(log);
    bytes.replace(idOf(3).toLatin1(), idOf(9).toLatin1());
    putFile(log, bytes);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    std::optional<int> last;  // the last message's number
    qint64 unread;
    bool longLast = false;  // the last message holds the 1,400 characters
  } cases[] = {
      {"cut by a few bytes", [&] { cutTo(QFileInfo(log).size() - 3); }, 2, 2},
      {"its last line dropped", [&] { cutTo(QFileInfo(log).size() - third); }, 2, 2},
      {"rewritten to the same size",
       [&] {
         QByteArray bytes = readFile(log);
         bytes.replace(msg(3, 3, 300).line(), msg(9, 3, 300).line());
         putFile(log, bytes);
       },
       9, 3},
      {"removed", [&] { ASSERT_TRUE(QFile::remove(log)); }, std::nullopt, 0},
      {"unchanged, under an index that knows only its size",
       [&] {
         Json j = indexOnDisk();
         j.erase("tails");
         putFile(folder + QStringLiteral("/index.json"), QByteArray::fromStdString(j.dump()));
       },
       3, 3},
      {"a long last line changed in its head, to the same size", idAtHead, 9, 3, true},
      {"a long last line changed in its head, under an index that marked only its last 4 KiB",
       [&] {
         idAtHead();
         const QByteArray bytes = readFile(log);
         char hex[20];
         const quint64 end = chat_log::hash(bytes.constEnd() - 4096, bytes.constEnd());
         Json j = indexOnDisk();
         j["tails"]["r12"] = {4096, std::string(hex, std::to_chars(hex, hex + sizeof hex, end, 16).ptr)};
         putFile(folder + QStringLiteral("/index.json"), QByteArray::fromStdString(j.dump()));
       },
       9, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder).removeRecursively();
    {
      auto s = ChatStore::open(vault, kMe);
      for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(s->add(kRoom, msg(i, 3, 100 * i, i == 3 && c.longLast ? korean : QString())));
      s->meta(kRoom).title = QStringLiteral("우리 방");
    }
    if (c.longLast) {
      ASSERT_GT(msg(3, 3, 300, korean).line().size(), 4096);
    }
    c.change();
    auto s = ChatStore::open(vault, kMe);
    const ConvMeta* m = s->index.find(QStringLiteral("r12"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->last ? std::optional(m->last->id) : std::nullopt,
              c.last ? std::optional(idOf(*c.last)) : std::nullopt);
    EXPECT_EQ(m->unread, c.unread);
    EXPECT_EQ(m->title, QStringLiteral("우리 방"));
    s.reset();
    written().clear();
    ChatStore::open(vault, kMe);
    EXPECT_TRUE(written().isEmpty()) << "made again, the index agrees with the log";
  }
}

// A log changed from outside to the very same size is found changed at open, before anyone writes to it:
// a message added next, live or in a batch, lands on the entry made from the log as it is, not on the
// stale one.
TEST_F(ChatStoreIndexTest, ALogFoundChangedAtOpenTakesNewMessagesOnItsNewEntry) {
  const QString log = folder + QStringLiteral("/r12.jsonl");
  using Store = std::shared_ptr<ChatStore>;
  const auto addLive = [](const Store& s) { ASSERT_TRUE(s->add(kRoom, msg(4, 3, 400))); };
  const auto addBatch = [](const Store& s) {
    const auto taken = capture(ChatStore::addAllAside(s, {{kRoom, msg(4, 3, 400)}}));
    ASSERT_TRUE(taken.wait(10'000));
    EXPECT_EQ(taken.get(), 1);
  };
  const struct {
    const char* what;
    std::function<void(const Store&)> meanwhile;
    QStringList ids;
    int last;
    qint64 unread;
  } cases[] = {
      {"nothing added", [](const Store&) {}, {"01", "02", "09"}, 9, 0},
      {"a message added", addLive, {"01", "02", "09", "04"}, 4, 1},
      {"a batch added", addBatch, {"01", "02", "09", "04"}, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder).removeRecursively();
    {
      auto s = ChatStore::open(vault, kMe);
      for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(s->add(kRoom, msg(i, 3, 100 * i)));
    }
    // The last becomes one of mine in a line of the same size: my read marker passes all three.
    QByteArray bytes = readFile(log);
    bytes.replace(msg(3, 3, 300).line(), msg(9, kMe, 300).line());
    putFile(log, bytes);

    auto s = ChatStore::open(vault, kMe);
    c.meanwhile(s);
    EXPECT_EQ(msgIdsOf(s->messages(QStringLiteral("r12"))), c.ids);
    const ConvMeta* m = s->index.find(QStringLiteral("r12"));
    ASSERT_TRUE(m && m->last);
    EXPECT_EQ(m->last->id, idOf(c.last));
    EXPECT_EQ(m->readUpTo, 300);
    EXPECT_EQ(m->unread, c.unread);
    ASSERT_TRUE(s->flush());
    EXPECT_EQ(indexOnDisk().at("r12").value("unread", 0), c.unread);
    s.reset();
    written().clear();
    ChatStore::open(vault, kMe);
    EXPECT_TRUE(written().isEmpty()) << "made again, the index agrees with the log";
  }
}

// The index keeps of the last message its first ConvMeta::kLastChars units, a surrogate pair never cut in
// two, whichever way the message came and whether the entry is read from the index or made from the log;
// the log keeps the whole text.
TEST_F(ChatStoreIndexTest, TheIndexKeepsAPreviewOfTheLastMessage) {
  const qsizetype n = ConvMeta::kLastChars;
  const QString pair = QStringLiteral("😀");
  const struct {
    QString text;
    QString preview;
  } cases[] = {
      {QString(n, u'a'), QString(n, u'a')},
      {QString(n + 88, u'a'), QString(n, u'a')},
      {QString(n - 1, u'a') + pair + QStringLiteral("b"), QString(n - 1, u'a')},  // the pair across the cut
      {QString(n - 2, u'a') + pair + QStringLiteral("b"), QString(n - 2, u'a') + pair},
      {pair.repeated(n), pair.repeated(n / 2)},
  };
  const auto previewOnDisk = [this](const char* key) {
    return QString::fromStdString(indexOnDisk()[key]["last"]["text"].get<std::string>());
  };
  qint64 id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    QDir(root).removeRecursively();
    {
      auto s = ChatStore::open(vault, kMe);
      const ChatMsg live{idOf(++id), 3, c.text, 100, 1, {}};
      ASSERT_TRUE(s->add(kRoom, live));
      const ChatMsg batched{idOf(++id), 3, c.text, 100, 1, {}};
      ASSERT_EQ(s->addAll({{kDm, batched}}), 1);
      ASSERT_TRUE(s->flush());
      for (const char* key : {"r12", "d40"}) {
        EXPECT_EQ(s->index.find(QString::fromLatin1(key))->last->text, c.preview) << key;
        EXPECT_EQ(previewOnDisk(key), c.preview) << key;
      }
      EXPECT_EQ(s->messages(QStringLiteral("r12")).last().text, c.text);
      // A replacement (a failed send's reason) keeps the preview too.
      ASSERT_TRUE(s->replace(QStringLiteral("r12"), live.copyWith(QStringLiteral("x"))));
      EXPECT_EQ(s->index.find(QStringLiteral("r12"))->last->text, c.preview);
      EXPECT_EQ(s->index.find(QStringLiteral("r12"))->last->err, QStringLiteral("x"));
    }
    EXPECT_EQ(ChatStore::open(vault, kMe)->index.find(QStringLiteral("d40"))->last->text, c.preview);

    // An entry made from the log, and one read from an index that kept the whole text.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/index.json")));
    EXPECT_EQ(ChatStore::open(vault, kMe)->index.find(QStringLiteral("r12"))->last->text, c.preview);
    EXPECT_EQ(previewOnDisk("r12"), c.preview);
    Json whole = indexOnDisk();
    whole["d40"]["last"]["text"] = c.text.toStdString();
    putFile(folder + QStringLiteral("/index.json"), QByteArray::fromStdString(whole.dump()));
    EXPECT_EQ(ChatStore::open(vault, kMe)->index.find(QStringLiteral("d40"))->last->text, c.preview);
  }
}

// The index is made without a JSON tree, so that thousands of conversations cost the time of their bytes:
// each entry reads as the JSON library writes it, whatever its texts hold.
TEST(ConvMetaText, EachEntryIsWrittenAsTheJsonLibraryWritesIt) {
  const QString lone = QString(QChar(0xd83d)) + QStringLiteral("x");
  const auto withLast = [](ConvMeta m, ChatMsg last) {
    m.setLast(last);
    return m;
  };
  ConvMeta read(Conv{12, 0});
  read.readUpTo = 1'700'000'000'123;
  read.reads = {{5, 120}, {40, 9'000'000'000'000}};
  read.unread = 3;
  read.title = QStringLiteral("우리 \"방\" \\ 🙂\t\x01");
  ConvMeta stranger(Conv{0, Conv::maxId});
  stranger.title = lone;
  const struct {
    const char* what;
    ConvMeta meta;
  } cases[] = {
      {"nothing but the conversation", ConvMeta(Conv{0, 40})},
      {"read marks, a count and a title with quotes and control characters", read},
      {"a last message with an error",
       withLast(ConvMeta(Conv{3, 0}),
                ChatMsg{QStringLiteral("c-") + QString(32, u'a'), 4, QStringLiteral("줄\n바꿈 \"따옴\" \\"),
                        10, 11, QStringLiteral("blocked")})},
      {"a lone surrogate in the title and in the text",
       withLast(stranger, ChatMsg{QStringLiteral("c-") + QString(32, u'b'), 9, lone, 1, 2, {}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray text;
    c.meta.write(text);
    const std::string library = c.meta.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(text.toStdString(), library);
    const ConvMeta back = ConvMeta::fromJson(json::parse(text));
    EXPECT_EQ(back.conv, c.meta.conv);
    EXPECT_EQ(back.readUpTo, c.meta.readUpTo);
    EXPECT_EQ(back.reads, c.meta.reads);
    EXPECT_EQ(back.unread, c.meta.unread);
    EXPECT_EQ(back.last.has_value(), c.meta.last.has_value());
  }
}

// An index written at once, after one handed to the worker, is the one the disk keeps; and what the
// worker wrote is noted before anyone waiting hears of it.
TEST_F(ChatStoreIndexTest, AnIndexWrittenAtOnceIsNeverOvertakenByOneOnTheWorker) {
  auto s = ChatStore::open(vault, kMe, clock);
  ASSERT_TRUE(s->add(kRoom, msg(1, 3, 100)));
  clock.advance(s->indexDelayMs);  // handed to the worker
  s->meta(kRoom).title = QStringLiteral("새 이름");
  ASSERT_TRUE(s->saveIndex());
  settled(*s);
  // The one on the worker got there first, or not at all.
  EXPECT_GE(indexWrites(), 1);
  EXPECT_LE(indexWrites(), 2);
  EXPECT_EQ(indexOnDisk().at("r12").at("title"), "새 이름");

  s->meta(kDm).title = QStringLiteral("민아");
  auto aside = capture(ChatStore::saveIndexAside(s));
  ASSERT_TRUE(aside.wait());
  EXPECT_TRUE(aside.get());
  EXPECT_FALSE(s->indexWaiting());
  EXPECT_EQ(indexOnDisk().at("d40").at("title"), "민아");
}

// Opened on a worker, the store is the one open gives, a log changed since its index checked as well,
// and it then writes its index coalesced on the timers it was given.
TEST_F(ChatStoreIndexTest, AStoreOpenedOnAWorkerIsTheOneOpenGives) {
  {
    auto s = ChatStore::open(vault, kMe);
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(s->add(kRoom, msg(i, 3, 100 * i)));
    ASSERT_TRUE(s->add(kDm, msg(4, 40, 400)));
    s->meta(kRoom).title = QStringLiteral("우리 방");
  }
  const QString log = folder + QStringLiteral("/r12.jsonl");
  QByteArray bytes = readFile(log);
  bytes.replace(idOf(3).toLatin1(), idOf(9).toLatin1());
  putFile(log, bytes);

  Worker worker;
  auto opened = capture(ChatStore::openAside(worker, vault, kMe, clock));
  ASSERT_TRUE(opened.wait());
  const std::shared_ptr<ChatStore> s = opened.get();
  ASSERT_TRUE(s);
  QStringList keys;
  for (const ConvMeta& m : s->index)
    keys << m.key();
  EXPECT_EQ(keys, QStringList({"r12", "d40"}));
  EXPECT_EQ(s->index.find(QStringLiteral("r12"))->last->id, idOf(9));
  EXPECT_EQ(s->index.find(QStringLiteral("r12"))->title, QStringLiteral("우리 방"));
  EXPECT_EQ(msgIdsOf(s->messages(QStringLiteral("d40"))), QStringList({"04"}));

  written().clear();
  ASSERT_TRUE(s->add(kDm, msg(5, 40, 500)));
  EXPECT_EQ(indexWrites(), 0);
  clock.advance(s->indexDelayMs);
  settled(*s);
  EXPECT_EQ(indexWrites(), 1);
  EXPECT_EQ(indexOnDisk().at("d40").at("last").at("id"), idOf(5).toStdString());
}
