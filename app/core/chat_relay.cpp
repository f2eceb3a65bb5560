/*
 * Carries chat messages, read receipts and typing marks between the socket and the local store. A
 * text goes into the log first, then the outbox, then out; the answers shrink its outbox entry
 * until nobody is owed it and it is erased. Receipts that could not be delivered are owed in the
 * same outbox. What arrives while the store opens is held and replayed in order once the store is
 * taken over. Typing marks live in memory, in a map by conversation and an order by lapse time
 * that must hold the same marks. Listeners learn of changes through events and read the state
 * back.
 */
#include "app/core/chat_relay.h"

#include <QStringList>
#include <algorithm>
#include <utility>

#include "app/core/bounds.h"
#include "app/core/models.h"
#include "app/core/random.h"
#include "app/core/runtime.h"
#include "app/core/text_bound.h"

using models::asInt;
using models::asStr;
using models::field;

namespace {

// The set both sorts and drops duplicates: 7, 3, 7 gives 3, 7.
QList<qint64> sortedUnique(const auto& ids) {
  const std::set<qint64> s(ids.begin(), ids.end());
  return QList<qint64>(s.begin(), s.end());
}

bool isLineBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The user ids under key as lenient integers, as many as a message may name; anything but a list gives an
// empty list.
QList<qint64> idList(const Json& j, std::string_view key) {
  return models::asIntList(field(j, key), bounds::kUserIds, key);
}

}  // namespace

// The store is not given here: until opened() takes one over, the handlers either hold what they
// hear or turn it away.
ChatRelay::ChatRelay(OthersFn convOthers, SendFn send, Runtime& runtime)
    : _convOthers(std::move(convOthers)),
      _send(std::move(send)),
      _clock(runtime.clock),
      _timers(runtime.timers),
      _secure(runtime.secure) {}

// ---- while the store opens ----

void ChatRelay::opening(qint64 uid) {
  // Anything held for an earlier opening is dropped, so one account's messages are not replayed
  // into another's store.
  _openingFor = uid;
  _held.clear();
}

bool ChatRelay::opened(std::shared_ptr<ChatStore> opened) {
  // The uid must match three ways: the opening asked for, the store that came and the user signed
  // in now. A store that comes late, after a change of user, is refused and nothing here changes.
  if (!opened || _openingFor == 0 || opened->uid() != _openingFor || myId != _openingFor) return false;
  // The opening ends and the store is set before the replay: the handlers ask _hold() first and
  // would otherwise hold the same messages again.
  _openingFor = 0;
  store = std::move(opened);
  // Moved out first, so the loop runs over a list no handler can change.
  const std::vector<Held> held = std::exchange(_held, {});
  for (const Held& h : held)
    _replay(h);
  return true;
}

// True means the message was kept for later and the caller must stop. The time it was heard is
// kept too, since a replayed chat is compared with typing marks by it.
bool ChatRelay::_hold(Held::Kind kind, const Json& msg, QList<qint64> uids) {
  if (!storeOpening()) return false;
  _held.push_back(Held{kind, msg, std::move(uids), _mono()});
  return true;
}

void ChatRelay::_replay(const Held& held) {
  switch (held.kind) {
    case Held::Kind::chat:
      // Set just for the length of this call: onChat() reads it to tell a replayed chat from a
      // live one. A heldChat callback, when set, takes the message in place of onChat().
      _heardAt = held.at;
      if (heldChat)
        heldChat(held.msg);
      else
        onChat(held.msg);
      _heardAt.reset();
      break;
    case Held::Kind::chatAck:
      onChatAck(held.msg);
      break;
    case Held::Kind::chatGot:
      onChatGot(held.msg);
      break;
    case Held::Kind::chatErr:
      onChatErr(held.msg);
      break;
    case Held::Kind::chatRead:
      onChatRead(held.msg);
      break;
    case Held::Kind::chatReadAck:
      onChatReadAck(held.msg);
      break;
    case Held::Kind::connected:
      onConnected();
      break;
    case Held::Kind::online:
      onOnline(held.uids);
      break;
  }
}

