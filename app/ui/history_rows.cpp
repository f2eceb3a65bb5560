/*
 * Turns stored items into the history's captions, feed rows and conversations. peopleOf decides
 * who the other side of an item is, and grouping, counting and filtering all build on it, so they
 * agree on whose an item is. The titles take their names through otherName or nameOf and pass them
 * through bidi::name before joining them with other text. feedRows and groupItems keep the order
 * of the list they are given, so the caller must pass items newest first.
 */
#include "app/ui/history_rows.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/bidi.h"
#include "app/ui/time_text.h"

namespace history_screen {

// For a received item the other recipients are left out. With me = 1, an item from 1 with tos [2,
// 3] gives [2, 3], one with empty tos and to = 5 gives [5], and one from 7 gives [7].
QList<qint64> peopleOf(const StoredItem& item, qint64 me) {
  if (item.from == me) return item.tos.isEmpty() ? QList<qint64>{item.to} : item.tos;
  return {item.from};
}

QString kindWord(ItemKind kind) {
  switch (kind) {
    case ItemKind::drawing:
      return QStringLiteral("그림");
    case ItemKind::photo:
      return QStringLiteral("사진");
    case ItemKind::voice:
      return QStringLiteral("음성 쪽지");
    case ItemKind::note:
    case ItemKind::unknown:
      break;
  }
  return QStringLiteral("쪽지");
}

int tiltIndex(const QString& id) {
  // FNV-1a over the UTF-16 units: stable across runs, unlike qHash's seeded one.
  quint32 h = 2166136261u;
  for (const QChar c : id) {
    h ^= c.unicode();
    // Relies on unsigned wrap-around at 32 bits; a wider type would give other tilts for the same
    // ids.
    h *= 16777619u;
  }
  return int(h % 7u);
}

namespace {

constexpr double kFeedTiltStep = 0.012;  // radians a feed card leans per step of its tilt index from 3

}  // namespace

// Index 0 gives -0.036, 3 stands upright and 6 gives 0.036, about 2 degrees.
double feedTilt(const QString& id) {
  return (tiltIndex(id) - 3) * kFeedTiltStep;
}

// Worked out once from the same step as feedTilt, so the two change together. It comes to about
// 0.0206: a card 300 wide leans about 6 on average.
double meanFeedLean() {
  static const double kMean = [] {
    double sum = 0;
    for (int k = 0; k < 7; ++k)
      sum += std::abs(std::sin((k - 3) * kFeedTiltStep));
    return sum / 7;
  }();
  return kMean;
}

double thumbTilt(const QString& id) {
  return (tiltIndex(id) - 3) * 0.02;
}

QString monthLabel(const QDate& date, int currentYear) {
  if (date.year() == currentYear) return QString::number(date.month()) + QStringLiteral("월");
  return QString::number(date.year()) + QStringLiteral("년 ") + QString::number(date.month()) +
         QStringLiteral("월");
}

namespace {

QString dayLabelOf(const QDate& at, const QDate& today) {
  // Positive for past days; a date after today is negative and gets the weekday form.
  const qint64 days = at.daysTo(today);
  if (days == 0) return QStringLiteral("오늘");
  if (days == 1) return QStringLiteral("어제");
  static const QString kWeekdays[] = {
      QStringLiteral("월"), QStringLiteral("화"), QStringLiteral("수"), QStringLiteral("목"),
      QStringLiteral("금"), QStringLiteral("토"), QStringLiteral("일"),
  };
  // dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the -1: a Saturday is 6 and reads
  // entry 5. The month is left to the month head.
  return QString::number(at.day()) + QStringLiteral("일 (") + kWeekdays[at.dayOfWeek() - 1] + u')';
}

}  // namespace

// Each date is read in its own value's time zone, so both should be given in the same one.
QString dayLabel(const QDateTime& at, const QDateTime& now) {
  return dayLabelOf(at.date(), now.date());
}

QString otherName(const StoredItem& item, const NameOf& nameOf) {
  if (item.mine()) {
    // Only two or more recipients become a count; a single one is named from toName and to.
    if (item.tos.size() >= 2) return QString::number(item.tos.size()) + QStringLiteral("명");
    return item.toName.isEmpty() ? nameOf(item.to) : item.toName;
  }
  return item.fromName.isEmpty() ? nameOf(item.from) : item.fromName;
}

QString feedTitle(const StoredItem& item, const NameOf& nameOf) {
  const QString name = bidi::name(otherName(item, nameOf));
  if (item.mine()) return QStringLiteral("내가 ") + name + QStringLiteral("에게 던진 ") + kindWord(item.kind);
  return name + QStringLiteral("가 던진 ") + kindWord(item.kind);
}

QString feedCaption(const StoredItem& item, const NameOf& nameOf, const QDateTime& at) {
  QString s = feedTitle(item, nameOf) + QStringLiteral(" · ") + chat_list_screen::hm(at);
  if (!item.roomName.isEmpty()) s += QStringLiteral(" · ") + bidi::name(item.roomName);
  return s;
}

namespace {

// Local dates of many moments in one zone: the zone is asked again only past its next or before its last
// change of offset, since asking it (or making a date and time in it) costs far more than the arithmetic.
class WallDates {
 public:
  explicit WallDates(QTimeZone zone) : _zone(std::move(zone)) {}

