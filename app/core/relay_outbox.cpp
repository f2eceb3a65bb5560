// The relay's outbox upkeep: the probe for owed users, resends when they come online, waiting rows.
#include <QPointer>
#include <algorithm>

#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/core/relay.h"

namespace {

void addOnce(QList<qint64>& list, qint64 id) {
  if (!list.contains(id)) list.append(id);
}

// The recipients a group row still owes: its pending list, else those not yet confirmed.
QList<qint64> owedBy(const OutEntry& row, const StoredItem& item) {
  // A pending list that is present but empty means nobody is owed; only an absent one falls back
  // to the item.
  return row.pending ? *row.pending : item.undeliveredTos();
}

}  // namespace

// Gathers extra first, then the users each outbox row owes, each uid once. False when there is no
// user, nobody to ask about, or _send refuses.
bool Relay::probeOutbox(const QList<qint64>& extra) {
  if (_myUid == 0) return false;
  QList<qint64> uids;
  for (qint64 uid : extra)
    addOnce(uids, uid);
  for (const OutEntry& row : _store->listOut(_myUid)) {
    const std::optional<StoredItem> item =
        row.type == OutType::item ? _store->get(_myUid, row.id) : std::optional<StoredItem>();
    if (item && item->tos.size() >= 2) {
      for (qint64 uid : owedBy(row, *item))
        addOnce(uids, uid);
    } else {
      addOnce(uids, row.target);
    }
  }
  if (uids.isEmpty()) return false;
  const Json list = models::idsJson(uids);
  return _send(Json{{"t", "probe"}, {"uids", list}});
}

QCoro::Task<int> Relay::onOnline(QList<qint64> uids) {
  // Kept for the whole run, so that rows are read and removed under one owner even if _myUid
  // changes during an await.
  const qint64 me = _myUid;
  if (me == 0 || uids.isEmpty()) co_return 0;
  // The relay may be destroyed while an await is suspended, so each turn of the loop checks this
  // before touching members.
  QPointer<Relay> alive(this);
  auto store = _store;
  const QSet<qint64> online(uids.begin(), uids.end());
  int sent = 0;
  qint64 shortestWait = -1;

  for (const OutEntry& row : store->listOut(me)) {
    if (!alive) co_return sent;
    const std::optional<StoredItem> item = row.type == OutType::item ? store->get(me, row.id) : std::nullopt;
    std::optional<QList<qint64>> targets;
    bool due = false;
    if (item && item->tos.size() >= 2) {
      // Only group items name their targets: owed {3, 5, 8} with {5, 8, 9} online gives {5, 8}.
      // Otherwise targets stays unset.
      targets.emplace();
      for (qint64 uid : owedBy(row, *item))
        if (online.contains(uid)) targets->append(uid);
      due = !targets->isEmpty();
    } else {
      due = online.contains(row.target);
    }
    if (!due) continue;

    // The prefix keeps an item and an open with the same id apart. The gap holds per row, not per
    // recipient.
    const QString sentKey =
        (row.type == OutType::item ? QStringLiteral("item:") : QStringLiteral("open:")) + row.id;
    if (auto last = _lastSent.constFind(sentKey); last != _lastSent.constEnd()) {
      const qint64 passed = _clock.monoMs() - *last;
      if (passed < kResendGapMs) {
        const qint64 wait = kResendGapMs - passed;
        // The shortest wait wins: rows with 900 and 400 ms left arm the retry at 450 ms.
        if (shortestWait < 0 || wait < shortestWait) shortestWait = wait;
        continue;
      }
    }

    if (row.type == OutType::item) {
      // The row outlived its item, so there is nothing to send and the row goes.
      if (!item) {
        co_await store->removeOut(me, OutType::item, row.id);
        continue;
      }
      if (co_await sendItem(*item, targets)) ++sent;
    } else if (row.type == OutType::open) {
      _lastSent.insert(sentKey, _clock.monoMs());
      if (_send(Json{{"t", "open"}, {"id", row.id.toStdString()}, {"room", row.room}, {"from", row.target}}))
        ++sent;
    }
  }
  // The extra 50 ms lands the retry past the gap. A retry already armed is left alone.
  if (alive && shortestWait >= 0 && !_retry.active()) _armRetry(shortestWait + 50, uids);
  co_return sent;
}

// The retry takes the same uids as online without asking again, but onOnline rereads the outbox,
// so rows removed meanwhile are not resent.
void Relay::_armRetry(qint64 waitMs, const QList<qint64>& uids) {
  _retry = _timers.once(waitMs, [this, uids] {
    _retry = TimerHandle();
    launch(onOnline(uids), QStringLiteral("item resend"));
  });
}

// One pair per recipient still owed, oldest item first: an item waiting for 5 and 8 gives two
// pairs. Room 0 means every room.
QList<QPair<qint64, StoredItem>> Relay::_outboxRows(qint64 room) const {
  QList<QPair<qint64, StoredItem>> pairs;
  if (_myUid == 0) return pairs;
  for (const OutEntry& row : _store->listOut(_myUid)) {
    if (row.type != OutType::item) continue;
    const std::optional<StoredItem> item = _store->get(_myUid, row.id);
    if (!item || (room != 0 && item->room != room)) continue;
    // Unlike in owedBy, an empty pending list falls back to the row's target here.
    const QList<qint64> targets = row.pending && !row.pending->isEmpty() ? *row.pending : QList{row.target};
    for (qint64 target : targets)
      if (!item->deliveredTo.contains(target)) pairs.append({target, *item});
  }
  // Stable, so that items created at the same moment keep their outbox order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
  return pairs;
}

QList<StoredItem> Relay::outboxFor(qint64 target, qint64 room) const {
  QList<StoredItem> out;
  if (target == 0) return out;
  for (const auto& [uid, item] : _outboxRows(room))
    if (uid == target) out.append(item);
  return out;
}

// Users come in the order of their oldest waiting item: pairs for 5, 8, 5 give {5, 2}, {8, 1}.
QList<QPair<qint64, int>> Relay::pendingCounts(qint64 room) const {
  QList<QPair<qint64, int>> counts;
  for (const auto& [uid, item] : _outboxRows(room)) {
    auto it =
        std::find_if(counts.begin(), counts.end(), [uid = uid](const auto& c) { return c.first == uid; });
    if (it == counts.end())
      counts.append({uid, 1});
    else
      ++it->second;
  }
  return counts;
}
