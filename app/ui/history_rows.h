// The history's words and rows, apart from any widget: whose an item is, the memory feed's month heads,
// day labels and captions, the grouped view's conversations, and the people the body filters by.
#pragma once

#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/relay.h"

namespace history_screen {

using NameOf = std::function<QString(qint64 id)>;

// The people of an item seen from me: the recipients of what I sent (the single one when the list is
// empty), else its sender.
QList<qint64> peopleOf(const StoredItem& item, qint64 me);

// "그림", "사진", "음성 쪽지", else "쪽지".
QString kindWord(ItemKind kind);

// A number 0..6 from the item id, the same on every run: each item's own lean.
int tiltIndex(const QString& id);
// Radians, positive clockwise: the feed's cards lean by (k - 3) × 0.012, the grouped thumbnails by 0.02.
double feedTilt(const QString& id);
// The mean |sin| of the feed's seven tilts: how far a card leans on average, per unit of its width.
double meanFeedLean();
double thumbTilt(const QString& id);

// "3월" in the current year, else "2025년 12월".
QString monthLabel(const QDate& date, int currentYear);
// "오늘", "어제", else "14일 (토)".
QString dayLabel(const QDateTime& at, const QDateTime& now);

// The other side as a caption names it: the stored name, else the known one; "3명" for several recipients.
QString otherName(const StoredItem& item, const NameOf& nameOf);
// "내가 A에게 던진 그림" or "A가 던진 쪽지".
QString feedTitle(const StoredItem& item, const NameOf& nameOf);
// The title, " · " and the time, then " · " and the room name when there is one.
QString feedCaption(const StoredItem& item, const NameOf& nameOf, const QDateTime& at);

// One row of the memory feed.
struct FeedRow {
  enum class Kind { month, entry, end };
  Kind kind = Kind::entry;
  QString label;        // a month head's text; an entry's day label ("" when it continues a day)
  qsizetype item = -1;  // an entry's place in the items given (read in place, never copied)
};

// Month heads and entries, newest first, and the blank after the last entry. zone: the user's.
QList<FeedRow> feedRows(const QList<ItemView>& items, const QDateTime& now);

// ---- grouped view ----

// One conversation: a direction, its people and a room.
struct ItemGroup {
  bool incoming = false;
  QList<qint64> people;
  qint64 room = 0;
  QString roomName;
  QList<ItemView> items;  // newest first
  int unopened = 0;       // received items not yet opened
  qint64 latest = 0;      // Unix s

  // Sent items still waiting for delivery; outboxFor(person, room) is the relay's answer.
  int pending(const std::function<QList<StoredItem>(qint64 person, qint64 room)>& outboxFor) const;
};

// The views gathered into conversations, newest conversation first.
QList<ItemGroup> groupItems(const QList<ItemView>& views, qint64 me);

// "A, B에게 2통" or "A · 방 — 4통".
QString groupTitle(const ItemGroup& group, const NameOf& nameOf);
// "A에게 사진", "A 님의 쪽지 · 여러 명에게 온 것".
QString rowTitle(const StoredItem& item, const NameOf& nameOf);
// The status pill's colour.
QRgb statusColour(DeliveryStatus status);

// ---- the body's filter ----

struct PersonCount {
  qint64 id = 0;
  int count = 0;
};
// Every person of the list with how many items they share, most first (ties: who came first).
QList<PersonCount> peopleCounts(const QList<ItemView>& views, qint64 me);
// The items of one person, order kept; everyone for 0.
QList<ItemView> onlyWith(const QList<ItemView>& views, qint64 me, qint64 person);

}  // namespace history_screen
