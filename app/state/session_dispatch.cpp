// Every server message, by its "t", to the relays, the scene, the share services or a handler of the
// concern it belongs to.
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

// A real for a position: 0 when absent, else it must be a number.
double real(const Json& msg, std::string_view key) {
  const Json& v = field(msg, key);
  if (v.is_null()) return 0;
  if (!v.is_number()) throw BadMessage(std::string(key) + " is not a number");
  return v.get<double>();
}

QString idList(const QList<qint64>& ids) {
  QStringList parts;
  for (qint64 id : ids)
    parts << QString::number(id);
  return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

}  // namespace

QCoro::Task<> Session::_thenOnFloor(QCoro::Task<> relayStep, std::function<void()> floor) {
  const Alive self = _life();
  co_await std::move(relayStep);
  if (self) floor();
}

bool Session::_inRoom(const Json& msg) const {
  const qint64 room = asInt(field(msg, "room"));
  return room == 0 || room == roomId;
}

void Session::_onMsg(const Json& msg) {
  if (!msg.is_object()) return;
  const Json& tv = field(msg, "t");
  if (!tv.is_string()) return;
  const QString t = asStr(tv);

  try {
    // ---- the floor of the room, and the shares shown on it ----
    if (t == QLatin1String("pos")) {
      if (!_inRoom(msg)) return;
      const ScenePos pos{real(msg, "x"), real(msg, "y"), int(asInt(field(msg, "dir"))),
                         asStr(field(msg, "state"))};
      _scene->updateRemote(int(asInt(field(msg, "uid"))), pos);
    } else if (t == QLatin1String("emote")) {
      if (!_inRoom(msg)) return;
      _scene->emote(int(asInt(field(msg, "uid"))), asStr(field(msg, "e")));
    } else if (t == QLatin1String("share")) {
      if (!_inRoom(msg)) return;
      _onShare(asInt(field(msg, "uid")), asStr(field(msg, "state")) == QLatin1String("on"),
               asFlag(field(msg, "live")));
    } else if (t == QLatin1String("rtc")) {
      if (!_inRoom(msg)) return;
      const Json& cand = field(msg, "cand");
      const Json& sdp = field(msg, "sdp");
      if (!cand.is_null() && !cand.is_object()) throw BadMessage("cand is not an object");
      if (!sdp.is_null() && !sdp.is_string()) throw BadMessage("sdp is not a text");
      _services.liveShare->onSignal(asInt(field(msg, "from")), asStr(field(msg, "kind")),
                                    cand.is_null() ? std::nullopt : std::optional<Json>(cand),
                                    sdp.is_null() ? std::nullopt : std::optional<QString>(asStr(sdp)));
    } else if (t == QLatin1String("frame")) {
      if (!_inRoom(msg)) return;
      _onFrame(msg);
    } else if (t == QLatin1String("pong")) {
      // the socket's own traffic

      // ---- the signed-in user, presence and statuses ----
    } else if (t == QLatin1String("hello")) {
      _onHello(msg);
    } else if (t == QLatin1String("presence")) {
      _onPresence(msg);
    } else if (t == QLatin1String("hidden")) {
      _onHidden(msg);
    } else if (t == QLatin1String("status")) {
      _onStatus(msg);
    } else if (t == QLatin1String("char")) {
      launch(_onChar(asInt(field(msg, "uid")), asInt(field(msg, "ver"))), QStringLiteral("[app] 캐릭터"));

      // ---- items ----
    } else if (t == QLatin1String("item")) {
      launch(_onItem(msg), QStringLiteral("[app] 받은 물건"));
    } else if (t == QLatin1String("fly")) {
      _onFly(msg);
    } else if (t == QLatin1String("delivered")) {
      const QString id = asStr(field(msg, "id"));
      const qint64 to = asInt(field(msg, "to"));
      launch(_thenOnFloor(_relay->onDelivered(msg), [this, id, to] { _deliverFromPile(id, to); }),
             QStringLiteral("[app] 전달됨"));
    } else if (t == QLatin1String("undelivered")) {
      const QString id = asStr(field(msg, "id"));
      const qint64 to = asInt(field(msg, "to"));
      launch(_thenOnFloor(_relay->onUndelivered(msg), [this, id, to] { _throwToPile(id, {to}); }),
             QStringLiteral("[app] 전달 대기"));
    } else if (t == QLatin1String("throwack")) {
      const QString id = asStr(field(msg, "id"));
      const QList<qint64> pending = models::asIntList(field(msg, "pending"));
      launch(_thenOnFloor(_relay->onThrowAck(msg), [this, id, pending] { _throwToPile(id, pending); }),
             QStringLiteral("[app] 던짐 확인"));
    } else if (t == QLatin1String("throw_err")) {
      launch(_relay->onThrowErr(msg), QStringLiteral("[app] 던지기 거절"));
    } else if (t == QLatin1String("opened")) {
      launch(_onOpened(msg), QStringLiteral("[app] 열어 봄"));
    } else if (t == QLatin1String("open_ack")) {
      launch(_relay->onOpenAck(msg), QStringLiteral("[app] 열어 봄 확인"));
    } else if (t == QLatin1String("online")) {
      _onOnline(msg);

      // ---- chats ----
    } else if (t == QLatin1String("chat")) {
      _onChat(msg);
    } else if (t == QLatin1String("chatack")) {
      _chat->onChatAck(msg);
    } else if (t == QLatin1String("chatgot")) {
      _chat->onChatGot(msg);
    } else if (t == QLatin1String("chat_err")) {
      _chat->onChatErr(msg);
    } else if (t == QLatin1String("chatread")) {
      _chat->onChatRead(msg);
    } else if (t == QLatin1String("chatreadack")) {
      _chat->onChatReadAck(msg);
    } else if (t == QLatin1String("typing")) {
      _chat->onTyping(msg);

      // ---- rooms, friends and the account ----
    } else if (t == QLatin1String("refresh")) {
      _onRefresh(msg);
    } else if (t == QLatin1String("quota")) {
      _onQuota(QuotaNotice::fromJson(msg));
    } else if (t == QLatin1String("warn")) {
      _onWarn(ServerWarning::fromJson(msg));
    }
  } catch (const std::exception&) {
    // One unreadable message ends its own handling; the next one is handled as usual.
  }
}

