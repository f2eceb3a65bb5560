/*
 * Sorts each incoming event into one of two places and builds the post for it. add() drops an id
 * it still remembers, then counts an event that comes too late into a single missed summary, or
 * appends it to the bucket of its key. The clear functions empty those places and return the ids
 * to withdraw, which match the posted ones because both come from idFor(). Remembered event ids
 * survive a clear, so a repeated delivery does not bring a cleared post back. _order and _buckets
 * must hold the same keys.
 */
#include "app/core/notif_book.h"

#include "app/core/bidi.h"
#include "app/core/clock.h"
#include "app/core/runtime.h"

namespace {
// clear() tests for this key before it looks at the buckets, so no bucket may use it; the prefixes
// of roomKey() and chatKey() keep theirs apart.
const QString kMissed = QStringLiteral("missed");
}

QString NotifPost::summary() const {
  if (lines.isEmpty()) return {};
  const NotifLine& last = lines.last();
  // count includes the line shown, so three events end in " (+2)". The missed text already states
  // its totals and gets no suffix.
  const bool more = count >= 2 && kind != NotifKind::missed;
  // Names and texts of others joined with more text end their direction marks where they end.
  QString s = group  ? bidi::name(last.fromName) + QStringLiteral(": ") + bidi::isolate(last.text)
              : more ? bidi::isolate(last.text)
                     : last.text;
  if (more) s += QStringLiteral(" (+") + QString::number(count - 1) + u')';
  return s;
}

NotifBook::NotifBook(Runtime& runtime) : now([&clock = runtime.clock] { return clock.nowMs(); }) {}

std::optional<NotifPost> NotifBook::add(const QString& eventId, const QString& key, NotifKind kind,
                                        const QString& text, const QString& title, qint64 ts,
                                        const QString& fromName, const NotifOpts& opts) {
  // Runs before the age test, so a late event delivered twice is counted once.
  if (!eventId.isEmpty()) {
    if (_seen.contains(eventId)) return std::nullopt;
    _seen.insert(eventId);
    _seenOrder.push_back(eventId);
    while (qsizetype(_seenOrder.size()) > kSeenMax) {
      _seen.remove(_seenOrder.front());
      _seenOrder.pop_front();
    }
  }
  const qint64 t = now();

  // With the default limit an event exactly ten minutes old still goes to its bucket.
  if (ts >= 1 && t - ts > missedAfter) {
    if (kind == NotifKind::throws)
      ++_missedThrows;
    else
      ++_missedChats;
    if (!fromName.isEmpty() && !_missedNames.contains(fromName)) _missedNames.append(fromName);
    return _missedPost(t);
  }

  auto it = _buckets.find(key);
  if (it == _buckets.end()) {
    it = _buckets.insert(key, Bucket{});
    _order.append(key);
  }
  Bucket& b = *it;
  b.title = title;
  b.lines.append(NotifLine{fromName, text, ts > 0 ? ts : t});
  if (b.lines.size() > maxLines) b.lines.remove(0, b.lines.size() - maxLines);
  b.count += 1;

  // A quiet event leaves both marks alone, so a steady stream still alerts: with the default gaps,
  // one key at 0, 2,000 and 3,000 ms alerts, stays quiet, then alerts again.
  const bool alert = t - b.lastAlert >= keyGap && t - _lastAlert >= anyGap;
  if (alert) {
    b.lastAlert = t;
    _lastAlert = t;
  }
  return NotifPost{
      idFor(key), key, kind, b.title, b.lines, b.count, alert, opts.group, opts.payload.value_or(key)};
}

NotifPost NotifBook::_missedPost(qint64 t) const {
  QString names;
  if (_missedNames.size() > 2) {
    names = bidi::name(_missedNames.at(0)) + QStringLiteral("·") + bidi::name(_missedNames.at(1)) +
            QStringLiteral(" 외 ") + QString::number(_missedNames.size() - 2) + QStringLiteral("명");
  } else {
    QStringList isolated;
    for (const QString& name : _missedNames)
      isolated << bidi::name(name);
    names = isolated.join(QStringLiteral("·"));
  }
  QStringList parts;
  if (_missedChats > 0) parts << QStringLiteral("글 ") + QString::number(_missedChats) + QStringLiteral("개");
  if (_missedThrows > 0)
    parts << QStringLiteral("던진 것 ") + QString::number(_missedThrows) + QStringLiteral("개");
  const QString joined = parts.join(QStringLiteral("·"));
  const QString text = names.isEmpty() ? joined + QStringLiteral("가 와 있어요")
                                       : names + QStringLiteral(" 님이 보낸 ") + joined;
  const qint64 total = _missedChats + _missedThrows;
  return NotifPost{idFor(kMissed),
                   kMissed,
                   NotifKind::missed,
                   QStringLiteral("연결이 끊긴 사이 온 것 ") + QString::number(total) + QStringLiteral("개"),
                   {NotifLine{QString(), text, t}},
                   total,
                   false,
                   false,
                   _missedChats > 0 ? QStringLiteral("chats") : QStringLiteral("history")};
}

std::optional<qint64> NotifBook::clear(const QString& key) {
  if (key == kMissed) {
    if (_missedChats + _missedThrows == 0) return std::nullopt;
    _missedChats = 0;
    _missedThrows = 0;
    _missedNames.clear();
    return idFor(kMissed);
  }
  if (!_buckets.remove(key)) return std::nullopt;
  _order.removeOne(key);
  return idFor(key);
}

QList<qint64> NotifBook::clearWhere(const std::function<bool(const QString&)>& test) {
  QList<qint64> ids;
  // keys() returns a copy, so clear() can shorten _order during the loop.
  for (const QString& key : keys())
    if (test(key))
      if (const std::optional<qint64> id = clear(key)) ids.append(*id);
  return ids;
}

QList<qint64> NotifBook::clearAll() {
  return clearWhere([](const QString&) { return true; });
}

QStringList NotifBook::keys() const {
  QStringList out = _order;
  if (_missedChats + _missedThrows != 0) out.append(kMissed);
  return out;
}

QString NotifBook::roomKey(qint64 room) {
  return QStringLiteral("room:") + QString::number(room);
}

QString NotifBook::chatKey(const QString& convKey) {
  return QStringLiteral("chat:") + convKey;
}

qint64 NotifBook::idFor(const QString& key) {
  quint32 h = 2166136261u;
  for (QChar c : key) {
    h ^= quint32(c.unicode());
    h *= 16777619u;
  }
  // Gives 100,000 to 1,000,099,999, which also fits a signed 32-bit id.
  return qint64(h % 1'000'000'000u) + 100'000;
}
