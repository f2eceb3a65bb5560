// The time line of one conversation: chat messages and, in a messenger room, the items sent to it,
// merged in time order, split by day lines and grouped into runs of one sender.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "app/core/chat_store.h"
#include "app/core/item_records.h"

namespace chat_screen {

struct ChatRow {
  std::optional<ChatMsg> msg;
  std::optional<StoredItem> item;
  std::optional<QDateTime> date;  // a day line
  bool first = false;             // starts a run of one sender
  bool last = false;              // ends it

  bool isDay() const { return date.has_value(); }
  qint64 from() const { return msg ? msg->from : item ? item->from : 0; }
  qint64 timeMs() const;
  // Stable across rebuilds: the message's or item's id, or "day:" and the date.
  QString id() const;
};

// Both times (Unix ms) fall on the same calendar day in zone.
bool sameDay(qint64 a, qint64 b, const QTimeZone& zone);
// Messages and items in any order; the whole list, oldest first.
QList<ChatRow> rows(const QList<ChatMsg>& messages, const QList<StoredItem>& items,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());
// "2027년 3월 1일 월요일".
QString dayLineText(const QDate& date);

}  // namespace chat_screen
