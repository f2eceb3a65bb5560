// Names, the chat store of the signed-in user, the chat messages, clearing notifications, toasts and
// navigation requests.
//
// Still to come here: the conversation list, sending and reading from the screens, the speech bubble,
// toast and desktop notification of an arriving chat, the toasts of the relays' events, notification
// taps and push wake-ups.
#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/notif_book.h"
#include "app/core/relay.h"
#include "app/state/session.h"

QString Session::nameOf(qint64 id) const {
  if (user && id == user->id) return user->displayName();
  for (const Room& room : rooms)
    if (const std::optional<User> m = room.member(id)) return m->displayName();
  for (const User& f : friends.friends)
    if (f.id == id) return f.displayName();
  return QStringLiteral("친구");
}

QList<qint64> Session::_convOthers(const Conv& conv) const {
  if (conv.dm > 0) return {conv.dm};
  QList<qint64> out;
  const std::optional<Room> room = roomById(conv.room);
  if (!room) return out;
  const qint64 me = user ? user->id : 0;
  for (const User& m : room->members)
    if (m.id != me) out.append(m.id);
  return out;
}

void Session::_openChats(qint64 uid) {
  _chat->myId = uid;
  if (uid == 0 || (_chat->store && _chat->store->uid() == uid)) return;
  try {
    _chat->store = ChatStore::open(_vault, uid);
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[chat] 보관함 열기 실패: ") + QString::fromUtf8(e.what()));
  }
}

void Session::markChatRead(const QString& key) {
  if (_lifecycle != Lifecycle::resumed) return;
  if (_chat->markRead(key)) _notify();
}

void Session::_onChat(const Json& msg) {
  (void)_chat->onChat(msg);
  _notify();
}

void Session::_onChatEvent(const ChatEvent& e) {
  if (e.type != ChatEventType::message) _notify();
}

void Session::_onRelayEvent(const RelayEvent&) {
  _notify();
}

void Session::_clearNotif(const QString& key) {
  if (const std::optional<qint64> id = _notifs->clear(key)) _services.notify->cancel(*id);
}

// ---- toasts ----

void Session::toast(const QString& text, std::optional<QString> action, bool bad,
                    std::function<void()> onAction) {
  ToastMsg msg{text, std::move(action), std::move(onAction), bad, 3000};
  if (msg.action) msg.durationMs = 5000;
  // With nothing on screen to show it, it is dropped.
  if (!deskToast.show(msg) && !appToast.show(msg)) fallbackToast.show(msg);
}

// ---- navigation requests ----

EventStream<NavRequest>::Subscription Session::listenNav(std::function<void(const NavRequest&)> fn) {
  return _navCtl.listen(std::move(fn));
}

std::optional<NavRequest> Session::takePendingNav() {
  if (!user) return std::nullopt;
  return std::exchange(_pendingNav, std::nullopt);
}

void Session::_go(const NavRequest& r) {
  if (user && _navCtl.listeners() > 0)
    _publishNav(r);
  else
    _pendingNav = r;
}

void Session::_publishNav(const NavRequest& r) {
  // Listeners hear of it once the call that made it has returned.
  QMetaObject::invokeMethod(
      this, [this, r] { _navCtl.publish(r); }, Qt::QueuedConnection);
}
