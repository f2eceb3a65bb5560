/*
 * Plays an HTTP and WebSocket server on the loopback address, parsing requests by hand so that a
 * test can delay, cut or refuse them at a chosen point. _accept() ties each new socket to _read(),
 * which waits for a full request and then either answers it from the rules or passes an upgrade to
 * _upgradeConn(). Accepted upgrades go to a QWebSocketServer that does no listening of its own and
 * come back as FakeWsPeer objects. Held requests, held upgrades and trickled bodies wait in lists
 * until the test releases them, and their sockets may have gone by then.
 */
#include "tests/support/fake_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#ifndef POND_TEST_CERT_DIR
#error "POND_TEST_CERT_DIR must name the folder of the throw-away test certificate"
#endif

// ---- FakeRequest / FakeResponse ----

Json FakeRequest::json() const {
  // A body that is not JSON gives a discarded value instead of an exception, so a handler can test
  // it with is_discarded().
  return Json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
}

FakeResponse FakeResponse::json(const Json& body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = QByteArray::fromStdString(body.dump());
  return r;
}

FakeResponse FakeResponse::error(int status, const QString& code, const QString& message) {
  Json body{{"error", code.toStdString()}};
  if (!message.isEmpty()) body["message"] = message.toStdString();
  return json(body, status);
}

FakeResponse FakeResponse::bytes(QByteArray body, QByteArray contentType, int status) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

FakeResponse FakeResponse::text(int status, QByteArray body) {
  return bytes(std::move(body), "text/plain", status);
}

FakeResponse FakeResponse::redirect(int status, const QString& location) {
  FakeResponse r = text(status, "moved");
  r.headers.append({"Location", location.toUtf8()});
  return r;
}

// The headers still announce the full length, so the client sees the connection end before the
// promised body is complete. If bytes covers the whole body, _answer() sends it normally and does
// not cut.
FakeResponse FakeResponse::cutShort(FakeResponse answer, qsizetype bytes) {
  answer.sendFirst = bytes;
  answer.cut = true;
  return answer;
}

// What follows the first bytes waits in the server until the test calls trickle().
FakeResponse FakeResponse::trickled(FakeResponse answer, qsizetype first) {
  answer.sendFirst = first;
  answer.cut = false;
  return answer;
}

// ---- FakeWsPeer ----

FakeWsPeer::FakeWsPeer(QWebSocket* socket, FakeRequest upgrade, QObject* parent)
    : QObject(parent), _socket(socket), _upgrade(std::move(upgrade)) {
  socket->setParent(this);
  connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Json frame = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    // Text that does not parse is recorded as a JSON string, so a test still sees what the client
    // sent.
    if (frame.is_discarded()) frame = Json(text.toStdString());
    _received.append(frame);
    emit message(frame);
  });
  connect(socket, &QWebSocket::disconnected, this, &FakeWsPeer::closed);
}

FakeWsPeer::~FakeWsPeer() {
  if (_socket) _socket->abort();
}

