// Work off the UI thread: one thread that its owner holds and joins, running what it is handed in order.
#pragma once

#include <QCoroTask>
#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// The thread starts at the first work and is joined when the worker goes. Going raises stopping(), drops
// the work still queued (an awaiting caller hears false) and waits for the work that runs: long work reads
// the flag and gives up, so the join is short. Every hand-over, to the thread and back, goes under locks
// the thread sanitizer sees; the awaiting coroutine resumes from the UI thread's event loop, never inside
// the call that handed the work in nor inside the worker's destructor.
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Raised when the worker goes; outlives it, so work may hold it.
  std::shared_ptr<const std::atomic<bool>> stopping() const { return _stop; }

  // Runs work after what was handed in before; true once it has run, false when the worker went first.
  // The caller resumes on the UI thread and must not touch an owner that went meanwhile.
  QCoro::Task<bool> run(std::function<void()> work);

  // fn's result from the worker, none when the worker went before fn ran; fn's exception reaches the
  // awaiting caller. For work without a result, run.
  template <class Fn>
  QCoro::Task<std::optional<std::invoke_result_t<Fn&>>> compute(Fn fn);

  // Runs work after what was handed in before, with nobody awaiting it: what it makes it hands back
  // itself (through toUiThread), or it only lets go of something large.
  void post(std::function<void()> work);

  // Runs fn on the UI thread's event loop, from any thread; calls from one thread run in their order.
  static void toUiThread(std::function<void()> fn);

 private:
  struct Turn;
  struct Await;
  void _take(std::shared_ptr<Turn> turn);
  void _run();

  std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
  std::mutex _lock;
  std::condition_variable _wake;
  std::deque<std::shared_ptr<Turn>> _turns;
  bool _ending = false;
  std::thread _thread;
};

namespace worker_detail {

template <class T>
struct Made {
  std::optional<T> value;
  std::exception_ptr failure;
};

template <class T>
QCoro::Task<std::optional<T>> collect(QCoro::Task<bool> turn, std::shared_ptr<Made<T>> made) {
  const bool ran = co_await std::move(turn);
  if (!ran) co_return std::nullopt;
  if (made->failure) std::rethrow_exception(made->failure);
  co_return std::move(made->value);
}

}  // namespace worker_detail

// Not a coroutine itself: GCC 12 mishandles a lambda handed to a coroutine by value (its captures were
// released twice), so fn is wrapped here and only the wrapped turn reaches one.
template <class Fn>
QCoro::Task<std::optional<std::invoke_result_t<Fn&>>> Worker::compute(Fn fn) {
  using T = std::invoke_result_t<Fn&>;
  static_assert(!std::is_void_v<T>, "work without a result is run");
  auto made = std::make_shared<worker_detail::Made<T>>();
  QCoro::Task<bool> turn = run([made, fn = std::move(fn)]() mutable {
    try {
      made->value.emplace(fn());
    } catch (...) {
      made->failure = std::current_exception();
    }
  });
  return worker_detail::collect<T>(std::move(turn), std::move(made));
}
