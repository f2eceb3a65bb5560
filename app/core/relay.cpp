// The relay's sending half: throws, the server's answers to them and delivery reports.
#include "app/core/relay.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

#include "app/core/models.h"
#include "app/core/runtime.h"
#include "app/core/text_bound.h"

namespace {

QString text(const Json& msg, const char* key) {
  return models::asStr(models::field(msg, key));
}

// An id list of the server: absent or null is empty; none for anything but a list.
std::optional<QList<qint64>> idList(const Json& msg, const char* key) {
  // A malformed list becomes none, so a handler can drop the message instead of letting ReadError
  // escape from its coroutine.
  try {
    return models::readIntList(msg, key);
  } catch (const models::ReadError&) {
    return std::nullopt;
  }
}

// Keeps the order of first appearance, which a set would lose.
void addOnce(QList<qint64>& list, qint64 id) {
  if (!list.contains(id)) list.append(id);
}

}  // namespace

QString toString(RelayEventType type) {
  switch (type) {
    case RelayEventType::changed:
      return QStringLiteral("RelayEventType.changed");
    case RelayEventType::received:
      return QStringLiteral("RelayEventType.received");
    case RelayEventType::delivered:
      return QStringLiteral("RelayEventType.delivered");
    case RelayEventType::opened:
      return QStringLiteral("RelayEventType.opened");
    case RelayEventType::undelivered:
      return QStringLiteral("RelayEventType.undelivered");
    case RelayEventType::throwErr:
      return QStringLiteral("RelayEventType.throwErr");
  }
  // Reached just by a value outside the enumerators.
  return {};
}

// _what is built from the member message, since msg has already been moved from; that relies on
// message being declared before _what. The UTF-8 copy keeps the pointer from what() valid as long
// as the exception lives.
ThrowError::ThrowError(QString msg) : message(std::move(msg)), _what(message.toStdString()) {}

// The clock, timers and secure source are kept as references into runtime's services, so those
// must outlive the relay.
Relay::Relay(SendFn send, std::shared_ptr<ItemStore> store, Runtime& runtime, QObject* parent)
    : QObject(parent),
      _send(std::move(send)),
      _store(std::move(store)),
      _clock(runtime.clock),
      _timers(runtime.timers),
      _secure(runtime.secure) {}

Relay::~Relay() = default;

// Wall-clock seconds, used for the timestamps that are stored. Send times in _lastSent use the
// monotonic clock instead, so the two must not be mixed.
qint64 Relay::_unix() const {
  return _clock.nowSec();
}

bool Relay::isPng(const QByteArray& b) {
  // The size test comes first to keep the indexing in range. The quint8 casts matter where char is
  // signed: 0x89 would otherwise compare as a negative number.
  return b.size() > 8 && quint8(b[0]) == 0x89 && quint8(b[1]) == 0x50 && quint8(b[2]) == 0x4E &&
         quint8(b[3]) == 0x47;
}

bool Relay::isJpeg(const QByteArray& b) {
  return b.size() > 3 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xD8 && quint8(b[2]) == 0xFF;
}

QList<qint64> Relay::_recipients(const ThrowArgs& a) const {
  // A non-empty tos wins over to. Zero, the user's own id and repeats are dropped, so with own id
  // 3 the list 5, 5, 0, 3, 8 becomes 5, 8. The result can be empty, which _checkThrow refuses.
  const QList<qint64> asked = a.tos && !a.tos->isEmpty() ? *a.tos : QList<qint64>{a.to};
  QList<qint64> out;
  for (qint64 uid : asked)
    if (uid != 0 && uid != _myUid) addOnce(out, uid);
  return out;
}

