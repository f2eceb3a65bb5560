// Names and members as screens show them, the signed-in user's chat store, the conversation list,
// sending and reading chats, and what an arriving chat does: a speech bubble, a toast or a notification.
#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/bounds.h"
#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/notif_book.h"
#include "app/core/worker.h"
#include "app/core/ws_client.h"
#include "app/state/chat_entries.h"
#include "app/state/session.h"

using models::asInt;
using models::field;

namespace {

// One line of someone's message: line breaks become blanks, and past max UTF-16 units it is cut and
// ends in "…", never between the two halves of a surrogate pair.
QString oneLine(const QString& text, qsizetype max) {
  QString line = text;
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(u'\n', u' ');
  line.replace(u'\r', u' ');
  if (line.size() <= max) return line;
  qsizetype cut = max;
  if (cut > 0 && line.at(cut - 1).isHighSurrogate()) --cut;
  return line.left(cut) + QStringLiteral("…");
}

User stranger(qint64 id, const QString& nickname) {
  User u = User::known(id);
  u.nickname = nickname;
  return u;
}

}  // namespace

// ---- names and members ----

QString Session::nameOf(qint64 id) const {
  if (user() && id == user()->id) return user()->displayName();
  for (const Room& r : rooms())
    if (const std::optional<User> m = r.member(id)) return m->displayName();
  for (const User& f : friends().friends)
    if (f.id == id) return f.displayName();
  return User::shownName(QString());
}

QList<MemberView> Session::members() const {
  QList<MemberView> out;
  const std::optional<Room> r = room();
  if (!r) return out;
  for (const User& m : r->members) {
    MemberView v;
    v.user = m;
    v.isMe = user() && m.id == user()->id;
    const auto p = presence().constFind(m.id);
    const bool listed = p != presence().constEnd();
    v.online = v.isMe ? connected() : listed && p->online;
    v.here = v.isMe || (listed && p->here);
    v.status = statusOf(m.id);
    out.append(v);
  }
  return out;
}

QString Session::convTitle(const Conv& conv) const {
  if (conv.dm > 0) return nameOf(conv.dm);
  if (const std::optional<Room> r = roomById(conv.room)) return r->name;
  if (_chat->store)
    if (const ConvMeta* m = _chat->store->index.find(conv.key()); m && !m->title.isEmpty()) return m->title;
  return QStringLiteral("나간 방");
}

QList<User> Session::convMembers(const Conv& conv) const {
  if (conv.room > 0) {
    const std::optional<Room> r = roomById(conv.room);
    return r ? r->members : QList<User>();
  }
  QList<User> out;
  if (user()) out.append(*user());
  out.append(userOf(conv.dm).value_or(stranger(conv.dm, nameOf(conv.dm))));
  return out;
}

QList<qint64> Session::_convOthers(const Conv& conv) const {
  if (conv.dm > 0) return {conv.dm};
  QList<qint64> out;
  const std::optional<Room> r = roomById(conv.room);
  if (!r) return out;
  const qint64 me = user() ? user()->id : 0;
  for (const User& m : r->members)
    if (m.id != me) out.append(m.id);
  return out;
}

// ---- the conversation list ----

