/*
 * Turns Unix times into short display texts by comparing calendar fields in the clock's zone, not
 * only elapsed time. Each function takes the moment and the present from the same LocalClock, then
 * tries its forms from nearest to farthest; the status text reuses the list's 12-hour time of day.
 */
#include "app/ui/time_text.h"

#include "app/core/bounds.h"

namespace {

QString two(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString widgets::relTime(qint64 seconds, const LocalClock& local) {
  if (seconds < 1) return {};
  const QDateTime t = local.at(bounds::msOfSec(seconds));
  const QDateTime now = local.now();
  const qint64 d = now.toMSecsSinceEpoch() - t.toMSecsSinceEpoch();
  const qint64 minutes = d / 60000;  // toward zero: a future moment reads "just now"
  if (minutes < 1) return QStringLiteral("방금");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("분 전");
  const qint64 hours = d / 3600000;
  // Under 24 hours apart, an equal day of the month means the same date. At 01:00, a moment from
  // 23:30 the day before is one hour old but takes the month/day form below.
  if (hours < 24 && t.date().day() == now.date().day())
    return QString::number(hours) + QStringLiteral("시간 전");
  if (t.date().year() == now.date().year())
    return QStringLiteral("%1/%2 %3:%4")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(two(t.time().hour()), two(t.time().minute()));
  return QStringLiteral("%1.%2.%3").arg(t.date().year()).arg(t.date().month()).arg(t.date().day());
}

QString chat_list_screen::hm(const QDateTime& t) {
  const int h = t.time().hour();
  // Hours 0 and 12 both read 12; 13 reads 1.
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  return (h < 12 ? QStringLiteral("오전") : QStringLiteral("오후")) + QLatin1Char(' ') +
         QString::number(h12) + QLatin1Char(':') + two(t.time().minute());
}

QString chat_list_screen::chatListTime(qint64 ms, const LocalClock& local) {
  const QDateTime t = local.at(bounds::clampMs(ms));
  const QDate today = local.now().date();
  if (t.date() == today) return hm(t);
  // Counts calendar days: 23:59 is already yesterday at 00:01. Future dates give a negative count
  // and take a date form.
  if (t.date().daysTo(today) == 1) return QStringLiteral("어제");
  if (t.date().year() == today.year())
    return QStringLiteral("%1월 %2일").arg(t.date().month()).arg(t.date().day());
  return QStringLiteral("%1. %2. %3.").arg(t.date().year()).arg(t.date().month()).arg(t.date().day());
}

QString status_ui::statusUntilText(qint64 seconds, const LocalClock& local) {
  if (seconds < 1) return {};
  const QDateTime t = local.at(bounds::msOfSec(seconds));
  const QString tod = chat_list_screen::hm(t) + QStringLiteral("까지");
  if (t.date() == local.now().date()) return tod;
  return QStringLiteral("%1/%2 ").arg(t.date().month()).arg(t.date().day()) + tod;
}
