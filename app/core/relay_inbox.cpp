// The relay's receiving half: arriving items, openings and their receipts, views and queries.
#include <QPointer>
#include <algorithm>

#include "app/core/applog.h"
#include "app/core/models.h"
#include "app/core/relay.h"

namespace {

QString text(const Json& msg, const char* key) {
  return models::asStr(models::field(msg, key));
}

// One bad character refuses the whole text, so damaged media is not stored in part. An empty text
// decodes to empty bytes, not to none, which is why onItem tests for it first.
std::optional<QByteArray> strictBase64(const QString& b64) {
  // Characters outside Latin-1 become "?", which the decoder refuses too.
  auto decoded = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

bool oldestFirst(const StoredItem& a, const StoredItem& b) {
  // Times are whole seconds, so two items can easily share one. The id settles the tie, since
  // std::sort promises no order for equal elements.
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  return a.id < b.id;
}

}  // namespace

// Checks the item, stores it, acknowledges it and then announces it. A return before the store has
// taken the item sends no acknowledgement.
QCoro::Task<std::optional<StoredItem>> Relay::onItem(Json msg, QString fromName, QString roomName) {
  const qint64 me = _myUid;
  // obj may refer into msg, which is taken by value and so lives as long as the coroutine.
  const Json& obj = models::field(msg, "item");
  if (!obj.is_object() || me == 0) co_return std::nullopt;
  RelayItem it;
  try {
    it = RelayItem::fromJson(obj);
  } catch (const models::ReadError&) {
    co_return std::nullopt;
  }
  // Drops an item addressed to another user, for instance one meant for the account signed in
  // before, and an id not in the expected form.
  if (it.to != me || !item_store::isItemId(it.id)) co_return std::nullopt;

  std::optional<QByteArray> media;
  std::optional<QString> ext;
  // A voice item without its clip is worthless and is dropped; any other kind may arrive without a
  // picture and is kept.
  if (it.kind == ItemKind::voice) {
    if (it.audio.isEmpty()) co_return std::nullopt;
    media = strictBase64(it.audio);
    if (!media) co_return std::nullopt;
    ext = item_store::extOfMime(it.mime);
  } else if (!it.image.isEmpty()) {
    media = strictBase64(it.image);
    if (!media) co_return std::nullopt;
  }

  StoredItem item;
  item.id = it.id;
  item.owner = me;
  item.room = it.room;
  item.roomName = roomName;
  item.kind = it.kind;
  item.from = it.from;
  item.to = me;
  item.fromName = fromName;
  item.paper = it.paper;
  item.text = it.text;
  // An item without a time gets the local one; 0 would sort it before the others and keep it out
  // of unreadCount.
  item.createdAt = it.createdAt != 0 ? it.createdAt : _unix();
  if (it.tos.size() >= 2) item.tos = it.tos;
  item.env = it.env;
  item.dur = it.dur;

  QPointer<Relay> alive(this);
  auto store = _store;
  bool stored = false;
  // A failure here returns before the acknowledgement, so the sender's side is not told that an
  // unsaved item arrived.
  try {
    stored = co_await store->put(item, media, ext);
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[item] received item not stored: ") + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
  if (!alive) co_return std::nullopt;
  // Sent even when put returned false, so a repeated item is still acknowledged; the next line
  // then keeps it from being announced.
  _send(Json{{"t", "ack"}, {"id", it.id.toStdString()}, {"room", it.room}, {"from", it.from}});
  if (!stored) co_return std::nullopt;
  const StoredItem kept = store->get(me, it.id).value_or(item);
  _emit({RelayEventType::received, kept, kept.id, {}, {}});
  co_return kept;
}

// Stamps the opening, queues a receipt in the outbox and then sends it. A second call finds
// openedAt set and sends nothing, but still returns the stored item.
QCoro::Task<std::optional<StoredItem>> Relay::markOpened(QString id) {
  const qint64 me = _myUid;
  const qint64 now = _unix();
  QPointer<Relay> alive(this);
  auto store = _store;
  auto openedNow = std::make_shared<bool>(false);
  // Only a recipient opens an item: an opening stamped on the user's own throw would read as the
  // friend's.
  const ItemStore::Change open = [now, openedNow](const StoredItem& it) -> std::optional<StoredItem> {
    // Decided on the stored item inside the update, so two overlapping calls cannot both count as
    // the first opening.
    if (it.openedAt != 0 || it.mine()) return std::nullopt;
    *openedNow = true;
    return it.copyWith({.openedAt = now});
  };
  const std::optional<StoredItem> item = co_await store->update(me, id, open);
  // The flag is needed beside the item: a returned item alone does not show that this call opened
  // it.
  if (item && *openedNow) {
    // The row is written before the send, so a receipt that finds no open socket stays in the
    // outbox. Its target is the item's sender, who is to learn of the opening.
    OutEntry row;
    row.type = OutType::open;
    row.id = item->id;
    row.owner = me;
    row.target = item->from;
    row.room = item->room;
    co_await store->addOut(row);
    if (!alive) co_return store->get(me, id);
    _lastSent.insert(QStringLiteral("open:") + id, _clock.monoMs());
    _send(Json{{"t", "open"}, {"id", id.toStdString()}, {"room", item->room}, {"from", item->from}});
    _emit({RelayEventType::opened, item, id, {}, {}});
  }
  co_return store->get(me, id);
}

// Ends the wait for a receipt: a delivered one leaves the outbox, otherwise its row stays with one
// more try and the offline reason.
QCoro::Task<> Relay::onOpenAck(Json msg) {
  const QString id = text(msg, "id");
  if (!item_store::isItemId(id)) co_return;
  auto store = _store;
  if (models::asFlag(models::field(msg, "delivered")))
    co_await store->removeOut(_myUid, OutType::open, id);
  else
    co_await _setOutReason(OutType::open, id, UndeliveredReason::offline);
}

// Handles three cases: a friend opened the user's group item, a friend opened a single one, or the
// user opened a received item on another device. Other combinations change nothing.
QCoro::Task<> Relay::onOpened(Json msg) {
  // Here the id comes under "item", not "id" as in the other messages.
  const QString id = text(msg, "item");
  const qint64 me = _myUid;
  if (!item_store::isItemId(id) || me == 0) co_return;
  const qint64 by = models::asInt(models::field(msg, "by"));
  const std::optional<StoredItem> item = _store->get(me, id);
  if (!item) co_return;
  const qint64 now = _unix();
  QPointer<Relay> alive(this);
  auto store = _store;

  if (item->mine() && by != me) {
    const bool group = item->tos.size() >= 2;
    // Only a recipient can open an item; an opening reported for anyone else changes nothing.
    if (group ? !item->tos.contains(by) : by != item->to) {
      AppLog::e(QStringLiteral("[item] opening by a non-recipient ignored: ") + id + QStringLiteral(" by ") +
                QString::number(by));
      co_return;
    }
    if (group) {
      // A cheap early exit; the same test is repeated inside the update because another handler
      // may record the opening during the wait.
      if (item->openedBy.contains(by)) co_return;
      auto changed = std::make_shared<bool>(false);
      const ItemStore::Change open = [now, by, changed](const StoredItem& it) -> std::optional<StoredItem> {
        if (it.openedBy.contains(by)) return std::nullopt;
        *changed = true;
        QMap<qint64, qint64> openedBy = it.openedBy;
        QMap<qint64, qint64> deliveredTo = it.deliveredTo;
        openedBy.insert(by, now);
        // An opening implies a delivery, so a missing delivery is filled in with the same time,
        // while an earlier one keeps its own.
        if (!deliveredTo.contains(by)) deliveredTo.insert(by, now);
        // openedAt of a group means that everyone has opened it. For tos 5, 8 an opening by 5
        // leaves it at 0, and the one by 8 sets it.
        const bool all =
            std::all_of(it.tos.begin(), it.tos.end(), [&](qint64 uid) { return openedBy.contains(uid); });
        return it.copyWith({.openedAt = all ? now : it.openedAt,
                            .deliveredAt = it.deliveredAt == 0 ? now : it.deliveredAt,
                            .deliveredTo = deliveredTo,
                            .openedBy = openedBy});
      };
      const std::optional<StoredItem> updated = co_await store->update(me, id, open);
      if (!alive || !*changed) co_return;
      // Follows the update, so the row is recomputed from an item that already shows this opening.
      co_await _dropPending(id, by);
      if (!alive) co_return;
      _emit({RelayEventType::opened, updated, id, QString::number(by), {}});
      co_return;
    }
    // A single item needs no list of readers: openedAt and, if it was still 0, deliveredAt say it
    // all.
    auto setNow = std::make_shared<bool>(false);
    const ItemStore::Change open = [now, setNow](const StoredItem& it) -> std::optional<StoredItem> {
      if (it.openedAt != 0) return std::nullopt;
      *setNow = true;
      return it.copyWith({.openedAt = now, .deliveredAt = it.deliveredAt == 0 ? now : it.deliveredAt});
    };
    const std::optional<StoredItem> updated = co_await store->update(me, id, open);
    // Removed even when the opening was already known, since an opened item is no longer owed.
    co_await store->removeOut(me, OutType::item, id);
    if (alive && *setNow) _emit({RelayEventType::opened, updated, id, {}, {}});
    co_return;
  }

  // My other device opened an item I received.
  if (!item->mine() && by == me && item->openedAt == 0) {
    auto setNow = std::make_shared<bool>(false);
    const ItemStore::Change open = [now, setNow](const StoredItem& it) -> std::optional<StoredItem> {
      if (it.openedAt != 0) return std::nullopt;
      *setNow = true;
      return it.copyWith({.openedAt = now});
    };
    const std::optional<StoredItem> updated = co_await store->update(me, id, open);
    if (alive && *setNow) _emit({RelayEventType::opened, updated, id, {}, {}});
  }
}

int ItemView::deliveredCount() const {
  // Walks the recipients and not the two maps, so someone in both counts once: with 5 delivered
  // and 5, 8 opened the result is 2.
  return int(std::count_if(item.tos.begin(), item.tos.end(), [this](qint64 uid) {
    return item.deliveredTo.contains(uid) || item.openedBy.contains(uid);
  }));
}

QString ItemView::statusLabel() const {
  const bool sent = item.mine();
  // A group shows its furthest progress: readers first, then arrivals, then waiting. Three
  // recipients with two arrivals and one reader give "3명에게 · 1명 읽음". A failed group uses the
  // common label below.
  if (sent && item.tos.size() >= 2 && status != DeliveryStatus::failed) {
    QString label = QString::number(total()) + QStringLiteral("명에게 · ");
    if (!item.openedBy.isEmpty()) return label + QString::number(readCount()) + QStringLiteral("명 읽음");
    if (deliveredCount() >= 1) return label + QString::number(deliveredCount()) + QStringLiteral("명 받음");
    return label + QStringLiteral("전달 대기");
  }
  switch (status) {
    case DeliveryStatus::pending:
      if (reason == UndeliveredReason::oldClient) return QStringLiteral("전달 대기 · 친구 앱 업데이트 필요");
      if (reason == UndeliveredReason::dnd) return QStringLiteral("전달 대기 · 상대가 방해 금지예요");
      return QStringLiteral("전달 대기");
    case DeliveryStatus::delivered:
      return QStringLiteral("전달됨");
    case DeliveryStatus::opened:
      return sent ? QStringLiteral("친구가 읽음") : QStringLiteral("읽음");
    case DeliveryStatus::failed:
      return QStringLiteral("못 보냄");
    case DeliveryStatus::unopened:
      // Leaves the switch for the label of a new item at the end.
      break;
  }
  return QStringLiteral("새로 옴");
}

// The order of the tests decides the status: a refusal outranks an opening, and an opening
// outranks the outbox.
ItemView Relay::view(const StoredItem& item) const {
  if (!item.mine()) return {item, item.openedAt != 0 ? DeliveryStatus::opened : DeliveryStatus::unopened, {}};
  // A refusal is the server's sentence or code, which no reason names: it is kept as text.
  if (!item.error.isEmpty()) return {item, DeliveryStatus::failed, {UndeliveredReason::unknown, item.error}};
  if (item.openedAt != 0) return {item, DeliveryStatus::opened, {}};
  const std::optional<OutEntry> row = _store->getOut(item.owner, OutType::item, item.id);
  // While a group still has a row somebody is owed, so the row's reason goes along even when
  // others have already received the item. Without a row the group is judged by deliveredAt like a
  // single item.
  if (item.tos.size() >= 2 && row) {
    const bool some = !item.deliveredTo.isEmpty() || !item.openedBy.isEmpty();
    return {item, some ? DeliveryStatus::delivered : DeliveryStatus::pending, row->reason};
  }
  if (item.deliveredAt != 0) return {item, DeliveryStatus::delivered, {}};
  // An item with neither a delivery nor a row still shows as pending, with an empty reason.
  return {item, DeliveryStatus::pending, row ? row->reason : WireKind<UndeliveredReason>()};
}

QList<StoredItem> Relay::_mine() const {
  const qint64 me = _myUid;
  // Signed out means an empty list, which the queries built on this method rely on.
  if (me == 0) return {};
  return _store->list([me](const StoredItem& it) { return it.owner == me; });
}

QList<ItemView> Relay::items(int limit, std::optional<bool> sent) const {
  QList<ItemView> out;
  for (const StoredItem& it : _mine()) {
    // The filter comes before the limit, so skipped items do not use it up. A limit of 0 or less
    // means no limit.
    if (sent && it.mine() != *sent) continue;
    if (limit > 0 && out.size() >= limit) break;
    out.append(view(it));
  }
  return out;
}

QList<StoredItem> Relay::itemsInRoom(qint64 room) const {
  if (room == 0) return {};
  QList<StoredItem> out;
  for (const StoredItem& it : _mine())
    if (it.room == room) out.append(it);
  // _mine gives the newest first, while a room is read from the oldest on.
  std::sort(out.begin(), out.end(), oldestFirst);
  return out;
}

QList<StoredItem> Relay::unopenedIn(qint64 room) const {
  const qint64 me = _myUid;
  QList<StoredItem> out;
  // Compares both ends, so an item the user sent to themselves does not count as unopened.
  for (const StoredItem& it : _mine())
    if (it.room == room && it.to == me && it.from != me && it.openedAt == 0) out.append(it);
  std::sort(out.begin(), out.end(), oldestFirst);
  return out;
}

int Relay::unopenedCountIn(qint64 room) const {
  return int(unopenedIn(room).size());
}

int Relay::unreadCount() const {
  if (_myUid == 0) return 0;
  // A missing or throwing seenAt gives 0, so at worst too many items count as unread and no
  // exception reaches the caller.
  qint64 seen = 0;
  try {
    seen = _seenAt ? _seenAt() : 0;
  } catch (...) {
    seen = 0;
  }
  int n = 0;
  // Strictly later than seen: an item created in that same second counts as seen.
  for (const StoredItem& it : _mine())
    if (!it.mine() && it.openedAt == 0 && it.createdAt > seen) ++n;
  return n;
}

int Relay::pendingCount() const {
  if (_myUid == 0) return 0;
  // Counts rows, not recipients: a group item still owed to three people adds one, and receipts
  // waiting to be sent add nothing.
  const QList<OutEntry> rows = _store->listOut(_myUid);
  return int(
      std::count_if(rows.begin(), rows.end(), [](const OutEntry& r) { return r.type == OutType::item; }));
}