bool FakeWsPeer::open() const {
  return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void FakeWsPeer::send(const Json& frame) {
  sendText(QString::fromStdString(frame.dump()));
}

void FakeWsPeer::sendText(const QString& text) {
  if (open()) _socket->sendTextMessage(text);
}

// Ends the connection at once without a closing handshake, as a lost network would; close() says
// goodbye properly.
void FakeWsPeer::drop() {
  if (_socket) _socket->abort();
}

void FakeWsPeer::close() {
  if (_socket) _socket->close();
}

// ---- FakeServer ----

struct FakeServer::Conn {
  // The socket deletes itself after disconnecting, while the readyRead connection may still hold
  // this record.
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  bool upgraded = false;
};

namespace {

QSslConfiguration testTlsConfig() {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  QFile certFile(QStringLiteral(POND_TEST_CERT_DIR "/cert.pem"));
  QFile keyFile(QStringLiteral(POND_TEST_CERT_DIR "/key.pem"));
  if (certFile.open(QIODevice::ReadOnly)) config.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
  if (keyFile.open(QIODevice::ReadOnly)) config.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  return config;
}

// The number is what counts for a client; a status outside the table still gets a complete line,
// such as "HTTP/1.1 503 Status".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

FakeServer::FakeServer(Transport transport, quint16 port, QObject* parent)
    : QObject(parent), _transport(transport) {
  if (transport == Transport::tls) {
    auto* ssl = new QSslServer(this);
    ssl->setSslConfiguration(testTlsConfig());
    _server = ssl;
  } else {
    _server = new QTcpServer(this);
  }
  // Non-secure even under TLS, because the sockets handed to it have already been decrypted by
  // QSslServer.
  _ws = new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this);
  connect(_ws, &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* socket = _ws->nextPendingConnection()) {
      // Takes the oldest request queued by _acceptUpgrade(), which adds it before the handshake
      // starts, so the peer knows the path and headers it was opened with.
      FakeRequest upgrade = _pendingUpgrades.isEmpty() ? FakeRequest{} : _pendingUpgrades.takeFirst();
      auto* peer = new FakeWsPeer(socket, std::move(upgrade), this);
      _peers.append(peer);
      connect(peer, &FakeWsPeer::message, this, [this, peer](const Json& frame) {
        // The pong goes out before onWsMessage runs, so it precedes anything the handler sends.
        if (_answerPings && frame.is_object() && frame.value("t", "") == "ping") peer->send({{"t", "pong"}});
        if (onWsMessage) onWsMessage(*peer, frame);
        emit wsMessage(peer, frame);
      });
      emit peerConnected(peer);
    }
  });
  // With QSslServer, newConnection comes before the TLS handshake is done; this signal comes once
  // the socket is really in the queue.
  connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (QTcpSocket* socket = _server->nextPendingConnection())
      _accept(socket);
  });
  _fallback = [](const FakeRequest&) { return FakeResponse::error(404, QStringLiteral("not_found")); };
  // Port 0 lets the system choose a free one, which port() then reports.
  _server->listen(QHostAddress::LocalHost, port);
}

FakeServer::~FakeServer() {
  for (auto& p : _peers)
    if (p) p->drop();
  // A handshake cut short by the client leaves its socket with nobody to own it.
  for (auto& socket : _handedOver)
    if (socket && !socket->parent()) delete socket.data();
}

bool FakeServer::listening() const {
  return _server->isListening();
}

quint16 FakeServer::port() const {
  return _server->serverPort();
}

QString FakeServer::certificatePath() {
  return QStringLiteral(POND_TEST_CERT_DIR "/cert.pem");
}