// The sentence of the first check the throw fails, or "" when it passes.
QString Relay::_checkThrow(const ThrowArgs& a, qint64 recipients) {
  // The count is the one left after _recipients has filtered, so repeats do not use up the limit
  // of seven.
  if (recipients == 0) return QStringLiteral("받을 친구를 골라 주세요");
  if (recipients > 7) return QStringLiteral("한 번에 7명까지 던질 수 있어요");
  const QByteArray image = a.image.value_or(QByteArray());
  const QByteArray audio = a.audio.value_or(QByteArray());
  switch (a.kind) {
    case ItemKind::note:
      if (a.text.trimmed().isEmpty()) return QStringLiteral("쪽지 내용이 비었어요");
      // Counted untrimmed because throwItem stores a note's text as typed; captions are counted
      // trimmed because they are stored trimmed. The unit is code points, so a character outside
      // the BMP counts once and not as two UTF-16 units.
      if (models::codePoints(a.text) > item_store::kNoteChars) return QStringLiteral("쪽지는 500자까지예요");
      break;
    case ItemKind::drawing:
      if (image.isEmpty()) return QStringLiteral("그림이 비었어요");
      if (!isPng(image)) return QStringLiteral("그림은 PNG 여야 해요");
      break;
    case ItemKind::photo:
      if (image.isEmpty()) return QStringLiteral("사진을 골라 주세요");
      if (!isJpeg(image) && !isPng(image)) return QStringLiteral("사진은 JPEG·PNG 만 보낼 수 있어요");
      if (models::codePoints(a.text.trimmed()) > item_store::kCaptionChars)
        return QStringLiteral("사진 설명은 100자까지예요");
      break;
    case ItemKind::voice:
      if (audio.isEmpty()) return QStringLiteral("녹음이 없어요");
      // Both bounds are inclusive: 300 ms and 60000 ms pass, 299 and 60001 are refused.
      if (a.audioMs < 300) return QStringLiteral("너무 짧아요 — 다시 녹음해 주세요");
      if (a.audioMs > 60000) return QStringLiteral("음성 쪽지는 1분까지예요");
      if (models::codePoints(a.text.trimmed()) > item_store::kCaptionChars)
        return QStringLiteral("설명은 100자까지예요");
      break;
    case ItemKind::unknown:
      return QStringLiteral("알 수 없는 종류: ") + kinds::wire(a.kind);
  }
  return {};
}

// Works in a fixed order: check, store the item with its media, add the outbox row, then send. A
// send that fails therefore leaves the item and its row behind to be sent again. A ThrowError
// comes before the first write, so a refused throw leaves nothing in the store.
QCoro::Task<StoredItem> Relay::throwItem(ThrowArgs a) {
  if (_myUid == 0) throw ThrowError(QStringLiteral("로그인이 필요해요"));
  if (a.room == 0) throw ThrowError(QStringLiteral("먼저 방을 골라 주세요"));
  const QList<qint64> recips = _recipients(a);
  if (const QString refusal = _checkThrow(a, recips.size()); !refusal.isEmpty()) throw ThrowError(refusal);

  // The user is read once, so a change of user during a wait cannot split the item and its row
  // between two owners.
  const qint64 me = _myUid;
  const bool voice = a.kind == ItemKind::voice;
  const bool pictured = a.kind == ItemKind::drawing || a.kind == ItemKind::photo;
  static const QRegularExpression paperRe(QStringLiteral("^#[0-9a-fA-F]{6}$"));

  StoredItem item;
  item.id = item_store::newItemId(_secure);
  item.owner = me;
  item.room = a.room;
  item.roomName = a.roomName;
  item.kind = a.kind;
  item.from = me;
  item.to = recips.first();
  item.fromName = a.fromName;
  item.toName = a.toName;
  // The length test is needed beside the pattern, since $ also matches before a final newline:
  // "#aabbcc" plus a newline has 8 characters and is refused here. A bad colour is blanked and
  // does not fail the throw.
  item.paper =
      a.paper.isEmpty() || (a.paper.size() == 7 && paperRe.match(a.paper).hasMatch()) ? a.paper : QString();
  if (a.kind == ItemKind::note)
    item.text = a.text;
  else if (a.kind != ItemKind::drawing)
    item.text = a.text.trimmed();
  item.createdAt = _unix();
  // tos is filled just for two or more recipients; the other methods tell a group item from a
  // single one by that size.
  if (recips.size() >= 2) item.tos = recips;
  if (a.kind == ItemKind::note && a.env) item.env = a.env->norm();
  if (voice) item.dur = a.audioMs;

  // The relay can be destroyed during any wait. The local shared pointer keeps the store usable
  // for the remaining writes, and alive must be tested before members are touched again.
  QPointer<Relay> alive(this);
  auto store = _store;
  if (voice)
    co_await store->put(item, a.audio, QStringLiteral(".m4a"));
  else if (pictured)
    co_await store->put(item, a.image);
  else
    co_await store->put(item);

  // The row follows the item, so a failed put cannot leave an outbox row that names an item the
  // store does not hold.
  OutEntry row;
  row.type = OutType::item;
  row.id = item.id;
  row.owner = me;
  row.target = item.to;
  row.room = item.room;
  // At first each recipient of a group is owed the item; acknowledgements and reports shrink this
  // list.
  if (recips.size() >= 2) row.pending = recips;
  co_await store->addOut(row);

  // Read back from the store because sendItem attaches a picture just when the item's image name
  // is set, and the local item has none set here.
  const StoredItem stored = store->get(me, item.id).value_or(item);
  if (!alive) co_return stored;
  // The result is ignored on purpose: with no open socket the throw still succeeds, and its row
  // waits in the outbox.
  co_await sendItem(stored);
  if (!alive) co_return stored;
  _emit({RelayEventType::changed, stored, stored.id, {}, {}});
  co_return stored;
}

