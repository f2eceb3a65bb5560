// The socket of a login: its client and callbacks, what every connect sends, the outbox probe, and how
// the app's place on screen rests and wakes the socket.

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/launch.h"
#include "app/core/log_shipper.h"
#include "app/core/notif_book.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/core/runtime.h"
#include "app/core/ws_client.h"
#include "app/state/session.h"

namespace {

constexpr qint64 kBackgroundRestMs = 600'000;
constexpr qint64 kHeardLatelyMs = 40'000;

}  // namespace

std::unique_ptr<WsClient> Session::_newSocket() {
  return std::make_unique<WsClient>(
      _runtime, [this] { return ws_client::wsUrl(_api->base, _api->token); },
      [this](const Json& msg) { _onMsg(msg); }, [this](bool up) { _onWsState(up); },
      [this](const WsError& e) { _onWsError(e); }, [this] { return _checkToken(); },
      [] { AppLog::e(QStringLiteral("[ws] 토큰 거부됨")); });
}

void Session::_retireSocket() {
  if (!_ws) return;
  _ws->stop();
  // Dropped once the current call has returned: the client may be in the middle of its own work (a token
  // check that signed the user out), which then ends as a stopped client's work ends.
  _retired.push_back(std::move(_ws));
  QMetaObject::invokeMethod(
      this, [this] { _retired.clear(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> Session::_checkToken() {
  Api& api = *_api;
  try {
    co_await api.me();
  } catch (const ApiError& e) {
    co_return e.status != 401 && e.status != 403;
  }
  co_return true;
}

QString Session::_classify(const WsError& error) {
  switch (error.kind()) {
    case WsError::Kind::hostNotFound:
      return QStringLiteral("인터넷 연결을 확인해 주세요 (주소 찾기 실패)");
    case WsError::Kind::refused:
      return QStringLiteral("서버가 연결을 거부했어요");
    case WsError::Kind::timeout:
      return QStringLiteral("서버 응답이 늦어요");
    case WsError::Kind::tls:
      return QStringLiteral("서버 인증서 오류");
    case WsError::Kind::upgradeRefused:
      return QStringLiteral("서버 연결 거부 (로그인 확인 중)");
    case WsError::Kind::silence:
      return QStringLiteral("서버 응답 없음");
    case WsError::Kind::other:
      break;
  }
  return QStringLiteral("서버에 연결할 수 없어요");
}

void Session::_onWsError(const WsError& error) {
  const QString line = _classify(error);
  if (line == connError()) return;
  AppLog::e(QStringLiteral("[ws] 끊김: ") + error.text());
  _accountStore.setConnError(line);
  if (_lifecycle == Lifecycle::resumed && _shipper)
    _shipper->error(line, [this] { return !connected() && _lifecycle == Lifecycle::resumed; });
}

void Session::_onWsState(bool up) {
  // The connection and the floor it empties are heard as one change.
  const auto whole = std::pair(_accountStore.hold(), _presenceStore.hold());
  _accountStore.setConnected(up);
  if (up) {
    _accountStore.setConnError(QString());
    AppLog::i(QStringLiteral("[ws] 연결됨"));
    ++_gen;
    // The next presence list rebuilds who stands on the floor, and the piles in front of the door.
    _clearPiles();
    _shown.clear();
    _piled.clear();
    _presenceStore.clearFloor();
    _scene->clearRemotes();

    if (hidden()) _send(Json{{"t", "hidden"}, {"v", true}});
    if (_statusPending) _statusPending = !_send(ws_client::statusWire(status(), statusUntil()));
    if (roomId() != 0) {
      _send(Json{{"t", "join"}, {"room", roomId()}});
      if (_services.screenShare->sending()) shareState(true);
      if (_services.liveShare->sharing()) shareState(true, true);
      launch(_afterJoin(roomId()), QStringLiteral("[app] 방 들어감"));
    }
    const int resent = _chat->onConnected();
    if (resent > 0) AppLog::i(QStringLiteral("[chat] 다시 붙음 → 보내던 채팅 %1개 다시").arg(resent));
    launch(_syncHistory(), QStringLiteral("[sync]"));
    _probe();
  }
}

bool Session::_send(const Json& msg) {
  return _ws && _ws->send(msg);
}

void Session::_probe() {
  if (!_ws || !_ws->connected()) return;
  const std::set<qint64> chats = _chat->probeTargets();
  _relay->probeOutbox(QList<qint64>(chats.begin(), chats.end()));
}

// ---- the app's place on screen ----

void Session::onAppLifecycle(Lifecycle state) {
  _lifecycle = state;
  AppLog::i(QStringLiteral("[app] 생명주기: ") + toString(state));
  switch (state) {
    case Lifecycle::resumed:
      interact();
      _bgTimer.cancel();
      _clearNotif(QStringLiteral("missed"));
      if (!openConvKey().isEmpty()) {
        _clearNotif(NotifBook::chatKey(openConvKey()));
        markChatRead(openConvKey());
      } else if (roomId() != 0) {
        _clearNotif(NotifBook::roomKey(roomId()));
      }
      if (user() && _ws) {
        if (!_ws->running())
          _ws->start();
        else if (_clock.nowMs() - _ws->lastHeard() <= kHeardLatelyMs)
          _ws->nudge();
        else
          _ws->kick();
      }
      break;
    case Lifecycle::paused:
    case Lifecycle::hidden:
      if (!_prefs->alwaysOn() && !_bgTimer.active())
        _bgTimer = _timers.once(kBackgroundRestMs, [this] { _onBackground(); });
      launch(AppLog::flush(), QStringLiteral("[app] 로그 쓰기"));
      break;
    case Lifecycle::inactive:
    case Lifecycle::detached:
      break;
  }
  _accountStore.placeChanged();
}

void Session::_onBackground() {
  if (_lifecycle == Lifecycle::resumed || _prefs->alwaysOn()) return;
  AppLog::i(QStringLiteral("[app] 뒤에서 10분 → 연결 쉼"));
  if (_ws) _ws->stop();  // the client stays for the return
  _accountStore.setConnected(false);
}

void Session::onNetworkAvailable() {
  if (user() && _ws && _ws->nudge()) AppLog::i(QStringLiteral("[ws] 네트워크 잡힘 → 바로 다시 연결"));
}
