// Timers on the fake clock that count how often they are armed.
#pragma once

#include "tests/support/fake_clock.h"

// A time-out armed anew shows the client heard.
struct CountingTimers final : Timers {
  explicit CountingTimers(FakeClock& c) : clock(c) {}
  TimerHandle once(qint64 ms, std::function<void()> fn) override {
    ++arms;
    return clock.once(ms, std::move(fn));
  }
  TimerHandle every(qint64 ms, std::function<void()> fn) override {
    ++arms;
    return clock.every(ms, std::move(fn));
  }
  int armed() const override { return clock.armed(); }
  FakeClock& clock;
  int arms = 0;
};