// ---- sending ----

ChatMsg ChatRelay::sendText(const Conv& conv, const QString& text) {
  // Nothing goes out before the disk can hold it; the text stays for another try.
  if (storeOpening()) throw ChatError(QStringLiteral("대화를 불러오는 중이에요"));
  if (!_signedIn()) throw ChatError(QStringLiteral("로그인이 필요해요"));
  if (!conv.valid()) throw ChatError(QStringLiteral("대화를 골라 주세요"));
  if (conv.dm == myId) throw ChatError(QStringLiteral("나에게는 보낼 수 없어요"));
  qsizetype end = text.size();
  // Blanks at the end are cut while those at the start stay: "  hi \n" is sent as "  hi". The
  // check below trims both sides, so a text of blanks alone is refused.
  while (end > 0 && isLineBlank(text.at(end - 1)))
    --end;
  const QString cut = text.left(end);
  if (cut.trimmed().isEmpty()) throw ChatError(QStringLiteral("메시지가 비었어요"));
  // Counted in code points, so an emoji outside the 16-bit range counts as one although it fills
  // two QChars.
  if (models::codePoints(cut) > 2000) throw ChatError(QStringLiteral("메시지는 2000자까지예요"));

  ChatMsg msg;
  msg.ts = _ms();
  msg.id = chat_store::newChatId(_secure);
  msg.from = myId;
  msg.text = cut;
  msg.at = msg.ts;
  // Nothing goes out that the disk does not hold.
  if (store->put(conv, msg) != ChatStore::Put::added) throw ChatError(QStringLiteral("저장하지 못했어요"));
  // My own message is read up to its time; the log restores that, so the coalesced index write of the
  // put carries it.
  ConvMeta& m = store->meta(conv);
  if (m.readUpTo < msg.ts) m.readUpTo = msg.ts;

  // On disk before it goes out: a process that ends in between still shows it as sending and sends it
  // again on the next connect. Without a socket the entry waits for that connect.
  store->chats[msg.id] = ChatOut(conv, msg.id, msg.text, msg.ts);
  store->saveOutbox();
  _sendChat(msg.id);
  // Saved a second time because _sendChat() has changed the entry's tries and time of last try
  // since the save before it.
  store->saveOutbox();
  _emit({ChatEventType::changed, conv.key(), 0, {}, {}});
  return msg;
}

// Without `to` the message carries no list of recipients; with it, it names them, as onOnline()
// does for a resend. The outbox is changed but not saved here: that is left to the caller.
bool ChatRelay::_sendChat(const QString& id, const std::optional<QList<qint64>>& to) {
  auto it = store->chats.find(id);
  // The loops of onConnected() and onOnline() work from ids collected earlier, so the entry may be
  // gone by now.
  if (it == store->chats.end()) return false;
  const ChatOut& entry = it->second;
  Json j = Json::object();
  j["t"] = "chat";
  j["id"] = entry.id;
  j["conv"] = entry.conv.toJson();
  j["text"] = entry.text;
  j["ts"] = entry.ts;
  if (to) j["to"] = models::idsJson(*to);
  const bool sent = _send(j);
  // The try counts whether or not it went out. The entry is looked up again: whatever the send set off
  // may have changed the outbox.
  _lastSent[id] = _mono();
  if (!store) return sent;
  if (auto again = store->chats.find(id); again != store->chats.end()) {
    again->second.lastTry = _ms();
    again->second.tries += 1;
  }
  return sent;
}

