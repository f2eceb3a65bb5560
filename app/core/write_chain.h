// Runs a store's asynchronous writes strictly one after another, in the order they were asked for.
#pragma once

#include <QCoroTask>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/core/launch.h"

// GCC 12 destroys a brace-initialised temporary (an aggregate or a lambda) inside a co_await operand
// twice, so callers build such values into named locals first.
//
// A FIFO of jobs with a single runner: each job starts only after the one before it has ended, and
// a failing job fails only its own caller. Jobs finish and resume their callers from inside the
// runner's loop, so a long queue of jobs that complete at once never nests on the stack.
class WriteChain {
 public:
  WriteChain() = default;
  WriteChain(const WriteChain&) = delete;
  WriteChain& operator=(const WriteChain&) = delete;

  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> job) {
    auto slot = std::make_shared<Slot<T>>();
    _state->queue.push_back([slot, job = std::move(job)]() -> QCoro::Task<> {
      try {
        if constexpr (std::is_void_v<T>) {
          co_await job();
        } else {
          slot->value.emplace(co_await job());
        }
      } catch (...) {
        slot->error = std::current_exception();
      }
      slot->finish();
    });
    if (!_state->running) {
      _state->running = true;
      launch(_drain(_state), QStringLiteral("write chain"));
    }
    // The awaiter holds a plain pointer: the slot lives in this frame, and a temporary with a
    // destructor inside co_await is what GCC 12 gets wrong.
    co_return co_await Await<T>{slot.get()};
  }

  // Jobs queued and not yet finished (the running one included).
  int queued() const { return int(_state->queue.size()) + (_state->busy ? 1 : 0); }

 private:
  template <class T>
  struct Slot {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish() {
      done = true;
      if (waiter) std::exchange(waiter, {}).resume();
    }
  };

  template <class T>
  struct Await {
    Slot<T>* slot;
    bool await_ready() const noexcept { return slot->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { slot->waiter = h; }
    T await_resume() {
      if (slot->error) std::rethrow_exception(slot->error);
      if constexpr (!std::is_void_v<T>) return std::move(*slot->value);
    }
  };

  struct State {
    std::deque<std::function<QCoro::Task<>()>> queue;
    bool running = false;
    bool busy = false;
  };

  // The one runner; it holds the state, so it ends cleanly even when its owner is gone.
  static QCoro::Task<> _drain(std::shared_ptr<State> s) {
    while (!s->queue.empty()) {
      auto job = std::move(s->queue.front());
      s->queue.pop_front();
      s->busy = true;
      co_await job();
      s->busy = false;
    }
    s->running = false;
  }

  std::shared_ptr<State> _state = std::make_shared<State>();
};
