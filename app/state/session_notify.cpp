// Desktop notifications and their taps, the toasts of the relays' events, the one toast function the
// screens use, and the navigation requests.
#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/chat_store.h"
#include "app/core/kinds.h"
#include "app/core/launch.h"
#include "app/core/notif_book.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/core/ws_client.h"
#include "app/state/session.h"

// ---- notifications ----

bool Session::canNotify() const {
  // The do-not-disturb status silences notifications even while the preference is on.
  return _prefs->notify() && myStatus() != Status::dnd;
}

void Session::_post(const std::optional<NotifPost>& post) {
  if (post) _services.notify->post(*post);
}

void Session::_clearNotif(const QString& key) {
  // The book gives back an id only if it held the key, so a key with nothing posted cancels
  // nothing.
  if (const std::optional<qint64> id = _notifs->clear(key)) _services.notify->cancel(*id);
}

void Session::_clearNotifs(const std::function<bool(const QString&)>& test) {
  for (qint64 id : _notifs->clearWhere(test))
    _services.notify->cancel(id);
}

QCoro::Task<> Session::clearNotifications() {
  _notifs->clearAll();
  co_await _services.notify->cancelAll();
}

// The flag on screen drops before the write is awaited. The stored one keeps _onLogin from asking
// the system again at the next login.
QCoro::Task<> Session::notifAsked() {
  _accountStore.setAskNotif(false);
  co_await _prefs->setNotifAsked();
}

QCoro::Task<> Session::historyOpened() {
  // Taken before the await, because the session may be gone by the time the preference is written;
  // seenChanged then must not run.
  const Alive self = _life();
  _clearNotifs([](const QString& key) { return key.startsWith(QLatin1String("room:")); });
  co_await _prefs->setInboxSeenAt(_clock.nowSec());
  if (self) _itemNotices.seenChanged();
}

// Chat, chats and history taps return once they have asked for their page. Whatever breaks out of
// the switch, including a chat key that does not parse, ends at the home request at the bottom.
void Session::onNotificationTap(const QString& payload) {
  const NotifTap tap = kinds::notifTap(payload);
  switch (tap.kind) {
    case NotifTap::Kind::chat:
      if (Conv::fromKey(tap.arg)) {
        _go(NavRequest{NavKind::chat, 0, tap.arg});
        return;
      }
      break;
    case NotifTap::Kind::chats:
    case NotifTap::Kind::history:
      _clearNotif(QStringLiteral("missed"));
      _go(NavRequest{tap.kind == NotifTap::Kind::chats ? NavKind::chats : NavKind::history, 0, {}});
      return;
    case NotifTap::Kind::room: {
      bool isNumber = false;
      qint64 n = tap.arg.toLongLong(&isNumber);
      // Zero stands for no room: "12" joins room 12, while "abc" becomes 0 and only leads home.
      if (!isNumber) n = 0;
      _clearNotif(NotifBook::roomKey(n));
      // The room already on the floor is not joined again, since joinRoom would clear its scene.
      // Signed out, the number is only stored, and _onLogin puts that room on the floor later.
      if (n != 0 && n != roomId()) {
        if (!user())
          launch(_prefs->setLastRoom(n), QStringLiteral("[app] 마지막 방"));
        else
          launch(joinRoom(n), QStringLiteral("[app] 방 들어감"));
      }
      break;
    }
    case NotifTap::Kind::other:
      break;
  }
  _go(NavRequest{NavKind::home, 0, {}});
}

void Session::onPushTag(const QString& tag, const QString& kind) {
  // The socket is woken before the tag is looked at, so even a push with an empty tag does this
  // much. There is no socket until a login has made one.
  if (_ws) {
    if (_ws->running())
      _ws->nudge();
    else
      _ws->start();
  }
  if (tag.isEmpty()) return;
  if (kinds::pushKind(kind) == PushKind::throw_) {
    // The tag "r12" gives room "12"; a tag without the leading r gives "0", which joins nothing
    // and opens home.
    const QString room = tag.startsWith(u'r') ? tag.mid(1) : QStringLiteral("0");
    // Written back into a payload so that a push takes the same path as a tapped notification.
    onNotificationTap(kinds::wire(NotifTap{NotifTap::Kind::room, room}));
    return;
  }
  if (!Conv::fromKey(tag))
    _go(NavRequest{NavKind::home, 0, {}});
  else
    onNotificationTap(kinds::wire(NotifTap{NotifTap::Kind::chat, tag}));
}

