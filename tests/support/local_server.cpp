/*
 * Plays the whole service on top of a FakeServer, with accounts, rooms, friendships, blocks and
 * drawings kept in memory. HTTP requests that no rule matches enter at answer(), which signs in or
 * finds the account by its token and passes on to _route(). A WebSocket enters at _onPeer(), is
 * tied to a user there, and its frames go through _onFrame(). Both ways change the same records
 * and tell the people concerned through _send(), which reaches a user's newest open socket. Thrown
 * items move between _held (waiting for the recipient) and _handed (sent, not yet acknowledged).
 */
#include "tests/support/local_server.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Reads a number leniently: 42 and "42" both give 42, and 2.9 is cut to 2. A missing key, an
// unreadable string or a body that is no object gives 0, which the callers take as "none", since
// no user or room is looked up under it.
qint64 num(const Json& j, const char* key) {
  if (!j.is_object()) return 0;
  const auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_number()) return qint64(it->get<double>());
  if (it->is_string()) return QString::fromStdString(it->get<std::string>()).toLongLong();
  return 0;
}

// Missing keys and values that are not strings both read as empty, so callers need a single
// isEmpty() check.
QString str(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Accepts one id or a list of them: 5 gives [5], and [5, "6", 7] gives [5, 7]. Order and
// duplicates are kept, so callers that need distinct ids check for themselves.
QList<qint64> ids(const Json& j, const char* key) {
  QList<qint64> out;
  if (!j.is_object()) return out;
  const auto it = j.find(key);
  if (it == j.end()) return out;
  if (it->is_number_integer()) return {it->get<qint64>()};
  if (it->is_array())
    for (const Json& v : *it)
      if (v.is_number_integer()) out.append(v.get<qint64>());
  return out;
}

// Starting from Json::array() makes an empty list come out as [] and not as null.
Json idsJson(const QList<qint64>& list) {
  Json out = Json::array();
  for (qint64 id : list)
    out.push_back(id);
  return out;
}

FakeResponse unauthorized() {
  return FakeResponse::error(401, QStringLiteral("unauthorized"), QStringLiteral("로그인이 필요해요"));
}

// Puts the smaller id first, so (7, 3) and (3, 7) are both stored as (3, 7). Each friendship is
// then one entry in _friends, and every lookup and removal has to go through here.
QPair<qint64, qint64> pairOf(qint64 a, qint64 b) {
  return a < b ? qMakePair(a, b) : qMakePair(b, a);
}

}  // namespace

// The character routes are handled by _characters, which reaches the accounts through these
// callbacks: the signed-in user's card, a card by id, and the shelf of pictures. A null card means
// that nobody is signed in or that there is no such user.
LocalServer::LocalServer(FakeServer& server)
    : _server(server),
      _characters(
          [this](const FakeRequest& req) {
            Account* a = _authed(req);
            return a ? _cardOf(a->id) : nullptr;
          },
          [this](qint64 uid) { return _cardOf(uid); },
          [this](qint64 uid) -> CharacterShelf& { return _accounts[uid].shelf; }) {
  _characters.changed = [this](qint64 uid) { _characterChanged(uid); };
  _server.otherwise([this](const FakeRequest& req) { return answer(req); });
  // Decides on an upgrade before a socket exists. The token comes from the Authorization header
  // or, without a Bearer value there, from the "token" query item; an empty token is refused.
  // _onPeer() reads the token the same way, so the two must stay in step.
  _server.admit = [this](const FakeRequest& req) {
    QByteArray token = req.header("authorization");
    token = token.startsWith("Bearer ") ? token.mid(7)
                                        : req.query.queryItemValue(QStringLiteral("token")).toUtf8();
    for (const Account& a : std::as_const(_accounts))
      if (!token.isEmpty() && a.token.toUtf8() == token) return true;
    return false;
  };
  // The context object is the FakeServer, so Qt does not end this connection when the LocalServer
  // goes. The handle is kept for the destructor.
  _peerConn =
      QObject::connect(&_server, &FakeServer::peerConnected, &_server, [this](FakeWsPeer* p) { _onPeer(p); });
}

// Takes back everything that captured this object. The FakeServer and its peers may live on, and a
// later request or frame would otherwise call into a destroyed LocalServer.
LocalServer::~LocalServer() {
  QObject::disconnect(_peerConn);
  _server.admit = nullptr;
  _server.otherwise([](const FakeRequest&) { return FakeResponse::error(404, QStringLiteral("not_found")); });
  // The message and closed handlers set in _onPeer() have _server as their context, so they are
  // found by that receiver. Peers that are already gone read as null and are skipped.
  for (auto& list : _peers)
    for (const QPointer<FakeWsPeer>& p : list)
      if (p) QObject::disconnect(p, nullptr, &_server, nullptr);
}

// ---- set-up ----

qint64 LocalServer::addUser(const QString& username, const QString& password, const QString& nickname) {
  // Does not check whether the name is taken; _signIn() does that before it calls. Sign-in
  // lower-cases the name it is given, so a user set up directly needs a lower-case username to be
  // able to log in.
  Account a;
  a.id = _nextUser++;
  a.username = username;
  a.password = password;
  a.nickname = nickname;
  // Not guessable from the account: another program on this machine cannot speak for it.
  a.token = QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::Id128);
  _accounts.insert(a.id, a);
  return a.id;
}

// An unknown user gives an empty token, as value() does not add an account.
QString LocalServer::tokenOf(qint64 uid) const {
  return _accounts.value(uid).token;
}