  QDate at(qint64 secs) {
    if (secs < _from || secs >= _to) _learn(secs);
    constexpr qint64 kDay = 86400, kEpochJulianDay = 2440588;  // 1 January 1970
    const qint64 local = secs + _offset;
    // Division truncates towards zero, so a negative remainder takes one more day off: local -1
    // gives 0 - 1, 31 December 1969. At an offset of 32400, secs 54000 makes local 86400, which is
    // 2 January 1970.
    return QDate::fromJulianDay(local / kDay - (local % kDay < 0 ? 1 : 0) + kEpochJulianDay);
  }

 private:
  void _learn(qint64 secs) {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
    _offset = _zone.offsetFromUtc(utc);
    // Limits left open mean that one offset serves every moment on that side.
    _from = std::numeric_limits<qint64>::min();
    _to = std::numeric_limits<qint64>::max();
    if (!_zone.hasTransitions()) return;
    // previousTransition looks strictly before its argument; the added second lets a change
    // exactly at secs count as the start of the range.
    const QTimeZone::OffsetData before = _zone.previousTransition(utc.addSecs(1));
    const QTimeZone::OffsetData after = _zone.nextTransition(utc);
    if (before.atUtc.isValid()) _from = before.atUtc.toSecsSinceEpoch();
    if (after.atUtc.isValid()) _to = after.atUtc.toSecsSinceEpoch();
  }

  QTimeZone _zone;
  // An empty range, so the first call of at has to learn the offset.
  qint64 _from = 1, _to = 0;
  int _offset = 0;
};

}  // namespace

QList<FeedRow> feedRows(const QList<ItemView>& items, const QDateTime& now) {
  WallDates wall(now.timeZone());
  const QDate today = wall.at(now.toSecsSinceEpoch());
  QList<FeedRow> rows;
  rows.reserve(items.size() + items.size() / 8 + 2);
  // An empty optional equals no value, so the first item gets both a month head and a day label.
  std::optional<QPair<int, int>> month;
  std::optional<QDate> day;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QDate d = wall.at(items[i].item.createdAt);
    int year = 0, monthOf = 0;
    d.getDate(&year, &monthOf, nullptr);
    const QPair<int, int> key{year, monthOf};
    // Compares only with the item before, so a month that came back later in the list would get a
    // second head. Two items of 2 March and one of 28 February give head, entry, entry without a
    // label, head, entry, end.
    if (month != key) {
      rows.append(FeedRow{FeedRow::Kind::month, monthLabel(d, today.year()), -1});
      month = key;
      day.reset();
    }
    FeedRow entry{FeedRow::Kind::entry, {}, i};
    if (day != d) entry.label = dayLabelOf(d, today);
    day = d;
    rows.append(std::move(entry));
  }
  if (!items.isEmpty()) rows.append(FeedRow{FeedRow::Kind::end, {}, -1});
  return rows;
}

// ---- grouped view ----

int ItemGroup::pending(const std::function<QList<StoredItem>(qint64, qint64)>& outboxFor) const {
  if (incoming) return 0;
  int n = 0;
  // For one person the outbox is asked once and matched by id, so what waits there but is not in
  // this group is not counted. With several people each item's own status decides.
  if (people.size() == 1) {
    QSet<QString> waiting;
    for (const StoredItem& it : outboxFor(people.first(), room))
      waiting.insert(it.id);
    for (const ItemView& v : items)
      if (waiting.contains(v.item.id)) ++n;
    return n;
  }
  for (const ItemView& v : items)
    if (v.status == DeliveryStatus::pending) ++n;
  return n;
}

