#include "app/ui/message_rows.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <span>

#include "app/core/bounds.h"

namespace chat_screen {

namespace {

// Where an entry stands in the time line: by time, then by id, as the rows are ordered.
struct Key {
  qint64 ms = 0;
  QString id;
};

bool less(qint64 ams, const QString& aid, qint64 bms, const QString& bid) {
  return ams != bms ? ams < bms : aid < bid;
}

bool operator<(const Key& a, const Key& b) {
  return less(a.ms, a.id, b.ms, b.id);
}

Key keyOf(const ChatMsg& m) {
  return {m.ts, m.id};
}

Key keyOf(const StoredItem& it) {
  return {bounds::msOfSec(it.createdAt), it.id};
}

// A text we hold a share of is the same text while it is the same buffer: a change would have copied it.
bool same(const QString& a, const QString& b) {
  return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool same(const ChatMsg& a, const ChatMsg& b) {
  return a.ts == b.ts && a.from == b.from && a.at == b.at && same(a.id, b.id) && same(a.err, b.err) &&
         same(a.text, b.text);
}

using Msgs = std::span<const ChatMsg>;

// The first and last keys of what changed.
struct Reach {
  std::optional<Key> lo, hi;
  void note(Key k) {
    if (!lo || k < *lo) lo = k;
    if (!hi || *hi < k) hi = std::move(k);
  }
};

// Lays out again the entries of msgs and items whose keys changed, with the unchanged entry on each side,
// and hands the model their span of rows.
void apply(MessageModel& model, Msgs msgs, const QList<StoredItem>& items, const QTimeZone& zone,
           const Reach& changed, const Dress& dress) {
  // The unchanged neighbours: the latest entry before the change and the earliest after it.
  const Key lo = *changed.lo, hi = *changed.hi;
  const auto atOrAfter = [&](const Key& k) {
    return size_t(std::partition_point(msgs.begin(), msgs.end(),
                                       [&](const ChatMsg& x) { return less(x.ts, x.id, k.ms, k.id); }) -
                  msgs.begin());
  };
  const auto after = [&](const Key& k) {
    return size_t(std::partition_point(msgs.begin(), msgs.end(),
                                       [&](const ChatMsg& x) { return !less(k.ms, k.id, x.ts, x.id); }) -
                  msgs.begin());
  };
  const size_t a = atOrAfter(lo), b = after(hi);
  std::optional<Key> prev, next;
  if (a > 0) prev = keyOf(msgs[a - 1]);
  if (b < msgs.size()) next = keyOf(msgs[b]);
  for (const StoredItem& it : items) {
    Key k = keyOf(it);
    if (k < lo && (!prev || *prev < k)) prev = k;
    if (hi < k && (!next || k < *next)) next = std::move(k);
  }
  const Key from = prev ? *prev : lo, to = next ? *next : hi;
  const size_t wa = prev ? atOrAfter(*prev) : a, wb = next ? after(*next) : b;
  QList<ChatMsg> windowMsgs(msgs.begin() + qsizetype(wa), msgs.begin() + qsizetype(wb));
  QList<StoredItem> windowItems;
  for (const StoredItem& it : items) {
    const Key k = keyOf(it);
    if (!(k < from) && !(to < k)) windowItems.append(it);
  }
  QList<ChatRow> window = rows(windowMsgs, windowItems, zone);

  // The neighbours' rows stay where they are; their flags towards the rest of the list stay too.
  int first = 0, last = model.rowCount();
  bool fits = true;
  if (prev) {
    first = model.indexOfId(prev->id);
    fits = first >= 0 && window.size() > 1 && window.first().isDay() && window.at(1).id() == prev->id;
    if (fits) {
      window.removeFirst();  // its day line stands above the span
      window.first().first = model.at(first).row.first;
    }
  }
  if (fits && next) {
    const int at = model.indexOfId(next->id);
    fits = at >= first && !window.isEmpty() && window.last().id() == next->id;
    if (fits) {
      last = at + 1;
      window.last().last = model.at(at).row.last;
    }
  }
  if (!fits) {
    // The model holds other rows than the lists last made: made whole again.
    model.setRows(dressedRows(QList<ChatMsg>(msgs.begin(), msgs.end()), items, zone, dress));
    return;
  }
  QList<MessageRow> span;
  span.reserve(window.size());
  for (ChatRow& r : window) {
    MessageRow row;
    row.row = std::move(r);
    if (dress) dress(row);
    span.append(std::move(row));
  }
  model.replaceRows(first, last, std::move(span));
}

}  // namespace

QList<MessageRow> dressedRows(const QList<ChatMsg>& msgs, const QList<StoredItem>& items,
                              const QTimeZone& zone, const Dress& dress) {
  const QList<ChatRow> timeline = rows(msgs, items, zone);
  QList<MessageRow> out;
  out.reserve(timeline.size());
  for (const ChatRow& r : timeline) {
    MessageRow row;
    row.row = r;
    if (dress) dress(row);
    out.append(std::move(row));
  }
  return out;
}

void Timeline::reset(const QList<ChatMsg>& msgs, const QList<StoredItem>& items, const QTimeZone& zone) {
  _msgs.assign(msgs.begin(), msgs.end());
  _items = items;
  _zone = zone;
  _started = true;
}

bool Timeline::follow(MessageModel& model, const QList<ChatMsg>& msgs, const QList<StoredItem>& items,
                      const Dress& dress) {
  Msgs old(_msgs.data(), _msgs.size());
  const Msgs now(msgs.constData(), size_t(msgs.size()));
  bool any = false;

  // The store lets its oldest messages go (at times while it takes a new one): the rows at the top go.
  size_t skip = 0;
  if (!old.empty() && !now.empty() && !same(old.front(), now.front())) {
    const Key first = keyOf(now.front());
    const auto at = std::partition_point(
        old.begin(), old.end(), [&](const ChatMsg& x) { return less(x.ts, x.id, first.ms, first.id); });
    if (at != old.end() && same(*at, now.front())) skip = size_t(at - old.begin());
  }
  if (skip > 0) {
    Reach gone;
    for (size_t i = 0; i < skip; ++i)
      gone.note(keyOf(old[i]));
    old = old.subspan(skip);
    apply(model, old, _items, _zone, gone, dress);
    any = true;
  }

  // Messages that came, went or changed: those between the common head and tail.
  const size_t n = old.size(), m = now.size();
  size_t head = 0;
  while (head < n && head < m && same(old[head], now[head]))
    ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head && same(old[n - 1 - tail], now[m - 1 - tail]))
    ++tail;
  Reach changed;
  for (size_t i = head; i < n - tail; ++i)
    changed.note(keyOf(old[i]));
  for (size_t i = head; i < m - tail; ++i)
    changed.note(keyOf(now[i]));
  if (changed.lo) {
    apply(model, now, _items, _zone, changed, dress);
    any = true;
  }
  _msgs.erase(_msgs.begin(), _msgs.begin() + std::ptrdiff_t(skip));
  _msgs.erase(_msgs.begin() + std::ptrdiff_t(head), _msgs.begin() + std::ptrdiff_t(n - tail));
  _msgs.insert(_msgs.begin() + std::ptrdiff_t(head), msgs.begin() + qsizetype(head),
               msgs.begin() + qsizetype(m - tail));

  // Items that came, went or changed.
  if (!(_items == items)) {
    Reach moved;
    QHash<QString, const StoredItem*> before;
    for (const StoredItem& it : _items)
      before.insert(it.id, &it);
    for (const StoredItem& it : items) {
      const StoredItem* was = before.take(it.id);
      if (was && *was == it) continue;
      moved.note(keyOf(it));
      if (was) moved.note(keyOf(*was));
    }
    for (const StoredItem* gone : std::as_const(before))
      moved.note(keyOf(*gone));
    if (moved.lo) {
      apply(model, now, items, _zone, moved, dress);
      any = true;
    }
    _items = items;
  }
  return any;
}

}  // namespace chat_screen
