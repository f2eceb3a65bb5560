// Lets the event loop run what waits there before a long run of work goes on.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>

// co_await NextTurn(): resumes the coroutine from the event loop, after what was queued before it.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    QMetaObject::invokeMethod(
        app, [h] { h.resume(); }, Qt::QueuedConnection);
    return true;
  }
  void await_resume() const noexcept {}
};
