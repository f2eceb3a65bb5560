// Every server message, by its "t", to the relays, the scene, the share services or a handler of the
// concern it belongs to.
#include <cmath>
#include <stdexcept>

#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/state/session.h"

using models::asFlag;
using models::asInt;
using models::asStr;
using models::field;

namespace {

// A message that cannot be read as its row needs; its handling ends there.
struct BadMessage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A real for a position: 0 when absent, else it must be a finite number.
double real(const Json& msg, std::string_view key) {
  const Json& v = field(msg, key);
  if (v.is_null()) return 0;
  // The type is tested before the value is read, so an x sent as the text "12" throws here. The
  // exception leaves the handler for _onMsg, which drops the whole message with this reason: a pos
  // with a bad y moves nobody, while one without y goes on with 0.
  if (!v.is_number() || !std::isfinite(v.get<double>()))
    throw BadMessage(std::string(key) + " is not a number");
  return v.get<double>();
}

// For the log: ids 3 and 8 give "[3, 8]", an empty list gives "[]".
QString idList(const QList<qint64>& ids) {
  QStringList parts;
  for (qint64 id : ids)
    parts << QString::number(id);
  return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

}  // namespace

// Runs the relay's step to its end, then the floor's, so the floor moves after the relay has
// handled the message. Both parameters are taken by value and so live in the coroutine's frame
// while it waits. If the relay's step throws, floor is not called.
QCoro::Task<> Session::_thenOnFloor(QCoro::Task<> relayStep, std::function<void()> floor) {
  // Taken before the wait, because the session may be gone after it. The floor callbacks in
  // _routes hold a plain reference to the session, and this check is what keeps them from using a
  // dead one.
  const Alive self = _life();
  co_await std::move(relayStep);
  if (self) floor();
}

// A message that names no room, or room 0, passes as meant for the current one. In room 7, a
// message for 7 or 0 passes and one for 9 does not; outside a room only 0 does.
bool Session::_inRoom(const Json& msg) const {
  const qint64 room = asInt(field(msg, "room"));
  return room == 0 || room == roomId();
}

// Finds the row for the message's type and calls its handler. The catch covers what a handler
// throws while it runs here, including fields read before a launch; a failure inside a launched
// coroutine stays in the task given to launch.
void Session::_onMsg(const Json& msg) {
  const Json& tv = field(msg, "t");
  if (!tv.is_string()) {
    _dropMsg(QStringLiteral("?"), msg.is_object() ? "no type" : "not an object");
    return;
  }
  const QString t = asStr(tv);
  const MsgType type = kinds::msgType(t);
  if (type == MsgType::unknown) return;  // its first sighting is logged
  // The handler is called without a check, so a type that gets this far needs a row in _routes.
  const Route& route = _routes()[size_t(type)];
  try {
    // Tested before the handler reads anything, so a late message from a room just left goes
    // silently instead of being logged as dropped.
    if (route.roomBound && !_inRoom(msg)) return;
    route.handle(*this, msg);
  } catch (const std::exception& e) {
    // One unreadable message ends its own handling; the next one is handled as usual.
    _dropMsg(t, e.what());
  }
}

void Session::_dropMsg(const QString& type, const char* reason) {
  // Both texts go in through one arg call, so a "%2" inside the type stays text instead of being
  // replaced by the reason.
  AppLog::e(QStringLiteral("[ws] 메시지 버림 t=%1: %2")
                .arg(applog::plain(type, 40), applog::plain(QString::fromUtf8(reason), 160)));
}

// Built on the first call and shared by every session, which is why the handlers capture nothing
// and get their session as an argument.
const std::array<Session::Route, kMsgTypeCount>& Session::_routes() {
  static const std::array<Route, kMsgTypeCount> table = [] {
    std::array<Route, kMsgTypeCount> r{};
    const auto on = [&r](MsgType t, void (*handle)(Session&, const Json&), bool roomBound = false) {
      // A second row for the same type would replace the first.
      r[size_t(t)] = {handle, roomBound};
    };
    constexpr bool kRoom = true;

    // ---- the floor of the room, and the shares shown on it ----
    on(
        MsgType::pos,
        [](Session& s, const Json& msg) {
          // The position is read in full before the scene is touched, so a bad coordinate leaves
          // the figure where it was.
          const ScenePos pos{real(msg, "x"), real(msg, "y"), int(asInt(field(msg, "dir"))),
                             asStr(field(msg, "state"))};
          s._scene->updateRemote(int(asInt(field(msg, "uid"))), pos);
        },
        kRoom);
    on(
        MsgType::emote,
        [](Session& s, const Json& msg) {
          s._scene->emote(int(asInt(field(msg, "uid"))), kinds::emote(asStr(field(msg, "e"))));
        },
        kRoom);
    on(
        MsgType::share,
        [](Session& s, const Json& msg) {
          // Any state other than on is passed as false, that is, as a share that is not on.
          s._onShare(asInt(field(msg, "uid")),
                     kinds::shareState(asStr(field(msg, "state"))) == ShareState::on,
                     asFlag(field(msg, "live")));
        },
        kRoom);
    on(
        MsgType::rtc,
        [](Session& s, const Json& msg) {
          const Json& cand = field(msg, "cand");
          const Json& sdp = field(msg, "sdp");
          // Either part may be absent and then goes on as nullopt; one that is present with the
          // wrong type drops the signal before liveShare sees it.
          if (!cand.is_null() && !cand.is_object()) throw BadMessage("cand is not an object");
          if (!sdp.is_null() && !sdp.is_string()) throw BadMessage("sdp is not a text");
          s._services.liveShare->onSignal(asInt(field(msg, "from")),
                                          kinds::rtcKind(asStr(field(msg, "kind"))),
                                          cand.is_null() ? std::nullopt : std::optional<Json>(cand),
                                          sdp.is_null() ? std::nullopt : std::optional<QString>(asStr(sdp)));
        },
        kRoom);
    on(
        MsgType::frame, [](Session& s, const Json& msg) { s._onFrame(msg); }, kRoom);
    // The row is empty but must exist, since _onMsg calls whatever handler it finds.
    on(MsgType::pong, [](Session&, const Json&) {});  // the socket's own traffic

    // ---- the signed-in user, presence and statuses ----
    on(MsgType::hello, [](Session& s, const Json& msg) { s._onHello(msg); });
    on(MsgType::presence, [](Session& s, const Json& msg) { s._onPresence(msg); });
    on(MsgType::hidden, [](Session& s, const Json& msg) { s._onHidden(msg); });
    on(MsgType::status, [](Session& s, const Json& msg) { s._onStatus(msg); });
    on(MsgType::character, [](Session& s, const Json& msg) {
      launch(s._onChar(asInt(field(msg, "uid")), asInt(field(msg, "ver"))), QStringLiteral("[app] 캐릭터"));
    });

    // ---- items ----
    on(MsgType::item,
       [](Session& s, const Json& msg) { launch(s._onItem(msg), QStringLiteral("[app] 받은 물건")); });
    on(MsgType::fly, [](Session& s, const Json& msg) { s._onFly(msg); });
    on(MsgType::delivered, [](Session& s, const Json& msg) {
      // The id and receiver are copied out now: the floor step may run after this call has
      // returned, when msg can no longer be relied on.
      const QString id = asStr(field(msg, "id"));
      const qint64 to = asInt(field(msg, "to"));
      launch(s._thenOnFloor(s._relay->onDelivered(msg), [&s, id, to] { s._deliverFromPile(id, to); }),
             QStringLiteral("[app] 전달됨"));
    });
    on(MsgType::undelivered, [](Session& s, const Json& msg) {
      const QString id = asStr(field(msg, "id"));
      const qint64 to = asInt(field(msg, "to"));
      // Here one receiver is named, in throwAck a list, so the single id is wrapped to share
      // _throwToPile.
      launch(s._thenOnFloor(s._relay->onUndelivered(msg), [&s, id, to] { s._throwToPile(id, {to}); }),
             QStringLiteral("[app] 전달 대기"));
    });
    on(MsgType::throwAck, [](Session& s, const Json& msg) {
      const QString id = asStr(field(msg, "id"));
      const QList<qint64> pending = models::asIntList(field(msg, "pending"));
      launch(s._thenOnFloor(s._relay->onThrowAck(msg), [&s, id, pending] { s._throwToPile(id, pending); }),
             QStringLiteral("[app] 던짐 확인"));
    });
    on(MsgType::throwErr, [](Session& s, const Json& msg) {
      launch(s._relay->onThrowErr(msg), QStringLiteral("[app] 던지기 거절"));
    });
    on(MsgType::opened,
       [](Session& s, const Json& msg) { launch(s._onOpened(msg), QStringLiteral("[app] 열어 봄")); });
    on(MsgType::openAck, [](Session& s, const Json& msg) {
      launch(s._relay->onOpenAck(msg), QStringLiteral("[app] 열어 봄 확인"));
    });
    on(MsgType::online, [](Session& s, const Json& msg) { s._onOnline(msg); });

    // ---- chats ----
    on(MsgType::chat, [](Session& s, const Json& msg) { s._onChat(msg); });
    // These go straight to the relay, whose changes come back through _onChatEvent. An arriving
    // chat goes through _onChat instead, which also handles the bubble, toast and notification.
    on(MsgType::chatAck, [](Session& s, const Json& msg) { s._chat->onChatAck(msg); });
    on(MsgType::chatGot, [](Session& s, const Json& msg) { s._chat->onChatGot(msg); });
    on(MsgType::chatErr, [](Session& s, const Json& msg) { s._chat->onChatErr(msg); });
    on(MsgType::chatRead, [](Session& s, const Json& msg) { s._chat->onChatRead(msg); });
    on(MsgType::chatReadAck, [](Session& s, const Json& msg) { s._chat->onChatReadAck(msg); });
    on(MsgType::typing, [](Session& s, const Json& msg) { s._chat->onTyping(msg); });

    // ---- rooms, friends and the account ----
    on(MsgType::refresh, [](Session& s, const Json& msg) { s._onRefresh(msg); });
    on(MsgType::quota, [](Session& s, const Json& msg) { s._onQuota(QuotaNotice::fromJson(msg)); });
    on(MsgType::warn, [](Session& s, const Json& msg) { s._onWarn(ServerWarning::fromJson(msg)); });
    return r;
  }();
  return table;
}

void Session::_onHello(const Json& msg) {
  const Json& u = field(msg, "user");
  if (!u.is_object()) return;
  User hello = User::fromJson(u);
  // The socket speaks for the signed-in user only; another id would put someone else's stores in place.
  if (!user() || hello.id != user()->id) {
    AppLog::e(QStringLiteral("[ws] hello 무시: 로그인한 사용자가 아님 uid=%1").arg(hello.id));
    return;
  }
  // Held to the end, so listeners hear the new user and the status as one change.
  const auto whole = _accountStore.hold();
  _accountStore.setUser(hello);
  _adoptMyStatus(hello.status, hello.statusUntil);
  _relay->setMyUid(hello.id);
  // A repeated hello starts no second opening: _openChats returns early when this user's store is
  // open or on its way.
  _openChats(hello.id);
}

void Session::_onOnline(const Json& msg) {
  const QList<qint64> uids = models::asIntList(field(msg, "uids"));
  _presenceStore.setOnline(uids);
  _pushGhosts();
  // The lambda captures nothing and takes its values as parameters, because the closure dies with
  // this statement while the coroutine may still be waiting. Parameters are kept in its frame, so
  // ids is still there for the log line.
  launch(
      [](Relay& relay, QList<qint64> ids) -> QCoro::Task<> {
        const int resent = co_await relay.onOnline(ids);
        if (resent > 0) AppLog::i(QStringLiteral("[app] 보낼 함 재전송 %1개 → ").arg(resent) + idList(ids));
      }(*_relay, uids),
      QStringLiteral("[app] 보낼 함"));
  // Chats are resent within this call, so their log line may come before that of the items, whose
  // resending may still be waiting.
  const int chats = _chat->onOnline(uids);
  if (chats > 0) AppLog::i(QStringLiteral("[chat] 보낼 함 재전송 %1개 → ").arg(chats) + idList(uids));
}

void Session::_onRefresh(const Json& msg) {
  // The message only names the list that changed; its content is fetched by the refresh launched
  // here.
  switch (kinds::refreshWhat(asStr(field(msg, "what")))) {
    case RefreshWhat::rooms:
      launch(refreshRooms(true), QStringLiteral("[app] 방 목록"));
      break;
    case RefreshWhat::friends:
      launch(refreshFriends(true), QStringLiteral("[app] 친구 목록"));
      break;
    case RefreshWhat::unknown:  // its first sighting is logged
      break;
  }
}
