// The time line of a conversation: order, day lines and runs of one sender.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <limits>

#include "app/core/bounds.h"
#include "app/ui/chat_rows.h"

namespace {

const QTimeZone kSeoul("Asia/Seoul");

qint64 at(int d, int h, int mi, int s = 0, int ms = 0) {
  return QDateTime(QDate(2027, 3, d), QTime(h, mi, s, ms), kSeoul).toMSecsSinceEpoch();
}

ChatMsg msg(const char* id, qint64 from, qint64 ts) {
  ChatMsg m;
  m.id = QString::fromLatin1(id);
  m.from = from;
  m.ts = ts;
  m.text = m.id;
  return m;
}

StoredItem item(const char* id, qint64 from, qint64 createdAtMs) {
  StoredItem it;
  it.id = QString::fromLatin1(id);
  it.from = from;
  it.kind = ItemKind::photo;
  it.createdAt = createdAtMs / 1000;
  return it;
}

// The rows as one text: "D" for a day line, else the id with [ when it starts a run and ] when it ends one.
QString shape(const QList<chat_screen::ChatRow>& rows) {
  QStringList out;
  for (const auto& r : rows) {
    if (r.isDay()) {
      out << QStringLiteral("D");
      continue;
    }
    out << (r.first ? QStringLiteral("[") : QString()) + r.id() + (r.last ? QStringLiteral("]") : QString());
  }
  return out.join(u' ');
}

}  // namespace

TEST(ChatRows, MergesGroupsAndSplitsByDay) {
  struct Case {
    const char* what;
    QList<ChatMsg> msgs;
    QList<StoredItem> items;
    const char* want;
  };
  const QList<Case> cases = {
      {"one minute, one sender: one run",
       {msg("c-b", 1, at(1, 10, 0, 55)), msg("c-a", 1, at(1, 10, 0, 5))},
       {},
       "D [c-a c-b]"},
      {"across a minute's edge: two runs",
       {msg("c-a", 1, at(1, 10, 0, 59)), msg("c-b", 1, at(1, 10, 1, 0))},
       {},
       "D [c-a] [c-b]"},
      {"another sender breaks the run",
       {msg("c-a", 1, at(1, 10, 0, 1)), msg("c-b", 2, at(1, 10, 0, 2)), msg("c-c", 1, at(1, 10, 0, 3))},
       {},
       "D [c-a] [c-b] [c-c]"},
      {"midnight: a day line and two runs",
       {msg("c-a", 1, at(1, 23, 59)), msg("c-b", 1, at(2, 0, 1))},
       {},
       "D [c-a] D [c-b]"},
      {"an item and a message of one sender in one minute: two runs",
       {msg("c-a", 1, at(1, 10, 0, 10))},
       {item("i-a", 1, at(1, 10, 0, 20))},
       "D [c-a] [i-a]"},
      {"the same millisecond: the message first",
       {msg("c-z", 1, at(1, 10, 0, 20))},
       {item("i-a", 2, at(1, 10, 0, 20))},
       "D [c-z] [i-a]"},
      {"equal times order by id",
       {msg("c-b", 1, at(1, 9, 0)), msg("c-a", 1, at(1, 9, 0))},
       {},
       "D [c-a c-b]"},
      {"nothing: no rows", {}, {}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape(chat_screen::rows(c.msgs, c.items, kSeoul)), QString::fromLatin1(c.want)) << c.what;
}

TEST(ChatRows, DayLineReadsTheLocalDate) {
  EXPECT_EQ(chat_screen::dayLineText(QDate(2027, 3, 1)), QStringLiteral("2027년 3월 1일 월요일"));
  EXPECT_EQ(chat_screen::dayLineText(QDate(2026, 12, 27)), QStringLiteral("2026년 12월 27일 일요일"));
  // The day is the reader's: 23:30 in Seoul is still the 1st there, though the 1st has ended nowhere else.
  const auto rows = chat_screen::rows({msg("c-a", 1, at(1, 23, 30))}, {}, kSeoul);
  ASSERT_TRUE(rows.at(0).date);
  EXPECT_EQ(rows.at(0).date->date(), QDate(2027, 3, 1));
  EXPECT_FALSE(chat_screen::sameDay(at(1, 23, 59), at(2, 0, 0), kSeoul));
  EXPECT_TRUE(chat_screen::sameDay(at(1, 0, 0), at(1, 23, 59, 59, 999), kSeoul));
}

// An item dated far past any calendar (or before 1970) takes its place at the end (or the start) of the
// time line, as the latest (or earliest) time there is, and its day line reads a real date.
TEST(ChatRows, ItemsDatedBeyondAnyCalendarKeepTheirPlace) {
  StoredItem late = item("i-late", 2, 0), early = item("i-early", 2, 0);
  late.createdAt = 10'000'000'000'000'000;  // seconds: times 1000 is past 64 bits
  early.createdAt = std::numeric_limits<qint64>::min();
  const auto rows = chat_screen::rows({msg("c-a", 1, at(1, 10, 0))}, {late, early}, kSeoul);
  EXPECT_EQ(shape(rows), QStringLiteral("D [i-early] D [c-a] D [i-late]"));
  EXPECT_EQ(rows.last().timeMs(), bounds::kLatestSec * 1000);
  EXPECT_EQ(rows.first().timeMs(), 0);
  EXPECT_EQ(rows.at(rows.size() - 2).date->date(), QDate(10000, 1, 1)) << "9999-12-31 UTC, in Seoul";
}
