// One load of a list at a time, and none sooner than a gap after the last one ended unless forced.
#pragma once

#include <QCoroTask>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;

class RefreshGate {
 public:
  explicit RefreshGate(const Clock& clock);

  // While a load runs, completes when that load ends (force does not start a second one). Otherwise,
  // unless forced, does nothing when the last load ended less than gapMs ago; else runs load. The end
  // is recorded whether the load succeeded or failed; a failure reaches only the caller that started it.
  QCoro::Task<> run(std::function<QCoro::Task<>()> load, bool force, qint64 gapMs);

  bool running() const { return _state->running != nullptr; }
  // Monotonic ms at which the last load ended; none before the first.
  std::optional<qint64> lastEnded() const { return _state->last; }

 private:
  struct Run {
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct State {
    const Clock* clock = nullptr;
    std::optional<qint64> last;
    std::shared_ptr<Run> running;
  };
  struct Join {
    std::shared_ptr<Run> run;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<> _load(std::shared_ptr<State> state, std::function<QCoro::Task<>()> load);

  std::shared_ptr<State> _state = std::make_shared<State>();
};
