// The times shown on screen: relative times, times of day, list times and status end times, all read
// from an injected clock in a given time zone.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "app/core/clock.h"

// Wall time as the user's calendar reads it.
struct LocalClock {
  const Clock& clock;
  QTimeZone zone = QTimeZone::systemTimeZone();

  QDateTime now() const { return at(clock.nowMs()); }
  QDateTime at(qint64 unixMs) const { return QDateTime::fromMSecsSinceEpoch(unixMs, zone); }
};

namespace widgets {

// A past moment in Unix seconds: "" below 1, "방금", minutes, hours on the same day of the month,
// "M/D HH:mm" in the same year, else "Y.M.D".
QString relTime(qint64 seconds, const LocalClock& local);

}  // namespace widgets

namespace chat_list_screen {

// The time of day on a 12-hour clock: "오전 12:05", "오후 1:07".
QString hm(const QDateTime& t);
// A list row's time of a Unix time in ms: the time of day today, "어제", month and day this year, else
// the full date.
QString chatListTime(qint64 ms, const LocalClock& local);

}  // namespace chat_list_screen

namespace status_ui {

// The end time of a status, Unix seconds: "" below 1; the time of day and "까지" today; else with
// month/day before it.
QString statusUntilText(qint64 seconds, const LocalClock& local);

}  // namespace status_ui