void Session::_onHello(const Json& msg) {
  const Json& u = field(msg, "user");
  if (!u.is_object()) return;
  User hello = User::fromJson(u);
  // The socket speaks for the signed-in user only; another id would put someone else's stores in place.
  if (!user || hello.id != user->id) {
    AppLog::e(QStringLiteral("[ws] hello 무시: 로그인한 사용자가 아님 uid=%1").arg(hello.id));
    return;
  }
  user = hello;
  _adoptMyStatus(hello.status, hello.statusUntil);
  _relay->setMyUid(hello.id);
  _openChats(hello.id);
  _notify();
}

void Session::_onOnline(const Json& msg) {
  const QList<qint64> uids = models::asIntList(field(msg, "uids"));
  for (qint64 id : uids)
    _online.insert(id, true);
  _pushGhosts();
  launch(
      [](Relay& relay, QList<qint64> ids) -> QCoro::Task<> {
        const int resent = co_await relay.onOnline(ids);
        if (resent > 0) AppLog::i(QStringLiteral("[app] 보낼 함 재전송 %1개 → ").arg(resent) + idList(ids));
      }(*_relay, uids),
      QStringLiteral("[app] 보낼 함"));
  const int chats = _chat->onOnline(uids);
  if (chats > 0) AppLog::i(QStringLiteral("[chat] 보낼 함 재전송 %1개 → ").arg(chats) + idList(uids));
}

void Session::_onRefresh(const Json& msg) {
  const QString what = asStr(field(msg, "what"));
  if (what == QLatin1String("rooms"))
    launch(refreshRooms(true), QStringLiteral("[app] 방 목록"));
  else if (what == QLatin1String("friends"))
    launch(refreshFriends(true), QStringLiteral("[app] 친구 목록"));
}