// Rebuilds the outbox entry from the log, so it also works after onChatErr() has erased the entry.
// The id and time stay the same, which lets a receiver that already has the message recognise it.
bool ChatRelay::resend(const QString& key, const QString& id) {
  if (!_signedIn()) return false;
  const std::optional<Conv> conv = Conv::fromKey(key);
  if (!conv) return false;
  const std::optional<ChatMsg> msg = store->find(key, id);
  if (!msg || msg->from != myId) return false;
  // The old error has to go first: status() looks at it before the outbox and would go on showing
  // the message as failed.
  if (!msg->err.isEmpty()) store->replace(key, msg->copyWith({}));
  store->chats[id] = ChatOut(*conv, id, msg->text, msg->ts);
  _lastSent.remove(id);
  store->saveOutbox();  // before it goes out, as in sendText
  const bool sent = _sendChat(id);
  store->saveOutbox();
  _emit({ChatEventType::changed, key, 0, {}, {}});
  return sent;
}

// ---- receiving ----

std::optional<ChatMsg> ChatRelay::onChat(const Json& j) {
  // A message comes back to the caller just when it is new and on the disk; one that is held,
  // malformed, not stored or already known gives none.
  if (_hold(Held::Kind::chat, j)) return std::nullopt;
  if (!_signedIn()) return std::nullopt;
  ChatMsg msg;
  msg.id = asStr(field(j, "id"));
  msg.text = asStr(field(j, "text"));
  msg.from = asInt(field(j, "from"));
  const std::optional<Conv> conv = Conv::fromWire(field(j, "conv"), msg.from, myId);
  if (!chat_store::isChatId(msg.id) || !conv || msg.from <= 0 || msg.text.isEmpty()) return std::nullopt;
  const qint64 now = _ms();
  const qint64 ts = asInt(field(j, "ts"));
  // A missing, zero or negative time becomes the time of arrival, and one past the year 9999 is
  // held to its end. The local arrival time is kept apart in `at`, whatever the sender claims.
  msg.ts = ts >= 1 ? bounds::clampMs(ts) : now;
  msg.at = now;
  msg = msg.bounded();  // as stored, and as the floor and the toasts show it
  const QString key = conv->key();
  const ChatStore::Put put = store->put(*conv, msg);
  // Confirmed to the sender only once the line is on the disk (or was already).
  if (put == ChatStore::Put::failed || put == ChatStore::Put::refused) return std::nullopt;
  const bool added = put == ChatStore::Put::added;

  bool stoppedTyping = false;
  // A message already known is confirmed again too: the earlier confirmation may have been lost,
  // and the sender keeps the message in its outbox until one arrives.
  if (msg.from != myId) {
    Json got = Json::object();
    got["t"] = "chatgot";
    got["id"] = msg.id;
    got["from"] = msg.from;
    _send(got);
    if (auto it = _typing.constFind(key); it != _typing.constEnd()) {
      // A chat that waited for the store ends only the typing it came after, not a mark heard since.
      const auto mark = it->constFind(msg.from);
      // A mark holds the time it was heard plus typingShown. For a chat held at 1,000, a mark
      // heard at 900 is dropped, while one heard at 1,200 is newer typing and stays.
      if (mark != it->constEnd() && (!_heardAt || *mark <= *_heardAt + typingShown))
        stoppedTyping = _dropMark(key, msg.from);
    }
  } else if (added) {
    // The log restores this marker too: the put's coalesced index write carries it.
    ConvMeta& m = store->meta(*conv);
    if (m.readUpTo < msg.ts) m.readUpTo = msg.ts;
    store->recountUnread(key);
  }
  if (!added) {
    // A message heard again still ends its sender's typing; a new one tells of both.
    if (stoppedTyping) _emit({ChatEventType::typing, key, msg.from, {}, {}});
    return std::nullopt;
  }
  _emit({ChatEventType::message, key, msg.from, {}, {}});
  return msg;
}

