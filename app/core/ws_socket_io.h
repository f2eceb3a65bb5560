// The WebSocket connection over Qt's QWebSocket: connecting with the token in a header, and a time-out.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

#include "app/core/ws_socket.h"

class Timers;

namespace ws_socket_io {

inline constexpr qint64 kConnectTimeoutMs = 15'000;
// The largest message (and frame) taken from the server: well above an item with a photo, a drawing or
// a voice clip in it (a few megabytes as base64), far below what would freeze or exhaust the app. A
// larger one ends the connection before its payload is read; the client then reconnects as after any
// close.
inline constexpr qint64 kMaxIncomingBytes = 16 * 1'024 * 1'024;

// What one turn of the event loop reads from the connection while no longer frame is partly read: QWebSocket
// hands over every whole frame it holds at once, so this bounds that turn's work.
inline constexpr qint64 kReadChunkBytes = 64 * 1'024;

using OnClosed = std::function<void()>;
using OnError = std::function<void(const WsError&)>;
using OnText = std::function<void(const QString&)>;

// Lets the owner end a connect still in flight; it then fails at once.
class ConnectCancel {
 public:
  void cancel();

 private:
  friend struct ConnectAccess;
  std::function<void()> _fn;
  bool _cancelled = false;
};

// Opens a connection to url, the token moved from its query into "Authorization: Bearer".
// Fails with a WsError after 15 s on timers, or as soon as the connect or the upgrade fails.
// Once open: each text frame goes to onText, each stream error to onError, and the end of the
// connection (whoever ended it) runs onClosed once. A message above kMaxIncomingBytes is refused with
// a log line and ends the connection.
QCoro::Task<std::shared_ptr<WsSocket>> connectSocket(Timers& timers, QString url, OnClosed onClosed,
                                                     OnError onError, OnText onText,
                                                     std::shared_ptr<ConnectCancel> cancel = {});

// QWebSocket objects alive in the process, for leak checks.
int liveSockets();

}  // namespace ws_socket_io
