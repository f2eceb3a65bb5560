// Injected time: wall and monotonic clocks, and timers that tests can drive by hand.
#pragma once

#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <memory>

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time, Unix milliseconds.
  virtual qint64 nowMs() const = 0;
  // Monotonic milliseconds from an arbitrary origin; never goes back.
  virtual qint64 monoMs() const = 0;
  // Wall time in whole Unix seconds, rounded down.
  qint64 nowSec() const;
};

// Owns one armed timer; destroying or reassigning it cancels the timer.
class TimerHandle {
 public:
  struct Slot {
    virtual ~Slot() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
  };

  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<Slot> slot) : _slot(std::move(slot)) {}
  TimerHandle(TimerHandle&& other) noexcept = default;
  TimerHandle& operator=(TimerHandle&& other) noexcept;
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;
  ~TimerHandle() { cancel(); }

  void cancel();
  bool active() const { return _slot && _slot->active(); }

 private:
  std::shared_ptr<Slot> _slot;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // fn runs once, delayMs from now, unless the handle is dropped first.
  [[nodiscard]] virtual TimerHandle once(qint64 delayMs, std::function<void()> fn) = 0;
  // fn runs every periodMs until the handle is dropped.
  [[nodiscard]] virtual TimerHandle every(qint64 periodMs, std::function<void()> fn) = 0;
  // Timers armed and not yet fired or cancelled; leak checks read it.
  virtual int armed() const = 0;

  // co_await timers.sleep(ms): resumes the coroutine after ms. Destroying the suspended
  // coroutine cancels the timer.
  struct Sleep {
    Timers& timers;
    qint64 ms;
    TimerHandle handle;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      handle = timers.once(ms, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  Sleep sleep(qint64 ms) { return Sleep{*this, ms, {}}; }
};

// Production time: QDateTime and QElapsedTimer.
class SystemClock final : public Clock {
 public:
  qint64 nowMs() const override;
  qint64 monoMs() const override;
};

// Production timers on QTimer; callbacks run on the thread that armed them (the UI thread).
class QtTimers final : public Timers {
 public:
  TimerHandle once(qint64 delayMs, std::function<void()> fn) override;
  TimerHandle every(qint64 periodMs, std::function<void()> fn) override;
  int armed() const override { return *_armed; }

 private:
  TimerHandle _start(qint64 ms, bool repeat, std::function<void()> fn);
  std::shared_ptr<int> _armed = std::make_shared<int>(0);
};
