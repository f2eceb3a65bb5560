// Runs the real event loop until a condition holds, waking on each event rather than polling.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

// ThreadSanitizer runs the code several times slower: a wait for real I/O gets room in proportion.
#ifdef __SANITIZE_THREAD__
inline constexpr int spinScale = 6;
#else
inline constexpr int spinScale = 1;
#endif

// How long a wait for real I/O may take before it fails. Only a failing test waits that long, so it is
// generous: on a loaded machine a sanitized sign-in has taken well over 5 s.
inline constexpr int kSpinTimeoutMs = 30'000;

// For real I/O only: fake timers never fire by themselves. At most timeoutMs (times spinScale); false when
// it ran out.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = kSpinTimeoutMs) {
  if (condition()) return true;
  const QDeadlineTimer deadline(qint64(timeoutMs) * spinScale);
  QTimer wake;  // bounds each blocking wait so the deadline is seen
  wake.start(20);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (condition()) return true;
  }
  return condition();
}

// As spinUntil, where nothing checks the answer: running out is a failure of the test that names what it
// waited for.
inline bool spinUntilOr(std::string_view waitedFor, const std::function<bool()>& condition,
                        int timeoutMs = kSpinTimeoutMs) {
  if (spinUntil(condition, timeoutMs)) return true;
  ADD_FAILURE() << "gave up after " << qint64(timeoutMs) * spinScale << " ms waiting for " << waitedFor;
  return false;
}
