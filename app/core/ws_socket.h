// The abstract WebSocket connection, its error record, and moving the token out of the address.
#pragma once

#include <QString>
#include <stdexcept>

// A WebSocket failure that tells which kind it is, so the session can word it.
class WsError : public std::runtime_error {
 public:
  enum class Kind {
    hostNotFound,    // the server's name cannot be resolved
    refused,         // the connection is refused
    timeout,         // a time-out, the connect time-out included
    tls,             // a TLS handshake or certificate failure
    upgradeRefused,  // the server answered the upgrade without switching (as when it refuses the token)
    silence,         // the server said nothing for too long
    other,
  };

  WsError(Kind kind, const QString& text);
  Kind kind() const { return _kind; }
  QString text() const { return QString::fromUtf8(what()); }
  static const char* kindName(Kind kind);

 private:
  Kind _kind;
};

// One open connection.
class WsSocket {
 public:
  virtual ~WsSocket() = default;
  // Sends one text frame; throws when the connection can take none.
  virtual void send(const QString& text) = 0;
  // Closes with the normal close code; the connection's close handler runs when it has ended.
  virtual void close() = 0;
};

namespace ws_socket {

struct SplitUrl {
  QString token;    // "" when the address carried none
  QString address;  // the address without it
};

// Takes a non-empty "token" out of the query, keeping the other parameters in order.
SplitUrl splitWsToken(const QString& url);

}  // namespace ws_socket
