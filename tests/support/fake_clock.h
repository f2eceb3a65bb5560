// A clock and timer service that only moves when a test advances it.
#pragma once

#include <map>
#include <memory>

#include "app/core/clock.h"

class FakeClock final : public Clock, public Timers {
 public:
  // 2024-01-01T00:00:00Z: a fixed, readable starting wall time.
  static constexpr qint64 kStartWallMs = 1'704'067'200'000;

  explicit FakeClock(qint64 wallMs = kStartWallMs) : _wallOffset(wallMs) {}
  ~FakeClock() override;

  qint64 nowMs() const override { return _wallOffset + _mono; }
  qint64 monoMs() const override { return _mono; }

  TimerHandle once(qint64 delayMs, std::function<void()> fn) override;
  TimerHandle every(qint64 periodMs, std::function<void()> fn) override;
  int armed() const override { return _armed; }

  // Moves time forward by ms, firing every timer that falls due on the way in order of due
  // time (then of arming), each at its own due time; timers armed by timers fire too.
  void advance(qint64 ms);
  void advanceSec(double s) { advance(qint64(s * 1000.0 + 0.5)); }
  // Fires what is due now (zero-delay timers) without moving time.
  void runDue() { advance(0); }
  // Moves the wall clock alone (the user changed the system time); timers do not notice.
  void setWallMs(qint64 wallMs) { _wallOffset = wallMs - _mono; }
  // Monotonic time of the next armed timer, or -1.
  qint64 nextDue() const;

 private:
  struct Slot;
  using Key = std::pair<qint64, quint64>;  // due time, arming order
  TimerHandle _arm(qint64 delay, qint64 period, std::function<void()> fn);

  qint64 _wallOffset;
  qint64 _mono = 0;
  quint64 _seq = 0;
  int _armed = 0;
  std::map<Key, std::shared_ptr<Slot>> _queue;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
