// A value that the first of several callbacks sets and one coroutine awaits.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// Copies share one state, so each callback can hold its own copy. The waiting coroutine resumes
// inside the set() that fills the value.
template <class T>
class Latch {
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> waiter;
  };

 public:
  // The first value wins; later ones are dropped (false).
  bool set(T value) const {
    auto s = _state;  // the resumed coroutine may destroy the copy we were called on
    if (s->value) return false;
    s->value.emplace(std::move(value));
    if (auto h = std::exchange(s->waiter, {})) h.resume();
    return true;
  }
  bool isSet() const { return _state->value.has_value(); }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> s;
      bool await_ready() const noexcept { return s->value.has_value(); }
      void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
      T await_resume() { return std::move(*s->value); }
    };
    return Awaiter{_state};
  }

 private:
  std::shared_ptr<State> _state = std::make_shared<State>();
};
