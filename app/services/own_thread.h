// Work done off the UI thread on a thread of its own, which is joined before the awaiting coroutine goes on,
// and before the coroutine goes when it is dropped while it waits (that waits for the work). A pool's thread
// says it is done before it has ended, and a process that ends just then under the leak checker dies in
// its tracer; a joined thread has ended.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace own_thread {

// The coroutine half holds only the future and the thread: GCC 12 mishandles a lambda handed to a
// coroutine by value (its captures were released twice), so the work is started outside any coroutine.
template <class T>
QCoro::Task<T> joined(QFuture<T> future, std::shared_ptr<std::jthread> worker) {
  if constexpr (std::is_void_v<T>) {
    co_await future;
    worker->join();
  } else {
    T result = co_await future;
    worker->join();
    co_return result;
  }
}

}  // namespace own_thread

// fn's result, computed on a thread of its own; fn's exception reaches the awaiting coroutine.
template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> onOwnThread(Fn fn) {
  using T = std::invoke_result_t<Fn&>;
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  auto worker = std::make_shared<std::jthread>([promise = std::move(promise), fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<T>)
        fn();
      else
        promise.addResult(fn());
    } catch (...) {
      promise.setException(std::current_exception());
    }
    promise.finish();
  });
  return own_thread::joined<T>(std::move(future), std::move(worker));
}
