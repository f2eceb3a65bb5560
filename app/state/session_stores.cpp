#include "app/state/session_stores.h"

#include <utility>

#include "app/core/bounds.h"

namespace {

// Letting go of a list of a million people costs the UI thread a tenth of a second and more; lists of
// more than this many are let go of on a worker instead.
constexpr qsizetype kLetGoAside = 20'000;

void letGo(Worker& aside, FriendsData old) {
  if (old.friends.size() + old.incoming.size() + old.outgoing.size() <= kLetGoAside) return;
  auto held = std::make_shared<FriendsData>(std::move(old));
  aside.post([held]() mutable { held.reset(); });
}

}  // namespace

// ---- AccountStore ----

void AccountStore::setUser(std::optional<User> user) {
  assign(_user, std::move(user), AccountPart::user);
}

void AccountStore::setStatus(Status status, qint64 until) {
  const bool mine = _status != status || _statusUntil != until;
  const bool record = _user && (_user->status != status || _user->statusUntil != until);
  if (!mine && !record) return;
  _status = status;
  _statusUntil = until;
  if (record) _user = _user->withStatus(status, until);
  tell(AccountPart::status);
}

void AccountStore::setHidden(bool hidden) {
  assign(_hidden, std::move(hidden), AccountPart::status);
}

void AccountStore::setBooting(bool booting) {
  assign(_booting, std::move(booting), AccountPart::boot);
}

void AccountStore::setAbout(QString version, int build, QString os) {
  if (version == _version && build == _build && os == _os) return;
  _version = std::move(version);
  _build = build;
  _os = std::move(os);
  tell(AccountPart::about);
}

void AccountStore::setAskNotif(bool ask) {
  assign(_askNotif, std::move(ask), AccountPart::askNotif);
}

void AccountStore::setUpdateInfo(std::optional<Json> info) {
  assign(_updateInfo, std::move(info), AccountPart::update);
}

void AccountStore::setConnected(bool connected) {
  assign(_connected, std::move(connected), AccountPart::connection);
}

void AccountStore::setConnError(QString line) {
  assign(_connError, std::move(line), AccountPart::connection);
}

// ---- RoomStore ----

void RoomStore::setRooms(QList<Room> rooms) {
  _rooms = std::move(rooms);
  _roll.reset();
  for (const Room& r : _rooms)
    _roomKinds.insert(r.id, r.kind);
  tell(RoomPart::rooms);
}

std::shared_ptr<const RoomStore::Roll> RoomStore::roll(qint64 room) const {
  if (_roll && _rollOf == room) return _roll;
  const auto r = std::find_if(_rooms.cbegin(), _rooms.cend(), [room](const Room& x) { return x.id == room; });
  if (r == _rooms.cend()) return nullptr;
  auto made = std::make_shared<Roll>();
  made->at.reserve(r->members.size());
  for (qsizetype i = 0; i < r->members.size(); ++i) {
    const qint64 id = r->members.at(i).id;
    if (made->at.contains(id)) continue;  // a list may name a member twice: the first entry counts
    made->at.insert(id, i);
    made->ids.push_back(id);
  }
  _rollOf = room;
  _roll = std::move(made);
  return _roll;
}

bool RoomStore::noteKind(qint64 room, RoomKind kind) {
  if (room == 0) return false;
  const auto noted = _roomKinds.constFind(room);
  if (noted != _roomKinds.constEnd() && *noted == kind) return false;
  _roomKinds.insert(room, kind);
  tell(RoomPart::rooms);
  return true;
}

void RoomStore::setRoomId(qint64 id) {
  assign(_roomId, std::move(id), RoomPart::floorRoom);
}

RoomStore::FriendsOrder RoomStore::orderFriends(const QList<User>& friends) {
  // One pass: the online ones from the front, the others from the back, which then turns around.
  FriendsOrder order;
  order.shown.resize(friends.size());
  qsizetype back = friends.size();
  for (qsizetype i = 0; i < friends.size(); ++i) {
    if (friends.at(i).online.value_or(false))
      order.shown[order.online++] = int(i);
    else
      order.shown[--back] = int(i);
  }
  std::reverse(order.shown.begin() + order.online, order.shown.end());
  return order;
}

