#include "app/state/refresh_gate.h"

#include "app/core/clock.h"

RefreshGate::RefreshGate(const Clock& clock) {
  _state->clock = &clock;
}

QCoro::Task<> RefreshGate::run(std::function<QCoro::Task<>()> load, bool force, qint64 gapMs) {
  if (_state->running) {
    // A named awaiter: GCC 12 destroys a braced temporary inside co_await twice.
    Join join{_state->running};
    co_await join;
    co_return;
  }
  if (!force && _state->last && _state->clock->monoMs() - *_state->last < gapMs) co_return;
  co_await _load(_state, std::move(load));
}

QCoro::Task<> RefreshGate::_load(std::shared_ptr<State> state, std::function<QCoro::Task<>()> load) {
  auto run = std::make_shared<Run>();
  state->running = run;
  std::exception_ptr failure;
  try {
    co_await load();
  } catch (...) {
    failure = std::current_exception();
  }
  state->last = state->clock->monoMs();
  state->running.reset();
  // Those who joined resume one after another; each may start the next load of its own.
  for (std::coroutine_handle<> h : std::exchange(run->waiters, {}))
    h.resume();
  if (failure) std::rethrow_exception(failure);
}