QList<ItemGroup> groupItems(const QList<ItemView>& views, qint64 me) {
  QList<ItemGroup> groups;
  QHash<QString, qsizetype> byKey;
  for (const ItemView& v : views) {
    const StoredItem& it = v.item;
    const bool incoming = it.from != me;
    const QList<qint64> people = peopleOf(it, me);
    QStringList ids;
    for (qint64 p : people)
      ids << QString::number(p);
    // Sent to 2 and 3 in room 0 makes "s:2,3:0", received from 7 in room 5 "g:7:5". Recipients
    // stand in their stored order.
    const QString key = (incoming ? QStringLiteral("g:") : QStringLiteral("s:")) + ids.join(u',') + u':' +
                        QString::number(it.room);
    auto at = byKey.constFind(key);
    if (at == byKey.constEnd()) {
      ItemGroup g;
      g.incoming = incoming;
      g.people = people;
      g.room = it.room;
      g.roomName = it.roomName;
      groups.append(std::move(g));
      // Stores a position, not a pointer, because appending may move the groups in memory.
      at = byKey.insert(key, groups.size() - 1);
    }
    ItemGroup& g = groups[*at];
    g.items.append(v);
    g.latest = std::max(g.latest, it.createdAt);
    if (incoming && it.openedAt == 0) ++g.unopened;
  }
  // Only after the loop, since sorting makes the positions in byKey stale. Ties stay in the order
  // in which the groups first appeared.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ItemGroup& a, const ItemGroup& b) { return a.latest > b.latest; });
  return groups;
}

QString groupTitle(const ItemGroup& group, const NameOf& nameOf) {
  QStringList names;
  // A group holds no stored names, so they come from nameOf alone.
  for (qint64 p : group.people)
    names << bidi::name(nameOf(p));
  QString s = names.join(QStringLiteral(", "));
  const QString count = QString::number(group.items.size()) + QStringLiteral("통");
  if (!group.incoming) return s + QStringLiteral("에게 ") + count;
  if (!group.roomName.isEmpty()) s += QStringLiteral(" · ") + bidi::name(group.roomName);
  return s + QStringLiteral(" — ") + count;
}

QString rowTitle(const StoredItem& item, const NameOf& nameOf) {
  const QString name = bidi::name(otherName(item, nameOf));
  if (item.mine()) return name + QStringLiteral("에게 ") + kindWord(item.kind);
  QString s = name + QStringLiteral(" 님의 ") + kindWord(item.kind);
  if (item.tos.size() >= 2) s += QStringLiteral(" · 여러 명에게 온 것");
  return s;
}

QRgb statusColour(DeliveryStatus status) {
  switch (status) {
    case DeliveryStatus::pending:
      return 0xFFF28C28;
    case DeliveryStatus::delivered:
      return 0xFF2E86AB;
    case DeliveryStatus::opened:
      return 0xFF5BA14A;
    case DeliveryStatus::failed:
      return 0xFFC7431D;
    case DeliveryStatus::unopened:
      break;
  }
  // Shared by unopened and any value outside the list.
  return 0xFFE4572E;
}

// ---- the body's filter ----

QList<PersonCount> peopleCounts(const QList<ItemView>& views, qint64 me) {
  QList<PersonCount> counts;
  // Each person's place in counts, good until the sort. An item sent to several people counts for
  // each: one sent to 2 and 3 and one received from 2 give 2 for person 2 and 1 for person 3.
  QHash<qint64, qsizetype> at;
  for (const ItemView& v : views)
    for (qint64 p : peopleOf(v.item, me)) {
      auto i = at.constFind(p);
      if (i == at.constEnd()) {
        counts.append({p, 0});
        i = at.insert(p, counts.size() - 1);
      }
      ++counts[*i].count;
    }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const PersonCount& a, const PersonCount& b) { return a.count > b.count; });
  return counts;
}

QList<ItemView> onlyWith(const QList<ItemView>& views, qint64 me, qint64 person) {
  // 0 means no filter, so it cannot serve as a person's id here.
  if (person == 0) return views;
  QList<ItemView> out;
  for (const ItemView& v : views)
    if (peopleOf(v.item, me).contains(person)) out.append(v);
  return out;
}

}  // namespace history_screen
