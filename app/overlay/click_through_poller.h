// Desktop mode's click-through: every 33 ms the cursor is read from the host and the window is told to
// take clicks over the scene's interactive things, the strip and open popups, and to let them through to
// the desktop elsewhere; the host hears only of changes.
#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "app/core/clock.h"

class ClickThroughPoller {
 public:
  static constexpr qint64 kIntervalMs = 33;
  static constexpr qint64 kDiagnosticEvery = 60;

  struct Tests {
    std::function<bool()> desktop;                  // the app is in desktop mode
    std::function<bool(double x, double y)> scene;  // the scene has something to tap there
    std::function<bool(double x, double y)> strip;  // the strip or an open popup lies there
    std::function<bool()> drag;                     // a pointer is held on the floor
  };
  // Microseconds from any origin, for the round-trip figures.
  using Micros = std::function<qint64()>;

  ClickThroughPoller(Timers& timers, Tests tests, qint64 intervalMs = kIntervalMs, Micros micros = {});
  ~ClickThroughPoller();
  ClickThroughPoller(const ClickThroughPoller&) = delete;
  ClickThroughPoller& operator=(const ClickThroughPoller&) = delete;

  // A running poller stays as it is.
  void start();
  // Tells the host to take clicks again; a tick still waiting for the host changes nothing after it.
  QCoro::Task<> stop();

  bool running() const { return _timer.active(); }
  bool busy() const { return _busy; }
  bool receive() const { return _receive; }
  int switches() const { return _switches; }
  qint64 cursorCalls() const { return _cursorCalls; }
  double cursorSumMs() const { return _cursorSumMs; }
  double cursorMaxMs() const { return _cursorMaxMs; }

 private:
  QCoro::Task<> _tick();
  QCoro::Task<> _poll();

  Timers& _timers;
  Tests _tests;
  qint64 _intervalMs;
  Micros _micros;
  TimerHandle _timer;
  int _run = 0;  // moves at every start and stop: a tick that waited across one drops its result
  bool _busy = false;
  bool _receive = true;
  int _switches = 0;
  qint64 _cursorCalls = 0;
  double _cursorSumMs = 0, _cursorMaxMs = 0;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