// Builds the throw message, loading the media from the store when the item has some. False means
// that the media could not be had, the relay went away, or the socket did not take the message.
QCoro::Task<bool> Relay::sendItem(StoredItem item, std::optional<QList<qint64>> to) {
  // Stamped before the media is loaded, so an attempt that later returns false is recorded too.
  _lastSent.insert(QStringLiteral("item:") + item.id, _clock.monoMs());

  Json toValue;
  if (item.tos.size() < 2) {
    toValue = item.to;
  } else {
    // The recipients come from the first source that applies: the caller's list, the outbox row's
    // pending list, then those the item shows as undelivered. For tos 5, 8, 9 and a caller's list
    // of 8, the message carries "to" as 8 alone and "tos" as all three.
    QList<qint64> ids;
    if (to) {
      ids = *to;
    } else if (auto row = _store->getOut(item.owner, OutType::item, item.id); row && row->pending) {
      ids = *row->pending;
    } else {
      ids = item.undeliveredTos();
    }
    // An empty choice falls back to the whole group, so "to" does not go out as an empty list.
    if (ids.isEmpty()) ids = item.tos;
    toValue = models::idsJson(ids);
    // Remembered for onThrowAck, whose answer to a targeted resend speaks just for these
    // recipients. A send without a list clears the entry, or its answer would be read as a partial
    // one.
    if (to)
      _resentTo.insert(item.id, QSet<qint64>(to->begin(), to->end()));
    else
      _resentTo.remove(item.id);
  }

  Json msg = Json::object();
  msg["t"] = "throw";
  msg["id"] = item.id.toStdString();
  msg["room"] = item.room;
  msg["kind"] = kinds::wire(item.kind).toStdString();
  msg["to"] = toValue;
  if (item.tos.size() >= 2) msg["tos"] = models::idsJson(item.tos);
  if (!item.paper.isEmpty()) msg["paper"] = item.paper.toStdString();
  if (!item.text.isEmpty()) msg["text"] = item.text.toStdString();
  if (item.kind == ItemKind::note && item.env) msg["env"] = item.env->toJson();

  const bool voice = item.kind == ItemKind::voice;
  // A voice item has to have its clip, so it goes to the store whatever its image name says; other
  // kinds go there when they have a name.
  if (voice || !item.image.isEmpty()) {
    QPointer<Relay> alive(this);
    auto store = _store;
    const std::optional<QByteArray> media = co_await store->image(item.owner, item.id);
    if (!alive || !media) co_return false;
    const std::string b64 = media->toBase64().toStdString();
    if (voice) {
      msg["audio"] = b64;
      msg["mime"] = item_store::mimeOfName(item.image).toStdString();
      msg["dur"] = item.dur;
    } else {
      msg["image"] = b64;
    }
  }
  co_return _send(msg);
}

