#include "app/core/ws_client.h"

#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>
#include <algorithm>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/core/runtime.h"
#include "app/core/ws_socket_io.h"

namespace ws_client {

QString wsUrl(const QString& server, const QString& token) {
  QString url = server;
  if (url.startsWith(QLatin1String("https://")))
    url.replace(0, 8, QStringLiteral("wss://"));
  else if (url.startsWith(QLatin1String("http://")))
    url.replace(0, 7, QStringLiteral("ws://"));
  return url + QLatin1String("/ws?proto=3&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
}

Json statusWire(Status status, qint64 until) {
  const qint64 n = UserStatus::hasUntil(status) && until >= 1 ? until : 0;
  return {{"t", "status"}, {"v", QString(kinds::wire(status))}, {"until", n}};
}

}  // namespace ws_client

WsClient::WsClient(Runtime& runtime, UrlFn url_, MessageFn onMessage_, StateFn onState_, ErrorFn onError_,
                   TokenCheckFn tokenStillValid_, RejectedFn onTokenRejected_)
    : url(std::move(url_)),
      onMessage(std::move(onMessage_)),
      onState(std::move(onState_)),
      onError(std::move(onError_)),
      tokenStillValid(std::move(tokenStillValid_)),
      onTokenRejected(std::move(onTokenRejected_)),
      _clock(runtime.clock),
      _timers(runtime.timers),
      _random(runtime.rng),
      _ctx(std::make_unique<QObject>()),
      _workers(std::make_unique<QThreadPool>()) {
  _workers->setMaxThreadCount(1);
}

WsClient::~WsClient() {
  // Everything still running sees the client gone and touches nothing; a frame being read stops soon,
  // so the worker's join is short.
  _alive.reset();
  _stopReading->store(true);
  _running = false;
  ++_generation;
  _retryTimer.cancel();
  _pingTimer.cancel();
  _deadTimer.cancel();
  for (auto& weak : std::exchange(_inFlight, {}))
    if (auto c = weak.lock()) c->cancel();
  if (auto s = std::exchange(_socket, nullptr)) {
    try {
      s->close();
    } catch (...) {
    }
  }
}

void WsClient::start() {
  if (_running) return;
  _running = true;
  _backoff = kFirstBackoffMs;
  _startConnect();
}

void WsClient::stop() {
  _running = false;
  ++_generation;
  _inbound.clear();  // frames still being read are not handed on once stopped
  _retryTimer.cancel();
  _closeSocket();
}

void WsClient::kick() {
  if (!_running) return;
  _retryTimer.cancel();
  _backoff = kFirstBackoffMs;
  if (!_socket)
    _startConnect();
  else
    _closeSocket();  // the close handler schedules the reconnection
}

bool WsClient::nudge() {
  if (!_running || _socket || !_retryTimer.active()) return false;
  _retryTimer.cancel();
  _backoff = kFirstBackoffMs;
  _startConnect();
  return true;
}

bool WsClient::send(const Json& message) {
  auto socket = _socket;
  if (!socket) return false;
  try {
    socket->send(QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
    return true;
  } catch (...) {
    return false;
  }
}

void WsClient::_startConnect() {
  launch(_connect(), QStringLiteral("[ws] connect"));
}

QCoro::Task<> WsClient::_connect() {
  if (!_running) co_return;
  const int generation = ++_generation;
  auto attempt = std::make_shared<Attempt>();
  attempt->generation = generation;
  std::weak_ptr<bool> alive = _alive;

  auto cancel = std::make_shared<ws_socket_io::ConnectCancel>();
  std::erase_if(_inFlight, [](const auto& w) { return w.expired(); });
  _inFlight.push_back(cancel);

  auto onClosed = [this, alive, attempt] {
    if (!alive.expired()) _onClosed(attempt);
  };
  auto forwardError = [this, alive](const WsError& e) {
    if (!alive.expired() && onError) onError(e);
  };
  auto onText = [this, alive, attempt](const QString& text) {
    if (!alive.expired()) _onText(attempt, text);
  };

  std::shared_ptr<WsSocket> socket;
  std::optional<WsError> failure;
  try {
    const QString address = url ? url() : QString();
    socket = co_await ws_socket_io::connectSocket(_timers, address, onClosed, forwardError, onText, cancel);
  } catch (const WsError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = WsError(WsError::Kind::other, QString::fromUtf8(e.what()));
  }
  if (alive.expired()) {
    if (socket) socket->close();
    co_return;
  }

  if (failure) {
    if (generation != _generation || !_running) co_return;
    if (onError) onError(*failure);
    if (alive.expired()) co_return;
    bool valid = true;
    // A copy: the check may end this client (a refused token signs the user out), and a coroutine
    // lambda's captures live in its closure, not in its frame.
    if (const TokenCheckFn check = tokenStillValid) {
      try {
        valid = co_await check();
      } catch (...) {
        // The check itself failed: that says nothing against the token.
      }
    }
    if (alive.expired()) co_return;
    if (!valid) {
      if (onTokenRejected) onTokenRejected();
      if (alive.expired() || !_running) co_return;
    }
    if (generation == _generation && _running) _scheduleRetry(generation);
    co_return;
  }

  attempt->socket = socket;
  if (generation != _generation || !_running) {
    // Overtaken by stop or kick: this connection is not wanted.
    try {
      socket->close();
    } catch (...) {
    }
    co_return;
  }
  _socket = socket;
  _connectedAt = _clock.monoMs();
  _lastHeard = _clock.nowMs();
  _pingTimer = _timers.every(pingEvery, [this] { send(Json{{"t", "ping"}}); });
  _armDead();
  if (onState) onState(true);
}

void WsClient::_onText(const std::shared_ptr<Attempt>& attempt, const QString& text) {
  if (!_socket || attempt->socket.lock() != _socket) return;
  _lastHeard = _clock.nowMs();
  _armDead();
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= kWorkerBytes && _inbound.empty()) {
    Inbound in;
    in.message = json::parseWire(utf8, &in.refused);
    _dispatch(in);
    return;
  }
  auto in = std::make_shared<Inbound>();
  _inbound.push_back(in);
  if (utf8.size() <= kWorkerBytes) {
    in->message = json::parseWire(utf8, &in->refused);
    in->ready = true;
    _deliver();
    return;
  }
  // A long frame would hold the UI thread: read on the worker, handed on in its turn.
  QObject* ctx = _ctx.get();
  (void)QtConcurrent::run(_workers.get(), [this, ctx, in, utf8 = std::move(utf8), stop = _stopReading] {
    in->message = json::parseWire(utf8.constData(), utf8.constData() + utf8.size(), &in->refused, stop.get());
    QMetaObject::invokeMethod(
        ctx,
        [this, in] {
          in->ready = true;
          _deliver();
        },
        Qt::QueuedConnection);
  });
}

void WsClient::_deliver() {
  std::weak_ptr<bool> alive = _alive;
  while (!_inbound.empty() && _inbound.front()->ready) {
    const std::shared_ptr<Inbound> in = _inbound.front();
    _inbound.pop_front();
    _dispatch(*in);
    if (alive.expired()) return;
  }
}

void WsClient::_dispatch(const Inbound& in) {
  if (in.refused) {
    AppLog::e(QStringLiteral("[ws] 메시지 버림: ") + in.refused.text());
    return;
  }
  const Json& message = in.message;
  if (!message.is_object()) return;
  auto t = message.find("t");
  if (t == message.end() || !t->is_string()) return;
  try {
    if (onMessage) onMessage(message);
  } catch (...) {
    // A handler's failure must not end the connection.
  }
}

void WsClient::_armDead() {
  _deadTimer = _timers.once(deadAfter, [this] {
    std::weak_ptr<bool> alive = _alive;
    if (onError) onError(WsError(WsError::Kind::silence, QStringLiteral("서버 응답 없음(65초)")));
    if (!alive.expired()) _closeSocket();
  });
}

void WsClient::_closeSocket() {
  _pingTimer.cancel();
  _deadTimer.cancel();
  if (auto socket = _socket) {  // the close handler may run inside close() and drop _socket
    try {
      socket->close();
    } catch (...) {
    }
  }
}

void WsClient::_onClosed(const std::shared_ptr<Attempt>& attempt) {
  if (attempt->closed) return;
  attempt->closed = true;
  auto socket = attempt->socket.lock();
  if (!socket || socket != _socket) return;

  _socket.reset();
  _pingTimer.cancel();
  _deadTimer.cancel();
  std::weak_ptr<bool> alive = _alive;
  if (onState) onState(false);
  if (alive.expired()) return;
  if (attempt->generation != _generation || !_running) return;
  if (_clock.monoMs() - _connectedAt > kStableMs) _backoff = kFirstBackoffMs;
  _scheduleRetry(attempt->generation);
}

void WsClient::_scheduleRetry(int generation) {
  _retryTimer.cancel();
  const qint64 wait = _backoff + _random.range(0, _backoff / 2);
  _retryTimer = _timers.once(wait, [this, generation] {
    if (_running && generation == _generation) _startConnect();
  });
  _backoff = std::min(_backoff * 2, kMaxBackoffMs);
}
