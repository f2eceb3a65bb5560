// Large allocations made while a watch is on, and which thread made them: how a test tells that a picture
// was refused before its pixels were allocated, and that pixels were allocated off the UI thread. Only a
// sanitized build has the allocator's hooks; elsewhere `available()` is false and the test says so.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define POND_ALLOC_WATCH 1
// The sanitizers' runtime has it; GCC ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#endif

class AllocWatch {
 public:
  // Counts allocations of at least `big` bytes made from now until it goes; the thread that makes the
  // watch counts as "here".
  explicit AllocWatch(std::size_t big) {
    State& s = _state();
    s.big = big;
    s.largest = 0;
    s.here = std::this_thread::get_id();
    s.bigHere = 0;
    s.bigElsewhere = 0;
#ifdef POND_ALLOC_WATCH
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&_onMalloc, &_onFree) != 0;
    _installed = installed;
#endif
    s.on.store(true, std::memory_order_release);
  }
  ~AllocWatch() {
    _state().on.store(false, std::memory_order_release);
  }
  AllocWatch(const AllocWatch&) = delete;
  AllocWatch& operator=(const AllocWatch&) = delete;

  bool available() const {
    return _installed;
  }
  std::size_t largest() const {
    return _state().largest.load();
  }
  int bigHere() const {
    return _state().bigHere.load();
  }
  int bigElsewhere() const {
    return _state().bigElsewhere.load();
  }

 private:
  struct State {
    std::atomic<bool> on{false};
    std::atomic<std::size_t> big{0};
    std::atomic<std::thread::id> here{};
    std::atomic<std::size_t> largest{0};
    std::atomic<int> bigHere{0}, bigElsewhere{0};
  };
  static State& _state() {
    static State s;
    return s;
  }
  static void _onMalloc(const volatile void*, std::size_t size) {
    State& s = _state();
    if (!s.on.load(std::memory_order_acquire)) return;
    std::size_t seen = s.largest.load(std::memory_order_relaxed);
    while (size > seen && !s.largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (size < s.big.load(std::memory_order_relaxed)) return;
    (std::this_thread::get_id() == s.here.load(std::memory_order_relaxed) ? s.bigHere : s.bigElsewhere)
        .fetch_add(1);
  }
  static void _onFree(const volatile void*) {}

  bool _installed = false;
};
