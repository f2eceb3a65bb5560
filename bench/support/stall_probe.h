// The UI thread's longest stall: the longest gap between runs of a 1 ms timer while the probe lives.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class StallProbe {
 public:
  StallProbe() {
    _since.start();
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(1);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _longest = std::max(_longest, _since.restart()); });
    _timer.start();
  }
  StallProbe(const StallProbe&) = delete;
  StallProbe& operator=(const StallProbe&) = delete;

  // In ms, the gap still open included.
  qint64 longest() { return std::max(_longest, _since.restart()); }

 private:
  QElapsedTimer _since;
  QTimer _timer;
  qint64 _longest = 0;
};