QCoro::Task<std::optional<RoomStore::FriendsOrder>> RoomStore::orderFor(QList<User> friends) const {
  if (friends.size() <= kFriendsOrderedAside) co_return orderFriends(friends);
  // The list is only read there; the UI thread's copy of it stays as it is until the order is back.
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  QCoro::Task<std::optional<FriendsOrder>> made =
      _aside->compute([friends = std::move(friends)] { return orderFriends(friends); });
  co_return co_await std::move(made);
}

void RoomStore::setFriends(FriendsData friends, std::optional<FriendsOrder> order) {
  _friendsOrder = order ? std::move(*order) : orderFriends(friends.friends);
  letGo(*_aside, std::exchange(_friends, std::move(friends)));
  _friendsLoaded = true;
  _friendsError.clear();
  tell(RoomPart::friends);
}

void RoomStore::setFriendsError(QString error) {
  _friendsError = std::move(error);
  tell(RoomPart::friends);
}

bool RoomStore::updateUser(qint64 uid, const std::function<void(User&)>& change) {
  // Looked for before anything is written: a list shared with a screen is copied only when it holds the
  // user.
  const auto holds = [uid](const QList<User>& users) {
    return std::any_of(users.cbegin(), users.cend(), [uid](const User& u) { return u.id == uid; });
  };
  bool onlineMoved = false;
  const auto update = [&](QList<User>& users) {
    bool any = false;
    for (User& u : users) {
      if (u.id != uid) continue;
      const User was = u;
      change(u);
      any = any || u != was;
      onlineMoved = onlineMoved || u.online != was.online;
    }
    return any;
  };
  bool rooms = false;
  for (qsizetype i = 0; i < _rooms.size(); ++i)
    if (holds(std::as_const(_rooms).at(i).members)) rooms = update(_rooms[i].members) || rooms;
  onlineMoved = false;
  bool friends = false;
  for (QList<User>* list : {&_friends.friends, &_friends.incoming, &_friends.outgoing})
    if (holds(std::as_const(*list))) friends = update(*list) || friends;
  if (onlineMoved) _friendsOrder = orderFriends(_friends.friends);
  if (!rooms && !friends) return false;
  tell(RoomPart::people);
  return true;
}

void RoomStore::setNotices(const Notices& notices) {
  _storeNotice = notices.storeNotice;
  _noticeText = notices.storeNoticeText;
  if (notices.retentionDays > 0) _retentionDays = notices.retentionDays;
  if (!notices.warnings.isEmpty()) _warnings = notices.warnings;
  tell(RoomPart::notices);
}

void RoomStore::addWarning(const ServerWarning& warning) {
  // The newest are kept, as many as an answer's list may hold.
  if (_warnings.size() >= bounds::kWarnings) _warnings.remove(0, _warnings.size() - bounds::kWarnings + 1);
  _warnings.append(warning);
  tell(RoomPart::notices);
}

void RoomStore::clearNotices() {
  _storeNotice = false;
  _noticeText.clear();
  _warnings.clear();
  tell(RoomPart::notices);
}

void RoomStore::clear() {
  const Hold whole = hold();
  _roll.reset();
  if (!_rooms.isEmpty()) {
    _rooms.clear();
    tell(RoomPart::rooms);
  }
  setRoomId(0);
  letGo(*_aside, std::exchange(_friends, FriendsData{}));
  _friendsOrder = {};
  // The next account waits for its own lists: no "loaded" of this one.
  _friendsLoaded = false;
  _friendsError.clear();
  tell(RoomPart::friends);
  clearNotices();
}

// ---- PresenceStore ----

