/*
 * Checks how RefreshGate joins calls made while a load runs and holds back unforced ones until a
 * gap has passed since the last load ended. Each coroutine from Loads counts itself and suspends
 * until endAll, so a test picks the moment a load ends, and FakeClock sets the time the gate sees
 * then.
 */
#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>

#include "app/state/refresh_gate.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"

namespace {

// A load that ends when the test says so.
struct Loads {
  int started = 0;
  std::vector<std::coroutine_handle<>> waiting;
  bool fail = false;

  struct Wait {
    Loads* loads;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { loads->waiting.push_back(h); }
    void await_resume() const noexcept {}
  };
  std::function<QCoro::Task<>()> fn() {
    // The coroutine reaches this through the closure, so both the function object and Loads must
    // outlive a suspended load.
    return [this]() -> QCoro::Task<> {
      ++started;
      Wait wait{this};
      co_await wait;
      if (fail) throw std::runtime_error("load failed");
    };
  }
  void endAll() {
    // The list is emptied before anything resumes, so a load that starts meanwhile joins a fresh
    // list and no handle is resumed twice.
    for (std::coroutine_handle<> h : std::exchange(waiting, {}))
      h.resume();
  }
};

}  // namespace

TEST(RefreshGate, LoadsInOneInstantShareOneLoadAndAllEndWithIt) {
  FakeClock clock;
  RefreshGate gate(clock);
  Loads loads;
  auto first = capture(gate.run(loads.fn(), false, 30'000));
  auto second = capture(gate.run(loads.fn(), false, 30'000));
  auto forced = capture(gate.run(loads.fn(), true, 30'000));  // force starts no second load
  EXPECT_EQ(loads.started, 1);
  EXPECT_TRUE(gate.running());
  EXPECT_FALSE(first.done() || second.done() || forced.done());
  // Time moves while the load is waiting, so lastEnded tells the end, 700, from the start, 0.
  clock.advance(700);
  loads.endAll();
  EXPECT_TRUE(first.done() && second.done() && forced.done());
  EXPECT_FALSE(gate.running());
  EXPECT_EQ(gate.lastEnded(), 700);
}

TEST(RefreshGate, TheGapCountsFromTheEndOfTheLastLoad) {
  struct Case {
    const char* what;
    qint64 after;  // ms after the last load ended
    bool force;
    std::optional<qint64> gap;
    bool loads;
  };
  const Case cases[] = {
      {"unforced within the default gap", 10'000, false, std::nullopt, false},
      {"unforced just before the gap", 29'999, false, std::nullopt, false},
      {"unforced at the gap", 30'000, false, std::nullopt, true},
      {"forced within the gap", 10'000, true, std::nullopt, true},
      {"a shorter gap of the caller's", 3'000, false, 3'000, true},
      {"within the shorter gap", 1'999, false, 2'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    RefreshGate gate(clock);
    Loads loads;
    auto first = capture(gate.run(loads.fn(), false, 30'000));
    clock.advance(5'000);  // the load takes a while; the gap starts at its end
    loads.endAll();
    ASSERT_TRUE(first.done());
    // The load ended at 5'000, so 29'999 more makes 34'999, one short of the default gap, and
    // 30'000 just reaches it.
    clock.advance(c.after);
    auto next = capture(gate.run(loads.fn(), c.force, c.gap.value_or(30'000)));
    EXPECT_EQ(loads.started, c.loads ? 2 : 1);
    // A call held back ends at once, while one that loads stays suspended until the endAll below.
    EXPECT_EQ(next.done(), !c.loads);
    loads.endAll();
    EXPECT_TRUE(next.done());
  }
}

TEST(RefreshGate, AFailedLoadStillCountsAndReachesOnlyItsOwnCaller) {
  FakeClock clock;
  RefreshGate gate(clock);
  Loads loads;
  loads.fail = true;
  auto first = capture(gate.run(loads.fn(), false, 30'000));
  auto joined = capture(gate.run(loads.fn(), false, 30'000));
  clock.advance(100);
  loads.endAll();
  EXPECT_TRUE(first.failed());
  EXPECT_TRUE(joined.done());
  EXPECT_FALSE(joined.failed());
  EXPECT_EQ(gate.lastEnded(), 100);
  // The next unforced load waits for the gap as after a success.
  auto soon = capture(gate.run(loads.fn(), false, 30'000));
  // Asked at 100, the instant the failed load ended, so none of the gap has passed and it returns
  // without loading.
  EXPECT_TRUE(soon.done());
  EXPECT_EQ(loads.started, 1);
}
