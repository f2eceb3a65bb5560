/*
 * Checks how conversations and message ids are named and parsed, and how the chat store keeps its
 * logs, index and outbox on the disk. The fixture's tests open a store over a vault in a temporary
 * home, change it through its methods or its public fields, and often open a second store on the
 * same folder. The files in that folder are what passes from one open to the next, so a reopen
 * shows what was really written. Other tests plant a hand-made file first, and it must be there
 * before the store opens or first reads that conversation.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QFile>
#include <QThread>

#include "app/core/chat_store.h"
#include "app/core/text_bound.h"
#include "app/core/vault_io.h"
#include "tests/core/test_vault.h"
#include "tests/support/capture.h"
#include "tests/support/fake_random.h"
#include "tests/support/temp_home.h"

namespace {

// The user whose store is opened. The fixture's folder path ends in the same number, so the two
// have to change together.
constexpr qint64 kMe = 7;

// Pads to 32 lowercase hex digits, so the text order of these ids is the order of their numbers:
// 10 ends in "0a" and sorts after 9. The tests on equal timestamps count on that.
QString idOf(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0'));
}

// The arrival time is set to ts + 1, so a mix-up of the two times shows in a comparison. The last
// member, err, stays empty.
ChatMsg msg(qint64 n, qint64 from, qint64 ts, const QString& text = QStringLiteral("hi")) {
  return ChatMsg{idOf(n), from, text, ts, ts + 1, {}};
}

// A file that can't be opened gives a marker text without a line break, so a count of its lines
// comes out as 0 rather than stopping the test.
QByteArray slurp(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns nothing because ASSERT_TRUE needs a void function; a failed assertion leaves this helper
// but not the test that called it. The file closes on return, so the bytes are there for the store
// opened next.
void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

class ChatStoreTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and both vault and folder are built
  // from root, so root has to stay first.
  QString root = TempHome::current().path() + QStringLiteral("/vault");
  VaultPtr vault = std::make_shared<IoVault>(root);
  QString folder = root + QStringLiteral("/chats/7");

  std::shared_ptr<ChatStore> open() { return ChatStore::open(vault, kMe); }
  QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

}  // namespace

TEST(Conv, KeysReadOnlyInTheirExactForm) {
  struct Case {
    const char* key;
    std::optional<Conv> conv;
  };
  // A key is a lowercase r or d and a positive decimal number with no sign, space or leading zero.
  // Eighteen nines still pass and nineteen do not. Since keys become file names, the forms with
  // path parts have to fail as well.
  const Case cases[] = {
      {"r12", Conv{12, 0}},
      {"d40", Conv{0, 40}},
      {"d999999999999999999", Conv{0, 999999999999999999}},
      {"r", std::nullopt},
      {"d0", std::nullopt},
      {"x5", std::nullopt},
      {"r-3", std::nullopt},
      {"r+3", std::nullopt},
      {"r012", std::nullopt},
      {"r 12", std::nullopt},
      {"R12", std::nullopt},
      {"r1a", std::nullopt},
      {"d../x", std::nullopt},
      {"r12/../../x", std::nullopt},
      {"d9999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::optional<Conv> got = Conv::fromKey(QString::fromUtf8(c.key));
    EXPECT_EQ(got, c.conv);
    if (got) {
      // Writing the parsed value back must give the same text; if "r012" were accepted, it would
      // come back as "r12" and one conversation would have two names.
      EXPECT_EQ(got->key(), QString::fromUtf8(c.key));
    }
  }
}

TEST(Conv, ValidityKeysAndTheirReadingAgree) {
  // Covers both sides of each bound. Nine times 1e18 still fits in a qint64, whose maximum is
  // about 9.22e18, so it has to be refused by the range check and not by an overflow.
  const qint64 ids[] = {1,
                        40,
                        Conv::maxId - 1,
                        Conv::maxId,
                        Conv::maxId + 1,
                        qint64(1e18) * 9,
                        std::numeric_limits<qint64>::max(),
                        0,
                        -3};
  for (qint64 id : ids) {
    // Each id is tried as a room and as a direct message. Key and JSON are made for invalid values
    // too, so both writers must cope with them and leave the refusal to the readers.
    for (const Conv conv : {Conv{id, 0}, Conv{0, id}}) {
      SCOPED_TRACE(conv.key().toStdString());
      EXPECT_EQ(conv.valid(), id > 0 && id <= Conv::maxId);
      EXPECT_EQ(Conv::fromKey(conv.key()), conv.valid() ? std::optional(conv) : std::nullopt);
      EXPECT_EQ(Conv::fromJson(conv.toJson()), conv.valid() ? std::optional(conv) : std::nullopt);
    }
  }
}

TEST(Conv, JsonAndWireForms) {
  struct Case {
    const char* json;
    qint64 from, me;
    std::optional<Conv> plain, wire;
  };
  // The plain column is the JSON taken literally, the wire column is what it means to the
  // receiver. A message from 3 to me, 7, says dm 7 but is filed under 3. With a sender of 0 there
  // is no conversation to file it under, though the JSON alone reads well.
  const Case cases[] = {
      {R"({"room":12})", 3, 7, Conv{12, 0}, Conv{12, 0}},
      {R"({"room":"12"})", 3, 7, Conv{12, 0}, Conv{12, 0}},
      // Someone else's direct message belongs to the conversation with its sender...
      {R"({"dm":7})", 3, 7, Conv{0, 7}, Conv{0, 3}},
      // ...one of mine from another device to the one it names.
      {R"({"dm":3})", 7, 7, Conv{0, 3}, Conv{0, 3}},
      {R"({"dm":7})", 0, 7, Conv{0, 7}, std::nullopt},
      {R"({"room":1,"dm":2})", 3, 7, std::nullopt, std::nullopt},
      {R"({"dm":0})", 3, 7, std::nullopt, std::nullopt},
      {R"([12])", 3, 7, std::nullopt, std::nullopt},
      // Ids past the eighteen digits of a key are refused, whichever side names them.
      {R"({"room":999999999999999999})", 3, 7, Conv{999999999999999999, 0}, Conv{999999999999999999, 0}},
      {R"({"room":1000000000000000000})", 3, 7, std::nullopt, std::nullopt},
      {R"({"dm":1000000000000000000})", 7, 7, std::nullopt, std::nullopt},
      {R"({"dm":7})", 1000000000000000000, 7, Conv{0, 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Json j = Json::parse(c.json);
    EXPECT_EQ(Conv::fromJson(j), c.plain);
    EXPECT_EQ(Conv::fromWire(j, c.from, c.me), c.wire);
  }
  // The braces sit inside parentheses because the preprocessor would split a bare Conv{12, 0} into
  // two macro arguments at its comma.
  EXPECT_EQ(Conv({12, 0}).toJson().dump(), R"({"room":12})");
  EXPECT_EQ(Conv({0, 40}).toJson().dump(), R"({"dm":40})");
}

TEST(ChatIds, MadeFromTheSecureSourceAndCheckedByPattern) {
  FakeSecureRandom rng(3);
  const QString a = chat_store::newChatId(rng);
  const QString b = chat_store::newChatId(rng);
  EXPECT_TRUE(chat_store::isChatId(a)) << a.toStdString();
  EXPECT_NE(a, b);
  // Each entry breaks one rule: no digits, a capital prefix, capital digits, 31 digits, 33 digits,
  // another prefix, and a g, which is no hex digit.
  for (const char* bad : {"c-", "C-0123456789abcdef0123456789abcdef", "c-0123456789ABCDEF0123456789abcdef",
                          "c-0123456789abcdef0123456789abcde", "c-0123456789abcdef0123456789abcdef0",
                          "x-0123456789abcdef0123456789abcdef", "c-0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(chat_store::isChatId(QString::fromLatin1(bad))) << bad;
}

TEST_F(ChatStoreTest, InvalidKeysAndConversationsAreRefusedAndWriteNothing) {
  auto s = open();
  EXPECT_FALSE(s->add(Conv{0, 0}, msg(1, 3, 100)));
  // A conversation is a room or a direct message; with both ids set it is as invalid as with none.
  EXPECT_FALSE(s->add(Conv{1, 2}, msg(1, 3, 100)));
  EXPECT_FALSE(s->add(Conv{12, 0}, ChatMsg{QStringLiteral("../../x"), 3, QStringLiteral("hi"), 1, 1, {}}));
  // These calls take a key as plain text, so each must check it before building a path. They
  // answer with an empty list, false, nothing or 0, and compact simply returns.
  for (const char* key : {"../../../evil", "r012", "d0", "index", "r12.jsonl"}) {
    SCOPED_TRACE(key);
    const QString k = QString::fromLatin1(key);
    EXPECT_TRUE(s->messages(k).isEmpty());
    EXPECT_FALSE(s->replace(k, msg(1, 3, 100)));
    EXPECT_FALSE(s->find(k, idOf(1)));
    EXPECT_EQ(s->recountUnread(k), 0);
    s->compact(k);
  }
  // meta hands out a reference that callers assign through, so it has no value to return for a
  // refusal and throws instead.
  EXPECT_THROW(s->meta(Conv{0, 0}), std::invalid_argument);
  EXPECT_TRUE(files().isEmpty()) << files().join(u',').toStdString();
  EXPECT_EQ(s->index.size(), 0);
  // Three steps up from vault/chats/7 lead to the home itself, which is where the key
  // "../../../evil" would have put its log.
  EXPECT_FALSE(QFile::exists(TempHome::current().path() + QStringLiteral("/evil.jsonl")));
}

TEST_F(ChatStoreTest, AddsInOrderCountsUnreadAndReopensTheSame) {
  const Conv room{12, 0};
  {
    auto s = open();
    // Set before the first add, because each incoming message is counted as unread or not against
    // this marker.
    s->meta(room).readUpTo = 150;
    EXPECT_TRUE(s->add(room, msg(2, 3, 200)));
    EXPECT_TRUE(s->add(room, msg(1, 3, 100)));    // older than my marker: read
    EXPECT_TRUE(s->add(room, msg(5, kMe, 300)));  // mine: never unread
    EXPECT_TRUE(s->add(room, msg(4, 3, 200)));    // same ts as 2: after it by id
    EXPECT_TRUE(s->add(room, msg(3, 3, 200)));
    EXPECT_TRUE(s->add(room, msg(6, 3, 150)));  // ts equal to the marker: read
    // The id alone decides what a duplicate is: another time and another text don't make it new,
    // and no line is written for it, hence the six lines below.
    EXPECT_FALSE(s->add(room, msg(4, 3, 999, QStringLiteral("other text"))));
    EXPECT_TRUE(s->add(Conv{0, 40}, msg(9, 40, 50)));

    QStringList order;
    for (const ChatMsg& m : s->messages(QStringLiteral("r12")))
      order << m.id.right(1);
    EXPECT_EQ(order, QStringList({"1", "6", "2", "3", "4", "5"}));
    const ConvMeta& m = *s->index.find(QStringLiteral("r12"));
    // Of the six messages, 2, 3 and 4 are later than 150 and from someone else. Messages 1 and 6
    // are not past the marker, and 5 is mine.
    EXPECT_EQ(m.unread, 3);
    EXPECT_EQ(m.last->id, idOf(5));
    EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 6);
    s->meta(room).title = QStringLiteral("우리 방");
    s->meta(room).reads[40] = 120;
    // Title and reads were assigned through a reference, which tells the store nothing, so the
    // index is saved by hand before the store goes.
    s->saveIndex();
  }
  auto again = open();
  QStringList keys;
  for (const ConvMeta& m : again->index)
    keys << m.key();
  // This is not the order of the keys as text, in which d40 would come first.
  EXPECT_EQ(keys, QStringList({"r12", "d40"}));
  const ConvMeta& m = *again->index.find(QStringLiteral("r12"));
  EXPECT_EQ(m.unread, 3);
  EXPECT_EQ(m.readUpTo, 150);
  EXPECT_EQ(m.title, QStringLiteral("우리 방"));
  EXPECT_EQ((m.reads), (std::map<qint64, qint64>{{40, 120}}));
  EXPECT_EQ(m.last, msg(5, kMe, 300));
  const QList<ChatMsg>& list = again->messages(QStringLiteral("r12"));
  ASSERT_EQ(list.size(), 6);
  EXPECT_EQ(list.first(), msg(1, 3, 100));
  EXPECT_EQ(again->recountUnread(QStringLiteral("r12")), 3);
  EXPECT_FALSE(again->add(room, msg(2, 3, 200)));  // ids of the log are known after a reopen
  // The answered list is the live one.
  again->add(room, msg(7, 3, 400));
  EXPECT_EQ(list.size(), 7);
}

TEST_F(ChatStoreTest, ReadsLogLinesLeniently) {
  QByteArray log;
  log += R"({"id":")" + idOf(1).toLatin1() +
         R"(","from":3,"text":"first","ts":100,"at":1})"
         "\r\n";
  log += "\n   \n";      // blank: neither loaded nor counted
  log += "{not json\n";  // broken: counted, not loaded
  // The lone carriage return ends this line. If it did not, the entry of message 2 would run on
  // from it, so that message would be lost and the count would be 4.
  log += R"({"id":"bad-id","from":3,"text":"x","ts":5})"
         "\r";  // wrong id: counted, not loaded
  // Numbers in quotes are read as numbers, here both the sender and the time.
  log += R"({"id":")" + idOf(2).toLatin1() +
         R"(","from":"3","text":"b","ts":"50","at":2})"
         "\n";
  log += R"({"id":")" + idOf(1).toLatin1() +
         R"(","from":3,"text":"first","ts":100,"at":1,"err":"x"})"
         "\n";
  put(folder + QStringLiteral("/r12.jsonl"), log);

  auto s = open();
  const QList<ChatMsg>& list = s->messages(QStringLiteral("r12"));
  ASSERT_EQ(list.size(), 2);
  // Comes first although its line is later in the log, because the list is sorted by time: 50
  // before 100.
  EXPECT_EQ(list[0], (ChatMsg{idOf(2), 3, QStringLiteral("b"), 50, 2, {}}));
  EXPECT_EQ(list[1].err, QStringLiteral("x"));  // the later line of an id wins
  // Counts the first line, the broken one, the one with the wrong id, message 2 and the repeat of
  // message 1. The count follows the lines in the file and not the messages, since it decides when
  // to compact.
  EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 5);
}

TEST_F(ChatStoreTest, TornLastLineIsSkippedAndTheNextAppendStartsOnItsOwnLine) {
  const Conv room{12, 0};
  {
    auto s = open();
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(s->add(room, msg(i, 3, 100 * i)));
  }
  // A process killed in the middle of an append.
  const QString path = folder + QStringLiteral("/r12.jsonl");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(R"({"id":")" + idOf(4).toLatin1() + R"(","from":3,"te)");
  // Closed here so that the torn bytes have reached the file before the next store reads it.
  f.close();
  {
    auto s = open();
    EXPECT_EQ(s->messages(QStringLiteral("r12")).size(), 3);
    // Written straight after the torn text, this message would become part of a line that doesn't
    // parse and be lost on the next open.
    EXPECT_TRUE(s->add(room, msg(5, 3, 500)));
  }
  auto s = open();
  QStringList ids;
  for (const ChatMsg& m : s->messages(QStringLiteral("r12")))
    ids << m.id;
  EXPECT_EQ(ids, QStringList({idOf(1), idOf(2), idOf(3), idOf(5)}));
}

TEST_F(ChatStoreTest, ReplaceAppendsAndKeepsThePlace) {
  const Conv dm{0, 40};
  auto s = open();
  s->add(dm, msg(1, kMe, 100));
  s->add(dm, msg(2, kMe, 200));
  // A replacement adds a line and leaves the old one in the log. Two messages therefore take three
  // lines, and on a reopen the later line of id 2 wins.
  EXPECT_TRUE(s->replace(QStringLiteral("d40"), msg(2, kMe, 200).copyWith(QStringLiteral("막혔어요"))));
  // An id the store doesn't hold is refused and not added, so the line count below stays at 3.
  EXPECT_FALSE(s->replace(QStringLiteral("d40"), msg(3, kMe, 300)));
  EXPECT_EQ(s->index.find(QStringLiteral("d40"))->last->err, QStringLiteral("막혔어요"));
  EXPECT_EQ(s->lineCount(QStringLiteral("d40")), 3);
  EXPECT_EQ(slurp(folder + QStringLiteral("/d40.jsonl")).count('\n'), 3);

  auto again = open();
  EXPECT_EQ(again->find(QStringLiteral("d40"), idOf(2))->err, QStringLiteral("막혔어요"));
  EXPECT_EQ(again->messages(QStringLiteral("d40")).size(), 2);
  EXPECT_FALSE(again->find(QStringLiteral("d40"), idOf(9)));
}

// The limits are 5000 and 5500; a store with smaller ones shows the same on a small log.
TEST_F(ChatStoreTest, ALogPastItsLineLimitCompactsToTheNewestMessages) {
  EXPECT_EQ(open()->keep, 5000);
  EXPECT_EQ(open()->compactAt, 5500);
  const ChatStore::Limits limits{.keep = 50, .compactAt = 55};
  const Conv room{12, 0};
  // Declared outside the block because the list that messages returns belongs to the store, and
  // that store is gone by the time the reopened one is compared.
  QList<ChatMsg> kept;
  {
    auto s = ChatStore::open(vault, kMe, limits);
    for (int i = 1; i <= 56; ++i) {
      ASSERT_TRUE(s->add(room, msg(i, 3, 1000 + i, QStringLiteral("메시지 %1").arg(i))));
      // 55 lines are at the limit but not past it. The next add makes 56 and triggers the
      // compaction, which leaves the newest 50: messages 7 to 56.
      if (i == 55) {
        EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 55);
      }
    }
    EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 50);
    kept = s->messages(QStringLiteral("r12"));
    ASSERT_EQ(kept.size(), 50);
    EXPECT_EQ(kept.first().id, idOf(7));
    EXPECT_EQ(kept.last().id, idOf(56));
    // Compaction must not forget the ids it keeps; 56 is still a duplicate, whatever time it comes
    // with.
    EXPECT_FALSE(s->add(room, msg(56, 3, 1)));
  }
  EXPECT_EQ(slurp(folder + QStringLiteral("/r12.jsonl")).count('\n'), 50);
  auto again = ChatStore::open(vault, kMe, limits);
  EXPECT_EQ(again->messages(QStringLiteral("r12")), kept);
  EXPECT_EQ(again->lineCount(QStringLiteral("r12")), 50);
}

TEST_F(ChatStoreTest, ReplacementsAloneTriggerCompactionWithoutDroppingMessages) {
  const Conv room{12, 0};
  auto s = ChatStore::open(vault, kMe, {.keep = 50, .compactAt = 55});
  for (int i = 1; i <= 30; ++i)
    s->add(room, msg(i, kMe, i));
  for (int i = 1; i <= 25; ++i)
    s->replace(QStringLiteral("r12"), msg(i, kMe, i).copyWith(QStringLiteral("e")));
  // 30 adds and 25 replacements make 55 lines. The replacement of 26 is the 56th and sets off the
  // compaction; 30 messages are fewer than the 50 to keep, so just the outdated lines go.
  EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 55);
  s->replace(QStringLiteral("r12"), msg(26, kMe, 26).copyWith(QStringLiteral("e")));
  EXPECT_EQ(s->lineCount(QStringLiteral("r12")), 30);
  EXPECT_EQ(s->messages(QStringLiteral("r12")).size(), 30);
  EXPECT_EQ(slurp(folder + QStringLiteral("/r12.jsonl")).count('\n'), 30);
}

TEST_F(ChatStoreTest, AHistoryBatchIsWrittenAsideAndTakenInOnlyOnceOnTheDisk) {
  const Conv room{12, 0};
  const QString key = QStringLiteral("r12");
  const ChatStore::Limits limits{.keep = 5, .compactAt = 10};
  auto s = ChatStore::open(vault, kMe, limits);
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(s->add(room, msg(i, 3, i)));
  const QString big(1'000'000, u'가');
  auto taken = capture(ChatStore::addAllAside(
      s, {{room, msg(10, 3, 10)}, {room, msg(20, 3, 20, big)}, {room, msg(21, 3, 21)}}));
  // Until the worker's lines are on the disk the store holds them as known, and nothing more.
  EXPECT_EQ(s->put(room, msg(20, 3, 20)), ChatStore::Put::known);
  EXPECT_EQ(s->messages(key).size(), 10);
  // The worker writes while the UI thread goes on (no event runs here); a line of the UI thread past the
  // limit meanwhile must not compact away what the worker wrote.
  const QString log = folder + QStringLiteral("/r12.jsonl");
  // Waits up to 20 seconds (4000 times 5 ms) for 12 lines: the ten added above and the two new
  // ones of the batch. Sleeping runs no event loop, so the store has not yet been told that the
  // write is done.
  for (int i = 0; i < 4'000 && slurp(log).count('\n') < 12; ++i)
    QThread::msleep(5);
  ASSERT_EQ(slurp(log).count('\n'), 12);
  // The 13th line, past the limit of 10. A compaction from memory at this point would lose 20 and
  // 21, which are in the file but not yet in the list.
  ASSERT_TRUE(s->add(room, msg(12, 3, 12)));
  ASSERT_TRUE(taken.wait());
  // Message 10 was already in the store, so two of the three count as taken.
  EXPECT_EQ(taken.get(), 2);
  EXPECT_EQ(s->index.find(key)->last->id, idOf(21));

  auto again = ChatStore::open(vault, kMe, limits);
  QStringList ids;
  for (const ChatMsg& m : again->messages(key))
    ids << m.id;
  // The newest five of 1 to 10, 12, 20 and 21, so nothing was lost to either writer.
  EXPECT_EQ(ids, (QStringList{idOf(9), idOf(10), idOf(12), idOf(20), idOf(21)}));
  const std::optional<ChatMsg> bounded = again->find(key, idOf(20));
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->text, big.left(ChatMsg::kTextMax));
}

TEST_F(ChatStoreTest, AHistoryBatchTheDiskRefusesFailsAndLeavesItsIdsFree) {
  auto failing = std::make_shared<TestVault>(root);
  // Refuses writes by file name, so one conversation's log fails while the other in the same batch
  // goes through.
  failing->control().failWrite = [](const QString& name) { return name == QLatin1String("d4.jsonl"); };
  auto s = ChatStore::open(failing, kMe);
  auto taken = capture(ChatStore::addAllAside(s, {{Conv{0, 4}, msg(1, 4, 1)}, {Conv{12, 0}, msg(2, 3, 2)}}));
  ASSERT_TRUE(taken.wait());
  EXPECT_TRUE(taken.failed()) << "the refused log fails the batch";
  EXPECT_TRUE(s->messages(QStringLiteral("d4")).isEmpty());
  EXPECT_EQ(s->messages(QStringLiteral("r12")).size(), 1) << "the other conversation's lines are kept";
  failing->control().failWrite = nullptr;
  // Ids are held as known while their lines are being written. After a failure they must be
  // released, or the message would be answered as known for good without being stored.
  EXPECT_EQ(s->put(Conv{0, 4}, msg(1, 4, 1)), ChatStore::Put::added) << "its id is free again";
}

TEST_F(ChatStoreTest, IndexEntriesAreKeyedByTheirConversation) {
  put(folder + QStringLiteral("/index.json"), R"({
    "r99": {"key":"r99","conv":{"dm":40},"readUpTo":5,"reads":{"3":"7","x":2},"unread":"2","title":"민아"},
    "r1": {"key":"r1","conv":{"room":0},"readUpTo":1},
    "r2": 17,
    "r3": {"conv":{"room":3},"last":{"id":"c-00000000000000000000000000000001","from":3,"text":"t","ts":9}}
  })");
  auto s = open();
  // Two of the four entries survive: r1 names room 0, which is invalid, and r2 is not an object.
  // The entry under r99 is filed as d40, after the conversation inside it.
  ASSERT_EQ(s->index.size(), 2);
  const ConvMeta* d = s->index.find(QStringLiteral("d40"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->readUpTo, 5);
  EXPECT_EQ(d->unread, 2);
  EXPECT_EQ(d->title, QStringLiteral("민아"));
  // A reader id that is not a number is read as 0, so "x" ends up under 0.
  EXPECT_EQ((d->reads), (std::map<qint64, qint64>{{0, 2}, {3, 7}}));
  EXPECT_EQ(s->index.find(QStringLiteral("r3"))->last->ts, 9);
  s->saveIndex();
  const Json j = Json::parse(slurp(folder + QStringLiteral("/index.json")).toStdString());
  // Compares the exact text, so the order of the members counts too. The key member of the old
  // entry is not written back.
  EXPECT_EQ(j.at("d40").dump(),
            R"({"conv":{"dm":40},"readUpTo":5,"reads":{"0":2,"3":7},"unread":2,"title":"민아"})");

  // A title or a last message written before names and texts were bounded reads bounded.
  const QString marks = QStringLiteral("a") + QString(100'000, QChar(0x0301));
  Json old = Json::object();
  old["d41"] = {{"conv", {{"dm", 41}}}, {"title", QString(100'000, u'가')}};
  old["r5"] = {
      {"conv", {{"room", 5}}},
      {"title", marks},
      {"last", {{"id", idOf(1)}, {"from", 3}, {"text", marks}, {"ts", 9}, {"err", QString(100'000, u'z')}}}};
  put(folder + QStringLiteral("/index.json"), QByteArray::fromStdString(old.dump()));
  auto again = open();
  const QString stacked = QStringLiteral("a") + QString(text_bound::kGraphemeCodePoints - 1, QChar(0x0301));
  EXPECT_EQ(again->index.find(QStringLiteral("d41"))->title,
            QString(text_bound::kNameGraphemes, u'가') + QStringLiteral("…"));
  const ConvMeta* room = again->index.find(QStringLiteral("r5"));
  ASSERT_TRUE(room);
  EXPECT_EQ(room->title, stacked + QStringLiteral("…"));
  // The message text is cut without an ellipsis, while a title and an error sentence get one.
  EXPECT_EQ(room->last->text, stacked);
  EXPECT_EQ(room->last->err, QString(text_bound::kSentenceGraphemes, u'z') + QStringLiteral("…"));
}

TEST_F(ChatStoreTest, OutboxRoundTripsAndSkipsForeignIds) {
  {
    auto s = open();
    ChatOut fresh(Conv{12, 0}, idOf(1), QStringLiteral("a"), 100);
    ChatOut acked(Conv{0, 40}, idOf(2), QStringLiteral("b"), 200);
    acked.acked = true;
    acked.pending = QList<qint64>{5, 9};
    acked.got = {3};
    acked.tries = 2;
    acked.lastTry = 1234;
    // The maps are filled directly, which writes nothing, so saveOutbox has to follow.
    s->chats[fresh.id] = fresh;
    s->chats[acked.id] = acked;
    s->reads[QStringLiteral("r12")] = ReadOut{Conv{12, 0}, 300, {4, 5}};
    s->saveOutbox();
    const Json j = Json::parse(slurp(folder + QStringLiteral("/outbox.json")).toStdString());
    EXPECT_EQ(j.at("chats").at(idOf(2).toStdString()).dump(),
              R"({"conv":{"dm":40},"ts":200,"text":"b","pending":[5,9],"got":[3],"acked":true,"tries":2,)"
              R"("lastTry":1234})");
    // An unset pending list is left out of the JSON, so that after a reload it is still unset and
    // not an empty list.
    EXPECT_FALSE(j.at("chats").at(idOf(1).toStdString()).contains("pending"));
  }
  // A hand-edited entry under a foreign id is dropped on load.
  QByteArray text = slurp(folder + QStringLiteral("/outbox.json"));
  text.replace("\"chats\":{", "\"chats\":{\"../x\":{\"conv\":{\"room\":1},\"ts\":1},");
  put(folder + QStringLiteral("/outbox.json"), text);

  auto s = open();
  ASSERT_EQ(s->chats.size(), 2u);
  const ChatOut& a = s->chats.at(idOf(1));
  EXPECT_FALSE(a.pending);
  EXPECT_FALSE(a.acked);
  const ChatOut& b = s->chats.at(idOf(2));
  EXPECT_EQ(b.pending, (QList<qint64>{5, 9}));
  EXPECT_EQ(b.got, (std::set<qint64>{3}));
  EXPECT_TRUE(b.acked);
  EXPECT_EQ(b.conv, (Conv{0, 40}));
  EXPECT_EQ(s->reads.at(QStringLiteral("r12")).pending, (QList<qint64>{4, 5}));
}

TEST_F(ChatStoreTest, UnreadableFilesLeaveAnEmptyStore) {
  put(folder + QStringLiteral("/index.json"), "{broken");
  // Valid JSON of the wrong type, an array instead of an object, has to be survived just like text
  // that doesn't parse.
  put(folder + QStringLiteral("/outbox.json"), "[1,2]");
  auto s = open();
  EXPECT_EQ(s->index.size(), 0);
  EXPECT_TRUE(s->chats.empty());
  EXPECT_TRUE(s->add(Conv{12, 0}, msg(1, 3, 1)));
  // No saveIndex is called here, yet the next open knows the conversation.
  EXPECT_EQ(open()->index.size(), 1);
}

// A text of megabytes is not what any sender sends (2000 code points at most): it is stored bounded
// whichever way it comes, while a text a sender may send keeps all of it; a log written before messages
// were bounded reads the same.
TEST_F(ChatStoreTest, AMessageFarBeyondWhatASenderMaySendIsStoredBounded) {
  const QString emoji = QStringLiteral("😀");
  const QString big = QString(3'000'000, u'가');
  const QString stacked = QStringLiteral("a") + QString(text_bound::kGraphemeCodePoints - 1, QChar(0x0301));
  // Pairs a text with what must remain of it. An emoji takes two UTF-16 units but counts as one
  // code point, so the limit must not cut between its halves.
  const struct {
    QString text;
    QString kept;
  } cases[] = {
      {QString(2000, u'가'), QString(2000, u'가')},                            // as much as a sender may send
      {emoji.repeated(ChatMsg::kTextMax), emoji.repeated(ChatMsg::kTextMax)},  // 8000 units, all kept
      {emoji.repeated(ChatMsg::kTextMax + 1), emoji.repeated(ChatMsg::kTextMax)},
      {QString(ChatMsg::kTextMax - 1, u'a') + emoji + QStringLiteral("b"),
       QString(ChatMsg::kTextMax - 1, u'a') + emoji},  // the last kept is a pair
      // A grapheme keeps its first code points, however many marks it stacks.
      {QStringLiteral("a") + QString(3'000, QChar(0x0301)) + QStringLiteral("b"),
       stacked + QStringLiteral("b")},
      {(QStringLiteral("a") + QString(100, QChar(0x0301))).repeated(30), stacked.repeated(30)},
      {big, big.left(ChatMsg::kTextMax)},
  };
  const Conv room{12, 0};
  const QString key = QStringLiteral("r12");
  QByteArray oldLog;  // the same messages as a store that kept every text whole wrote them
  {
    auto s = open();
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text.size());
      // Live, in a batch, in a history page written aside, and as a replacement of a short one.
      const auto next = [&] {
        ++n;
        return msg(n, 3, n, c.text);
      };
      const ChatMsg live = next();
      ASSERT_TRUE(s->add(room, live));
      const ChatMsg batched = next();
      ASSERT_EQ(s->addAll({{room, batched}}), 1);
      const ChatMsg aside = next();
      auto taken = capture(ChatStore::addAllAside(s, {{room, aside}}));
      ASSERT_TRUE(taken.wait());
      ASSERT_EQ(taken.get(), 1);
      const ChatMsg replaced = next();
      // n already belongs to the replaced message, so this stores a short text under the same id
      // for replace to overwrite.
      ASSERT_TRUE(s->add(room, msg(n, 3, n)));
      ASSERT_TRUE(s->replace(key, replaced.copyWith(QStringLiteral("x"))));
      for (const ChatMsg& m : {live, batched, aside, replaced}) {
        EXPECT_EQ(s->find(key, m.id)->text, c.kept);
        // m is the test's own copy with its text uncut, so these lines have the size that an old
        // log would have.
        oldLog += QByteArray::fromStdString(m.toJson().dump()) + '\n';
      }
      EXPECT_EQ(s->index.find(key)->last->text, c.kept.left(ConvMeta::kLastChars));
    }
  }
  // Nothing on the disk costs a text's whole size.
  EXPECT_LT(slurp(folder + QStringLiteral("/r12.jsonl")).size(), 16 * 32 * ChatMsg::kTextMax);
  auto again = open();
  const QList<ChatMsg>& list = again->messages(key);
  // Each case stored four messages in a row, so message i belongs to case i / 4; the ninth, at
  // index 8, is the first of case 2.
  ASSERT_EQ(list.size(), 4 * qsizetype(std::size(cases)));
  for (qsizetype i = 0; i < list.size(); ++i)
    EXPECT_EQ(list[i].text, cases[i / 4].kept) << i;

  put(folder + QStringLiteral("/r12.jsonl"), oldLog);
  // With the index gone, the last message checked below can come from nowhere but the log.
  QFile::remove(folder + QStringLiteral("/index.json"));
  auto old = open();
  const QList<ChatMsg>& read = old->messages(key);
  ASSERT_EQ(read.size(), 4 * qsizetype(std::size(cases)));
  for (qsizetype i = 0; i < read.size(); ++i)
    EXPECT_EQ(read[i].text, cases[i / 4].kept) << i;
  EXPECT_EQ(old->index.find(key)->last->text, big.left(ConvMeta::kLastChars));
  // Read once, the old log keeps no more than the store does.
  EXPECT_LT(slurp(folder + QStringLiteral("/r12.jsonl")).size(), 16 * 32 * ChatMsg::kTextMax);
  EXPECT_EQ(open()->messages(key), read);
}

// A log line of megabytes (a message no sender makes, kept by a store that kept every text whole) is read
// in pieces and cut as it comes, never asked for whole nor held whole; its message keeps what a stored
// one keeps, with the members after its text. The log is then written again as memory holds it, so that
// the next open reads a log of ordinary size.
TEST_F(ChatStoreTest, ALogLineOfMegabytesIsReadCutAndTheLogWrittenAgainBounded) {
  auto watched = std::make_shared<TestVault>(root);
  const QString log = folder + QStringLiteral("/d40.jsonl");
  const QByteArray huge = QStringLiteral("가").toUtf8().repeated(3'000'000);  // 9 MB
  // The text stands before ts, at and err, so the reader has to go on past the cut to the end of
  // the line; stopping at the limit would lose the time and the error.
  const auto line = [](qint64 n, const QByteArray& text, const QByteArray& rest = {}) {
    return R"({"id":")" + idOf(n).toLatin1() + R"(","from":40,"text":")" + text + R"(","ts":)" +
           QByteArray::number(n * 100) + R"(,"at":7)" + rest + "}\n";
  };
  put(log, line(1, "안녕") + line(2, huge, R"(,"err":"막혔어요")") + line(3, "잘 자"));
  const qint64 before = QFileInfo(log).size();

  const QString key = QStringLiteral("d40");
  const QList<ChatMsg> expected{
      ChatMsg{idOf(1), 40, QStringLiteral("안녕"), 100, 7, {}},
      ChatMsg{idOf(2), 40, QString(ChatMsg::kTextMax, u'가'), 200, 7, QStringLiteral("막혔어요")},
      ChatMsg{idOf(3), 40, QStringLiteral("잘 자"), 300, 7, {}}};
  {
    auto s = ChatStore::open(watched, kMe);
    EXPECT_EQ(s->messages(key), expected);
    EXPECT_EQ(s->lineCount(key), 3);
    // No marker was ever set and none of the three messages is mine, so all of them are unread.
    EXPECT_EQ(s->index.find(key)->unread, 3);
    // The test vault notes which files were asked for in one piece, and the log must not be among
    // them.
    EXPECT_FALSE(watched->control().readWhole.contains(QStringLiteral("d40.jsonl")));
  }
  const qint64 after = QFileInfo(log).size();
  // Before, the log is a little over 9 MB, a fiftieth of which is some 180 KB. The cut text takes
  // three bytes for each character kept, far below that.
  EXPECT_LT(after, before / 50) << "written again bounded";
  EXPECT_EQ(slurp(log).count('\n'), 3);
  // Cleared after the first store has finished, so that what is noted from here on comes from the
  // second open alone.
  watched->control().written.clear();
  auto again = ChatStore::open(watched, kMe);
  EXPECT_EQ(again->messages(key), expected);
  EXPECT_EQ(again->index.find(key)->last, expected.last());
  EXPECT_TRUE(watched->control().written.isEmpty()) << "the index agrees with the log written again";
}
