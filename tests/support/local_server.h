// A small working server of the app's protocol on top of the fake server, never shipped: accounts in
// memory, rooms and friends, presence, characters with their library and the gallery, and the relaying
// of positions, emotes, items, openings, chats, read marks and typing marks between the connected apps. Tests
// still script any single answer: an exact rule on the fake server wins over the routes here, and `intercept`
// sees every frame first.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "tests/support/fake_characters.h"
#include "tests/support/fake_server.h"

class LocalServer {
 public:
  // Serves on the given fake server, which it leaves otherwise as it is.
  explicit LocalServer(FakeServer& server);
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer();

  FakeServer& server() const { return _server; }

  // ---- set-up by tests ----

  // A new account; answers its id. The token signs it in without a password.
  qint64 addUser(const QString& username, const QString& password, const QString& nickname = {});
  QString tokenOf(qint64 uid) const;
  // A floor room ("character") or a messenger room with these members, the first the owner.
  qint64 addRoom(const QString& name, const QList<qint64>& members,
                 const QString& kind = QStringLiteral("character"));
  void makeFriends(qint64 a, qint64 b);
  // Gives the user a drawn character: its version goes up by one and the pictures are served.
  void setCharacter(qint64 uid, const QByteArray& standPng, const QByteArray& walkPng);
  // Characters, libraries and the gallery; tests may publish to `characters().gallery`.
  FakeCharacters& characters() { return _characters; }
  CharacterShelf shelfOf(qint64 uid) const { return _accounts.value(uid).shelf; }

  // Not empty: every account that signs up becomes everyone's friend and a member of the room of this
  // name (made with the first), so that two windows of a local trial meet at once.
  QString welcomeRoom;

  // The answer of /api/rtc/ice (a list of ICE server entries); empty by default.
  Json iceServers = Json::array();
  // `blocker` has blocked `blocked`, as POST /api/blocks does: they are friends no more, and neither hears
  // the other's chats, throws, typing or steps, nor sees the other's character.
  void block(qint64 blocker, qint64 blocked);
  // Either of the two has blocked the other.
  bool blockedBetween(qint64 a, qint64 b) const;

  // ---- what tests look at ----

  int iceCalls = 0;
  QHash<QString, int> rtcCalls;  // relayed rtc messages by kind

  // The open socket of a user (the newest), or none.
  FakeWsPeer* peerOf(qint64 uid) const;
  bool isOnline(qint64 uid) const { return peerOf(uid) != nullptr; }
  qint64 roomOf(qint64 uid) const { return _here.value(uid); }
  // A user's saved drawings, oldest first: id and PNG.
  QList<QPair<QString, QByteArray>> drawsOf(qint64 uid) const { return _draws.value(uid); }
  // How many saved drawings a user may keep; a save beyond it is refused.
  int drawLimit = 10;
  // The reports sent to /api/reports, oldest first, each with "from" added.
  QList<Json> reports;
  // Frames a user's apps sent, of one type, oldest first.
  QList<Json> sentBy(qint64 uid, const char* type) const;
  // Sees every frame before the server does; true swallows it.
  std::function<bool(qint64 uid, FakeWsPeer& peer, const Json& frame)> intercept;

  // ---- HTTP, for a rule that answers one request itself and leaves the others to this server ----
  FakeResponse answer(const FakeRequest& req);

 private:
  struct Account {
    qint64 id = 0;
    QString username, password, nickname;
    QString token;
    Json card{{"charVersion", 0}};  // the user record, whose character's fields are kept here
    CharacterShelf shelf;
    QString status = QStringLiteral("online");
    qint64 statusUntil = 0;
    bool hidden = false;
    QList<qint64> blocked;
  };
  struct RoomRec {
    qint64 id = 0;
    QString name, kind;
    qint64 ownerId = 0;
    QList<qint64> members;
    qint64 createdAt = 0;
  };
  // An item for one recipient: held while the recipient cannot take it, then handed over and kept
  // until the recipient's app acknowledges it.
  struct Waiting {
    QString id;
    qint64 from = 0, to = 0;
    Json item;
  };

  Json _userJson(qint64 uid) const;
  Json* _cardOf(qint64 uid);
  void _characterChanged(qint64 uid);
  // Who shares a room or a friendship with the user.
  QSet<qint64> _watchers(qint64 uid) const;
  Json _roomJson(const RoomRec& r) const;
  Account* _authed(const FakeRequest& req);
  FakeResponse _signIn(const FakeRequest& req, bool signup);
  FakeResponse _route(const FakeRequest& req, Account& me);
  FakeResponse _friendsOf(qint64 uid) const;
  std::optional<FakeResponse> _drawRoute(const FakeRequest& req, qint64 uid);
  std::optional<FakeResponse> _blockRoute(const FakeRequest& req, Account& me);
  void _welcome(qint64 uid);

  void _onPeer(FakeWsPeer* peer);
  void _onFrame(FakeWsPeer& peer, qint64 uid, const Json& frame);
  void _onGone(qint64 uid);
  void _send(qint64 uid, const Json& frame) const;
  bool _reachable(qint64 uid) const;  // online and not in do-not-disturb
  void _presence(qint64 room);
  void _presenceOfRoomsOf(qint64 uid);
  void _announceReachable(qint64 uid);
  void _hand(const Waiting& w);
  void _fly(Json item, const QList<qint64>& recipients);
  void _refresh(qint64 uid, const char* what) const;
  void _tellFriends(qint64 uid) const;
  QList<qint64> _others(qint64 uid, const Json& conv) const;

  void _join(qint64 uid, qint64 room);
  void _toRoom(qint64 uid, Json frame, bool includeMe = false);
  void _throw(qint64 uid, const Json& frame);
  void _chat(qint64 uid, const Json& frame);
  void _chatRead(qint64 uid, const Json& frame);

  FakeServer& _server;
  QMap<qint64, Account> _accounts;
  QMap<qint64, RoomRec> _rooms;
  QSet<QPair<qint64, qint64>> _friends;  // (smaller id, larger id)
  QHash<qint64, QList<QPointer<FakeWsPeer>>> _peers;
  QHash<qint64, qint64> _here;            // user → the room joined on this socket
  QHash<qint64, QSet<qint64>> _watching;  // user → the ids it probed for
  QList<Waiting> _held, _handed;
  QHash<qint64, QList<Json>> _sent;  // user → frames received from the user's apps
  QHash<qint64, QList<QPair<QString, QByteArray>>> _draws;
  int _nextDraw = 1;
  qint64 _nextUser = 1, _nextRoom = 1;
  QMetaObject::Connection _peerConn;
  FakeCharacters _characters;
};