QString FakeServer::baseUrl() const {
  return QStringLiteral("%1://127.0.0.1:%2")
      .arg(_transport == Transport::tls ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(port());
}

// The key is the method, a space and the path without its query, so a request for "/a?x=1" finds
// the rule for "/a". hold(), release() and _respond() must build it the same way.
void FakeServer::on(const QByteArray& method, const QString& path, Handler handler) {
  _rules.insert(method + ' ' + path.toUtf8(), std::move(handler));
}

void FakeServer::on(const QByteArray& method, const QString& path, FakeResponse fixed) {
  on(method, path, [fixed](const FakeRequest&) { return fixed; });
}

void FakeServer::otherwise(Handler handler) {
  _fallback = std::move(handler);
}

// WebSocket upgrades are not found here, since _upgradeConn() records them in a list of their own.
QList<FakeRequest> FakeServer::requestsTo(const QString& path) const {
  QList<FakeRequest> out;
  for (const auto& r : _requests)
    if (r.path == path) out.append(r);
  return out;
}

QList<FakeWsPeer*> FakeServer::peers() const {
  QList<FakeWsPeer*> out;
  for (const auto& p : _peers)
    if (p && p->open()) out.append(p.data());
  return out;
}

FakeWsPeer* FakeServer::lastPeer() const {
  const auto open = peers();
  return open.isEmpty() ? nullptr : open.last();
}

void FakeServer::push(const Json& frame) {
  for (FakeWsPeer* p : peers())
    p->send(frame);
}

// Walks the copy that peers() returns, so peers that close during the loop do not disturb it.
void FakeServer::dropAll() {
  for (FakeWsPeer* p : peers())
    p->drop();
}

void FakeServer::_accept(QTcpSocket* socket) {
  ++_connections;
  auto conn = std::make_shared<Conn>();
  conn->socket = socket;
  socket->setParent(this);
  connect(socket, &QTcpSocket::readyRead, this, [this, conn] { _read(conn); });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // Bytes that came before readyRead was connected raise no new signal, so they are read here.
  if (socket->bytesAvailable() > 0) _read(conn);
}

void FakeServer::_read(const std::shared_ptr<Conn>& conn) {
  QTcpSocket* socket = conn->socket;
  if (!socket || conn->upgraded) return;
  // Requests are parsed from a peek so that an upgrade can hand the untouched bytes on.
  const QByteArray data = socket->peek(socket->bytesAvailable());
  const qsizetype headerEnd = data.indexOf("\r\n\r\n");
  // Nothing has been consumed, so the next readyRead parses the request again from its start.
  if (headerEnd < 0) return;

  FakeRequest req;
  const QList<QByteArray> lines = data.left(headerEnd).split('\n');
  // "GET /a?x=1 HTTP/1.1" gives the method GET, the path "/a" and the query x=1; value() yields
  // empty parts for a malformed line instead of failing.
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  req.method = first.value(0);
  const QByteArray target = first.value(1);
  const qsizetype q = target.indexOf('?');
  req.path = QString::fromUtf8(q < 0 ? target : target.left(q));
  if (q >= 0) req.query.setQuery(QString::fromUtf8(target.mid(q + 1)));
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }

  if (req.header("upgrade").toLower() == "websocket") {
    conn->upgraded = true;
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    _upgradeConn(socket, std::move(req));
    return;
  }

  const qsizetype length = req.header("content-length").toLongLong();
  // With headerEnd at 100 and a length of 20, the request is complete at 124 bytes, the 4 being
  // the blank line's separator.
  if (data.size() < headerEnd + 4 + length) return;  // the body is not all here yet
  // Takes exactly one request off the socket, leaving a following one for the next round.
  socket->read(headerEnd + 4 + length);
  req.body = data.mid(headerEnd + 4, length);

  _requests.append(req);
  emit requestReceived(req);
  // A held request is already recorded and signalled, so a test can wait for its arrival before
  // releasing it.
  if (_holdRules.contains(req.method + ' ' + req.path.toUtf8())) {
    _heldRequests.append({socket, req});
    return;  // a pipelined request waits behind it
  }
  _answer(socket, req, _respond(req));
  // The socket pointer still holds after an abort in _answer(), because deleteLater waits for the
  // event loop.
  if (socket->bytesAvailable() > 0) _read(conn);  // a pipelined request
}

FakeResponse FakeServer::_respond(const FakeRequest& req) {
  auto rule = _rules.constFind(req.method + ' ' + req.path.toUtf8());
  return rule != _rules.constEnd() ? (*rule)(req) : _fallback(req);
}

void FakeServer::hold(const QByteArray& method, const QString& path) {
  _holdRules.insert(method + ' ' + path.toUtf8());
}

// The answer is worked out now, not when the request arrived, so a rule set in the meantime
// applies. Held requests for other keys stay in their order, and matching ones whose client has
// left are dropped.
void FakeServer::release(const QByteArray& method, const QString& path) {
  const QByteArray key = method + ' ' + path.toUtf8();
  _holdRules.remove(key);
  QList<std::pair<QPointer<QTcpSocket>, FakeRequest>> keep;
  for (auto& [socket, req] : std::exchange(_heldRequests, {})) {
    if (req.method + ' ' + req.path.toUtf8() != key) {
      keep.append({socket, req});
    } else if (socket && socket->state() == QAbstractSocket::ConnectedState) {
      _answer(socket, req, _respond(req));
    }
  }
  _heldRequests = keep;
}

int FakeServer::heldRequests() const {
  int n = 0;
  for (const auto& [socket, req] : _heldRequests)
    if (socket && socket->state() == QAbstractSocket::ConnectedState) ++n;
  return n;
}