void ChatRelay::onChatAck(const Json& j) {
  if (_hold(Held::Kind::chatAck, j)) return;
  if (!_signedIn()) return;
  const QString id = asStr(field(j, "id"));
  auto it = store->chats.find(id);
  if (it == store->chats.end()) return;
  ChatOut& e = it->second;

  // Those in "delivered" stay owed as well, until their own chatgot arrives. With delivered 2,
  // pending 3 and a chatgot from 2 already in, 3 alone remains.
  std::set<qint64> targets;
  for (const char* list : {"delivered", "pending"})
    for (qint64 uid : idList(j, list))
      if (!e.got.contains(uid)) targets.insert(uid);
  // An answer to a targeted resend says nothing about the recipients it did not name.
  if (e.acked && e.pending && _resentTo.contains(id)) {
    // Example: 2, 3 and 4 are owed and the resend named 3. The answer speaks of 3 alone, so 2 and
    // 4 are carried over instead of being taken as done.
    const QSet<qint64>& named = _resentTo[id];
    for (qint64 uid : *e.pending)
      if (!named.contains(uid)) targets.insert(uid);
  }
  // The names serve one answer; left in place they would be applied to a later one that they do
  // not belong to.
  _resentTo.remove(id);
  e.pending = QList<qint64>(targets.begin(), targets.end());
  e.acked = true;
  // Copied now because erasing the entry below ends the life of `e`.
  const QString key = e.conv.key();
  if (e.pending->isEmpty()) store->chats.erase(it);
  store->saveOutbox();
  _emit({ChatEventType::changed, key, 0, {}, {}});
}

void ChatRelay::onChatGot(const Json& j) {
  if (_hold(Held::Kind::chatGot, j)) return;
  if (!_signedIn()) return;
  auto it = store->chats.find(asStr(field(j, "id")));
  if (it == store->chats.end()) return;
  ChatOut& e = it->second;
  const qint64 by = asInt(field(j, "by"));
  // Remembered even before the server's answer, since a chatgot can overtake it; onChatAck() then
  // leaves this user out of those owed.
  e.got.insert(by);
  if (e.pending) e.pending->removeAll(by);
  const QString key = e.conv.key();
  // Before the answer the recipients are not known, so an entry without it stays however many have
  // confirmed.
  if (e.acked && (!e.pending || e.pending->isEmpty())) store->chats.erase(it);
  store->saveOutbox();
  _emit({ChatEventType::changed, key, 0, {}, {}});
}

void ChatRelay::onChatErr(const Json& j) {
  if (_hold(Held::Kind::chatErr, j)) return;
  if (!_signedIn()) return;
  const QString id = asStr(field(j, "id"));
  auto it = store->chats.find(id);
  if (it == store->chats.end()) return;
  const QString code = models::boundedStr(field(j, "error"), text_bound::kNameGraphemes);
  const ErrorCode known = kinds::errorCode(code);
  const QString message = models::boundedStr(field(j, "message"), text_bound::kSentenceGraphemes);
  const QString key = it->second.conv.key();
  // Being told to slow down is no refusal: the entry stays unanswered and goes out again after the
  // delay. Other errors end the sending and are written into the logged message, from where
  // resend() can start over.
  if (known == ErrorCode::tooMany) {
    _retryUnacked(tooManyRetry);
  } else {
    store->chats.erase(it);
    if (Conv::fromKey(key)) {
      // The code stands in when the server sent no sentence, because status() tells a failed
      // message by its error text not being empty.
      if (const std::optional<ChatMsg> msg = store->find(key, id))
        store->replace(key, msg->copyWith(message.isEmpty() ? code : message));
    }
  }
  store->saveOutbox();
  _emit({ChatEventType::error, key, 0, code, message, known});
}

// ---- connect, online, retries ----

int ChatRelay::onConnected() {
  // Sends what the server has not answered yet, without regard to resendGap. The timer set after a
  // tooMany error comes through here as well.
  if (_hold(Held::Kind::connected, Json())) return 0;
  if (!_signedIn()) return 0;
  // The ids are copied out first, as a send may change the outbox under a running loop, and sorted
  // so that older messages go first.
  std::vector<std::pair<qint64, QString>> due;  // time stamp, id
  for (const auto& [id, e] : store->chats)
    if (!e.acked) due.emplace_back(e.ts, id);
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int count = 0;
  for (const auto& [ts, id] : due)
    count += _sendChat(id) ? 1 : 0;
  if (count > 0) store->saveOutbox();
  return count;
}

