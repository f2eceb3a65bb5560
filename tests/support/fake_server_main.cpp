// A stand-alone fake server for trying the app locally: fake_server [port] (default 8787).
#include <QCoreApplication>
#include <QHash>
#include <QTextStream>

#include "tests/support/fake_characters.h"
#include "tests/support/fake_server.h"

namespace {

// Accepts any user name and password; the token names the user.
class LocalServer {
 public:
  explicit LocalServer(quint16 port) : _server(FakeServer::Transport::plain, port) {
    _server.on("POST", "/api/auth/login", [this](const FakeRequest& r) { return _signIn(r); });
    _server.on("POST", "/api/auth/signup", [this](const FakeRequest& r) { return _signIn(r); });
    _server.on("GET", "/api/me", [this](const FakeRequest& r) {
      const Json* user = _userOf(r);
      return user ? FakeResponse::json(*user) : FakeResponse::error(401, QStringLiteral("unauthorized"));
    });
    _server.on("GET", "/api/rooms", [this](const FakeRequest& r) {
      const Json* user = _userOf(r);
      if (!user) return FakeResponse::error(401, QStringLiteral("unauthorized"));
      return FakeResponse::json(Json::array({{{"id", 1},
                                              {"name", "Pond"},
                                              {"ownerId", (*user)["id"]},
                                              {"kind", "character"},
                                              {"members", Json::array({*user})},
                                              {"createdAt", 0}}}));
    });
    _server.on("GET", "/api/friends",
               FakeResponse::json(
                   {{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    _server.on("GET", "/api/me/notices", FakeResponse::json({{"retentionDays", 90}}));
    _server.on("GET", "/api/sync", FakeResponse::json({{"now", 0}, {"next", 0}, {"more", false}}));
    _server.on("POST", "/api/desk/log", FakeResponse::json(Json::object()));
    _characters.gallery = {
        _characters.galleryEntry(1, QStringLiteral("산책하는 고양이"), 12, QStringLiteral("도토리")),
        _characters.galleryEntry(2, QStringLiteral("꼬마 유령"), 5, QStringLiteral("밤톨")),
    };
    _server.onWsMessage = [](FakeWsPeer& peer, const Json& frame) {
      if (frame.value("t", "") == "ping") peer.send({{"t", "pong"}});
    };
    QObject::connect(&_server, &FakeServer::requestReceived, [](const FakeRequest& r) {
      QTextStream(stdout) << r.method << ' ' << r.path << Qt::endl;
    });
  }

  bool listening() const { return _server.listening(); }
  QString baseUrl() const { return _server.baseUrl(); }

 private:
  FakeResponse _signIn(const FakeRequest& r) {
    const Json body = r.json();
    const std::string name = body.is_object() ? body.value("username", std::string()) : std::string();
    if (name.empty())
      return FakeResponse::error(400, QStringLiteral("bad_request"), QStringLiteral("username"));
    const QByteArray token = "local-" + QByteArray::fromStdString(name).toHex();
    if (!_users.contains(token)) {
      const std::string nickname = body.value("nickname", name);
      _users.insert(token, Json{{"id", _users.size() + 1}, {"username", name}, {"nickname", nickname}});
    }
    return FakeResponse::json({{"token", token.toStdString()}, {"user", _users.value(token)}});
  }

  Json* _userOf(const FakeRequest& r) {
    const QByteArray auth = r.header("authorization");
    if (!auth.startsWith("Bearer ")) return nullptr;
    auto it = _users.find(auth.mid(7));
    return it == _users.end() ? nullptr : &*it;
  }

  FakeServer _server;
  QHash<QByteArray, Json> _users;
  FakeCharacters _characters{_server, [this](const FakeRequest& r) { return _userOf(r); }};
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool ok = true;
  const quint16 port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toUShort(&ok) : 8787;
  if (!ok) {
    QTextStream(stderr) << "usage: fake_server [port]" << Qt::endl;
    return 2;
  }
  LocalServer server(port);
  if (!server.listening()) {
    QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << Qt::endl;
    return 1;
  }
  QTextStream(stdout) << "fake server on " << server.baseUrl() << Qt::endl;
  return app.exec();
}