// Any kind but "messenger" becomes "character". The members are stored as given and nobody is
// told, so callers send the refresh themselves.
qint64 LocalServer::addRoom(const QString& name, const QList<qint64>& members, const QString& kind) {
  RoomRec r;
  r.id = _nextRoom++;
  r.name = name;
  r.kind = kind == QLatin1String("messenger") ? kind : QStringLiteral("character");
  // The first member owns the room. An empty list gives owner 0, which _welcome() later replaces
  // with the first user to enter.
  r.ownerId = members.value(0);
  r.members = members;
  // Adding the id gives each room its own time, rising in the order of creation.
  r.createdAt = 1'704'067'200 + r.id;
  _rooms.insert(r.id, r);
  return r.id;
}

void LocalServer::makeFriends(qint64 a, qint64 b) {
  _friends.insert(pairOf(a, b));
}

// Sets the pictures directly, without the "char" frame that _characterChanged() sends. An unknown
// user is ignored.
void LocalServer::setCharacter(qint64 uid, const QByteArray& standPng, const QByteArray& walkPng) {
  auto it = _accounts.find(uid);
  if (it == _accounts.end()) return;
  it->shelf.stand = standPng;
  it->shelf.walk = walkPng;
  // The version goes up on each change, starting from 0 when the card has none, so the first
  // picture set gives 1.
  it->card["charVersion"] = it->card.value("charVersion", qint64(0)) + 1;
}

// ---- looking ----

FakeWsPeer* LocalServer::peerOf(qint64 uid) const {
  // Searches from the newest socket back and skips those destroyed or closed. A user with two open
  // sockets therefore gets frames on the later one, and null means that none is open.
  const auto list = _peers.value(uid);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (*it && (*it)->open()) return it->data();
  return nullptr;
}

// Looks through everything the user sent, including frames that intercept took over, because
// _onFrame() records a frame before it asks intercept.
QList<Json> LocalServer::sentBy(qint64 uid, const char* type) const {
  QList<Json> out;
  for (const Json& f : _sent.value(uid))
    if (f.value("t", "") == type) out.append(f);
  return out;
}

// ---- records ----

Json LocalServer::_userJson(qint64 uid) const {
  // value() hands out a copy, so asking for an unknown user does not add an account.
  const Account a = _accounts.value(uid);
  Json j{{"id", a.id},
         {"username", a.username.toStdString()},
         {"nickname", a.nickname.toStdString()},
         {"charVersion", a.card.value("charVersion", qint64(0))},
         // Invisible reads as offline to everybody else, as in presence.
         {"online", isOnline(uid) && a.status != QLatin1String("invisible")},
         {"status", a.status.toStdString()}};
  // These character fields are left out when the card lacks them, so a client sees an absent key
  // and not an empty one.
  for (const char* key : {"charName", "charProv", "charSource", "charBy"})
    if (a.card.contains(key)) j[key] = a.card[key];
  if (a.statusUntil > 0) j["statusUntil"] = a.statusUntil;
  return j;
}

// Returns a pointer into the stored account so that the character code can edit the card in place,
// or null for an unknown user. Use it at once and do not keep it.
Json* LocalServer::_cardOf(qint64 uid) {
  const auto it = _accounts.find(uid);
  if (it == _accounts.end()) return nullptr;
  // The character's side changes the record in place and answers it whole, as the user's record.
  const Json whole = _userJson(uid);
  // Merges key by key instead of replacing the card, so that fields which _userJson() does not
  // produce survive. The version is not lost either, since _userJson() read it from this same
  // card.
  for (const auto& [key, value] : whole.items())
    it->card[key] = value;
  return &it->card;
}

// Collects who must hear of a change to this user: everybody sharing a room, plus friends. Being a
// set, it names somebody who is both only once, and the user is taken out at the end.
QSet<qint64> LocalServer::_watchers(qint64 uid) const {
  QSet<qint64> out;
  for (const RoomRec& r : std::as_const(_rooms))
    if (r.members.contains(uid))
      for (qint64 m : r.members)
        out.insert(m);
  for (const auto& [x, y] : std::as_const(_friends))
    if (x == uid || y == uid) out.insert(x == uid ? y : x);
  out.remove(uid);
  return out;
}

void LocalServer::_characterChanged(qint64 uid) {
  // Everyone who may see the character, the user's own apps included, fetches it again.
  QSet<qint64> told = _watchers(uid);
  told.insert(uid);
  const Json frame{
      {"t", "char"}, {"uid", uid}, {"ver", _accounts.value(uid).card.value("charVersion", qint64(0))}};
  for (qint64 m : std::as_const(told))
    _send(m, frame);
}

Json LocalServer::_roomJson(const RoomRec& r) const {
  Json members = Json::array();
  for (qint64 m : r.members)
    members.push_back(_userJson(m));
  return Json{{"id", r.id},           {"name", r.name.toStdString()},
              {"ownerId", r.ownerId}, {"kind", r.kind.toStdString()},
              {"members", members},   {"createdAt", r.createdAt}};
}

// ---- HTTP ----

LocalServer::Account* LocalServer::_authed(const FakeRequest& req) {
  // HTTP takes the token from the header alone; the "token" query item counts for sockets only.
  // The result points into _accounts, so changes made through it last.
  const QByteArray auth = req.header("authorization");
  if (!auth.startsWith("Bearer ")) return nullptr;
  const QString token = QString::fromUtf8(auth.mid(7));
  for (Account& a : _accounts)
    if (a.token == token) return &a;
  return nullptr;
}

// The sign-in paths come first because a client has no token yet when it calls them. Everything
// after them needs one.
FakeResponse LocalServer::answer(const FakeRequest& req) {
  if (req.path == QLatin1String("/api/auth/login")) return _signIn(req, false);
  if (req.path == QLatin1String("/api/auth/signup")) return _signIn(req, true);
  Account* me = _authed(req);
  if (!me) return unauthorized();
  return _route(req, *me);
}

