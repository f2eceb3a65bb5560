// Waiting on the event loop in a benchmark: every wait has an end, and one that runs out ends the program
// with a line saying what it waited for, rather than hanging a run that then measures nothing.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench_wait {

// Far beyond any wait of a healthy run on a loaded machine (where storing the chat list benchmark's 20,000
// conversations alone has taken over three minutes).
inline constexpr int kTimeoutMs = 600'000;

inline void until(const char* waitedFor, const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) {
      std::fprintf(stderr, "benchmark: gave up after %d ms waiting for %s\n", timeoutMs, waitedFor);
      std::fflush(stdout);
      std::fflush(stderr);
      // Not exit(): threads (the fake server's) still run, and their teardown could hang too.
      std::_Exit(3);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
}

}  // namespace bench_wait