// Turns the server's answer into what the outbox still owes. It first works out the reason, then
// rewrites the row inside the store, and last reports either a plain change or the recipients who
// have to wait.
QCoro::Task<> Relay::onThrowAck(Json msg) {
  const qint64 me = _myUid;
  const QString id = text(msg, "id");
  // An answer for a throw whose row or item is gone changes nothing.
  if (!_store->getOut(me, OutType::item, id) || !_store->get(me, id)) co_return;

  const auto pending = idList(msg, "pending");
  const auto old = idList(msg, "old");
  const auto dnd = idList(msg, "dnd");
  const auto delivered = idList(msg, "delivered");
  // One malformed list drops the whole answer, and this comes before the resend entry is taken, so
  // that entry is kept.
  if (!pending || !old || !dnd || !delivered) co_return;

  // A targeted resend named only some recipients: the others stay owed.
  std::optional<QSet<qint64>> resent;
  if (auto it = _resentTo.find(id); it != _resentTo.end()) {
    // Taken out as it is read, so one targeted resend shapes one answer.
    resent = *it;
    _resentTo.erase(it);
  }
  // Two pending with two in do-not-disturb is true; two pending with one is false, and the reason
  // becomes offline.
  const bool allDnd = !dnd->isEmpty() && dnd->size() >= pending->size();
  // An old client outranks do-not-disturb, which outranks offline. With nobody pending and no old
  // client the reason can stay at its default.
  WireKind<UndeliveredReason> reason;
  if (!old->isEmpty())
    reason = UndeliveredReason::oldClient;
  else if (allDnd)
    reason = UndeliveredReason::dnd;
  else if (!pending->isEmpty())
    reason = UndeliveredReason::offline;

  QPointer<Relay> alive(this);
  auto store = _store;
  // Decided on the row and the item as the writes before this one left them.
  const ItemStore* held = store.get();
  // Captures copies of the lists, since the store runs it later. The raw pointer held stays valid
  // because the local shared pointer lives across the wait.
  const ItemStore::OutChange owe = [held, me, id, delivered = *delivered, pending = *pending, old = *old,
                                    resent, reason](const OutEntry& row) -> std::optional<OutEntry> {
    const std::optional<StoredItem> item = held->get(me, id);
    if (!item) return row;
    // Gathers the recipients that this answer covers. Those in the delivered list count too: they
    // stay owed until the item itself records a delivery or an opening.
    QList<qint64> reached;
    for (const QList<qint64>* list : {&delivered, &pending, &old})
      for (qint64 uid : *list)
        addOnce(reached, uid);
    // Recipients outside the resend keep their debt. With pending 5, 8, a resend to 8 and an
    // answer naming 8 alone, reached is 8, 5 and both can remain owed; without this step 5 would
    // be lost.
    if (resent)
      for (qint64 uid : row.pending.value_or(item->tos))
        if (!resent->contains(uid)) addOnce(reached, uid);
    // Ids outside the group are dropped, and so are recipients whose delivery or opening was
    // recorded while this answer was on its way.
    QList<qint64> owed;
    for (qint64 uid : reached)
      if (item->tos.contains(uid) && !item->deliveredTo.contains(uid) && !item->openedBy.contains(uid))
        owed.append(uid);
    if (owed.isEmpty()) return std::nullopt;
    // Sorted so that the order of the server's lists cannot by itself make the row differ from the
    // one before, which is compared below.
    std::sort(owed.begin(), owed.end());
    return row.copyWith({.reason = reason, .pending = owed});
  };
  // Taken before the update, to tell afterwards whether the row really changed.
  const std::optional<OutEntry> before = store->getOut(me, OutType::item, id);
  co_await store->updateOut(me, OutType::item, id, owe);
  if (!alive) co_return;
  if (pending->isEmpty() && old->isEmpty()) {
    // Nobody left waiting: the outbox lost the row, or owes fewer, with no other word of it to tell.
    if (store->getOut(me, OutType::item, id) != before)
      _emit({RelayEventType::changed, store->get(me, id), id, {}, {}});
    co_return;
  }

  // Counts old clients as well as pending recipients: two pending and one old give 3 in the
  // sentence.
  const qint64 n = pending->size() + old->size();
  const bool everyDnd = old->isEmpty() && allDnd;
  const UndeliveredReason code = !old->isEmpty() ? UndeliveredReason::oldClient
                                 : everyDnd      ? UndeliveredReason::dnd
                                                 : UndeliveredReason::offline;
  QString message;
  if (everyDnd)
    message = QString::number(n) + QStringLiteral("명이 지금 방해 금지예요. 끄면 한꺼번에 도착해요");
  else if (!dnd->isEmpty())
    message = QString::number(n) + QStringLiteral("명은 지금 받을 수 없어요(") +
              QString::number(dnd->size()) + QStringLiteral("명 방해 금지). 나중에 자동으로 보낼게요");
  else
    message = QString::number(n) + QStringLiteral("명은 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요");
  _emit({RelayEventType::undelivered, store->get(me, id), id, kinds::wire(code), message});
}