FakeResponse LocalServer::_signIn(const FakeRequest& req, bool signup) {
  const Json body = req.json();
  // Names are trimmed and lower-cased before they are compared or stored, so " Mina " and "mina"
  // are one account. The password is taken exactly as sent.
  const QString name = str(body, "username").trimmed().toLower();
  const QString password = str(body, "password");
  if (name.isEmpty() || password.isEmpty())
    return FakeResponse::error(400, QStringLiteral("bad_request"),
                               QStringLiteral("아이디와 비밀번호를 넣어 주세요"));
  Account* found = nullptr;
  for (Account& a : _accounts)
    if (a.username == name) found = &a;
  if (signup) {
    if (found)
      return FakeResponse::error(409, QStringLiteral("taken"), QStringLiteral("이미 있는 아이디예요"));
    const QString nickname = str(body, "nickname").trimmed();
    const qint64 id = addUser(name, password, nickname.isEmpty() ? name : nickname);
    // The account is looked up again after addUser(), because the earlier search found nothing and
    // the answer below needs the stored record.
    found = &_accounts[id];
    if (!welcomeRoom.isEmpty()) _welcome(id);
  } else if (!found || found->password != password) {
    // An unknown name and a wrong password give the same answer.
    return FakeResponse::error(401, QStringLiteral("bad_login"),
                               QStringLiteral("아이디나 비밀번호가 달라요"));
  }
  return FakeResponse::json({{"token", found->token.toStdString()}, {"user", _userJson(found->id)}});
}

// Brings a new account together with all the others: friends with everyone, and a member of the
// welcome room. The first sign-up finds no such room, so it is created empty and that user becomes
// its owner.
void LocalServer::_welcome(qint64 uid) {
  qint64 room = 0;
  for (const RoomRec& r : std::as_const(_rooms))
    if (r.name == welcomeRoom && room == 0) room = r.id;
  if (room == 0) room = addRoom(welcomeRoom, {});
  for (const Account& a : std::as_const(_accounts))
    if (a.id != uid) {
      makeFriends(uid, a.id);
      _refresh(a.id, "friends");
    }
  // The user is added before the frames go out, so that a client reading its lists again on
  // "refresh" already finds the newcomer.
  _rooms[room].members.append(uid);
  if (_rooms[room].ownerId == 0) _rooms[room].ownerId = uid;
  for (qint64 m : _rooms[room].members)
    if (m != uid) _refresh(m, "rooms");
  _presence(room);
}

