#include "app/ui/chat_rows.h"

#include <algorithm>

namespace chat_screen {

namespace {

struct Entry {
  const ChatMsg* msg = nullptr;
  const StoredItem* item = nullptr;
  qint64 from() const { return msg ? msg->from : item->from; }
  qint64 ms() const { return msg ? msg->ts : item->createdAt * 1000; }
  const QString& id() const { return msg ? msg->id : item->id; }
};

// Floor division: times before 1970 still fall into their own minute.
qint64 minuteOf(qint64 ms) {
  return ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
}

bool together(const Entry& a, const Entry& b, const QTimeZone& zone) {
  return a.from() == b.from() && (a.msg != nullptr) == (b.msg != nullptr) &&
         minuteOf(a.ms()) == minuteOf(b.ms()) && sameDay(a.ms(), b.ms(), zone);
}

}  // namespace

qint64 ChatRow::timeMs() const {
  if (msg) return msg->ts;
  if (item) return item->createdAt * 1000;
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
    return a.id() < b.id();
  });

  QList<ChatRow> out;
  out.reserve(qsizetype(entries.size() + entries.size() / 8 + 1));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const Entry* prev = i > 0 ? &entries[i - 1] : nullptr;
    const Entry* next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    if (!prev || !sameDay(prev->ms(), e.ms(), zone)) {
      ChatRow day;
      day.date = QDateTime::fromMSecsSinceEpoch(e.ms(), zone);
      out.append(std::move(day));
    }
    ChatRow row;
    if (e.msg) row.msg = *e.msg;
    if (e.item) row.item = *e.item;
    row.first = !prev || !together(*prev, e, zone);
    row.last = !next || !together(e, *next, zone);
    out.append(std::move(row));
  }
  return out;
}

QString dayLineText(const QDate& date) {
  static const char* const kDays[] = {"월", "화", "수", "목", "금", "토", "일"};
  return QStringLiteral("%1년 %2월 %3일 %4요일")
      .arg(date.year())
      .arg(date.month())
      .arg(date.day())
      .arg(QString::fromUtf8(kDays[(date.dayOfWeek() - 1) % 7]));
}

}  // namespace chat_screen