PresenceStore::ListChange PresenceStore::takeList(const std::vector<Entry>& entries, qint64 me) {
  ListChange out;
  // Statuses and online flags are set in place, each telling whether it changed: the scene is told again
  // only of the looks that may differ from what it was told last.
  QHash<qint64, Member> next;
  next.reserve(qsizetype(entries.size()));
  std::vector<qint64> order;
  order.reserve(entries.size());
  _online.reserve(qsizetype(entries.size()));  // a first list fills it at once
  const qsizetype onlineBefore = _online.size();
  qsizetype onlineNamed = 0;
  bool statuses = false;
  bool hidden = false;
  for (const Entry& e : entries) {
    const Member& m = e.member;
    const qsizetype had = next.size();
    Member& slot = next[m.id];
    if (next.size() == had) continue;  // the first entry of an id counts
    slot = m;
    order.push_back(m.id);
    if (m.id != me) {
      // An end time makes the effective status move with the clock, so such a member is told again.
      bool moved = m.statusUntil > 0;
      const QPair<Status, qint64> status{m.status, m.statusUntil};
      if (const auto st = _statuses.find(m.id); st == _statuses.end()) {
        _statuses.insert(m.id, status);
        moved = statuses = true;
      } else if (*st != status) {
        *st = status;
        moved = statuses = true;
      }
      if (const auto on = _online.find(m.id); on == _online.end()) {
        _online.insert(m.id, m.online);
        moved = true;
      } else {
        ++onlineNamed;
        if (*on != m.online) {
          *on = m.online;
          moved = true;
        }
      }
      if (moved) out.moved.push_back(m.id);
      if (m.here && !out.newcomer) {
        const auto was = _presence.constFind(m.id);
        out.newcomer = was == _presence.constEnd() || !was->here;
      }
    }
    if (e.hidden) {
      if (!_hiddenIds.contains(m.id)) {
        _hiddenIds.insert(m.id);
        hidden = true;
      }
    } else if (!_hiddenIds.isEmpty() && _hiddenIds.remove(m.id)) {
      hidden = true;
    }
  }
  // Only those the list names stay online; the rest were set in place above.
  if (onlineNamed < onlineBefore)
    _online.removeIf(
        [&](QHash<qint64, bool>::iterator e) { return e.key() == me || !next.contains(e.key()); });
  _presence = std::move(next);
  _order = std::move(order);
  tell(PresencePart::presence);
  if (statuses) tell(PresencePart::statuses);
  if (hidden) tell(PresencePart::hidden);
  return out;
}

void PresenceStore::setStatus(qint64 uid, Status status, qint64 until) {
  const QPair<Status, qint64> next{status, until};
  if (const auto it = _statuses.constFind(uid); it != _statuses.constEnd() && *it == next) return;
  _statuses.insert(uid, next);
  tell(PresencePart::statuses);
}

void PresenceStore::setHidden(qint64 uid, bool hidden) {
  if (hidden == _hiddenIds.contains(uid)) return;
  if (hidden)
    _hiddenIds.insert(uid);
  else
    _hiddenIds.remove(uid);
  tell(PresencePart::hidden);
}

void PresenceStore::setOnline(const QList<qint64>& uids) {
  bool any = false;
  for (qint64 id : uids) {
    bool& on = _online[id];
    any = any || !on;
    on = true;
  }
  if (any) tell(PresencePart::presence);
}

void PresenceStore::clearFloor() {
  _online.clear();
  _presence.clear();
  _order.clear();
  tell(PresencePart::presence);
}

void PresenceStore::clearRoom() {
  const Hold whole = hold();
  clearFloor();
  if (!_hiddenIds.isEmpty()) {
    _hiddenIds.clear();
    tell(PresencePart::hidden);
  }
}

void PresenceStore::clear() {
  const Hold whole = hold();
  clearRoom();
  if (!_statuses.isEmpty()) {
    _statuses.clear();
    tell(PresencePart::statuses);
  }
}

// ---- ChatListStore ----

void ChatListStore::setOpenConvKey(QString key) {
  if (key == _openConvKey) return;
  _openConvKey = std::move(key);
  tell({ChatPart::open, _openConvKey});
}