// Treats a refusal as final except for tooMany, which keeps the row with that reason. Any other
// code removes the row and writes the error into the item, which view then shows as failed.
QCoro::Task<> Relay::onThrowErr(Json msg) {
  const QString id = text(msg, "id");
  if (!item_store::isItemId(id)) co_return;
  const qint64 me = _myUid;
  // The server's strings are cut to a bound before they are stored or shown.
  const QString code = models::boundedStr(models::field(msg, "error"), text_bound::kNameGraphemes);
  const ErrorCode known = kinds::errorCode(code);
  const QString message = models::boundedStr(models::field(msg, "message"), text_bound::kSentenceGraphemes);
  QPointer<Relay> alive(this);
  auto store = _store;
  if (known == ErrorCode::tooMany) {
    co_await _setOutReason(OutType::item, id, UndeliveredReason::tooMany);
  } else {
    co_await store->removeOut(me, OutType::item, id);
    // The code stands in when the server sent no sentence, so that the error text still says
    // something.
    const QString error = message.isEmpty() ? code : message;
    const ItemStore::Change fail = [error](const StoredItem& it) { return it.copyWith({.error = error}); };
    co_await store->update(me, id, fail);
  }
  if (!alive) co_return;
  _emit({RelayEventType::throwErr, store->get(me, id), id, code, message, known});
}

// Keeps the row and notes why it waits. A reason other than an old client or do-not-disturb, an
// unknown one included, gets the offline sentence.
QCoro::Task<> Relay::onUndelivered(Json msg) {
  const QString id = text(msg, "id");
  if (!item_store::isItemId(id)) co_return;
  const WireKind<UndeliveredReason> reason = kinds::undeliveredReason(text(msg, "reason"));
  QPointer<Relay> alive(this);
  co_await _setOutReason(OutType::item, id, reason);
  if (!alive) co_return;
  QString message;
  if (reason == UndeliveredReason::oldClient)
    message = QStringLiteral("친구 앱이 옛 버전이에요. 업데이트되면 자동으로 보낼게요");
  else if (reason == UndeliveredReason::dnd)
    message = QStringLiteral("상대가 방해 금지예요. 끄면 한꺼번에 도착해요");
  else
    message = QStringLiteral("친구가 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요");
  _emit({RelayEventType::undelivered, _store->get(_myUid, id), id, kinds::wire(reason), message});
}

