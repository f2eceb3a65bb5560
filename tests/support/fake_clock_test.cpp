/*
 * Checks the fake clock's promises to other tests: firing order, timers armed or cancelled from
 * callbacks, wall time apart from monotonic time, and waking a sleeping coroutine. The tests build
 * their own clock and move it by hand, stopping 1 ms short of a due time where the exact moment
 * matters.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"

TEST(FakeClock, FiresOnlyWhenDueAndInOrder) {
  FakeClock clock;
  std::vector<std::pair<int, qint64>> fired;  // which timer, at what time
  // The handles are kept in variables because a dropped handle cancels its timer.
  auto t30 = clock.once(30'000, [&] { fired.push_back({30, clock.monoMs()}); });
  auto t10 = clock.once(10'000, [&] { fired.push_back({10, clock.monoMs()}); });
  auto tie = clock.once(10'000, [&] { fired.push_back({11, clock.monoMs()}); });

  clock.advance(9'999);
  EXPECT_TRUE(fired.empty());
  clock.advance(20'000);  // now 29,999
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0], std::make_pair(10, qint64(10'000)));
  EXPECT_EQ(fired[1], std::make_pair(11, qint64(10'000)));  // same due time: arming order
  EXPECT_TRUE(t30.active());
  clock.advance(1);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2], std::make_pair(30, qint64(30'000)));
  EXPECT_FALSE(t30.active());
  EXPECT_EQ(clock.armed(), 0);
}

TEST(FakeClock, TimersArmedByTimersFireWithinOneAdvance) {
  FakeClock clock;
  std::vector<qint64> at;
  TimerHandle second;
  auto first = clock.once(1'000, [&] {
    at.push_back(clock.monoMs());
    second = clock.once(500, [&] { at.push_back(clock.monoMs()); });
  });
  // The second timer is armed at 1,000 and due at 1,500, still before the target of 2,000.
  clock.advance(2'000);
  EXPECT_EQ(at, (std::vector<qint64>{1'000, 1'500}));
  EXPECT_EQ(clock.monoMs(), 2'000);
}

TEST(FakeClock, RepeatingTimerAndCancellation) {
  FakeClock clock;
  int ticks = 0;
  TimerHandle every = clock.every(25'000, [&] {
    if (++ticks == 3) every.cancel();  // a callback may drop its own handle
  });
  // Eight periods fit into 200,000 ms, so the count stays at 3 only if the cancel at 75,000 also
  // removes the tick already queued for 100,000.
  clock.advance(200'000);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.armed(), 0);

  int fired = 0;
  {
    auto dropped = clock.once(10, [&] { ++fired; });
  }
  EXPECT_EQ(clock.armed(), 0);
  clock.advance(100);
  EXPECT_EQ(fired, 0);
}

TEST(FakeClock, WallTimeMovesWithMonotonicAndCanJumpAlone) {
  FakeClock clock;
  const qint64 wall0 = clock.nowMs();
  clock.advance(1'500);
  EXPECT_EQ(clock.nowMs(), wall0 + 1'500);
  EXPECT_EQ(clock.nowSec(), (wall0 + 1'500) / 1000);
  clock.setWallMs(wall0 - 3'600'000);
  EXPECT_EQ(clock.monoMs(), 1'500);
  EXPECT_EQ(clock.nowMs(), wall0 - 3'600'000);
}

TEST(FakeClock, SleepingCoroutineResumesAtItsTime) {
  FakeClock clock;
  // The clock is a parameter, not a capture: the lambda object dies with this statement, while the
  // coroutine frame keeps its parameters until it ends.
  auto task = [](FakeClock& c) -> QCoro::Task<qint64> {
    co_await c.sleep(30'000);
    co_return c.monoMs();
  }(clock);
  auto result = capture(std::move(task));
  clock.advance(29'999);
  EXPECT_FALSE(result.done());
  clock.advance(1);
  ASSERT_TRUE(result.done());
  EXPECT_EQ(result.get(), 30'000);
}
