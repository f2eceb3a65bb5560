#include "app/core/ws_socket_io.h"

#include <QList>
#include <QNetworkRequest>
#include <QWebSocket>
#include <algorithm>
#include <optional>

#include "app/core/applog.h"
#include "app/core/clock.h"
#include "app/core/latch.h"

namespace ws_socket_io {

struct ConnectAccess {
  static void arm(ConnectCancel& c, std::function<void()> fn) {
    c._fn = std::move(fn);
    if (c._cancelled) c.cancel();
  }
  static void disarm(ConnectCancel& c) { c._fn = {}; }
};

void ConnectCancel::cancel() {
  _cancelled = true;
  if (auto fn = std::exchange(_fn, {})) fn();
}

namespace {

int gLive = 0;

// QWebSocket hands over every whole frame it holds in one go, and its socket reads all the system has:
// a burst would be one long turn of the event loop. After each read, once QWebSocket has taken the whole
// frames, the read buffer is set to twice what is left (part of a longer frame), at least
// kReadChunkBytes, so a long frame still comes in whole and a burst of short ones comes a chunk per turn.
// The socket is QWebSocket's child; were it not, reads would stay unbounded, as before.
void boundReads(QWebSocket* ws) {
  auto* socket = ws->findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
  if (!socket) return;
  const auto fit = [ws, socket] {
    ws->setReadBufferSize(std::max<qint64>(kReadChunkBytes, 2 * socket->bytesAvailable()));
  };
  fit();
  QObject::connect(socket, &QIODevice::readyRead, socket, fit);
}

WsError::Kind kindOf(QAbstractSocket::SocketError e, bool tcpUp) {
  switch (e) {
    case QAbstractSocket::HostNotFoundError:
      return WsError::Kind::hostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
      // QWebSocket reports a refused upgrade with this code too; only then had the TCP connection come up.
      return tcpUp ? WsError::Kind::upgradeRefused : WsError::Kind::refused;
    case QAbstractSocket::SocketTimeoutError:
      return WsError::Kind::timeout;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      return WsError::Kind::tls;
    default:
      return WsError::Kind::other;
  }
}

class IoSocket final : public WsSocket {
 public:
  IoSocket(QWebSocket* ws, QList<QMetaObject::Connection> conns) : _ws(ws), _conns(std::move(conns)) {}
  ~IoSocket() override {
    for (const auto& c : _conns)
      QObject::disconnect(c);
    _ws->abort();
    _ws->deleteLater();  // we may be inside one of its signals
  }

  void send(const QString& text) override {
    if (_ws->state() != QAbstractSocket::ConnectedState) throw WsError(WsError::Kind::other, "not connected");
    if (_ws->sendTextMessage(text) < 0) throw WsError(WsError::Kind::other, "send failed");
  }

  void close() override { _ws->close(QWebSocketProtocol::CloseCodeNormal); }

 private:
  QWebSocket* _ws;
  QList<QMetaObject::Connection> _conns;
};

}  // namespace

int liveSockets() {
  return gLive;
}

QCoro::Task<std::shared_ptr<WsSocket>> connectSocket(Timers& timers, QString url, OnClosed onClosed,
                                                     OnError onError, OnText onText,
                                                     std::shared_ptr<ConnectCancel> cancel) {
  const auto [token, address] = ws_socket::splitWsToken(url);
  QNetworkRequest request{QUrl(address)};
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

  auto* ws = new QWebSocket;
  ws->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingBytes));
  ws->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingBytes));
  ++gLive;
  QObject::connect(ws, &QObject::destroyed, [] { --gLive; });

  struct Progress {
    bool tcpUp = false;  // the upgrade request went out
    bool open = false;
  };
  auto progress = std::make_shared<Progress>();
  Latch<std::optional<WsError>> outcome;  // none: open
  QList<QMetaObject::Connection> conns;
  conns << QObject::connect(ws, &QWebSocket::bytesWritten, ws, [progress] { progress->tcpUp = true; });
  conns << QObject::connect(ws, &QWebSocket::connected, ws, [progress, outcome, ws] {
    progress->open = true;
    boundReads(ws);
    outcome.set(std::nullopt);
  });
  conns << QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), ws,
                            [progress, outcome, onError, ws](QAbstractSocket::SocketError e) {
                              const WsError error(kindOf(e, progress->tcpUp), ws->errorString());
                              if (!progress->open) {
                                outcome.set(error);
                              } else if (onError) {
                                onError(error);
                              }
                            });
  conns << QObject::connect(ws, &QWebSocket::disconnected, ws, [progress, outcome, onClosed, ws] {
    if (!progress->open) {
      // A failed TCP connect reports its state change before its error: take the cause from the socket.
      const QAbstractSocket::SocketError e = ws->error();
      outcome.set(e != QAbstractSocket::UnknownSocketError
                      ? WsError(kindOf(e, progress->tcpUp), ws->errorString())
                      : WsError(WsError::Kind::other, QStringLiteral("closed before the upgrade")));
    } else {
      if (ws->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        AppLog::e(
            QStringLiteral("[ws] 너무 큰 메시지 거절 (%1MB 넘음) → 연결 끊음").arg(kMaxIncomingBytes >> 20));
      if (onClosed) onClosed();
    }
  });
  conns << QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [onText](const QString& text) {
    if (onText) onText(text);
  });

  TimerHandle timeout = timers.once(kConnectTimeoutMs, [outcome] {
    outcome.set(WsError(WsError::Kind::timeout, QStringLiteral("no connection within 15 s")));
  });
  if (cancel)
    ConnectAccess::arm(*cancel, [outcome] { outcome.set(WsError(WsError::Kind::other, "cancelled")); });

  ws->open(request);
  std::optional<WsError> failure = co_await outcome;
  timeout.cancel();
  if (cancel) ConnectAccess::disarm(*cancel);

  if (failure) {
    // A refused upgrade leaves the socket connecting for good: end it here, whatever state it is in.
    for (const auto& c : conns)
      QObject::disconnect(c);
    ws->abort();
    ws->deleteLater();
    throw *failure;
  }
  co_return std::make_shared<IoSocket>(ws, std::move(conns));
}

}  // namespace ws_socket_io