namespace {

// Entries (each with a key and a time) in the list's order, sorted by those alone: each entry moves once.
template <class Entry>
QList<Entry> inListOrder(QList<Entry> all) {
  struct Slot {
    qint64 time;
    const QString* key;
    qsizetype at;
  };
  std::vector<Slot> order;
  order.reserve(size_t(all.size()));
  for (qsizetype i = 0; i < all.size(); ++i)
    order.push_back({all[i].time, &all[i].key, i});
  std::stable_sort(order.begin(), order.end(), [](const Slot& a, const Slot& b) {
    return chat_entries::before(a.time, *a.key, b.time, *b.key);
  });
  QList<Entry> out;
  out.reserve(all.size());
  for (const Slot& s : order)
    out.append(std::move(all[s.at]));
  return out;
}

// A room's place in time: its last message's, else when it was made.
qint64 roomTime(const Room& r, const ConvMeta* m) {
  return m && m->last ? m->last->ts : bounds::msOfSec(r.createdAt);
}

ChatEntry roomEntry(const Room& r, const ConvMeta* m, qint64 me) {
  const Conv conv{r.id, 0};
  ChatEntry e;
  e.key = conv.key();
  e.conv = conv;
  e.title = r.name;
  for (const User& u : r.members)
    if (u.id != me && e.members.size() < 4) e.members.append(u);
  e.count = int(r.members.size());
  e.time = roomTime(r, m);
  if (m) {
    e.last = m->last;
    e.unread = m->unread;
  }
  return e;
}

// Of a direct conversation with a message; the other person as userOf finds them, when known.
ChatEntry dmEntry(const ConvMeta& m, const User* known) {
  const User other = known ? *known : stranger(m.conv.dm, User::shownName(m.title));
  ChatEntry e;
  e.key = m.key();
  e.conv = m.conv;
  e.title = other.displayName();
  e.members = {other};
  e.count = 2;
  e.last = m.last;
  e.unread = m.unread;
  e.time = m.last->ts;
  return e;
}

}  // namespace

QList<ChatEntry> Session::chatList() const {
  const ChatStore* store = _chat->store.get();
  const qint64 me = user() ? user()->id : 0;
  QList<ChatEntry> all;
  all.reserve(rooms().size() + (store ? store->index.size() : 0));
  for (const Room& r : rooms())
    all.append(roomEntry(r, store ? store->index.find(Conv{r.id, 0}.key()) : nullptr, me));

  if (store) {
    // The people of the direct conversations, found in one pass as userOf finds each: me, then the rooms'
    // members, then the friends. A list of thousands of strangers costs no search per person.
    QHash<qint64, const User*> people;
    for (const ConvMeta& m : store->index)
      if (m.conv.dm > 0 && m.last) people.insert(m.conv.dm, nullptr);
    const auto know = [&](const User& u) {
      if (const auto p = people.find(u.id); p != people.end() && !*p) *p = &u;
    };
    if (!people.isEmpty()) {
      if (user()) know(*user());
      for (const Room& r : rooms())
        for (const User& u : r.members)
          know(u);
      for (const User& f : friends().friends)
        know(f);
    }
    for (const ConvMeta& m : store->index)
      if (m.conv.dm > 0 && m.last) all.append(dmEntry(m, people.value(m.conv.dm)));
  }

  return inListOrder(std::move(all));
}

bool chat_entries::before(qint64 time, const QString& key, qint64 otherTime, const QString& otherKey) {
  return time != otherTime ? time > otherTime : key < otherKey;
}

QList<chat_entries::Place> chat_entries::places(const Session& session) {
  const ChatStore* store = session.chat().store.get();
  QList<Place> all;
  all.reserve(session.rooms().size() + (store ? store->index.size() : 0));
  for (const Room& r : session.rooms()) {
    const QString key = Conv{r.id, 0}.key();
    all.append(Place{key, roomTime(r, store ? store->index.find(key) : nullptr)});
  }
  if (store)
    for (const ConvMeta& m : store->index)
      if (m.conv.dm > 0 && m.last) all.append(Place{m.key(), m.last->ts});
  // The same conversations as chatList's, with the same times.
  return inListOrder(std::move(all));
}

std::optional<ChatEntry> chat_entries::entryOf(const Session& session, const QString& key) {
  const std::optional<Conv> conv = Conv::fromKey(key);
  if (!conv) return std::nullopt;
  const ChatStore* store = session.chat().store.get();
  const ConvMeta* m = store ? store->index.find(key) : nullptr;
  if (conv->room > 0) {
    const Room* r = session.findRoom(conv->room);
    if (!r) return std::nullopt;
    return roomEntry(*r, m, session.user() ? session.user()->id : 0);
  }
  if (!m || !m->last) return std::nullopt;
  const std::optional<User> known = session.userOf(conv->dm);
  return dmEntry(*m, known ? &*known : nullptr);
}

qint64 Session::chatUnread() const {
  return _chat->totalUnread();
}

// ---- the chat store ----

