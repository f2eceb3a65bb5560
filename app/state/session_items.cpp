// Thrown items between the item relay and the floor: scene handles and items, items thrown at the user,
// other members' throws, openings seen from the sender's floor, and the piles in front of the door.
#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/core/next_turn.h"
#include "app/core/notif_book.h"
#include "app/core/relay.h"
#include "app/scene/textures.h"
#include "app/state/session.h"

using models::asInt;
using models::asStr;
using models::field;

namespace {

// The floor shows a photo at most 420 x 460 and a drawing's card at most 420 a side, at two device pixels
// to one, a little larger when opened: what passes this is kept smaller.
constexpr int kItemShownSide = 1024;

// A room may hold a whole history page of unopened notes; each is laid out on the UI thread, so they lie
// down a few at a time between turns of the event loop.
constexpr int kLaidPerTurn = 8;
constexpr qint64 kLayingSliceMs = 8;

WireKind<ItemKind> sceneKind(const WireKind<ItemKind>& kind) {
  return kind == ItemKind::voice ? WireKind<ItemKind>(ItemKind::note) : kind;
}

QList<int> sceneIds(const QList<qint64>& ids) {
  QList<int> out;
  for (qint64 id : ids)
    out.append(int(id));
  return out;
}

}  // namespace

// ---- scene items ----

int Session::_handle(const QString& id) {
  const auto it = _handles.constFind(id);
  if (it != _handles.constEnd()) return *it;
  const int h = ++_lastHandle;
  _handles.insert(id, h);
  _handleIds.insert(h, id);
  return h;
}

QCoro::Task<SceneItem> Session::_sceneItem(StoredItem item) {
  const Alive self = _life();
  SceneItem s;
  s.handle = _handle(item.id);
  s.kind = sceneKind(item.kind);
  s.from = int(item.from);
  s.to = int(item.to);
  s.paper = textures::parsePaper(item.paper, s.kind);
  s.text = item.kind == ItemKind::voice ? voiceCardText(item) : item.text;
  s.mine = true;
  s.tos = sceneIds(item.tos);
  s.envelope = item.env;
  if (item.kind == ItemKind::note && !item.text.isEmpty()) {
    // A note of heavy graphemes takes milliseconds to lay out: its lines are counted on the worker.
    // Named: GCC 12 mishandles temporaries inside a co_await operand.
    auto counting = _pictures.compute([text = item.text] { return textures::noteLines(text); });
    const std::optional<int> lines = co_await std::move(counting);
    if (!self) co_return s;
    if (lines) s.textLines = *lines;
  }
  // A voice item's media is its clip; drawings and photos decode by their own format.
  if (!item.image.isEmpty() && item.kind != ItemKind::voice) {
    std::shared_ptr<ItemStore> store = _store;
    const std::optional<QByteArray> bytes = co_await store->image(item.owner, item.id);
    if (!self) co_return s;
    if (bytes) {
      const bounds::PictureBound bound =
          item.kind == ItemKind::photo ? bounds::kThrownPhoto : bounds::kThrownDrawing;
      // Named: GCC 12 mishandles temporaries inside a co_await operand.
      auto reading = _readOff(*bytes, bound, QSize(kItemShownSide, kItemShownSide));
      const std::optional<picture_read::Read> read = co_await std::move(reading);
      if (!self || !read) co_return s;
      if (*read)
        s.image = read->image;
      else
        AppLog::e(QStringLiteral("[app] 이미지 해석 실패 item=%1: ").arg(item.id) + read->refusal);
    }
  }
  co_return s;
}