int ChatRelay::onOnline(const QList<qint64>& uids) {
  // Looks after messages the server has answered but some recipients still lack; unanswered ones
  // belong to onConnected(). An empty list returns before _hold(), so it is not stored for replay.
  if (uids.isEmpty() || _hold(Held::Kind::online, Json(), uids)) return 0;
  if (!_signedIn()) return 0;
  const QSet<qint64> online(uids.begin(), uids.end());
  const qint64 now = _mono();
  int count = 0;
  std::optional<qint64> wait;

  std::vector<std::pair<qint64, QString>> entries;  // time stamp, id
  for (const auto& [id, e] : store->chats)
    if (e.acked && e.pending) entries.emplace_back(e.ts, id);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [ts, id] : entries) {
    const auto e = store->chats.find(id);
    // Looked up again, since an earlier send in this loop may have erased the entry or changed who
    // is owed.
    if (e == store->chats.end() || !e->second.pending) continue;
    QList<qint64> targets;
    for (qint64 uid : *e->second.pending)
      if (online.contains(uid)) targets.append(uid);
    if (targets.isEmpty()) continue;
    const auto last = _lastSent.constFind(id);
    // Tried too recently: the rest of the gap is noted and the shortest rest wins. With 3,000 ms
    // left for one message and 1,200 for another, the retry is set by the 1,200.
    if (last != _lastSent.constEnd() && now - *last < resendGap) {
      const qint64 left = *last + resendGap - now;
      wait = wait ? std::min(*wait, left) : left;
      continue;
    }
    // Noted before the send, so that onChatAck() can tell an answer about these recipients from
    // one about the whole conversation.
    _resentTo[id] = QSet<qint64>(targets.begin(), targets.end());
    count += _sendChat(id, targets) ? 1 : 0;
  }

  for (const auto& [key, r] : store->reads) {
    QList<qint64> targets;
    for (qint64 uid : r.pending)
      if (online.contains(uid)) targets.append(uid);
    if (targets.isEmpty()) continue;
    // Messages and receipts share _lastSent; the prefix keeps a conversation's key apart from
    // message ids.
    const QString sentKey = QStringLiteral("read:") + key;
    const auto last = _lastSent.constFind(sentKey);
    // A receipt skipped here sets no retry of its own; it waits for the next call, whatever causes
    // that.
    if (last != _lastSent.constEnd() && now - *last < resendGap) continue;
    _lastSent[sentKey] = now;
    _readResentTo[key] = QSet<qint64>(targets.begin(), targets.end());
    Json j = Json::object();
    j["t"] = "chatread";
    j["conv"] = r.conv.toJson();
    j["upTo"] = r.upTo;
    j["to"] = models::idsJson(targets);
    count += _send(j) ? 1 : 0;
  }

  if (count > 0) store->saveOutbox();
  // The extra 50 ms put the retry clearly past the gap; a timer that fired a moment early would
  // otherwise find the gap still open.
  if (wait) _retryOnlineIn(*wait + 50, uids);
  return count;
}

void ChatRelay::_retryUnacked(qint64 delayMs) {
  // A timer already running is kept and not pushed back, so a burst of tooMany errors ends in one
  // retry of the whole backlog.
  if (_retryConnect.active()) return;
  _retryConnect = _timers.once(delayMs, [this] { onConnected(); });
}

void ChatRelay::_retryOnlineIn(qint64 delayMs, const QList<qint64>& uids) {
  // The first call's users are the ones retried: while its timer runs, a later call changes
  // neither the time nor the list.
  if (_retryOnline.active()) return;
  _retryOnline = _timers.once(delayMs, [this, uids] { onOnline(uids); });
}

// Everyone still owed a message or a receipt, once each however many they are owed; empty when not
// signed in.
std::set<qint64> ChatRelay::probeTargets() const {
  std::set<qint64> out;
  if (!_signedIn()) return out;
  for (const auto& [id, e] : store->chats)
    if (e.pending) out.insert(e.pending->begin(), e.pending->end());
  for (const auto& [key, r] : store->reads)
    out.insert(r.pending.begin(), r.pending.end());
  return out;
}