void Session::_openChats(qint64 uid) {
  _chat->myId = uid;
  if (uid == 0 || (_chat->store && _chat->store->uid() == uid)) return;
  // A chat that waited is handled as one that arrives now: stored, confirmed, then shown.
  _chat->heldChat = [this](const Json& msg) { _onChat(msg); };
  if (_chatsOpening == uid) {
    // Signed in again while the same store still opens: that opening serves, from here on.
    if (!_chat->storeOpening()) _chat->opening(uid);
    return;
  }
  // Another account's store hears nothing of this one's, not even while this one opens.
  _chat->store.reset();
  _chat->opening(uid);
  _chatsOpening = uid;
  launch(_openChatsAside(uid, ++_chatOpenings), QStringLiteral("[chat] 보관함 열기"));
}

void Session::_closeChats() {
  _chat->myId = 0;
  _chat->store.reset();
  // What waited for a store on its way is dropped: nothing of it was confirmed, so the server owes it
  // still. The opening itself ends on its own and serves only the same account signing in again first.
  _chat->opening(0);
}

QCoro::Task<> Session::_openChatsAside(qint64 uid, int opening) {
  const Alive self = _life();
  std::shared_ptr<ChatStore> store;
  std::optional<QString> failure;
  try {
    // On the session's timers, so that the index is written coalesced rather than per message.
    store = co_await ChatStore::openAside(*_chatOpener, _vault, uid, _timers);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // A sign-out, another account or a later opening took its place: this store is nobody's.
  if (!self || opening != _chatOpenings) co_return;
  _chatsOpening = 0;
  if (_chat->myId != uid) co_return;
  if (failure) {
    // Without a store rather than with another account's; what waited for it is owed again.
    _chat->opening(0);
    AppLog::e(QStringLiteral("[chat] 보관함 열기 실패: ") + *failure);
    co_return;
  }
  const auto whole = _chatStore.hold();
  _chat->opened(std::move(store));
  // Every conversation as the disk holds it; the first listener notes the titles of rooms and friends
  // known already.
  _chatStore.messagesChanged(QString());
  // What asked for the store while it opened found none: the history of a sign-in, and who is owed a
  // chat, on a socket that is up.
  if (_ws) launch(_syncHistory(true), QStringLiteral("[sync]"));
  _probe();
}

QStringList Session::_noteTitles(const std::optional<QString>& only) {
  QStringList changed;
  ChatStore* store = _chat->store.get();
  if (!store) return changed;
  // For all of them, the people of the direct conversations by the names they are known by, found in one
  // pass as userOf finds each: me, then the rooms' members, then the friends.
  QHash<qint64, std::optional<QString>> names;
  if (!only) {
    for (const ConvMeta& m : store->index)
      if (m.conv.dm > 0) names.insert(m.conv.dm, std::nullopt);
    const auto know = [&](const User& u) {
      if (const auto n = names.find(u.id); n != names.end() && !*n) *n = u.displayName();
    };
    if (!names.isEmpty()) {
      if (user()) know(*user());
      for (const Room& r : rooms())
        for (const User& m : r.members)
          know(m);
      for (const User& f : friends().friends)
        know(f);
    }
  }
  const auto note = [&](ConvMeta& m) {
    std::optional<QString> name;
    if (m.conv.room > 0) {
      if (const Room* r = findRoom(m.conv.room)) name = r->name;
    } else if (only) {
      if (const std::optional<User> u = userOf(m.conv.dm)) name = u->displayName();
    } else {
      name = names.value(m.conv.dm);
    }
    if (!name || m.title == *name) return;
    m.title = *name;
    changed.append(m.key());
  };
  if (only) {
    if (ConvMeta* m = store->index.find(*only)) note(*m);
  } else {
    for (ConvMeta& m : store->index)
      note(m);
  }
  if (!changed.isEmpty()) store->saveIndexLater();
  return changed;
}

// ---- sending and reading ----

std::optional<ChatMsg> Session::sendChat(const Conv& conv, const QString& text) {
  ChatMsg sent;
  try {
    sent = _chat->sendText(conv, text);
  } catch (const ChatError& e) {
    toast(e.message);
    return std::nullopt;
  }
  const QString ws = !_ws               ? QStringLiteral("null")
                     : _ws->connected() ? QStringLiteral("true")
                                        : QStringLiteral("false");
  AppLog::i(QStringLiteral("[chat] 보냄 id=%1 conv=%2 ws=%3").arg(sent.id, conv.key(), ws));
  return sent;
}

void Session::resendChat(const QString& key, const QString& id) {
  _chat->resend(key, id);
}

void Session::chatTyping(const Conv& conv) {
  _chat->typing(conv);
}

void Session::markChatRead(const QString& key) {
  if (_lifecycle != Lifecycle::resumed) return;
  _chat->markRead(key);
}

void Session::chatOpened(const QString& key) {
  _chatStore.setOpenConvKey(key);
  _clearNotif(NotifBook::chatKey(key));
}

void Session::chatClosed(const QString& key) {
  if (openConvKey() == key) _chatStore.setOpenConvKey(QString());
}

// ---- an arriving chat ----

void Session::_onChat(const Json& msg) {
  // The relay tells of the message as it stores it, and again of the read marker should it raise it
  // below: heard once, when both are done.
  const auto whole = _chatStore.hold();
  const std::optional<ChatMsg> m = _chat->onChat(msg);
  if (!m) return;
  const qint64 me = user() ? user()->id : 0;
  const std::optional<Conv> conv = Conv::fromWire(field(msg, "conv"), m->from, me);
  if (m->from == me) {
    // Mine, from another device: whatever it notified of has been seen there.
    if (conv) _clearNotif(NotifBook::chatKey(conv->key()));
    return;
  }
  if (!conv) return;
  const QString key = conv->key();
  AppLog::i(QStringLiteral("[chat] 받음 id=%1 conv=%2 from=%3").arg(m->id, key).arg(m->from));
  const QString name = nameOf(m->from);

  // Only a member standing on the floor speaks: not one behind the door or on its way there.
  if (_shown.contains(m->from) && _ghostReason(m->from) == Ghost::none &&
      (conv->dm > 0 || conv->room == roomId())) {
    if (_scene->say(int(m->from), m->text)) _sayConv.insert(m->from, key);
  }
  const bool foreground = _lifecycle == Lifecycle::resumed;
  if (foreground && openConvKey() == key) {
    markChatRead(key);
  } else if (foreground) {
    const QString who = conv->room > 0
                            ? bidi::name(convTitle(*conv)) + QStringLiteral(" · ") + bidi::name(name)
                            : bidi::name(name);
    toast(who + QStringLiteral(": ") + bidi::isolate(oneLine(m->text, 40)), QStringLiteral("보기"), false,
          [this, key] { openChat(key); });
  } else if (canNotify()) {
    const QString title = conv->room > 0 ? convTitle(*conv) : name;
    NotifOpts opts;
    opts.group = conv->room > 0;
    opts.payload = kinds::wire(NotifTap{NotifTap::Kind::chat, key});
    _post(_notifs->add(m->id, NotifBook::chatKey(key), NotifKind::chat, oneLine(m->text, 120), title, m->ts,
                       name, opts));
  }
}

void Session::_onChatEvent(const ChatEvent& e) {
  const qint64 me = user() ? user()->id : 0;
  if (e.type == ChatEventType::changed && e.from != 0 && e.from == me) {
    const ConvMeta* m = _chat->store ? _chat->store->index.find(e.key) : nullptr;
    if (m && m->unread == 0) _clearNotif(NotifBook::chatKey(e.key));
  } else if (e.type == ChatEventType::error && e.known != ErrorCode::tooMany) {
    AppLog::e(QStringLiteral("[chat] 거절 conv=%1: %2").arg(e.key, e.code));
    toast(QStringLiteral("못 보냈어요: ") + bidi::isolate(e.message.isEmpty() ? e.code : e.message));
  }
  // The relay's events are the one telling of what it changed.
  if (e.type == ChatEventType::typing)
    _chatStore.typingChanged(e.key);
  else
    _chatStore.messagesChanged(e.key);
}
