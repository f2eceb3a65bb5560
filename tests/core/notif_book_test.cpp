/*
 * Exercises the book that turns incoming events into notification posts. An event passes a check
 * for repeated ids, then lands in the bucket of its key or, when it is too old, in one shared
 * summary of missed things. The post that comes back tells what to show and whether to make a
 * sound. The fixture drives all of this with a fake clock, and since the book remembers ids,
 * counts and alert times between calls, the order of the steps within a test matters.
 */
#include <gtest/gtest.h>

#include "app/core/notif_book.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

namespace {

class NotifBookTest : public ::testing::Test {
 protected:
  // Members are built in this order, and both clock and book refer to rt, so rt has to stay first.
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  NotifBook book{rt.runtime};
  int seq = 0;

  // A fresh event id each time, now as its time.
  std::optional<NotifPost> chat(const QString& key, const QString& from = QStringLiteral("민아"),
                                const NotifOpts& opts = {}) {
    // Raised before use, so the first call makes e1 and t1. The texts the tests expect, such as
    // t7, follow from the number of calls made so far.
    ++seq;
    return book.add(QStringLiteral("e%1").arg(seq), key, NotifKind::chat, QStringLiteral("t%1").arg(seq),
                    QStringLiteral("제목"), 0, from, opts);
  }
};

}  // namespace

