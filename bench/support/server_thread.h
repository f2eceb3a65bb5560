// The fake server on a thread of its own, as a real server is elsewhere: its own work (writing an answer
// of megabytes) then costs the app's UI thread nothing, and a stall measured there is the app's.
#pragma once

#include <QThread>
#include <functional>
#include <memory>

#include "tests/support/fake_server.h"

class ServerThread {
 public:
  ServerThread() {
    _thread.start();
    QMetaObject::invokeMethod(
        _context.get(),
        [this] {
          _server = std::make_unique<FakeServer>();
          // The app runs on real time here: unanswered, its keep-alive drops the socket every 65 s.
          _server->setAnswerPings(true);
        },
        Qt::BlockingQueuedConnection);
  }
  ~ServerThread() {
    QMetaObject::invokeMethod(
        _context.get(), [this] { _server.reset(); }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Runs fn with the server on its thread and waits for it: routes are set there.
  void with(const std::function<void(FakeServer&)>& fn) {
    QMetaObject::invokeMethod(
        _context.get(), [this, &fn] { fn(*_server); }, Qt::BlockingQueuedConnection);
  }
  QString baseUrl() {
    QString url;
    with([&url](FakeServer& s) { url = s.baseUrl(); });
    return url;
  }

 private:
  QThread _thread;
  std::unique_ptr<QObject> _context = [this] {
    auto context = std::make_unique<QObject>();
    context->moveToThread(&_thread);
    return context;
  }();
  std::unique_ptr<FakeServer> _server;
};