// ---- read receipts ----

bool ChatRelay::markRead(const QString& key) {
  if (!_signedIn()) return false;
  const std::optional<Conv> conv = Conv::fromKey(key);
  if (!conv) return false;
  const QList<ChatMsg>& msgs = store->messages(key);
  if (msgs.isEmpty()) return false;
  ConvMeta& m = store->meta(*conv);
  const qint64 newest = msgs.last().ts;
  // With the mark at the newest message and nothing unread there is nothing to tell, so opening
  // the same conversation again sends no second receipt.
  if (m.readUpTo >= newest && m.unread <= 0) return false;
  if (m.readUpTo < newest) m.readUpTo = newest;
  store->recountUnread(key);
  store->saveIndexSoon();

  const bool fromOthers =
      std::any_of(msgs.begin(), msgs.end(), [this](const ChatMsg& msg) { return msg.from != myId; });
  bool sent = false;
  if (fromOthers) {
    Json j = Json::object();
    j["t"] = "chatread";
    j["conv"] = conv->toJson();
    j["upTo"] = m.readUpTo;
    sent = _send(j);
    // A receipt that went out is not stored here; if some members did not get it, the server's
    // answer names them and onChatReadAck() stores it then.
    if (!sent) _oweReceipt(*conv, m.readUpTo);
  }
  _emit({ChatEventType::changed, key, 0, {}, {}});
  return sent;
}

void ChatRelay::_oweReceipt(const Conv& conv, qint64 upTo) {
  QList<qint64> others = _convOthers ? _convOthers(conv) : QList<qint64>{};
  others.removeAll(myId);
  if (others.isEmpty()) return;
  const QString key = conv.key();
  // A receipt covers everything up to its time, so the later one wins: with 5,000 owed, 4,000
  // changes nothing and 6,000 replaces it.
  if (auto it = store->reads.find(key); it != store->reads.end() && it->second.upTo > upTo) return;
  store->reads[key] = ReadOut{conv, upTo, sortedUnique(others)};
  // The recipients named for the old receipt say nothing about this one and must not be matched
  // with its answer.
  _readResentTo.remove(key);
  store->saveOutbox();
}

void ChatRelay::onChatRead(const Json& j) {
  if (_hold(Held::Kind::chatRead, j)) return;
  if (!_signedIn()) return;
  const qint64 by = asInt(field(j, "by"));
  const qint64 upTo = bounds::clampMs(asInt(field(j, "upTo")));
  const std::optional<Conv> conv = Conv::fromWire(field(j, "conv"), by, myId);
  if (!conv || by <= 0 || upTo <= 0) return;
  ConvMeta& m = store->meta(*conv);
  // My own receipt comes from reading elsewhere and moves my mark and unread count; another's goes
  // into the marks that unreadMarker() counts. Both move forward only, so a late, older receipt
  // has no effect.
  if (by == myId) {
    if (m.readUpTo >= upTo) return;
    m.readUpTo = upTo;
    store->recountUnread(conv->key());
  } else {
    const auto it = m.reads.find(by);
    if (it != m.reads.end() && it->second >= upTo) return;
    m.reads[by] = upTo;
  }
  // Receipts come for every message in a busy room: their marks are written coalesced.
  store->saveIndexLater();
  _emit({ChatEventType::changed, conv->key(), by, {}, {}});
}

