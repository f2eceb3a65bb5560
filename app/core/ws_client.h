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
#include "app/core/worker.h"
#include "app/core/ws_socket.h"

struct Runtime;
class Rng;
class QObject;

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
  // Refused frames in a row are logged as one line with their count, when a message, a change of state
  // or stop ends the run, or this long after its first frame. The first one's reason is cut to
  // kRefusalMax so that the count is never cut off.
  static constexpr qint64 kRefusedRunMs = 1'000;
  static constexpr qsizetype kRefusalMax = 300;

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
  // Frames that arrive together are handed on in slices, the event loop running between them: a slice
  // ends after this many frames, characters read or milliseconds, whichever comes first. onState is
  // told in its turn among the messages.
  int sliceFrames = 2'000;
  qsizetype sliceChars = 1'024 * 1'024;
  qint64 sliceMs = 8;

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
  // The thread that reads long frames, one after another.
  // A frame received and not yet handed on, or a change of the connection's state waiting its turn.
  struct Inbound {
    enum class Kind { frame, up, down };
    Kind kind = Kind::frame;
    QString text;  // as received, until read
    Json message;
    json::Refusal refused;
    std::shared_ptr<Attempt> attempt;  // of a down
    bool started = false;              // read, or being read on the worker
    std::atomic<bool> read{false};     // the worker's reading is done
  };
  // Refused frames in a row, logged as one line when the run ends.
  struct RefusedRun {
    int count = 0;
    QString first;
  };

  QCoro::Task<> _connect();
  void _startConnect();
  void _onClosed(const std::shared_ptr<Attempt>& attempt);
  void _afterClose(const std::shared_ptr<Attempt>& attempt);
  void _onText(const std::shared_ptr<Attempt>& attempt, const QString& text);
  // Tells onState now when nothing waits ahead of it, else in its turn.
  void _queueState(Inbound::Kind kind, std::shared_ptr<Attempt> attempt = {});
  void _tellState(bool up);
  // Hands on one slice of the queue, then lets the event loop run before the next.
  void _pump();
  void _postPump();
  // Reads a frame at the front of the queue, here or on the worker; the characters it cost here.
  qsizetype _read(const std::shared_ptr<Inbound>& in);
  void _dispatch(Inbound& in);
  void _logRefused();
  void _armDead(qint64 ms);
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
  TimerHandle _refusedTimer;
  qint64 _backoff = kFirstBackoffMs;
  qint64 _connectedAt = 0;  // monotonic ms
  qint64 _lastHeard = 0;
  qint64 _heardMono = 0;
  int _generation = 0;
  bool _toldUp = false;
  bool _pumpPosted = false;
  RefusedRun _refusedRun;
  std::vector<std::weak_ptr<ws_socket_io::ConnectCancel>> _inFlight;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::deque<std::shared_ptr<Inbound>> _inbound;  // in the order the frames came
  // Where slices run and the worker's readings come back to the UI thread; it outlives the worker, which
  // is joined first. Its posted slices go with it.
  std::unique_ptr<QObject> _ctx;
  std::shared_ptr<std::atomic<bool>> _stopReading = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<Worker> _reader;  // last: joined first
};
