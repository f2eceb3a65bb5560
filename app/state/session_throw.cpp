// What the user does with items: throwing, preparing a throw from a conversation, opening an item on
// the floor, playing a voice item, and opening or deleting from the history.
#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/core/ws_client.h"
#include "app/state/session.h"

QString Session::voiceCardText(const StoredItem& item) {
  QString text = QStringLiteral("🔊 음성 쪽지 · ") + item_store::fmtDur(item.dur);
  if (!item.text.isEmpty()) text += u'\n' + item.text;
  return text;
}

// ---- throwing ----

QCoro::Task<StoredItem> Session::throwItem(ThrowArgs args) {
  const Alive self = _life();
  if (args.room == 0) args.room = roomId();
  const std::optional<Room> target = roomById(args.room);
  args.roomName = target ? target->name : QString();
  const bool multi = args.tos && args.tos->size() >= 2;
  if (multi) {
    QStringList names;
    for (qint64 id : *args.tos)
      names << nameOf(id);
    args.toName = names.join(QStringLiteral(", "));
  } else {
    args.toName = nameOf(args.to);
  }
  args.fromName = user() ? user()->displayName() : QString();

  const StoredItem stored = co_await _relay->throwItem(args);
  if (!self) co_return stored;
  QString to = QString::number(stored.to);
  if (stored.tos.size() >= 2) {
    QStringList ids;
    for (qint64 id : stored.tos)
      ids << QString::number(id);
    to = u'[' + ids.join(QStringLiteral(", ")) + u']';
  }
  const QString ws = !_ws               ? QStringLiteral("null")
                     : _ws->connected() ? QStringLiteral("true")
                                        : QStringLiteral("false");
  AppLog::i(QStringLiteral("[app] 던짐 item=%1 kind=%2 →%3 room=%4 ws=%5")
                .arg(stored.id, kinds::wire(stored.kind), to)
                .arg(stored.room)
                .arg(ws));
  if (stored.tos.size() >= 2) _noteReceipt(stored.id, stored.tos, true);
  if (!socketOpen()) toast(QStringLiteral("지금은 연결이 끊겼어요. 보낼 함에 넣어 두고 연결되면 보낼게요"));
  co_return stored;
}

QCoro::Task<std::optional<qint64>> Session::prepareThrowFor(Conv conv) {
  const Alive self = _life();
  if (conv.room < 1) {
    const qint64 peer = conv.dm;
    if (const std::optional<Room> here = room(); here && !inMessengerRoom() && here->member(peer))
      co_return peer;
    // Only a room with a floor can take a throw.
    for (const Room& r : floorRooms()) {
      if (!r.member(peer)) continue;
      co_await joinRoom(r.id);
      if (!self) co_return std::nullopt;
      if (roomId() != r.id) break;
      toast(bidi::name(r.name) + QStringLiteral(" 방을 띄웠어요"));
      co_return peer;
    }
    toast(QStringLiteral("먼저 같은 방을 만들어요 — 던지기는 방 안에서 해요"));
    co_return std::nullopt;
  }

  if (!roomById(conv.room)) {
    toast(QStringLiteral("이 방에서 나갔어요"));
    co_return std::nullopt;
  }
  if (conv.room != roomId()) {
    co_await joinRoom(conv.room);
    if (!self) co_return std::nullopt;
    // Refused (a messenger room): joinRoom has said so, and the floor holds another room.
    if (roomId() != conv.room) co_return std::nullopt;
  }
  for (const MemberView& m : members())
    if (!m.isMe) co_return 0;
  toast(QStringLiteral("방에 친구를 먼저 초대해 주세요"));
  co_return std::nullopt;
}

// ---- opening and playing ----

void Session::_onItemOpen(int handle) {
  const QString id = _handleIds.value(handle);
  if (id.isEmpty()) return;
  // The relay tells of the opening, when it is the first.
  launch(_relay->markOpened(id), QStringLiteral("[app] 열어 봄"));
  const qint64 me = user() ? user()->id : 0;
  if (const std::optional<StoredItem> item = _store->get(me, id); item && item->kind == ItemKind::voice)
    launch(playVoice(*item), QStringLiteral("[app] 음성"));
}

QCoro::Task<> Session::playVoice(StoredItem item) {
  const Alive self = _life();
  const std::shared_ptr<VoicePlayerService> voice = _services.voice;
  // A second tap stops the clip.
  if (voice->id() == item.id) {
    co_await voice->stop();
    co_return;
  }
  const std::shared_ptr<ItemStore> store = _store;
  const std::optional<QByteArray> bytes = co_await store->image(item.owner, item.id);
  if (!self) co_return;
  if (!bytes) {
    toast(QStringLiteral("소리 파일이 없어요"));
    co_return;
  }
  co_await voice->playBytes(item.id, *bytes, item_store::extOfName(item.image),
                            item_store::mimeOfName(item.image));
}

QCoro::Task<> Session::openFromHistory(QString id) {
  const Alive self = _life();
  co_await _relay->markOpened(id);
  if (!self) co_return;
  // It stays among the items seen in this room, so it does not come back to the floor.
  if (const auto h = _handles.constFind(id); h != _handles.constEnd()) _scene->removeItem(*h);
}

QCoro::Task<> Session::deleteItem(QString id) {
  const Alive self = _life();
  if (const auto h = _handles.constFind(id); h != _handles.constEnd()) _scene->removeItem(*h);
  const std::shared_ptr<ItemStore> store = _store;
  const qint64 me = user() ? user()->id : 0;
  const std::optional<StoredItem> gone = store->get(me, id);
  co_await store->delete_(me, id);
  if (!self) co_return;
  _pushPiles();
  _itemNotices.itemsChanged(gone ? std::optional<qint64>(gone->room) : std::nullopt);
}