// Incoming and outgoing are empty because a request becomes a friendship at once in _route(), so
// none is ever pending.
FakeResponse LocalServer::_friendsOf(qint64 uid) const {
  Json friends = Json::array();
  for (const auto& [a, b] : _friends)
    if (a == uid || b == uid) friends.push_back(_userJson(a == uid ? b : a));
  return FakeResponse::json({{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
}

// Handles the saved drawings of one user. An empty result means that the method does not fit the
// path, and _route() then goes on to its general 404.
std::optional<FakeResponse> LocalServer::_drawRoute(const FakeRequest& req, qint64 uid) {
  static const QRegularExpression one(QStringLiteral("^/api/me/draws/([A-Za-z0-9_-]+)(/image)?$"));
  QList<QPair<QString, QByteArray>>& mine = _draws[uid];
  if (req.path == QLatin1String("/api/me/draws")) {
    if (req.method == "GET") {
      Json items = Json::array();
      for (const auto& d : std::as_const(mine))
        items.push_back({{"id", d.first.toStdString()}, {"name", ""}, {"createdAt", 1'700'000'000}});
      return FakeResponse::json({{"items", items}, {"max", drawLimit}});
    }
    if (req.method == "POST") {
      // At the limit a new drawing is refused and nothing old is dropped: with drawLimit 3, the
      // fourth POST gets the 409.
      if (mine.size() >= drawLimit)
        return FakeResponse::error(409, QStringLiteral("draw_limit"), QStringLiteral("보관함이 꽉 찼어요"));
      const QByteArray png = QByteArray::fromBase64(str(req.json(), "image").toLatin1());
      // The counter runs across all users, so an id is not used twice even after a deletion.
      const QString id = QStringLiteral("dr%1").arg(_nextDraw++);
      mine.append({id, png});
      return FakeResponse::json({{"id", id.toStdString()}, {"name", ""}, {"createdAt", 1'700'000'000}});
    }
    return std::nullopt;
  }
  const QRegularExpressionMatch m = one.match(req.path);
  if (!m.hasMatch()) return std::nullopt;
  const QString id = m.captured(1);
  // A known id with an unsuitable method, such as DELETE on the image path, ends in the empty
  // result. An id that the user does not own leaves the loop and gets the 404 below, even if
  // another user has it.
  for (int i = 0; i < mine.size(); ++i) {
    if (mine[i].first != id) continue;
    if (!m.captured(2).isEmpty() && req.method == "GET")
      return FakeResponse::bytes(mine[i].second, "image/png");
    if (m.captured(2).isEmpty() && req.method == "DELETE") {
      mine.removeAt(i);
      return FakeResponse::json(Json::object());
    }
    return std::nullopt;
  }
  return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 그림이에요"));
}

// ---- blocks ----

void LocalServer::block(qint64 blocker, qint64 blocked) {
  // Blocking the same person twice changes nothing and sends nothing.
  QList<qint64>& list = _accounts[blocker].blocked;
  if (list.contains(blocked)) return;
  list.append(blocked);
  // remove() tells whether there was a friendship, so the friend lists are read again only when
  // one really ended.
  if (_friends.remove(pairOf(blocker, blocked))) {
    _refresh(blocker, "friends");
    _refresh(blocked, "friends");
  }
  // Any room the two share is among the blocker's rooms, so this one call updates both sides' view
  // of each other.
  _presenceOfRoomsOf(blocker);
}

// True when either has blocked the other, so the order of the arguments does not matter. Finding
// without inserting keeps unknown ids from becoming accounts.
bool LocalServer::blockedBetween(qint64 a, qint64 b) const {
  const auto x = _accounts.constFind(a), y = _accounts.constFind(b);
  return (x != _accounts.constEnd() && x->blocked.contains(b)) ||
         (y != _accounts.constEnd() && y->blocked.contains(a));
}

std::optional<FakeResponse> LocalServer::_blockRoute(const FakeRequest& req, Account& me) {
  static const QRegularExpression one(QStringLiteral("^/api/blocks/(\\d+)$"));
  if (req.path == QLatin1String("/api/blocks")) {
    if (req.method == "GET") {
      Json list = Json::array();
      for (qint64 id : std::as_const(me.blocked))
        list.push_back(_userJson(id));
      return FakeResponse::json({{"blocks", list}});
    }
    if (req.method != "POST") return std::nullopt;
    const qint64 other = num(req.json(), "userId");
    if (other == me.id)
      return FakeResponse::error(400, QStringLiteral("self"), QStringLiteral("나를 차단할 수는 없어요"));
    if (!_accounts.contains(other))
      return FakeResponse::error(404, QStringLiteral("no_user"), QStringLiteral("그런 사람이 없어요"));
    block(me.id, other);
    return FakeResponse::json({{"ok", true}});
  }
  // Unblocking somebody who was not blocked is answered with ok as well, but then no presence is
  // sent.
  const QRegularExpressionMatch m = one.match(req.path);
  if (!m.hasMatch() || req.method != "DELETE") return std::nullopt;
  // Unblocking lets the two hear each other again; a friendship it ended stays ended.
  if (me.blocked.removeAll(m.captured(1).toLongLong()) > 0) _presenceOfRoomsOf(me.id);
  return FakeResponse::json({{"ok", true}});
}

// The first match wins, so the order of the checks counts. The helpers that return an optional
// leave it empty for what they do not handle, and the request then falls through towards the 404
// at the end.
FakeResponse LocalServer::_route(const FakeRequest& req, Account& me) {
  const QString& p = req.path;
  const QByteArray& m = req.method;
  static const QRegularExpression roomRe(QStringLiteral("^/api/rooms/(\\d+)(/invite|/leave)?$"));
  static const QRegularExpression friendRe(QStringLiteral("^/api/friends/(\\d+)(/accept)?$"));

  if (p == QLatin1String("/api/me") && m == "GET") return FakeResponse::json(_userJson(me.id));
  if (p == QLatin1String("/api/me") && m == "PUT") {
    const QString nick = str(req.json(), "nickname").trimmed();
    // A blank nickname or the present one changes nothing and sends no refresh, yet the answer is
    // the user's record all the same.
    if (!nick.isEmpty() && nick != me.nickname) {
      me.nickname = nick;
      // Everyone who shows the name reads the lists that carry it again.
      for (qint64 uid : _watchers(me.id)) {
        _refresh(uid, "rooms");
        _refresh(uid, "friends");
      }
    }
    return FakeResponse::json(_userJson(me.id));
  }
  if (p == QLatin1String("/api/me/notices")) return FakeResponse::json({{"retentionDays", 90}});
  if (p == QLatin1String("/api/me/notices/seen")) return FakeResponse::json(Json::object());
  if (std::optional<FakeResponse> r = _characters.answer(req)) return *r;
  if (p == QLatin1String("/api/sync")) return FakeResponse::json({{"now", 0}, {"more", false}});
  if (p.startsWith(QLatin1String("/api/desk/"))) return FakeResponse::json(Json::object());
  if (p.startsWith(QLatin1String("/api/blocks")))
    if (std::optional<FakeResponse> r = _blockRoute(req, me)) return *r;
  if (p == QLatin1String("/api/reports") && m == "POST") {
    Json report = req.json();
    if (!report.is_object() || !_accounts.contains(num(report, "userId")))
      return FakeResponse::error(404, QStringLiteral("no_user"), QStringLiteral("그런 사람이 없어요"));
    // The sender's id is written here, over whatever the client may have put in "from".
    report["from"] = me.id;
    reports.append(report);
    return FakeResponse::json({{"ok", true}});
  }
  if (p == QLatin1String("/api/rtc/ice") && m == "GET") {
    ++iceCalls;
    return FakeResponse::json({{"iceServers", iceServers}});
  }
  if (p == QLatin1String("/api/friends") && m == "GET") return _friendsOf(me.id);
  if (p.startsWith(QLatin1String("/api/me/draws")))
    if (std::optional<FakeResponse> r = _drawRoute(req, me.id)) return *r;

  if (p == QLatin1String("/api/rooms") && m == "GET") {
    Json list = Json::array();
    for (const RoomRec& r : std::as_const(_rooms))
      if (r.members.contains(me.id)) list.push_back(_roomJson(r));
    return FakeResponse::json(list);
  }
  if (p == QLatin1String("/api/rooms") && m == "POST") {
    const Json body = req.json();
    // The creator goes first because addRoom() makes the first member the owner.
    QList<qint64> members{me.id};
    // Unknown ids, repeats and people who are not friends are left out silently. If 2 is a friend
    // and 3 is not, asking for [2, 2, 3] gives a room of the creator and 2.
    for (qint64 id : ids(body, "memberIds"))
      if (_accounts.contains(id) && !members.contains(id) && _friends.contains(pairOf(me.id, id)))
        members.append(id);
    const QString name = str(body, "name").trimmed();
    const qint64 id = addRoom(name.isEmpty() ? QStringLiteral("방") : name, members, str(body, "kind"));
    for (qint64 uid : members)
      if (uid != me.id) _refresh(uid, "rooms");
    return FakeResponse::json(_roomJson(_rooms.value(id)));
  }
  if (const auto r = roomRe.match(p); r.hasMatch()) {
    // Somebody who is not a member gets the same answer as for a room that does not exist.
    auto it = _rooms.find(r.captured(1).toLongLong());
    if (it == _rooms.end() || !it->members.contains(me.id))
      return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 방이에요"));
    const QString tail = r.captured(2);
    if (tail.isEmpty() && m == "PUT") {
      it->kind = str(req.json(), "kind") == QLatin1String("messenger") ? QStringLiteral("messenger")
                                                                       : QStringLiteral("character");
      for (qint64 uid : it->members)
        if (uid != me.id) _refresh(uid, "rooms");
      _presence(it->id);
      return FakeResponse::json(_roomJson(*it));
    }
    if (tail == QLatin1String("/leave")) {
      it->members.removeAll(me.id);
      // Somebody standing in the room they leave is put in no room (0), so _toRoom() stops
      // carrying their frames there. The presence that follows goes to the remaining members.
      if (_here.value(me.id) == it->id) _here.insert(me.id, 0);
      _presence(it->id);
      return FakeResponse::json(Json::object());
    }
    if (tail == QLatin1String("/invite")) {
      const Json body = req.json();
      // People can be named by id, by username or both, and the two are joined into one list of
      // ids. Names that match no account are dropped.
      QList<qint64> invited = ids(body, "userIds");
      if (const auto names = body.find("usernames"); names != body.end() && names->is_array())
        for (const Json& n : *names)
          for (const Account& a : std::as_const(_accounts))
            if (n.is_string() && a.username == QString::fromStdString(n.get<std::string>()))
              invited.append(a.id);
      // With friend 2 and stranger 3 invited, 2 becomes a member and is told to refresh, while 3
      // comes back under "pending". Someone already a member is skipped, which also covers an id
      // given both ways.
      Json pending = Json::array();
      for (qint64 id : invited) {
        if (!_accounts.contains(id) || it->members.contains(id)) continue;
        // Only friends join at once; the others are asked to be friends first.
        if (!_friends.contains(pairOf(me.id, id))) {
          pending.push_back(_userJson(id));
          continue;
        }
        it->members.append(id);
        _refresh(id, "rooms");
      }
      // Built after the loop, so the answer shows the new members.
      Json out = _roomJson(*it);
      out["pending"] = pending;
      _presence(it->id);
      return FakeResponse::json(out);
    }
  }

  if (p == QLatin1String("/api/friends/request") && m == "POST") {
    const QString name = str(req.json(), "username").trimmed().toLower();
    for (const Account& a : std::as_const(_accounts))
      if (a.username == name && a.id != me.id) {
        if (me.blocked.contains(a.id))
          return FakeResponse::error(409, QStringLiteral("blocked"),
                                     QStringLiteral("차단을 풀어야 친구 요청을 보낼 수 있어요"));
        // Whoever blocked the sender never hears of the request; the sender is not told so.
        if (a.blocked.contains(me.id)) return FakeResponse::json(Json::object());
        // Nobody here says no: a request is a friendship at once.
        makeFriends(me.id, a.id);
        _refresh(a.id, "friends");
        return FakeResponse::json(Json::object());
      }
    return FakeResponse::error(404, QStringLiteral("no_user"), QStringLiteral("그런 아이디가 없어요"));
  }
  // DELETE ends the friendship; any other method makes one, with or without "/accept". Between two
  // people with a block nothing is made, and the answer looks the same.
  if (const auto f = friendRe.match(p); f.hasMatch()) {
    const qint64 other = f.captured(1).toLongLong();
    if (m == "DELETE") {
      _friends.remove(pairOf(me.id, other));
      _refresh(other, "friends");
    } else if (!blockedBetween(me.id, other)) {
      makeFriends(me.id, other);
      _refresh(other, "friends");
    }
    return FakeResponse::json(Json::object());
  }
  return FakeResponse::error(404, QStringLiteral("not_found"));
}

// ---- the socket ----

void LocalServer::_onPeer(FakeWsPeer* peer) {
  // Ties a new socket to its user by the token of the upgrade. No match leaves uid at 0, and the
  // peer is closed before it is listed anywhere.
  const FakeRequest& up = peer->upgrade();
  QByteArray token = up.header("authorization");
  token =
      token.startsWith("Bearer ") ? token.mid(7) : up.query.queryItemValue(QStringLiteral("token")).toUtf8();
  qint64 uid = 0;
  for (const Account& a : std::as_const(_accounts))
    if (a.token.toUtf8() == token) uid = a.id;
  if (uid == 0) {
    peer->close();
    return;
  }
  // Asked before the peer joins the list, since afterwards the user would count as online through
  // this very socket. A second socket thus causes no needless refresh for the friends.
  const bool wasOnline = isOnline(uid);
  // The handler below outlives this call, so it holds a guarded pointer that turns null when the
  // peer is destroyed.
  QPointer<FakeWsPeer> guard(peer);
  _peers[uid].append(guard);
  QObject::connect(peer, &FakeWsPeer::message, &_server, [this, guard, uid](const Json& frame) {
    if (guard) _onFrame(*guard, uid, frame);
  });
  QObject::connect(peer, &FakeWsPeer::closed, &_server, [this, uid] { _onGone(uid); });
  _here.insert(uid, 0);
  // The hello goes out before _announceReachable(), so a client hears who it is before the items
  // that waited for it.
  peer->send({{"t", "hello"}, {"user", _userJson(uid)}});
  _announceReachable(uid);
  if (!wasOnline) _tellFriends(uid);
}

// Runs for each closed socket, but acts only when the user has no other open one. It then clears
// the place, takes back unacknowledged items and tells rooms and friends.
void LocalServer::_onGone(qint64 uid) {
  if (peerOf(uid)) return;  // another socket of the user stays
  _here.remove(uid);
  // What was handed to the user's app and never acknowledged waits again.
  for (qsizetype i = 0; i < _handed.size();) {
    // Copied because the entry is removed from the list below. After a removal the index stays, as
    // the next entry has moved into its place: with entries to 5, 6, 5 and user 5 gone, the first
    // and third move to _held in that order.
    const Waiting w = _handed[i];
    if (w.to != uid) {
      ++i;
      continue;
    }
    _handed.removeAt(i);
    _held.append(w);
    _send(w.from, {{"t", "undelivered"}, {"id", w.id.toStdString()}, {"to", uid}, {"reason", "offline"}});
  }
  _presenceOfRoomsOf(uid);
  _tellFriends(uid);
}

// Without an open socket the frame is dropped. Whatever must not be lost has to be stored by the
// caller, as _throw() does with _held.
void LocalServer::_send(qint64 uid, const Json& frame) const {
  if (FakeWsPeer* p = peerOf(uid)) p->send(frame);
}

// Stricter than being online: a user on do-not-disturb has a socket, but items and chat messages
// do not go to it. An invisible user is reachable.
bool LocalServer::_reachable(qint64 uid) const {
  return isOnline(uid) && _accounts.value(uid).status != QLatin1String("dnd");
}

// Names which list to fetch again and carries no data, so the change must be stored before this is
// sent.
void LocalServer::_refresh(qint64 uid, const char* what) const {
  _send(uid, {{"t", "refresh"}, {"what", what}});
}

void LocalServer::_tellFriends(qint64 uid) const {
  // The friend lists carry whether the user is online.
  for (const auto& [x, y] : std::as_const(_friends))
    if (x == uid || y == uid) _refresh(x == uid ? y : x, "friends");
}

// Sends each member the state of the whole room. The list is built once and then adjusted for
// every recipient, since blocks make it differ from one to another.
void LocalServer::_presence(qint64 room) {
  const auto r = _rooms.constFind(room);
  if (r == _rooms.constEnd()) return;
  Json members = Json::array();
  for (qint64 uid : r->members) {
    const Account a = _accounts.value(uid);
    // Invisible reads as offline to everybody else.
    const bool online = isOnline(uid) && a.status != QLatin1String("invisible");
    // An invisible user is reported with status "online" but with online and here both false, so
    // the word "invisible" does not reach the others.
    Json m{{"id", uid},
           {"online", online},
           {"here", online && _here.value(uid) == room},
           {"status",
            (a.status == QLatin1String("invisible") ? QStringLiteral("online") : a.status).toStdString()},
           {"statusUntil", a.statusUntil}};
    if (a.hidden) m["hidden"] = true;
    members.push_back(m);
  }
  for (qint64 to : r->members) {
    // Of two who blocked one another, each sees the other's character hidden.
    Json seen = members;
    for (size_t i = 0; i < seen.size(); ++i)
      if (blockedBetween(to, r->members.at(qsizetype(i)))) seen[i]["hidden"] = true;
    _send(to, {{"t", "presence"}, {"room", room}, {"kind", r->kind.toStdString()}, {"members", seen}});
  }
}

void LocalServer::_presenceOfRoomsOf(qint64 uid) {
  for (const RoomRec& r : std::as_const(_rooms))
    if (r.members.contains(uid)) _presence(r.id);
}

// Moves an item from waiting to handed over, where it stays until the recipient's ack or until
// their last socket closes. The argument must not point into _held, since its entry is removed
// there first.
void LocalServer::_hand(const Waiting& w) {
  // Compared by id and recipient together, because one throw to several people gives them all the
  // same id.
  _held.removeIf([&](const Waiting& h) { return h.id == w.id && h.to == w.to; });
  _send(w.to, {{"t", "item"}, {"item", w.item}});
  _handed.append(w);
}

// Called when a user may have become reachable, on connecting or on leaving do-not-disturb. It
// delivers what waited, then tells those who probed for the user.
void LocalServer::_announceReachable(qint64 uid) {
  if (!_reachable(uid)) return;
  // What waited for the user goes first, oldest first.
  for (const Waiting& w : QList<Waiting>(_held)) {
    if (w.to != uid) continue;
    _hand(w);
    _fly(w.item, {uid});
  }
  // An entry in _watching is not used up here, so one probe brings an "online" frame each time the
  // user becomes reachable again.
  for (auto it = _watching.cbegin(); it != _watching.cend(); ++it)
    if (it.key() != uid && it->contains(uid))
      _send(it.key(), {{"t", "online"}, {"uids", Json::array({uid})}});
}

// Turns a conversation into the people on its other side. A room id above 0 takes precedence over
// "dm", and somebody outside the room gets an empty list, so their frames go to nobody. Blocks are
// left to the callers.
QList<qint64> LocalServer::_others(qint64 uid, const Json& conv) const {
  const qint64 room = num(conv, "room");
  if (room > 0) {
    const RoomRec r = _rooms.value(room);
    if (!r.members.contains(uid)) return {};
    QList<qint64> out = r.members;
    out.removeAll(uid);
    return out;
  }
  const qint64 dm = num(conv, "dm");
  if (dm <= 0 || dm == uid || !_accounts.contains(dm)) return {};
  return {dm};
}

void LocalServer::_onFrame(FakeWsPeer& peer, qint64 uid, const Json& frame) {
  if (!frame.is_object()) return;
  // Recorded before intercept runs, so sentBy() also finds frames whose handling a test has taken
  // over.
  _sent[uid].append(frame);
  // A true result ends the handling here, which lets a test keep back or replace the usual answer.
  if (intercept && intercept(uid, peer, frame)) return;
  const QString t = str(frame, "t");
  if (t == QLatin1String("ping")) {
    peer.send({{"t", "pong"}});
  } else if (t == QLatin1String("join")) {
    _join(uid, num(frame, "room"));
  } else if (t == QLatin1String("pos") || t == QLatin1String("emote") || t == QLatin1String("share") ||
             t == QLatin1String("frame")) {
    _toRoom(uid, frame);
  } else if (t == QLatin1String("rtc")) {
    // To the one addressed, named by its sender, in the sender's room.
    Json out = frame;
    // The recipient learns who sent the frame from "from", which is set here whatever the client
    // wrote. The room is the one the sender stands in; if that is none, the frame's own value
    // stays.
    out.erase("to");
    out["from"] = uid;
    if (_here.value(uid) != 0) out["room"] = _here.value(uid);
    // Counted by kind even when the addressee has no socket and the frame goes nowhere.
    ++rtcCalls[str(frame, "kind")];
    _send(num(frame, "to"), out);
  } else if (t == QLatin1String("status")) {
    Account& a = _accounts[uid];
    const QString before = a.status;
    // An empty or missing value means "online".
    a.status = str(frame, "v").isEmpty() ? QStringLiteral("online") : str(frame, "v");
    a.statusUntil = num(frame, "until");
    const Json out{{"t", "status"}, {"uid", uid}, {"v", a.status.toStdString()}, {"until", a.statusUntil}};
    for (qint64 m : _watchers(uid))
      _send(m, out);
    _presenceOfRoomsOf(uid);
    // The online flag in the friend lists turns only on entering or leaving invisible, so other
    // changes of status do not make friends read them again.
    if ((before == QLatin1String("invisible")) != (a.status == QLatin1String("invisible"))) _tellFriends(uid);
    // Leaving do-not-disturb: what waited for the user may come now.
    if (before == QLatin1String("dnd") && a.status != QLatin1String("dnd")) _announceReachable(uid);
  } else if (t == QLatin1String("hidden")) {
    _accounts[uid].hidden = frame.value("v", false);
    _toRoom(uid, {{"t", "hidden"}, {"v", _accounts[uid].hidden}});
  } else if (t == QLatin1String("probe")) {
    QList<qint64> online;
    for (qint64 id : ids(frame, "uids")) {
      // Remembered even when the person is reachable now, so that their next return is announced
      // too. Those not reachable are simply left out of the answer.
      _watching[uid].insert(id);
      if (_reachable(id)) online.append(id);
    }
    if (!online.isEmpty()) peer.send({{"t", "online"}, {"uids", idsJson(online)}});
  } else if (t == QLatin1String("throw")) {
    _throw(uid, frame);
  } else if (t == QLatin1String("ack")) {
    const QString id = str(frame, "id");
    const qint64 from = num(frame, "from");
    // Id, recipient and sender must all match. The entry is removed as it is found, so a repeated
    // ack does not send "delivered" a second time.
    const bool handed =
        _handed.removeIf([&](const Waiting& w) { return w.id == id && w.to == uid && w.from == from; }) > 0;
    // Only an item this server handed to the user can be acknowledged by the user.
    if (handed) _send(from, {{"t", "delivered"}, {"id", id.toStdString()}, {"to", uid}});
  } else if (t == QLatin1String("open")) {
    const qint64 from = num(frame, "from");
    // Being online is enough here, so a sender on do-not-disturb still learns that the item was
    // opened.
    const bool reached = from != uid && isOnline(from);
    if (reached)
      _send(from, {{"t", "opened"},
                   {"item", str(frame, "id").toStdString()},
                   {"by", uid},
                   {"room", num(frame, "room")}});
    peer.send({{"t", "open_ack"}, {"id", str(frame, "id").toStdString()}, {"delivered", reached}});
  } else if (t == QLatin1String("chat")) {
    _chat(uid, frame);
  } else if (t == QLatin1String("chatgot")) {
    _send(num(frame, "from"), {{"t", "chatgot"}, {"id", str(frame, "id").toStdString()}, {"by", uid}});
  } else if (t == QLatin1String("chatread")) {
    _chatRead(uid, frame);
  } else if (t == QLatin1String("typing")) {
    const Json conv = frame.value("conv", Json::object());
    for (qint64 other : _others(uid, conv))
      if (!blockedBetween(uid, other)) _send(other, {{"t", "typing"}, {"conv", conv}, {"from", uid}});
  }
}

// Room 0 means no room, and a room the user does not belong to is treated as 0, so such a join
// also takes the user out of the old one.
void LocalServer::_join(qint64 uid, qint64 room) {
  const qint64 before = _here.value(uid);
  // A room the user is no member of is not joined.
  if (room != 0 && !_rooms.value(room).members.contains(uid)) room = 0;
  // Stored before either presence goes out. Moving from room 3 to 5, room 3 then sees the user
  // gone and room 5 sees them here; joining 3 again sends one presence, not two.
  _here.insert(uid, room);
  if (before != 0 && before != room) _presence(before);
  if (room != 0) _presence(room);
}

// Passes a frame to the members now standing in the same room, not to all its members. The uid and
// room are written over the client's own, so a frame cannot name another sender or room.
void LocalServer::_toRoom(qint64 uid, Json frame, bool includeMe) {
  const qint64 room = _here.value(uid);
  if (room == 0) return;
  frame["uid"] = uid;
  frame["room"] = room;
  for (qint64 m : _rooms.value(room).members)
    if ((m != uid || includeMe) && _here.value(m) == room && !blockedBetween(uid, m)) _send(m, frame);
}

// Each recipient ends up handed the item, or waiting for it in _held, or skipped without a word.
// The sender gets one throwack that sums up the first two.
void LocalServer::_throw(qint64 uid, const Json& frame) {
  const QString id = str(frame, "id");
  const qint64 room = num(frame, "room");
  const RoomRec r = _rooms.value(room);
  QList<qint64> targets = ids(frame, "to");
  QList<qint64> tos = ids(frame, "tos");
  // An unknown room reads as one without members, so it is caught here together with rooms the
  // sender does not belong to and throws without a recipient.
  if (!r.members.contains(uid) || targets.isEmpty()) {
    _send(uid, {{"t", "throw_err"},
                {"id", id.toStdString()},
                {"error", "bad_room"},
                {"message", "방을 찾을 수 없어요"}});
    return;
  }
  if (r.kind == QLatin1String("messenger") && str(frame, "kind") == QLatin1String("note")) {
    _send(uid, {{"t", "throw_err"}, {"id", id.toStdString()}, {"error", "messenger_room"}, {"message", ""}});
    return;
  }
  QList<qint64> delivered, pending, dnd;
  Json item = frame;
  item.erase("t");
  item["from"] = uid;
  item["createdAt"] = num(frame, "createdAt");
  // "tos" is kept only when it names at least two people.
  if (tos.size() < 2) item.erase("tos");
  for (qint64 to : targets) {
    // What goes to someone blocked either way is neither handed nor kept, and the sender is not told.
    if (!r.members.contains(to) || to == uid || blockedBetween(uid, to)) continue;
    Json one = item;
    one["to"] = to;
    const Waiting w{id, uid, to, one};
    // A resend of what the server still holds, or hands over and waits for: handed (again) once.
    _handed.removeIf([&](const Waiting& h) { return h.id == id && h.to == to; });
    if (!_reachable(to)) {
      // The older copy is replaced by the new one, so a resend leaves a single entry and the item
      // is not handed over twice later.
      _held.removeIf([&](const Waiting& h) { return h.id == id && h.to == to; });
      _held.append(w);
      pending.append(to);
      if (isOnline(to)) dnd.append(to);
      continue;
    }
    _hand(w);
    delivered.append(to);
  }
  // The dnd list is a part of pending. Thrown to 2 (online), 3 (do-not-disturb) and 4 (offline),
  // it answers delivered [2], pending [3, 4], dnd [3].
  _send(uid, {{"t", "throwack"},
              {"id", id.toStdString()},
              {"delivered", idsJson(delivered)},
              {"pending", idsJson(pending)},
              {"old", Json::array()},
              {"dnd", idsJson(dnd)}});
  // With nobody reached there is nothing to show yet. Each waiting item flies later, when
  // _announceReachable() hands it over.
  if (delivered.isEmpty()) return;
  Json first = item;
  first["to"] = delivered.first();
  _fly(first, delivered);
}

// The item is taken by value, so the media are stripped from this copy alone. Only recipients are
// left out, so a sender standing in the room gets the frame too.
void LocalServer::_fly(Json item, const QList<qint64>& recipients) {
  // Everyone else on that floor sees it fly; the media stay with the recipients.
  const qint64 room = num(item, "room");
  const qint64 from = num(item, "from");
  item.erase("image");
  item.erase("audio");
  for (qint64 m : _rooms.value(room).members)
    if (!recipients.contains(m) && _here.value(m) == room && !blockedBetween(from, m))
      _send(m, {{"t", "fly"}, {"item", item}});
}

// Passes a message to those reachable now. Nothing is stored for the others: they come back as
// pending in the chatack, and sending again is up to the client.
void LocalServer::_chat(qint64 uid, const Json& frame) {
  const Json conv = frame.value("conv", Json::object());
  QList<qint64> targets = _others(uid, conv);
  // "to" can narrow the conversation but not widen it: with others [2, 3] and "to" [3, 9], only 3
  // remains. An empty or missing list means everybody.
  if (const QList<qint64> named = ids(frame, "to"); !named.isEmpty()) {
    QList<qint64> keep;
    for (qint64 id : named)
      if (targets.contains(id)) keep.append(id);
    targets = keep;
  }
  const std::string id = str(frame, "id").toStdString();
  QList<qint64> delivered, pending;
  for (qint64 to : targets) {
    // Someone blocked either way appears in neither list, so the sender cannot tell from the ack.
    if (blockedBetween(uid, to)) continue;
    if (_reachable(to)) {
      _send(to, {{"t", "chat"},
                 {"id", id},
                 {"conv", conv},
                 {"text", frame.value("text", "")},
                 {"ts", num(frame, "ts")},
                 {"from", uid}});
      delivered.append(to);
    } else {
      pending.append(to);
    }
  }
  _send(uid,
        {{"t", "chatack"}, {"id", id}, {"delivered", idsJson(delivered)}, {"pending", idsJson(pending)}});
}

// Works like _chat() but asks isOnline() and not _reachable(), so a read mark also goes to people
// on do-not-disturb. Those offline are listed as pending and nothing is kept for them.
void LocalServer::_chatRead(qint64 uid, const Json& frame) {
  const Json conv = frame.value("conv", Json::object());
  const qint64 upTo = num(frame, "upTo");
  QList<qint64> targets = _others(uid, conv);
  if (const QList<qint64> named = ids(frame, "to"); !named.isEmpty()) {
    QList<qint64> keep;
    for (qint64 id : named)
      if (targets.contains(id)) keep.append(id);
    targets = keep;
  }
  QList<qint64> pending;
  for (qint64 to : targets) {
    if (blockedBetween(uid, to)) continue;
    if (isOnline(to))
      _send(to, {{"t", "chatread"}, {"conv", conv}, {"upTo", upTo}, {"by", uid}});
    else
      pending.append(to);
  }
  _send(uid, {{"t", "chatreadack"}, {"conv", conv}, {"upTo", upTo}, {"pending", idsJson(pending)}});
}
