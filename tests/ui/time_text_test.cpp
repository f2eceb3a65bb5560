// The times on screen, read from a fake clock in Seoul's time zone.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <limits>

#include "app/ui/time_text.h"
#include "app/ui/widgets.h"
#include "tests/support/fake_clock.h"

namespace {

// Pins the Korean wording of relative times, clock times, chat-list times, status deadlines and
// capped counts. Most tests build a Now at a fixed Seoul wall time, pass its LocalClock to the
// function under test and compare the exact string. Since instants and clock share one zone,
// results do not depend on the machine's own zone or the real time. Some functions take seconds
// and others milliseconds, so values from at() are divided by 1000 where seconds are wanted.
const QTimeZone kSeoul("Asia/Seoul");

// Unix ms of a wall time in Seoul.
qint64 at(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kSeoul).toMSecsSinceEpoch();
}

// The member order matters: clock is built before local, which is constructed from it.
struct Now {
  FakeClock clock;
  LocalClock local{clock, kSeoul};
  explicit Now(qint64 ms) : clock(ms) {}
};

}  // namespace

TEST(TimeText, RelTime) {
  Now now(at(2025, 3, 7, 15, 0));
  const qint64 s = now.clock.nowSec();
  struct Case {
    qint64 seconds;
    const char* want;
  };
  // Each case sits on one side of a boundary: 59 s back is still "방금" while 60 s is "1분 전". Zero
  // and negative seconds mean no time at all and give an empty text.
  const Case cases[] = {
      {0, ""},
      {-5, ""},
      {s + 30, "방금"},  // a moment ahead
      {s - 59, "방금"},
      {s - 60, "1분 전"},
      {s - 59 * 60, "59분 전"},
      {s - 3 * 3600, "3시간 전"},
      {at(2025, 3, 6, 23, 30) / 1000, "3/6 23:30"},  // 15 h 30 ago, across midnight
      {at(2025, 1, 2, 9, 5) / 1000, "1/2 09:05"},
      {at(2024, 12, 31, 20, 0) / 1000, "2024.12.31"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(widgets::relTime(c.seconds, now.local), QString::fromUtf8(c.want)) << c.seconds - s;
}

TEST(TimeText, RelTimeAcrossMidnightUnderADayShowsTheDate) {
  Now now(at(2025, 3, 7, 1, 0));
  EXPECT_EQ(widgets::relTime(at(2025, 3, 6, 22, 0) / 1000, now.local), QStringLiteral("3/6 22:00"));
  EXPECT_EQ(widgets::relTime(at(2025, 3, 7, 0, 10) / 1000, now.local), QStringLiteral("50분 전"));
}

TEST(TimeText, HourAndMinuteOnATwelveHourClock) {
  const struct {
    int h, m;
    const char* want;
  } cases[] = {{0, 5, "오전 12:05"},   {9, 0, "오전 9:00"},  {11, 59, "오전 11:59"},
               {12, 30, "오후 12:30"}, {13, 7, "오후 1:07"}, {23, 59, "오후 11:59"}};
  for (const auto& c : cases)
    EXPECT_EQ(chat_list_screen::hm(QDateTime(QDate(2025, 3, 7), QTime(c.h, c.m), kSeoul)),
              QString::fromUtf8(c.want));
}

TEST(TimeText, ChatListTime) {
  Now now(at(2025, 3, 7, 0, 20));
  // The calendar day decides, not the elapsed time: at 00:20, a message from 23:58 is 22 minutes
  // old and already yesterday's. Another year, past or coming, adds the year to the date.
  const struct {
    qint64 ms;
    const char* want;
  } cases[] = {
      {at(2025, 3, 7, 0, 5), "오전 12:05"},
      {at(2025, 3, 6, 23, 58), "어제"},  // minutes old, yet yesterday
      {at(2025, 3, 5, 10, 0), "3월 5일"},
      {at(2025, 3, 9, 10, 0), "3월 9일"},  // a sender's clock running ahead
      {at(2024, 12, 31, 23, 0), "2024. 12. 31."},
      {at(2026, 1, 2, 10, 0), "2026. 1. 2."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chat_list_screen::chatListTime(c.ms, now.local), QString::fromUtf8(c.want));
}

TEST(TimeText, StatusUntilText) {
  Now now(at(2025, 3, 7, 9, 0));
  EXPECT_EQ(status_ui::statusUntilText(0, now.local), QString());
  EXPECT_EQ(status_ui::statusUntilText(at(2025, 3, 7, 18, 30) / 1000, now.local),
            QStringLiteral("오후 6:30까지"));
  EXPECT_EQ(status_ui::statusUntilText(at(2025, 3, 7, 0, 0) / 1000, now.local),
            QStringLiteral("오전 12:00까지"));
  EXPECT_EQ(status_ui::statusUntilText(at(2025, 3, 3, 8, 5) / 1000, now.local),
            QStringLiteral("3/3 오전 8:05까지"));
  EXPECT_EQ(status_ui::statusUntilText(at(2026, 3, 7, 18, 30) / 1000, now.local),
            QStringLiteral("3/7 오후 6:30까지"));  // the same day of another year is another day
}

// A time from outside past any calendar reads as the last moment there is, never as a product past
// 64 bits.
TEST(TimeText, TimesBeyondAnyCalendarReadAsTheLatest) {
  Now now(at(2025, 3, 7, 9, 0));
  // As seconds this fits in 64 bits, but in milliseconds it would be 10^19, above the limit of
  // about 9.22 * 10^18. The limit must therefore be applied before multiplying.
  const qint64 huge = 10'000'000'000'000'000;  // seconds
  const qint64 most = std::numeric_limits<qint64>::max();
  for (qint64 seconds : {huge, most}) {
    SCOPED_TRACE(seconds);
    // The latest moment is the last minute of the year 9999 in UTC. Seoul is nine hours ahead, so
    // 23:59 there reads as 8:59 on January 1 of the year 10000.
    EXPECT_EQ(status_ui::statusUntilText(seconds, now.local), QStringLiteral("1/1 오전 8:59까지"));
    EXPECT_EQ(widgets::relTime(seconds, now.local), QStringLiteral("방금")) << "a moment ahead";
  }
  EXPECT_EQ(chat_list_screen::chatListTime(most, now.local), QStringLiteral("10000. 1. 1."));
  EXPECT_EQ(widgets::relTime(std::numeric_limits<qint64>::min(), now.local), QString());
}

TEST(TimeText, BadgeCounts) {
  const struct {
    qint64 count;
    int cap;
    const char* want;
  } cases[] = {{0, 99, ""},      {-4, 99, ""},      {1, 99, "1"},        {99, 99, "99"},     {100, 99, "99+"},
               {150, 99, "99+"}, {999, 999, "999"}, {1000, 999, "999+"}, {5000, 999, "999+"}};
  // A count equal to its cap is written out, and the plus sign starts one above it: with cap 99,
  // 99 gives "99" and 100 gives "99+".
  for (const auto& c : cases)
    EXPECT_EQ(widgets::badgeText(c.count, c.cap), QString::fromUtf8(c.want)) << c.count;
}
