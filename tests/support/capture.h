// Runs a task and keeps its outcome, so a test can advance time and then look.
#pragma once

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "tests/support/spin.h"

template <class T>
class Captured {
  struct State {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
  };

 public:
  explicit Captured(QCoro::Task<T> task) : _state(std::make_shared<State>()) {
    (void)_run(std::move(task), _state);
  }

  bool done() const { return _state->done; }
  bool failed() const { return _state->done && _state->error; }
  // Runs the real event loop until the task ends (network I/O), at most timeoutMs (scaled as spinUntil
  // scales it).
  bool wait(int timeoutMs = kSpinTimeoutMs) const {
    auto s = _state;
    return spinUntil([s] { return s->done; }, timeoutMs);
  }
  // The result; rethrows the task's exception.
  decltype(auto) get() const {
    if (_state->error) std::rethrow_exception(_state->error);
    if constexpr (!std::is_void_v<T>) return (*_state->value);
  }
  // The task's exception as E, or nullopt when it ended otherwise.
  template <class E>
  std::optional<E> errorAs() const {
    if (!_state->error) return std::nullopt;
    try {
      std::rethrow_exception(_state->error);
    } catch (const E& e) {
      return e;
    } catch (...) {
    }
    return std::nullopt;
  }

 private:
  static QCoro::Task<> _run(QCoro::Task<T> task, std::shared_ptr<State> s) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
      } else {
        s->value.emplace(co_await task);
      }
    } catch (...) {
      s->error = std::current_exception();
    }
    s->done = true;
  }

  std::shared_ptr<State> _state;
};

template <class T>
Captured<T> capture(QCoro::Task<T> task) {
  return Captured<T>(std::move(task));
}