void ChatRelay::onChatReadAck(const Json& j) {
  if (_hold(Held::Kind::chatReadAck, j)) return;
  if (!_signedIn()) return;
  const std::optional<Conv> conv = Conv::fromJson(field(j, "conv"));
  if (!conv) return;
  const QString key = conv->key();
  const qint64 upTo = bounds::clampMs(asInt(field(j, "upTo")));
  // Those still owed the receipt are members of this one conversation: a DM has one other.
  const QList<qint64> still =
      models::asIntList(field(j, "pending"), conv->room > 0 ? bounds::kRoomMembers : 1, "pending");
  auto owed = store->reads.find(key);
  // An answer to an older receipt must not settle the newer one still owed.
  if (owed != store->reads.end() && upTo < owed->second.upTo) return;

  const std::optional<QSet<qint64>> named =
      _readResentTo.contains(key) ? std::optional(_readResentTo.take(key)) : std::nullopt;
  QList<qint64> remainder;
  // Example: 2, 3 and 4 are owed, the resend named 2 and 3, and the answer says 3 is pending. Then
  // 4 was not asked about and stays, 2 is done, and 3 and 4 are stored.
  if (owed != store->reads.end() && named && upTo == owed->second.upTo) {
    for (qint64 uid : owed->second.pending)
      if (!named->contains(uid)) remainder.append(uid);
  }
  if (!still.isEmpty()) {
    store->reads[key] = ReadOut{*conv, upTo, sortedUnique(remainder + still)};
  } else if (!remainder.isEmpty()) {
    store->reads[key] = ReadOut{*conv, upTo, remainder};
  } else {
    store->reads.erase(key);
  }
  // The server answers every receipt, in a busy room one per message: the disk takes a run of answers
  // in one write. One lost to a crash costs only a receipt sent again.
  store->saveOutboxLater();
}

// ---- typing ----

void ChatRelay::typing(const Conv& conv) {
  if (!conv.valid()) return;
  const QString key = conv.key();
  const qint64 now = _mono();
  const auto last = _typingSent.constFind(key);
  if (last != _typingSent.constEnd() && now - *last < typingEvery) return;
  // Set whether or not the send succeeds, so a failed one also waits out typingEvery. The limit is
  // kept per conversation.
  _typingSent[key] = now;
  Json j = Json::object();
  j["t"] = "typing";
  j["conv"] = conv.toJson();
  _send(j);
}

void ChatRelay::onTyping(const Json& j) {
  // Typing needs no store and is not held while it opens. A mark can therefore be newer than a
  // chat still waiting, which is why onChat() compares their times.
  const qint64 from = asInt(field(j, "from"));
  const std::optional<Conv> conv = Conv::fromWire(field(j, "conv"), from, myId);
  if (!conv || from <= 0 || from == myId) return;
  const QString key = conv->key();
  const qint64 until = _mono() + typingShown;
  std::optional<QString> gaveWay;  // another conversation whose mark made room for this one
  const auto found = _typing.constFind(key);
  const bool renewed = found != _typing.constEnd() && found->contains(from);
  if (renewed) {
    // The mark is found in the order by its old lapse time, so that has to be taken out before the
    // new time overwrites it in the map.
    _typingOrder.erase(TypingMark{found->value(from), from, key});
  } else {
    // Past a bound the mark that would lapse first gives way to the newest.
    if (found != _typing.constEnd() && found->size() >= bounds::kTypistsPerConv) {
      const auto first = std::min_element(found->constBegin(), found->constEnd());
      _dropMark(key, first.key());
    }
    // Checked after the conversation's own bound: with 256 marks and 16 of them here, the drop
    // above leaves 255 and no other conversation has to give way.
    if (qsizetype(_typingOrder.size()) >= bounds::kTypingMarks) {
      // A copy, because _dropMark() erases the element it would otherwise refer to.
      const TypingMark first = *_typingOrder.begin();
      _dropMark(first.key, first.from);
      if (first.key != key) gaveWay = first.key;
    }
  }
  // Goes by the key again, as dropping a mark may have removed this conversation's map or changed
  // it since `found` was taken.
  _typing[key].insert(from, until);
  _typingOrder.insert(TypingMark{until, from, key});
  _emit({ChatEventType::typing, key, from, {}, {}});
  if (gaveWay) _emit({ChatEventType::typing, *gaveWay, 0, {}, {}});
  _armLapse();
}