// A single item is stamped once and its row removed. A group item records each recipient on its
// own, and its row shrinks until nobody is owed.
QCoro::Task<> Relay::onDelivered(Json msg) {
  const QString id = text(msg, "id");
  if (!item_store::isItemId(id)) co_return;
  const qint64 me = _myUid;
  const qint64 now = _unix();
  const std::optional<StoredItem> item = _store->get(me, id);
  QPointer<Relay> alive(this);
  auto store = _store;

  // An id the store does not hold, or a received item, takes this path too.
  if (!item || item->tos.size() < 2 || !item->mine()) {
    // Shared through a pointer because the store may run a copy of the closure; the flag tells a
    // first report from a repeated one.
    auto setNow = std::make_shared<bool>(false);
    const ItemStore::Change deliver = [now, setNow](const StoredItem& it) -> std::optional<StoredItem> {
      if (it.deliveredAt != 0) return std::nullopt;
      *setNow = true;
      return it.copyWith({.deliveredAt = now});
    };
    const std::optional<StoredItem> updated = co_await store->update(me, id, deliver);
    // Runs for a repeated report as well, which clears a row left behind by an earlier one.
    co_await store->removeOut(me, OutType::item, id);
    if (alive && *setNow) _emit({RelayEventType::delivered, updated, id, {}, {}});
    co_return;
  }

  const qint64 to = models::asInt(models::field(msg, "to"));
  // A report for someone outside the group, or a second one for the same recipient, ends here
  // without an event.
  if (!item->tos.contains(to) || item->deliveredTo.contains(to)) co_return;
  // Starts from the map of the item as stored at that moment, so overlapping reports for 5 and 8
  // are both kept. deliveredAt holds the time of the first delivery; the map holds one time per
  // recipient.
  const ItemStore::Change deliver = [now, to](const StoredItem& it) {
    QMap<qint64, qint64> deliveredTo = it.deliveredTo;
    deliveredTo.insert(to, now);
    return it.copyWith(
        {.deliveredAt = it.deliveredAt == 0 ? now : it.deliveredAt, .deliveredTo = deliveredTo});
  };
  const std::optional<StoredItem> updated = co_await store->update(me, id, deliver);
  if (!alive) co_return;
  // Comes after the item's update because the row is recomputed from the item's own delivery
  // record.
  co_await _dropPending(id, to);
  if (!alive) co_return;
  _emit({RelayEventType::delivered, updated, id, {}, {}});
}

// Both read the row and the item inside the store's write chain: a handler that overlaps this one may
// have changed either since this one began.
QCoro::Task<> Relay::_dropPending(QString id, qint64 uid) {
  const qint64 me = _myUid;
  auto store = _store;
  const ItemStore* held = store.get();
  const ItemStore::OutChange drop = [held, me, id, uid](const OutEntry& row) -> std::optional<OutEntry> {
    const std::optional<StoredItem> item = held->get(me, id);
    if (!item) return row;
    // A row without a pending list stands for the whole group. From 5, 8 a report for 5 leaves 8;
    // the next one, for 8, leaves nobody and the row goes. Recipients already recorded as
    // delivered or opened are swept out on the way.
    QList<qint64> rest;
    for (qint64 p : row.pending.value_or(item->tos))
      if (p != uid && !item->deliveredTo.contains(p) && !item->openedBy.contains(p)) rest.append(p);
    if (rest.isEmpty()) return std::nullopt;
    return row.copyWith({.pending = rest});
  };
  // No member is used after this wait, so no check for a living relay is needed.
  co_await store->updateOut(me, OutType::item, id, drop);
}

// Counts one more try and replaces the reason, leaving the pending list alone. tries is taken from
// the row as it stands in the store, so overlapping calls each add one.
QCoro::Task<> Relay::_setOutReason(OutType type, QString id, WireKind<UndeliveredReason> reason) {
  const qint64 now = _unix();
  auto store = _store;
  const ItemStore::OutChange note = [now, reason](const OutEntry& row) -> std::optional<OutEntry> {
    return row.copyWith({.tries = row.tries + 1, .lastTry = now, .reason = reason});
  };
  co_await store->updateOut(_myUid, type, id, note);
}
