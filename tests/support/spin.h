// Runs the real event loop until a condition holds, waking on each event rather than polling.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

// For real I/O only: fake timers never fire by themselves. At most timeoutMs; false when it ran out.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  if (condition()) return true;
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;  // bounds each blocking wait so the deadline is seen
  wake.start(20);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (condition()) return true;
  }
  return condition();
}