// Takes a mark out of both the map and the order, and the conversation with its last mark. It
// tells no listener; the callers do, once their own changes are made.
bool ChatRelay::_dropMark(const QString& key, qint64 from) {
  const auto conv = _typing.find(key);
  if (conv == _typing.end()) return false;
  const auto mark = conv->constFind(from);
  if (mark == conv->constEnd()) return false;
  _typingOrder.erase(TypingMark{*mark, from, key});
  conv->erase(mark);
  if (conv->isEmpty()) _typing.erase(conv);
  return true;
}

void ChatRelay::_armLapse() {
  if (_typingOrder.empty()) {
    _typingLapse.cancel();
    _typingDue = 0;
    return;
  }
  // A mark still counts at its last millisecond: it lapses at the one after. A lapse armed for earlier
  // stays: it finds nothing due and arms the next, which costs less than arming on every renewal.
  const qint64 due = _typingOrder.begin()->until + 1;
  if (_typingDue != 0 && _typingDue <= due) return;
  _typingDue = due;
  _typingLapse = _timers.once(std::max<qint64>(0, due - _mono()), [this] {
    // Cleared first: _armLapse(), called from _lapseTyping(), would take the old time for a timer
    // still running and arm none.
    _typingDue = 0;
    _lapseTyping();
  });
}

void ChatRelay::_lapseTyping() {
  const qint64 now = _mono();
  QStringList lapsed;
  QSet<QString> told;
  // The order begins with the earliest lapse, so the loop can stop at the first mark still valid.
  while (!_typingOrder.empty() && _typingOrder.begin()->until < now) {
    const TypingMark first = *_typingOrder.begin();
    _dropMark(first.key, first.from);
    // Several typists lapsing together in one conversation make a single event, which names no
    // user.
    if (!told.contains(first.key)) {
      told.insert(first.key);
      lapsed.append(first.key);
    }
  }
  _armLapse();
  // Told last: a listener reads a relay already in order.
  for (const QString& key : lapsed)
    _emit({ChatEventType::typing, key, 0, {}, {}});
}

QList<qint64> ChatRelay::typingIn(const QString& key) const {
  const auto it = _typing.constFind(key);
  if (it == _typing.constEnd()) return {};
  const qint64 now = _mono();
  QList<qint64> out;
  // The time is checked here too, since the timer that removes lapsed marks may run late.
  for (auto mark = it->constBegin(); mark != it->constEnd(); ++mark)
    if (mark.value() >= now) out.append(mark.key());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- views ----

MsgStatus ChatRelay::status(const ChatMsg& msg) const {
  if (msg.from != myId) return MsgStatus::none;
  // Comes before the outbox check, so a refused message shows as failed. Once the server has
  // answered, the status is none even if some recipients still lack the message; unreadMarker()
  // shows who has yet to read it.
  if (!msg.err.isEmpty()) return MsgStatus::failed;
  if (store) {
    const auto it = store->chats.find(msg.id);
    if (it != store->chats.end() && !it->second.acked) return MsgStatus::sending;
  }
  return MsgStatus::none;
}

int ChatRelay::unreadMarker(const QString& key, const ChatMsg& msg) const {
  if (!store || msg.from != myId) return 0;
  const std::optional<Conv> conv = Conv::fromKey(key);
  if (!conv || !_convOthers) return 0;
  const ConvMeta* m = store->index.find(key);
  int n = 0;
  // Counts the others whose read mark lies before the message; no mark counts as 0. For a message
  // at 5,000 with marks 5,000, 4,000 and none, the result is 2.
  for (qint64 uid : _convOthers(*conv)) {
    if (uid == myId) continue;
    qint64 mark = 0;
    if (m) {
      const auto it = m->reads.find(uid);
      if (it != m->reads.end()) mark = it->second;
    }
    n += mark < msg.ts ? 1 : 0;
  }
  return n;
}

// Adds up the counts stored per conversation without looking at messages, so it is as current as
// the last recount of each.
qint64 ChatRelay::totalUnread() const {
  if (!store) return 0;
  qint64 n = 0;
  for (const ConvMeta& m : store->index)
    n += m.unread;
  return n;
}
