#include "app/core/ws_client.h"

#include <QObject>
#include <QUrl>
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
      _reader(std::make_unique<Worker>()) {}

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
  _logRefused();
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
  // What is not yet handed on is dropped; a frame still being read stops soon.
  _inbound.clear();
  _stopReading->store(true);
  _stopReading = std::make_shared<std::atomic<bool>>(false);
  _logRefused();
  _retryTimer.cancel();
  std::weak_ptr<bool> alive = _alive;
  _closeSocket();
  // A close that was waiting its turn went with the queue.
  if (!alive.expired() && !_socket) _tellState(false);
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
  _heardMono = _clock.monoMs();
  _pingTimer = _timers.every(pingEvery, [this] { send(Json{{"t", "ping"}}); });
  _armDead(deadAfter);
  _queueState(Inbound::Kind::up);
}

void WsClient::_onText(const std::shared_ptr<Attempt>& attempt, const QString& text) {
  // QWebSocket hands over every frame it holds in one go: only queue here, and read in slices.
  if (!_socket || attempt->socket.lock() != _socket) return;
  _lastHeard = _clock.nowMs();
  _heardMono = _clock.monoMs();
  auto in = std::make_shared<Inbound>();
  in->text = text;
  _inbound.push_back(std::move(in));
  _postPump();
}

void WsClient::_queueState(Inbound::Kind kind, std::shared_ptr<Attempt> attempt) {
  if (_inbound.empty()) {
    if (kind == Inbound::Kind::up)
      _tellState(true);
    else
      _afterClose(attempt);
    return;
  }
  auto in = std::make_shared<Inbound>();
  in->kind = kind;
  in->attempt = std::move(attempt);
  in->started = true;
  in->read = true;
  _inbound.push_back(std::move(in));
  _postPump();
}

void WsClient::_tellState(bool up) {
  if (up == _toldUp) return;
  _toldUp = up;
  _logRefused();
  if (onState) onState(up);
}

void WsClient::_postPump() {
  if (_pumpPosted) return;
  _pumpPosted = true;
  QMetaObject::invokeMethod(
      _ctx.get(), [this] { _pump(); }, Qt::QueuedConnection);
}

void WsClient::_pump() {
  _pumpPosted = false;
  std::weak_ptr<bool> alive = _alive;
  const qint64 deadline = _clock.monoMs() + sliceMs;
  qsizetype chars = 0;
  int frames = 0;
  while (!_inbound.empty()) {
    if (frames > 0 && (frames >= sliceFrames || chars >= sliceChars || _clock.monoMs() >= deadline)) {
      _postPump();  // behind whatever else waits on the event loop
      return;
    }
    const std::shared_ptr<Inbound> in = _inbound.front();
    if (!in->started) chars += _read(in);
    if (!in->read.load(std::memory_order_acquire)) return;  // the worker's answer pumps again
    _inbound.pop_front();
    ++frames;
    switch (in->kind) {
      case Inbound::Kind::frame:
        _dispatch(*in);
        break;
      case Inbound::Kind::up:
        _tellState(true);
        break;
      case Inbound::Kind::down:
        _afterClose(in->attempt);
        break;
    }
    if (alive.expired()) return;
  }
}

qsizetype WsClient::_read(const std::shared_ptr<Inbound>& in) {
  in->started = true;
  const QString text = std::exchange(in->text, QString());
  QByteArray utf8;
  // UTF-8 is never shorter than UTF-16 is in units: a frame this long needs no conversion here to tell.
  if (text.size() <= kWorkerBytes) {
    utf8 = text.toUtf8();
    if (utf8.size() <= kWorkerBytes) {
      in->message = json::parseWire(utf8, &in->refused);
      in->read.store(true, std::memory_order_relaxed);
      return text.size();
    }
  }
  // A long frame would hold the UI thread: read on the worker, handed on in its turn.
  _reader->post([in, text, utf8 = std::move(utf8), stop = _stopReading, alive = std::weak_ptr<bool>(_alive),
                 self = this] {
    const QByteArray bytes = utf8.isNull() ? text.toUtf8() : utf8;
    in->message =
        json::parseWire(bytes.constData(), bytes.constData() + bytes.size(), &in->refused, stop.get());
    in->read.store(true, std::memory_order_release);
    // The client is only looked at on the UI thread, where it goes.
    Worker::toUiThread([alive, self] {
      if (!alive.expired()) self->_postPump();
    });
  });
  return 0;
}

void WsClient::_dispatch(Inbound& in) {
  if (in.refused) {
    if (_refusedRun.count++ == 0) {
      _refusedRun.first = applog::plain(in.refused.text(), kRefusalMax);
      _refusedTimer = _timers.once(kRefusedRunMs, [this] { _logRefused(); });
    }
    return;
  }
  _logRefused();
  const Json message = std::move(in.message);
  if (!message.is_object()) return;
  auto t = message.find("t");
  if (t == message.end() || !t->is_string()) return;
  try {
    if (onMessage) onMessage(message);
  } catch (...) {
    // A handler's failure must not end the connection.
  }
}

void WsClient::_logRefused() {
  _refusedTimer.cancel();
  const RefusedRun run = std::exchange(_refusedRun, {});
  if (run.count == 0) return;
  QString line = QStringLiteral("[ws] 메시지 버림: ") + run.first;
  if (run.count > 1) line += QStringLiteral(" (+%1 more)").arg(run.count - 1);
  AppLog::e(line);
}

void WsClient::_armDead(qint64 ms) {
  // Armed once, not per frame: when it falls due it looks at when the server was last heard.
  _deadTimer = _timers.once(ms, [this] {
    const qint64 quiet = _clock.monoMs() - _heardMono;
    if (quiet < deadAfter) {
      _armDead(deadAfter - quiet);
      return;
    }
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
  if (attempt->generation == _generation && _running && _clock.monoMs() - _connectedAt > kStableMs)
    _backoff = kFirstBackoffMs;
  // Told after the messages the connection brought.
  _queueState(Inbound::Kind::down, attempt);
}

void WsClient::_afterClose(const std::shared_ptr<Attempt>& attempt) {
  std::weak_ptr<bool> alive = _alive;
  _tellState(false);
  if (alive.expired()) return;
  if (attempt->generation != _generation || !_running || _socket) return;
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