QCoro::Task<> Session::_placeStored(qint64 room) {
  if (!user()) co_return;
  const Alive self = _life();
  const int joins = _joins;
  int laid = 0;
  qint64 sliceEnd = _clock.monoMs() + kLayingSliceMs;
  for (const StoredItem& item : _relay->unopenedIn(room)) {
    if (laid >= kLaidPerTurn || _clock.monoMs() >= sliceEnd) {
      co_await NextTurn();
      if (!self) co_return;
      laid = 0;
      sliceEnd = _clock.monoMs() + kLayingSliceMs;
    }
    if (roomId() != room || _joins != joins) co_return;
    if (_sceneIds.contains(item.id)) continue;
    _sceneIds.insert(item.id);
    const SceneItem s = co_await _sceneItem(item);
    if (!self) co_return;
    if (roomId() == room && _joins == joins) _scene->placeItem(s);
    ++laid;
  }
}

// ---- items from the server ----

QCoro::Task<> Session::_onItem(Json msg) {
  const Json& item = field(msg, "item");
  if (!item.is_object()) co_return;
  const Alive self = _life();
  const qint64 from = asInt(field(item, "from"));
  const qint64 room = asInt(field(item, "room"));
  const std::optional<Room> known = roomById(room);
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  const QString roomName = known ? known->name : QString();
  const QString fromName = nameOf(from);
  const std::optional<StoredItem> stored = co_await _relay->onItem(msg, fromName, roomName);
  if (!self || !stored) co_return;
  AppLog::i(QStringLiteral("[app] 받음 item=%1 kind=%2 from=%3 room=%4")
                .arg(stored->id, kinds::wire(stored->kind))
                .arg(from)
                .arg(room));
  // Stored, and told as the relay stored it: the lists that show it have heard, whatever the floor does
  // with it after.

  const bool foreground = _lifecycle == Lifecycle::resumed;
  if (!foreground && canNotify()) _notifyItem(*stored);
  if (room == roomId()) {
    if (stored->tos.size() >= 2) _noteReceipt(stored->id, stored->tos, true);
    if (_sceneIds.contains(stored->id)) co_return;
    _sceneIds.insert(stored->id);
    const int joins = _joins;
    const SceneItem s = co_await _sceneItem(*stored);
    if (!self) co_return;
    // The item folds, flies and lands at my character.
    if (room == roomId() && _joins == joins) _scene->throwItem(s);
  } else if (foreground) {
    _toastItem(*stored);
  }
}

QString Session::_itemLine(const StoredItem& item) {
  const QString sender = User::shownName(item.fromName);
  return bidi::name(sender) + QStringLiteral(" 님이 ") + models::kindObj(item.kind) +
         QStringLiteral(" 던졌어요");
}

void Session::_notifyItem(const StoredItem& item) {
  const QString sender = User::shownName(item.fromName);
  const QString title = item.roomName.isEmpty() ? QStringLiteral("던진 것")
                                                : bidi::name(item.roomName) + QStringLiteral(" · 던진 것");
  _post(_notifs->add(item.id, NotifBook::roomKey(item.room), NotifKind::throws, _itemLine(item), title,
                     bounds::msOfSec(item.createdAt), sender));
}

void Session::_toastItem(const StoredItem& item) {
  const qint64 room = item.room;
  const QString where = item.roomName.isEmpty() ? QStringLiteral("다른") : bidi::name(item.roomName);
  std::function<void()> go = [this, room] { launch(joinRoom(room), QStringLiteral("[app] 방 들어감")); };
  // A messenger room has no floor to go to: its conversation shows the item.
  if (isMessengerRoom(room)) go = [this, room] { openChat(Conv{room, 0}.key()); };
  toast(_itemLine(item) + QStringLiteral(" (") + where + QStringLiteral(" 방)"), QStringLiteral("보러 가기"),
        false, go);
}

