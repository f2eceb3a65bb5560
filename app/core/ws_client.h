// The one JSON-over-WebSocket connection to the server: keep-alive, silence watchdog, reconnection.
#pragma once

#include <QCoroTask>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/clock.h"
#include "app/core/json.h"
#include "app/core/kinds.h"
#include "app/core/ws_socket.h"

struct Runtime;
class Rng;
class QObject;
class QThreadPool;

namespace ws_socket_io {
class ConnectCancel;
}

namespace ws_client {
// The WebSocket address of an API address: the scheme swapped, "/ws?proto=3&token=" and the token.
QString wsUrl(const QString& server, const QString& token);
// The status message: {"t":"status","v":..,"until":..}; "until" only for busy and dnd with a time.
Json statusWire(Status status, qint64 until);
}  // namespace ws_client

class WsClient {
 public:
  using UrlFn = std::function<QString()>;
  using MessageFn = std::function<void(const Json&)>;
  using StateFn = std::function<void(bool up)>;
  using ErrorFn = std::function<void(const WsError&)>;
  using TokenCheckFn = std::function<QCoro::Task<bool>()>;
  using RejectedFn = std::function<void()>;

  static constexpr qint64 kFirstBackoffMs = 1'000;
  static constexpr qint64 kMaxBackoffMs = 30'000;
  // A connection that lived longer than this starts the back-off afresh.
  static constexpr qint64 kStableMs = 30'000;
  // Frames longer than this are read on the client's worker thread; messages reach onMessage in the
  // order their frames came all the same.
  static constexpr qsizetype kWorkerBytes = 256 * 1'024;

  WsClient(Runtime& runtime, UrlFn url, MessageFn onMessage, StateFn onState, ErrorFn onError,
           TokenCheckFn tokenStillValid, RejectedFn onTokenRejected);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  UrlFn url;
  MessageFn onMessage;
  StateFn onState;
  ErrorFn onError;
  TokenCheckFn tokenStillValid;
  RejectedFn onTokenRejected;
  qint64 pingEvery = 25'000;
  qint64 deadAfter = 65'000;

  void start();
  void stop();
  // Reconnects now: drops an open connection, or starts an attempt when there is none.
  void kick();
  // Cuts a pending reconnection wait short; false (and nothing done) in any other state.
  bool nudge();
  // Sends one message; false without an open connection or when the send fails.
  bool send(const Json& message);

  bool running() const { return _running; }
  bool connected() const { return _socket != nullptr; }
  // When the server was last heard, Unix ms (0 before it ever was).
  qint64 lastHeard() const { return _lastHeard; }

 private:
  struct Attempt {
    int generation = 0;
    std::weak_ptr<WsSocket> socket;
    bool closed = false;
  };
  // A frame received, read or still being read.
  struct Inbound {
    Json message;
    json::Refusal refused;
    bool ready = false;
  };

  QCoro::Task<> _connect();
  void _startConnect();
  void _onClosed(const std::shared_ptr<Attempt>& attempt);
  void _onText(const std::shared_ptr<Attempt>& attempt, const QString& text);
  // Hands on the messages read at the front of the queue.
  void _deliver();
  void _dispatch(const Inbound& in);
  void _armDead();
  void _closeSocket();
  void _scheduleRetry(int generation);

  Clock& _clock;
  Timers& _timers;
  Rng& _random;
  std::shared_ptr<WsSocket> _socket;
  bool _running = false;
  TimerHandle _retryTimer;
  TimerHandle _pingTimer;
  TimerHandle _deadTimer;
  qint64 _backoff = kFirstBackoffMs;
  qint64 _connectedAt = 0;  // monotonic ms
  qint64 _lastHeard = 0;
  int _generation = 0;
  std::vector<std::weak_ptr<ws_socket_io::ConnectCancel>> _inFlight;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::deque<std::shared_ptr<Inbound>> _inbound;  // in the order the frames came
  // Where the worker's readings come back to the UI thread; it outlives the worker, which is joined first.
  std::unique_ptr<QObject> _ctx;
  std::shared_ptr<std::atomic<bool>> _stopReading = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<QThreadPool> _workers;
};