// ---- the item relay's events ----

void Session::_onRelayEvent(const RelayEvent& e) {
  // Each case breaks rather than returns, so the item notices hear of the event whatever its type.
  switch (e.type) {
    case RelayEventType::throwErr:
      AppLog::e(QStringLiteral("[app] 던지기 거절 item=%1: %2 %3").arg(e.id, e.code, e.message));
      // A tooMany refusal is logged above but shows no toast.
      if (e.known == ErrorCode::messengerRoom)
        toast(e.message.isEmpty() ? QStringLiteral("메신저 방은 채팅만 돼요") : e.message);
      else if (e.known != ErrorCode::tooMany)
        toast(QStringLiteral("못 보냈어요: ") + bidi::isolate(e.message.isEmpty() ? e.code : e.message));
      break;
    case RelayEventType::opened:
      // Only an item whose owner also sent it is announced as read.
      if (e.item && e.item->from == e.item->owner) {
        const StoredItem& it = *e.item;
        const QString what = models::kindObj(it.kind);
        if (it.tos.size() >= 2) {
          bool isNumber = false;
          qint64 opener = e.code.toLongLong(&isNumber);
          if (!isNumber) opener = 0;
          qsizetype read = 0;
          // Counted over the recipients, so an opener outside that list adds nothing: recipients
          // 3, 4 and 5 with only 4 having opened it shows 1/3.
          for (qint64 to : it.tos)
            read += it.openedBy.contains(to) ? 1 : 0;
          toast(QStringLiteral("%1 님이 %2 읽었어요 (%3/%4명)")
                    .arg(bidi::name(nameOf(opener)), what)
                    .arg(read)
                    .arg(it.tos.size()));
        } else {
          // With a single recipient the name comes from the item itself, not from a look-up by id.
          const QString who = User::shownName(it.toName);
          toast(bidi::name(who) + QStringLiteral(" 님이 ") + what + QStringLiteral(" 읽었어요"));
        }
      }
      break;
    case RelayEventType::undelivered:
      AppLog::i(QStringLiteral("[app] 전달 대기 item=%1 reason=%2").arg(e.id, e.code));
      toast(e.message);
      break;
    case RelayEventType::delivered:
      AppLog::i(QStringLiteral("[app] 전달됨 item=") + e.id);
      break;
    case RelayEventType::changed:
    case RelayEventType::received:
      break;
  }
  // Without an item the room is left empty rather than sent as 0.
  _itemNotices.itemsChanged(e.item ? std::optional<qint64>(e.item->room) : std::nullopt);
}

// ---- toasts ----

void Session::toast(const QString& text, std::optional<QString> action, bool bad,
                    std::function<void()> onAction) {
  ToastMsg msg{text, std::move(action), std::move(onAction), bad, 3000};
  // Tests the message's own copy, as the parameter has been moved from; a toast with a button
  // stays 5 seconds instead of 3.
  if (msg.action) msg.durationMs = 5000;
  // With nothing on screen to show it, it is dropped.
  if (!_deskToast.show(msg) && !_appToast.show(msg)) _fallbackToast.show(msg);
}

// ---- navigation requests ----

EventStream<NavRequest>::Subscription Session::listenNav(std::function<void(const NavRequest&)> fn) {
  return _nav.listen(std::move(fn));
}

std::optional<NavRequest> Session::takePendingNav() {
  return _nav.takePending(user().has_value());
}

void Session::openChat(const QString& key) {
  _go(NavRequest{NavKind::chat, 0, key});
}

void Session::requestThrow(qint64 uid) {
  // Published directly, unlike _go, so the login state plays no part.
  _nav.publish(NavRequest{NavKind::throw_, uid, {}});
}

void Session::_go(const NavRequest& r) {
  // The login state goes along with the request; _onLogin publishes what is pending once its
  // set-up is done, and logout drops it.
  _nav.go(r, user().has_value());
}
