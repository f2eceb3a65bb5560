/*
 * Turns a conversation's messages and items into the flat list of rows a view can draw. rows()
 * first makes light entries that point into the caller's lists, sorts them, and gives each its
 * local day number. One walk then compares each entry with its neighbours to insert day lines and
 * to mark where runs begin and end. The rows hold copies, so the result doesn't depend on the
 * input lists afterwards.
 */
#include "app/ui/chat_rows.h"

#include <algorithm>
#include <limits>

#include "app/core/bounds.h"

namespace chat_screen {

namespace {

// Exactly one of the two pointers is set; the accessors rely on it and read item whenever msg is
// null.
struct Entry {
  const ChatMsg* msg = nullptr;
  const StoredItem* item = nullptr;
  qint64 day = 0;  // the local calendar day, counted from 1970-01-01
  qint64 from() const { return msg ? msg->from : item->from; }
  qint64 ms() const { return msg ? msg->ts : bounds::msOfSec(item->createdAt); }
  const QString& id() const { return msg ? msg->id : item->id; }
};

// Floor division: times before 1970 still fall into their own minute and day.
qint64 floorDiv(qint64 a, qint64 b) {
  // b must be positive. For a = -1 and b = 60000 this gives -(60000 / 60000) = -1, where plain
  // division would give 0.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

qint64 minuteOf(qint64 ms) {
  return floorDiv(ms, 60'000);
}

// A message and an item never share a run, even from one sender within one minute.
bool together(const Entry& a, const Entry& b) {
  return a.from() == b.from() && (a.msg != nullptr) == (b.msg != nullptr) &&
         minuteOf(a.ms()) == minuteOf(b.ms()) && a.day == b.day;
}

}  // namespace

qint64 ChatRow::timeMs() const {
  if (msg) return msg->ts;
  if (item) return bounds::msOfSec(item->createdAt);
  return date ? date->toMSecsSinceEpoch() : 0;
}

QString ChatRow::id() const {
  if (msg) return msg->id;
  if (item) return item->id;
  return date ? QStringLiteral("day:") + date->date().toString(Qt::ISODate) : QString();
}

bool sameDay(qint64 a, qint64 b, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(a, zone).date() == QDateTime::fromMSecsSinceEpoch(b, zone).date();
}

QList<ChatRow> rows(const QList<ChatMsg>& messages, const QList<StoredItem>& items, const QTimeZone& zone) {
  std::vector<Entry> entries;
  entries.reserve(size_t(messages.size() + items.size()));
  for (const ChatMsg& m : messages)
    entries.push_back(Entry{&m, nullptr});
  for (const StoredItem& it : items)
    entries.push_back(Entry{nullptr, &it});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.ms() != b.ms()) return a.ms() < b.ms();
    // Equal times fall back to the id, so the order doesn't hang on how the two lists were filled.
    return a.id() < b.id();
  });

  // The zone's offset, looked up once per quarter hour (no zone changes its offset within one) rather
  // than once per entry: a long conversation has many entries to a quarter hour.
  qint64 bucket = std::numeric_limits<qint64>::min();
  qint64 offsetMs = 0;
  for (Entry& e : entries) {
    const qint64 ms = e.ms();
    const qint64 b = floorDiv(ms, 900'000);
    if (b != bucket) {
      bucket = b;
      offsetMs = qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(b * 900'000, Qt::UTC))) * 1000;
    }
    // At UTC+9, 15:00 UTC on 1970-01-01 is 54,000,000 + 32,400,000 = 86,400,000 ms, so day 1.
    e.day = floorDiv(ms + offsetMs, 86'400'000);
  }

  QList<ChatRow> out;
  out.reserve(qsizetype(entries.size() + entries.size() / 8 + 1));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const Entry* prev = i > 0 ? &entries[i - 1] : nullptr;
    const Entry* next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    if (!prev || prev->day != e.day) {
      ChatRow day;
      // The day line takes the time of its first entry, not midnight; its id uses the date alone.
      day.date = QDateTime::fromMSecsSinceEpoch(e.ms(), zone);
      out.append(std::move(day));
    }
    ChatRow row;
    if (e.msg) row.msg = *e.msg;
    if (e.item) row.item = *e.item;
    row.first = !prev || !together(*prev, e);
    row.last = !next || !together(e, *next);
    out.append(std::move(row));
  }
  return out;
}

QString dayLineText(const QDate& date) {
  static const char* const kDays[] = {"월", "화", "수", "목", "금", "토", "일"};
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Sunday reads index 6.
  return QStringLiteral("%1년 %2월 %3일 %4요일")
      .arg(date.year())
      .arg(date.month())
      .arg(date.day())
      .arg(QString::fromUtf8(kDays[(date.dayOfWeek() - 1) % 7]));
}

}  // namespace chat_screen