TEST(NotifIds, FnvOfTheKeyPlacedAboveOneHundredThousand) {
  // The values are spelled out because a notification is later withdrawn by an id worked out again
  // from its key, so a changed hash must not go unnoticed. The range below spans one billion
  // values from 100,000 up, and its top still fits a signed 32-bit integer.
  EXPECT_EQ(NotifBook::idFor(QStringLiteral("missed")), 935'248);
  EXPECT_EQ(NotifBook::idFor(NotifBook::roomKey(1)), 58'561'027);
  EXPECT_EQ(NotifBook::chatKey(QStringLiteral("d40")), QStringLiteral("chat:d40"));
  // The empty key and a key outside ASCII have to land in the range as well.
  for (const QString& key : {QString(), QStringLiteral("chat:r12"), QStringLiteral("민아")}) {
    const qint64 id = NotifBook::idFor(key);
    EXPECT_GE(id, 100'000);
    EXPECT_LE(id, 1'000'099'999);
  }
}

TEST_F(NotifBookTest, DuplicatesAreDroppedUntilAThousandNewerIdsPassed) {
  ASSERT_TRUE(book.add(QStringLiteral("x"), QStringLiteral("chat:d4"), NotifKind::chat, QStringLiteral("a"),
                       QStringLiteral("t"), 0, {}));
  EXPECT_FALSE(book.add(QStringLiteral("x"), QStringLiteral("chat:d4"), NotifKind::chat, QStringLiteral("b"),
                        QStringLiteral("t"), 0, {}));
  // An empty id is never a duplicate.
  EXPECT_TRUE(book.add({}, QStringLiteral("chat:d4"), NotifKind::chat, QStringLiteral("c"),
                       QStringLiteral("t"), 0, {}));
  EXPECT_TRUE(book.add({}, QStringLiteral("chat:d4"), NotifKind::chat, QStringLiteral("c"),
                       QStringLiteral("t"), 0, {}));
  for (int i = 0; i < 999; ++i)
    chat(QStringLiteral("chat:d5"));
  // The refused repeat must not renew the place of "x" among the remembered ids. If it did, the
  // single newer id that follows would not push it out.
  EXPECT_FALSE(book.add(QStringLiteral("x"), QStringLiteral("chat:d4"), NotifKind::chat, QStringLiteral("d"),
                        QStringLiteral("t"), 0, {}));
  chat(QStringLiteral("chat:d5"));  // the 1000th newer id pushes "x" out
  const auto again = book.add(QStringLiteral("x"), QStringLiteral("chat:d4"), NotifKind::chat,
                              QStringLiteral("e"), QStringLiteral("t"), 0, {});
  ASSERT_TRUE(again);
  // The two refused repeats are not counted: the first "x", the two events without an id and the
  // last "x" make 4.
  EXPECT_EQ(again->count, 4);
}

TEST_F(NotifBookTest, ABucketKeepsTheLastSixLinesAndCountsEverything) {
  std::optional<NotifPost> post;
  for (int i = 0; i < 7; ++i)
    post = chat(QStringLiteral("chat:d4"));
  ASSERT_TRUE(post);
  EXPECT_EQ(post->count, 7);
  ASSERT_EQ(post->lines.size(), 6);
  // Seven events leave t2 to t7, the oldest line having gone first.
  EXPECT_EQ(post->lines.first().text, QStringLiteral("t2"));
  EXPECT_EQ(post->lines.last(), (NotifLine{QStringLiteral("민아"), QStringLiteral("t7"), clock.nowMs()}));
  // The number in brackets is the total less the line shown, 7 - 1 = 6. It comes from the count
  // and not from the lines kept, which would give 5.
  EXPECT_EQ(post->summary(), QStringLiteral("t7 (+6)"));
  EXPECT_EQ(post->id, NotifBook::idFor(QStringLiteral("chat:d4")));
  EXPECT_EQ(post->payload, QStringLiteral("chat:d4"));

  const auto group =
      chat(QStringLiteral("chat:r3"), QStringLiteral("준"), {.group = true, .payload = QStringLiteral("r3")});
  // A group post names the sender in front of the text. This is the first event of its key, so no
  // number follows; t8 only reflects the fixture's running counter.
  EXPECT_EQ(group->summary(), QStringLiteral("준: t8"));
  EXPECT_TRUE(group->group);
  EXPECT_EQ(group->payload, QStringLiteral("r3"));
  EXPECT_EQ(NotifPost{}.summary(), QString());

  // A cleared key starts afresh.
  EXPECT_EQ(book.clear(QStringLiteral("chat:d4")), NotifBook::idFor(QStringLiteral("chat:d4")));
  // A key that holds nothing gives no id, so the caller has nothing to withdraw.
  EXPECT_FALSE(book.clear(QStringLiteral("chat:d4")));
  EXPECT_EQ(chat(QStringLiteral("chat:d4"))->count, 1);
}

TEST_F(NotifBookTest, AlertsKeepTheirGapsPerKeyAndOverall) {
  struct Step {
    qint64 advance;
    const char* key;
    bool alert;
  };
  // Each step first moves the clock by its milliseconds. A key needs 3 s since its own last alert
  // and 1.5 s since one of any key, and a silent event restarts neither gap. At 6000 ms a may
  // sound again, 3000 after its own alert and 1500 after b's. At 7499 b is silent, being 1 ms
  // short on both counts.
  const Step steps[] = {
      {0, "chat:a", true},     {2000, "chat:a", false},  // 2 s after a's alert
      {1000, "chat:a", true},                            // 3 s after it
      {1000, "chat:b", false},                           // b is new, but a alerted 1 s ago
      {500, "chat:b", true},                             // 1.5 s since any alert
      {1500, "chat:a", true},  {1499, "chat:b", false},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    clock.advance(s.advance);
    EXPECT_EQ(chat(QString::fromLatin1(s.key))->alert, s.alert);
  }
}

TEST_F(NotifBookTest, OldEventsFoldIntoTheMissedSummary) {
  const qint64 now = clock.nowMs();
  const auto atAge = [&](const char* id, NotifKind kind, qint64 age, const QString& from) {
    return book.add(QString::fromLatin1(id), QStringLiteral("chat:d4"), kind, QStringLiteral("x"),
                    QStringLiteral("제목"), now - age, from);
  };
  // Exactly 600,000 ms, ten minutes, still goes into the normal bucket with its own time on the
  // line. The cases below are one millisecond older and are folded.
  const auto inBucket = atAge("a", NotifKind::chat, 600'000, QStringLiteral("민아"));
  EXPECT_EQ(inBucket->key, QStringLiteral("chat:d4"));
  EXPECT_EQ(inBucket->lines.last().ts, now - 600'000);
  EXPECT_EQ(book.keys(), QStringList({"chat:d4"}));

  struct Case {
    const char* id;
    NotifKind kind;
    QString from;
    QString text;
    QString title;
    QString payload;
  };
  // The cases build on one another, so their order must stay. Events without a sender are counted
  // but add no name, and a name already listed is not repeated. Two names are written out and
  // further ones become a number, as in 외 1명. The payload is "history" while only throws were
  // missed and turns to "chats" with the first text.
  const Case cases[] = {
      {"b",
       NotifKind::throws,
       {},
       QStringLiteral("던진 것 1개가 와 있어요"),
       QStringLiteral("연결이 끊긴 사이 온 것 1개"),
       QStringLiteral("history")},
      {"c",
       NotifKind::chat,
       {},
       QStringLiteral("글 1개·던진 것 1개가 와 있어요"),
       QStringLiteral("연결이 끊긴 사이 온 것 2개"),
       QStringLiteral("chats")},
      {"d", NotifKind::chat, QStringLiteral("민아"), QStringLiteral("민아 님이 보낸 글 2개·던진 것 1개"),
       QStringLiteral("연결이 끊긴 사이 온 것 3개"), QStringLiteral("chats")},
      {"e", NotifKind::chat, QStringLiteral("준"), QStringLiteral("민아·준 님이 보낸 글 3개·던진 것 1개"),
       QStringLiteral("연결이 끊긴 사이 온 것 4개"), QStringLiteral("chats")},
      {"f", NotifKind::throws, QStringLiteral("민아"), QStringLiteral("민아·준 님이 보낸 글 3개·던진 것 2개"),
       QStringLiteral("연결이 끊긴 사이 온 것 5개"), QStringLiteral("chats")},
      {"g", NotifKind::chat, QStringLiteral("하늘"),
       QStringLiteral("민아·준 외 1명 님이 보낸 글 4개·던진 것 2개"),
       QStringLiteral("연결이 끊긴 사이 온 것 6개"), QStringLiteral("chats")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto post = atAge(c.id, c.kind, 600'001, c.from);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->key, QStringLiteral("missed"));
    EXPECT_EQ(post->kind, NotifKind::missed);
    EXPECT_EQ(post->id, 935'248);
    EXPECT_FALSE(post->alert);
    // The summary is rewritten with each event instead of growing: one line stands for everything
    // counted so far.
    ASSERT_EQ(post->lines.size(), 1);
    EXPECT_EQ(post->lines[0].text, c.text);
    EXPECT_EQ(post->title, c.title);
    EXPECT_EQ(post->payload, c.payload);
    EXPECT_EQ(post->summary(), c.text);  // no " (+n)" for the summary
  }
  EXPECT_EQ(book.keys(), QStringList({"chat:d4", "missed"}));
  EXPECT_EQ(book.clear(QStringLiteral("missed")), 935'248);
  EXPECT_FALSE(book.clear(QStringLiteral("missed")));
  EXPECT_EQ(book.keys(), QStringList({"chat:d4"}));
  // Counting starts again from nothing.
  EXPECT_EQ(atAge("h", NotifKind::chat, 700'000, {})->lines[0].text, QStringLiteral("글 1개가 와 있어요"));
}

TEST_F(NotifBookTest, ClearingAnswersTheIdsToWithdrawInKeyOrder) {
  EXPECT_TRUE(book.clearAll().isEmpty());
  chat(QStringLiteral("chat:d4"));
  book.add(QStringLiteral("i"), NotifBook::roomKey(3), NotifKind::throws, QStringLiteral("x"),
           QStringLiteral("방"), 0, {});
  chat(QStringLiteral("chat:r3"));
  // A time of 1 ms lies far in the past, so this event goes to "missed" and its own key chat:d9
  // never appears in the list below.
  book.add(QStringLiteral("old"), QStringLiteral("chat:d9"), NotifKind::chat, QStringLiteral("x"),
           QStringLiteral("t"), 1, {});
  // Keys come in the order in which they first got a post, and the ids from clearing follow the
  // same order.
  EXPECT_EQ(book.keys(), QStringList({"chat:d4", "room:3", "chat:r3", "missed"}));
  EXPECT_EQ(book.clearWhere([](const QString& k) { return k.startsWith(QStringLiteral("chat:")); }),
            (QList<qint64>{NotifBook::idFor(QStringLiteral("chat:d4")),
                           NotifBook::idFor(QStringLiteral("chat:r3"))}));
  // What the predicate did not pick, the room and the summary, is still there to be cleared.
  EXPECT_EQ(book.clearAll(), (QList<qint64>{NotifBook::idFor(QStringLiteral("room:3")), 935'248}));
  EXPECT_TRUE(book.keys().isEmpty());
  // Seen ids outlive clearing.
  EXPECT_FALSE(book.add(QStringLiteral("i"), NotifBook::roomKey(3), NotifKind::throws, QStringLiteral("x"),
                        QStringLiteral("방"), 0, {}));
}