void Session::_onFly(const Json& msg) {
  const Json& item = field(msg, "item");
  if (!item.is_object() || !user()) return;
  const RelayItem ri = RelayItem::fromJson(item);
  if (ri.tos.size() >= 2) _noteReceipt(ri.id, ri.tos, false);
  if (!item_store::isItemId(ri.id) || ri.room != roomId() || _sceneIds.contains(ri.id)) return;
  _sceneIds.insert(ri.id);
  SceneItem s;
  s.handle = _handle(ri.id);
  s.kind = sceneKind(ri.kind);
  s.from = int(ri.from);
  s.to = int(ri.to);
  s.paper = textures::parsePaper(ri.paper, s.kind);
  s.mine = false;
  if (ri.tos.size() >= 2) s.tos = sceneIds(ri.tos);
  s.envelope = ri.env;
  _scene->throwItem(s);
}

void Session::_noteReceipt(const QString& id, const QList<qint64>& tos, bool replace) {
  if (replace || !_receipts.contains(id)) _receipts.insert(id, Receipt{tos, {}});
}

QCoro::Task<> Session::_onOpened(Json msg) {
  const Alive self = _life();
  co_await _relay->onOpened(msg);
  if (!self) co_return;
  const QString id = asStr(field(msg, "item"));
  const qint64 by = asInt(field(msg, "by"));
  const qint64 me = user() ? user()->id : 0;
  if (by != me) _deliverFromPile(id, by);

  bool allOpened = true;
  const auto r = _receipts.find(id);
  if (r != _receipts.end()) {
    r->openers.insert(by);
    if (const std::optional<StoredItem> stored = _store->get(me, id); stored && stored->mine())
      for (qint64 opener : stored->openedBy.keys())
        r->openers.insert(opener);
    for (qint64 to : r->tos)
      allOpened = allOpened && r->openers.contains(to);
  }
  const auto h = _handles.constFind(id);
  if (h != _handles.constEnd() && asInt(field(msg, "room")) == roomId() && by != me) {
    // Others still to open it: the floor only peeks.
    if (allOpened)
      _scene->opened(*h);
    else
      _scene->peek(*h);
  }
}

// ---- piles in front of the door ----

PileItem Session::_pileItem(const StoredItem& item) const {
  return PileItem{item.id, item.kind, textures::parsePaper(item.paper, item.kind), item.env};
}

void Session::_pushPiles() {
  if (!user()) return;
  _setPiles();
  // A friend's ghost look ends sooner with an empty pile.
  _pushGhosts();
}

QSet<qint64> Session::_setPiles() {
  // One pass over the outbox tells who is owed anything; only those of them who are shown are asked for
  // their items, and nobody else is looked at.
  QSet<qint64> noted;
  const QSet<qint64> piled = _piled;  // const: shared with the set, not copied
  for (const auto& [id, count] : _relay->pendingCounts(roomId())) {
    if (!_shown.contains(id) || noted.contains(id)) continue;
    const QList<StoredItem> owed = _relay->outboxFor(id, roomId());
    if (owed.isEmpty()) continue;
    noted.insert(id);
    QList<PileItem> pile;
    for (const StoredItem& item : owed)
      pile.append(_pileItem(item));
    _scene->setPile(int(id), pile);
  }
  QSet<qint64> touched = noted;
  for (qint64 id : piled)
    if (!noted.contains(id)) {
      _scene->setPile(int(id), {});
      touched.insert(id);
    }
  _piled = noted;
  return touched;
}

void Session::_throwToPile(const QString& id, const QList<qint64>& to) {
  const qint64 me = user() ? user()->id : 0;
  const std::optional<StoredItem> stored = _store->get(me, id);
  if (stored && user() && stored->room == roomId()) {
    for (qint64 uid : to) {
      if (uid == 0 || !_shown.contains(uid)) continue;
      _scene->throwPile(int(me), int(uid), _pileItem(*stored));
      // A throw to one friend leaves the outbox with this acknowledgement, so the rebuild below no longer
      // lists it: a rebuild that came in between must not take the pile it made away again.
      _piled.remove(uid);
    }
  }
  _pushPiles();
}

void Session::_deliverFromPile(const QString& id, qint64 to) {
  if (to != 0 && _shown.contains(to)) _scene->deliverPile(int(to), {id});
  _pushPiles();
}
