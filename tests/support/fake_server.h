// A scriptable stand-in for the server: HTTP and the WebSocket upgrade on one port of 127.0.0.1.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "app/core/json.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// One HTTP request as the server received it.
struct FakeRequest {
  QByteArray method;
  QString path;  // without the query, percent-decoding left as sent
  QUrlQuery query;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;

  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  // The body as JSON (null when it is not JSON).
  Json json() const;
};

struct FakeResponse {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  bool hang = false;                                   // never answer (the client's time-out must end it)
  bool drop = false;                                   // close the connection without an answer
  QList<std::pair<QByteArray, QByteArray>> headers{};  // beside Content-Type and Content-Length
  // Misbehaviours: only the first `sendFirst` bytes of the body go out with the headers (all of them
  // when negative), the declared length staying the whole body's. With `cut` the connection then
  // closes; else the rest waits for FakeServer::trickle.
  qsizetype sendFirst = -1;
  bool cut = false;

  static FakeResponse json(const Json& body, int status = 200);
  static FakeResponse error(int status, const QString& code, const QString& message = {});
  static FakeResponse bytes(QByteArray body, QByteArray contentType, int status = 200);
  static FakeResponse text(int status, QByteArray body);
  // A redirect (301, 302, 307 ...) to `location`, which may name another server.
  static FakeResponse redirect(int status, const QString& location);
  // `answer` cut off after `bytes` of its body: the connection closes short of the declared length.
  static FakeResponse cutShort(FakeResponse answer, qsizetype bytes);
  // `answer` with its body held back after `first` bytes; FakeServer::trickle lets the rest out.
  static FakeResponse trickled(FakeResponse answer, qsizetype first = 0);
};

// One WebSocket connection on the server's side.
class FakeWsPeer : public QObject {
  Q_OBJECT
 public:
  FakeWsPeer(QWebSocket* socket, FakeRequest upgrade, QObject* parent);
  ~FakeWsPeer() override;

  const FakeRequest& upgrade() const { return _upgrade; }
  const QList<Json>& received() const { return _received; }
  bool open() const;
  void send(const Json& frame);
  void sendText(const QString& text);
  // Ends the connection without a close frame, as a network failure would.
  void drop();
  // Ends it with a close frame.
  void close();

 signals:
  void message(const Json& frame);
  void closed();

 private:
  QPointer<QWebSocket> _socket;
  FakeRequest _upgrade;
  QList<Json> _received;
};

class FakeServer : public QObject {
  Q_OBJECT
 public:
  enum class Transport { plain, tls };
  // What happens to a WebSocket upgrade request: accepted; refused with 401; left unanswered for
  // good; or held until releaseHeld() accepts it (or dropHeld() cuts it).
  enum class Upgrade { accept, refuse401, silent, hold };

  explicit FakeServer(Transport transport = Transport::plain, quint16 port = 0, QObject* parent = nullptr);
  ~FakeServer() override;

  bool listening() const;
  quint16 port() const;
  // "http://127.0.0.1:<port>" (or https for the TLS variant).
  QString baseUrl() const;
  // The TLS variant's self-signed certificate (PEM), for a client that is to trust it.
  static QString certificatePath();

  using Handler = std::function<FakeResponse(const FakeRequest&)>;
  // Answers method + path (exact, as sent, without the query); a later rule for the same pair replaces it.
  void on(const QByteArray& method, const QString& path, Handler handler);
  void on(const QByteArray& method, const QString& path, FakeResponse fixed);
  // Answers everything no rule matches (default: 404 {"error":"not_found"}).
  void otherwise(Handler handler);

  // Leaves the requests to method + path unanswered until release() answers them, in order, by their
  // rule; requests that come later are answered at once again.
  void hold(const QByteArray& method, const QString& path);
  void release(const QByteArray& method, const QString& path);
  int heldRequests() const;

  // Sends the next `bytes` of the body of every trickled answer still owed; answers whose body is all
  // out are done. Answers the number of trickled answers still owing bytes.
  int trickle(qsizetype bytes = 1);

  // TCP connections accepted so far (HTTP and upgrades alike).
  int connections() const { return _connections; }
  const QList<FakeRequest>& requests() const { return _requests; }
  // The requests to one path, in order.
  QList<FakeRequest> requestsTo(const QString& path) const;
  void clearRequests() { _requests.clear(); }

  void setUpgrade(Upgrade mode) { _upgradeMode = mode; }
  // Accepts, or cuts without an answer, the upgrades held so far.
  void releaseHeld();
  void dropHeld();
  int held() const;
  // Every upgrade request received, accepted or not.
  const QList<FakeRequest>& upgrades() const { return _upgrades; }
  // Open WebSocket connections, oldest first.
  QList<FakeWsPeer*> peers() const;
  FakeWsPeer* lastPeer() const;
  // Sends a frame to every open connection.
  void push(const Json& frame);
  // Drops every open connection abruptly.
  void dropAll();
  // Answers a client frame: called for each frame received, before the message signal.
  std::function<void(FakeWsPeer&, const Json&)> onWsMessage;
  // Answers each {"t":"ping"} with {"t":"pong"} as the server does, so that a client on real time is
  // never dropped for silence. Off by default: tests on a fake clock hear only what they push.
  void setAnswerPings(bool on) { _answerPings = on; }
  // In accept mode, an upgrade this answers false for is refused with 401 (a token it does not know).
  std::function<bool(const FakeRequest&)> admit;

 signals:
  void requestReceived(const FakeRequest& request);
  void peerConnected(FakeWsPeer* peer);
  void wsMessage(FakeWsPeer* peer, const Json& frame);

 private:
  struct Conn;
  void _accept(QTcpSocket* socket);
  void _read(const std::shared_ptr<Conn>& conn);
  void _answer(QTcpSocket* socket, const FakeRequest& req, const FakeResponse& resp);
  void _upgradeConn(QTcpSocket* socket, FakeRequest req);
  void _acceptUpgrade(QTcpSocket* socket, FakeRequest req);
  FakeResponse _respond(const FakeRequest& req);

  Transport _transport;
  QTcpServer* _server = nullptr;
  QWebSocketServer* _ws = nullptr;
  QHash<QByteArray, Handler> _rules;  // "METHOD path"
  Handler _fallback;
  QList<FakeRequest> _requests;
  QList<FakeRequest> _upgrades;
  Upgrade _upgradeMode = Upgrade::accept;
  QList<QPointer<FakeWsPeer>> _peers;
  QList<FakeRequest> _pendingUpgrades;      // handed to the WebSocket server, awaiting its connection
  QList<QPointer<QTcpSocket>> _handedOver;  // sockets given to the WebSocket server for its handshake
  QList<std::pair<QPointer<QTcpSocket>, FakeRequest>> _held;
  QSet<QByteArray> _holdRules;                                        // "METHOD path"
  QList<std::pair<QPointer<QTcpSocket>, FakeRequest>> _heldRequests;  // waiting for release()
  QList<std::pair<QPointer<QTcpSocket>, QByteArray>> _trickles;       // the body still owed
  int _connections = 0;
  bool _answerPings = false;
};