void FakeServer::_answer(QTcpSocket* socket, const FakeRequest&, const FakeResponse& resp) {
  // Nothing is written and the connection stays open, so the client runs into its own timeout.
  if (resp.hang) return;
  if (resp.drop) {
    socket->abort();
    return;
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reasonPhrase(resp.status) + "\r\n";
  out += "Content-Type: " + resp.contentType + "\r\n";
  for (const auto& [name, value] : resp.headers)
    out += name + ": " + value + "\r\n";
  out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n\r\n";
  // With a body of 10 bytes and sendFirst 4, the header says 10 and 4 bytes go out; the other 6
  // are then lost to the cut or kept for trickle(). A negative sendFirst means the whole body.
  const qsizetype first = resp.sendFirst < 0 ? resp.body.size() : std::min(resp.sendFirst, resp.body.size());
  out += resp.body.left(first);
  socket->write(out);
  if (first == resp.body.size()) return;
  if (resp.cut) {
    socket->disconnectFromHost();  // after what was written
  } else {
    _trickles.append({socket, resp.body.mid(first)});
  }
}

// Sends up to the given number of bytes on each unfinished answer and returns how many remain
// unfinished. With 6 bytes left on one answer, trickle(4) returns 1 and a second call returns 0.
int FakeServer::trickle(qsizetype bytes) {
  _trickles.removeIf(
      [](const auto& t) { return !t.first || t.first->state() != QAbstractSocket::ConnectedState; });
  for (auto& [socket, rest] : _trickles) {
    socket->write(rest.left(bytes));
    rest.remove(0, bytes);
  }
  _trickles.removeIf([](const auto& t) { return t.second.isEmpty(); });
  return int(_trickles.size());
}

void FakeServer::_upgradeConn(QTcpSocket* socket, FakeRequest req) {
  _upgrades.append(req);
  Upgrade mode = _upgradeMode;
  // admit is asked only when upgrades are being accepted; the other modes decide without it.
  if (mode == Upgrade::accept && admit && !admit(req)) mode = Upgrade::refuse401;
  switch (mode) {
    case Upgrade::silent:
      return;  // the connection stays open and unanswered
    case Upgrade::refuse401: {
      const QByteArray body = R"({"error":"unauthorized"})";
      socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      socket->disconnectFromHost();
      return;
    }
    case Upgrade::hold:
      // The request is kept beside its socket because releaseHeld() needs both to resume the
      // handshake.
      _held.append({socket, std::move(req)});
      return;
    case Upgrade::accept:
      _acceptUpgrade(socket, std::move(req));
      return;
  }
}

// Passes the socket on with its handshake bytes unread, since _read() only peeked at them. The
// request has to be queued before handleConnection(), as the newConnection handler looks for it
// there.
void FakeServer::_acceptUpgrade(QTcpSocket* socket, FakeRequest req) {
  _pendingUpgrades.append(std::move(req));
  socket->setParent(nullptr);  // the WebSocket server takes it over
  _handedOver.removeIf([](const QPointer<QTcpSocket>& s) { return !s; });
  // Remembered so that the destructor can delete a socket that never gained a new owner.
  _handedOver.append(socket);
  // This also removes the deleteLater connection from _accept(), so the socket's lifetime is no
  // longer decided here.
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  _ws->handleConnection(socket);
}

// The list is emptied before the loop, and upgrades whose client gave up while waiting are
// skipped.
void FakeServer::releaseHeld() {
  for (auto& [socket, req] : std::exchange(_held, {}))
    if (socket && socket->state() == QAbstractSocket::ConnectedState) _acceptUpgrade(socket, std::move(req));
}

void FakeServer::dropHeld() {
  for (auto& [socket, req] : std::exchange(_held, {}))
    if (socket) socket->abort();
}

// Clients that have disconnected stay in the list until it is released or dropped, so they are
// left out of the count.
int FakeServer::held() const {
  int n = 0;
  for (const auto& [socket, req] : _held)
    if (socket && socket->state() == QAbstractSocket::ConnectedState) ++n;
  return n;
}
