// Who stands on the floor of the room: presence, statuses and hidden members, the members shown with
// their 4-second grace, the door wishes and ghost looks, and the members' pictures with their retries.
#include <algorithm>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/state/session.h"

using models::asFlag;
using models::asInt;
using models::asStr;
using models::field;

namespace {

constexpr qint64 kGraceMs = 4'000;
constexpr int kSpriteRetries = 6;

}  // namespace

// Only a signed-in user sees the floor: the login screen's first frame does not wait for its art.
void Session::_loadFloorArt() {
  SceneAssets::load();
  DefaultSprite::load();
}

// ---- the room's messages ----

void Session::_onPresence(const Json& msg) {
  if (!user()) return;
  const qint64 me = user()->id;
  const qint64 roomOf = asInt(field(msg, "room"));
  // A presence without a kind says nothing of it.
  const QString kind = asStr(field(msg, "kind"));
  if (!kind.isEmpty()) _roomStore.noteKind(roomOf, kinds::roomKind(kind));
  if (roomOf != roomId()) return;
  if (isMessengerRoom(roomOf)) {
    launch(joinRoom(0), QStringLiteral("[app] 방 내림"));
    return;
  }

  std::vector<PresenceStore::Entry> entries;
  const Json& list = field(msg, "members");
  if (list.is_array()) {
    const models::ReadNotes notes;
    entries.reserve(std::min(list.size(), size_t(bounds::kRoomMembers)));
    // The first entry of an id counts; the others cost no more than their id. A room holds at most its
    // bound of members: the rest are left out, said once.
    QSet<qint64> seen;
    for (const Json& entry : list) {
      if (!entry.is_object()) continue;
      const qint64 id = asInt(field(entry, "id"));
      if (seen.contains(id)) continue;
      if (qsizetype(entries.size()) == bounds::kRoomMembers) {
        models::cut("members", list.size(), bounds::kRoomMembers);
        break;
      }
      seen.insert(id);
      try {
        entries.push_back({Member::fromJson(entry), asFlag(field(entry, "hidden"))});
      } catch (const models::UnreadableRecord& why) {
        models::skipped("members", why);
      }
    }
  }
  // The room's members by id, made once per room list: the server sends the presence list to everyone on
  // every join, leave and status change, and a room may hold any number.
  const std::shared_ptr<const RoomStore::Roll> roll = _roomStore.roll(roomOf);
  bool stale = false;
  qsizetype shownNamed = 0;
  for (const PresenceStore::Entry& e : entries) {
    if (e.member.id == me) continue;
    if (_shown.contains(e.member.id)) ++shownNamed;
    if (!stale && !(roll && roll->at.contains(e.member.id))) stale = true;
  }
  const qsizetype shownBefore = _shown.size();
  const PresenceStore::ListChange change = _presenceStore.takeList(entries, me);

  if (stale) launch(refreshRooms(false, 2'000), QStringLiteral("[app] 방 목록"));
  // Newcomers are told their look here.
  _syncShown();
  // A newcomer on the floor learns where my character stands.
  if (change.newcomer) _sendLastPos();
  const QSet<qint64> piled = _setPiles();
  // Then the members whose look may have changed: a changed entry, a pile set or taken away (a ghost look
  // ends sooner without one), or left out of the list and so no longer online.
  for (qint64 id : change.moved)
    if (_shown.contains(id)) _pushGhost(id);
  for (qint64 id : piled)
    _pushGhost(id);
  if (shownNamed < shownBefore) {
    const QSet<qint64> shown = _shown;
    for (qint64 id : shown)
      if (!presence().contains(id)) _pushGhost(id);
  }
}

void Session::_onStatus(const Json& msg) {
  const qint64 uid = asInt(field(msg, "uid"));
  if (uid == 0) return;
  const Status s = UserStatus::norm(field(msg, "v"));
  const qint64 until = bounds::clampSec(asInt(field(msg, "until")));
  if (user() && uid == user()->id) {
    _adoptMyStatus(s, until);
  } else {
    _presenceStore.setStatus(uid, s, until);
    // The scene keeps looks only of those it shows.
    if (_shown.contains(uid)) _pushGhost(uid);
  }
}

void Session::_onHidden(const Json& msg) {
  if (!_inRoom(msg)) return;
  const qint64 uid = asInt(field(msg, "uid"));
  if (uid == 0 || (user() && uid == user()->id)) return;
  _presenceStore.setHidden(uid, asFlag(field(msg, "v")));
  _syncShown();
  _pushPiles();
}

QCoro::Task<> Session::_afterJoin(qint64 room) {
  const Alive self = _life();
  co_await refreshRooms();
  if (!self) co_return;
  _sendLastPos();
  co_await _placeStored(room);
  if (!self) co_return;
  _syncShown();
  _pushPiles();
}

// ---- who is shown ----

std::vector<qint64> Session::_floorSet(int* beyondDoor) const {
  std::vector<qint64> out;
  if (!user() || inMessengerRoom()) return out;
  const qint64 me = user()->id;
  const QSet<qint64>& hidden = _presenceStore.hiddenIds();
  const QHash<qint64, Member>& listed = presence();
  const auto here = [&](qint64 id) {
    if (id == me || hidden.contains(id)) return false;
    const auto p = listed.constFind(id);
    return p != listed.constEnd() && p->here;
  };
  // On the floor, at most a floor's worth: those shown already keep their places, then the others in the
  // list's order. Both passes go over the last list alone.
  const std::vector<qint64>& order = _presenceStore.order();
  for (const bool shownFirst : {true, false})
    for (qint64 id : order) {
      if (out.size() >= size_t(bounds::kFloorChars)) break;
      if (_shown.contains(id) == shownFirst && here(id)) out.push_back(id);
    }
  // Members away from the floor wait behind the door, as many as it holds: those shown already, then the
  // others in the room list's order; the rest are only counted. The walk goes over the room's members,
  // held to their bound where the room list is read.
  if (const std::shared_ptr<const RoomStore::Roll> roll = _roomStore.roll(roomId())) {
    const auto door = [&](qint64 id) {
      return id != me && !hidden.contains(id) && !here(id) && _ghostReason(id) != Ghost::none;
    };
    std::vector<std::pair<qsizetype, qint64>> kept;
    for (qint64 id : _shown)
      if (const auto at = roll->at.constFind(id); at != roll->at.constEnd() && door(id))
        kept.emplace_back(*at, id);
    std::sort(kept.begin(), kept.end());
    if (kept.size() > size_t(bounds::kDoorChars)) kept.resize(size_t(bounds::kDoorChars));
    QSet<qint64> inside;
    for (const auto& [at, id] : kept)
      inside.insert(id);
    int beyond = 0;
    for (qint64 id : roll->ids) {
      if (inside.contains(id) || !door(id)) continue;
      if (inside.size() < bounds::kDoorChars)
        inside.insert(id);
      else
        ++beyond;  // a room holds at most its bound of members, so this walk is bounded too
    }
    if (beyondDoor) *beyondDoor = beyond;
    for (qint64 id : inside)
      out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Session::Ghost Session::_ghostReason(qint64 id) const {
  return _ghostReason(id, statusOf(id));
}

Session::Ghost Session::_ghostReason(qint64 id, Status status) const {
  if (id == 0 || (user() && id == user()->id)) return Ghost::none;
  if (status == Status::dnd) return Ghost::dnd;
  if (!_presenceStore.online().value(id)) return Ghost::offline;
  return Ghost::none;
}

void Session::_syncShown() {
  if (!user()) return;
  int beyond = 0;
  const std::vector<qint64> target = _floorSet(&beyond);
  _scene->setDoorBeyond(beyond);
  const auto inTarget = [&target](qint64 id) { return std::binary_search(target.begin(), target.end(), id); };
  std::vector<qint64> fresh;
  for (qint64 id : target)
    if (!_shown.contains(id)) fresh.push_back(id);
  // Whoever is in the floor set stays (a grace left over from a reset included).
  for (auto g = _grace.begin(); g != _grace.end();)
    g = inTarget(g->first) ? _grace.erase(g) : std::next(g);
  // The counts tell whether anyone shown left the floor set; only then is each one looked at.
  if (size_t(_shown.size()) > target.size() - fresh.size()) {
    const QSet<qint64> shown = _shown;  // const: shares the set's data rather than copying it
    for (qint64 id : shown)
      if (!inTarget(id) && !_grace.contains(id))
        _grace[id] = _timers.once(kGraceMs, [this, id] { _graceOver(id); });
  }
  const Room* room = fresh.empty() ? nullptr : findRoom(roomId());
  const std::shared_ptr<const RoomStore::Roll> roll = room ? _roomStore.roll(room->id) : nullptr;
  for (qint64 id : fresh) {
    _shown.insert(id);
    _pushGhost(id);
    const User* member = nullptr;
    if (roll)
      if (const auto at = roll->at.constFind(id); at != roll->at.constEnd()) member = &room->members.at(*at);
    launch(_wantRemoteSprite(id, _gen, member), QStringLiteral("[app] 캐릭터 그림"));
  }
}

void Session::_graceOver(qint64 id) {
  _grace.erase(id);
  const std::vector<qint64> floor = _floorSet();
  if (std::binary_search(floor.begin(), floor.end(), id)) return;
  _shown.remove(id);
  _piled.remove(id);
  _scene->setPile(int(id), {});
  _scene->removeChar(int(id));
}

void Session::_pushGhost(qint64 id) {
  const Status s = statusOf(id);
  const Ghost reason = _ghostReason(id, s);
  _scene->setStatus(int(id), s, reason != Ghost::offline);
  // Also before the character exists: the scene keeps the wish for it.
  _scene->setCharDoor(int(id), reason != Ghost::none);
  _scene->setCharGhost(int(id));
}

void Session::_pushGhosts() {
  const QSet<qint64> shown = _shown;
  for (qint64 id : shown)
    _pushGhost(id);
}

// ---- members' pictures ----

QCoro::Task<> Session::_wantRemoteSprite(qint64 id, int gen, const User* member, int attempt) {
  const Alive self = _life();
  const qint64 version = member ? member->charVersion : 0;
  const QString name = member ? member->displayName() : User::shownName(QString());

  if (attempt == 0) {
    const auto cached = _sprites.constFind(id);
    if (cached != _sprites.constEnd()) {
      _scene->setRemote(int(id), cached->second);
      _scene->setName(int(id), name);
      _pushGhost(id);
      if (cached->first == version) co_return;
    }
  }

  const std::shared_ptr<const SpriteImages> images = co_await _sprite(id, version, attempt > 0);
  if (!self || _gen != gen || !_shown.contains(id)) co_return;
  if (images) _scene->setRemote(int(id), images);
  const bool pictured = images || _sprites.contains(id);
  // A member without a drawing, or whose drawing never came, stands as the default doll rather than
  // missing from the floor and the door.
  const bool givenUp = version < 1 || attempt >= kSpriteRetries;
  if (!pictured && givenUp) _scene->setRemote(int(id), nullptr);
  _scene->setName(int(id), name);
  _pushGhost(id);
  if (pictured || givenUp) co_return;

  _spriteRetry[id] = _timers.once((attempt + 2) * 1000, [this, id, gen, attempt] {
    _spriteRetry.erase(id);
    if (_gen != gen || !_shown.contains(id)) return;
    const Room* here = findRoom(roomId());
    launch(_wantRemoteSprite(id, gen, here ? here->findMember(id) : nullptr, attempt + 1),
           QStringLiteral("[app] 캐릭터 그림"));
  });
}

QCoro::Task<std::shared_ptr<const SpriteImages>> Session::_sprite(qint64 id, qint64 version, bool force) {
  const Alive self = _life();
  const auto entry = _sprites.constFind(id);
  const bool has = entry != _sprites.constEnd();
  const std::shared_ptr<const SpriteImages> cached = has ? entry->second : nullptr;
  if (has && !force && entry->first == version) co_return cached;
  if (version < 1) co_return cached;

  std::shared_ptr<const SpriteImages> images;
  std::optional<QString> failure, refusal;
  try {
    Api& api = *_api;
    const std::optional<QByteArray> stand = co_await api.characterPng(id, QStringLiteral("stand"), version);
    std::optional<QByteArray> walk;
    if (stand && self) walk = co_await api.characterPng(id, QStringLiteral("walk"), version);
    if (stand && self) {
      // Off the UI thread, within the character's bound, at the size the floor shows. Named: GCC 12
      // mishandles temporaries inside a co_await operand.
      auto making = _spriteOff(*stand, walk);
      images = (co_await std::move(making)).value_or(nullptr);
    }
  } catch (const sprite::DecodeError& e) {
    refusal = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return std::shared_ptr<const SpriteImages>();
  if (refusal) {
    // Whole pictures that do not read never will at this version: not asked for again. One shown stays;
    // a member without one stands as the doll at once rather than missing while it is asked again.
    AppLog::e(QStringLiteral("[app] 캐릭터 %1 그림 거절(ver=%2): ").arg(id).arg(version) + *refusal);
    const std::shared_ptr<const SpriteImages> shown = cached ? cached : DefaultSprite::cached();
    if (shown) _sprites.insert(id, {version, shown});
    co_return shown;
  }
  if (failure) AppLog::e(QStringLiteral("[app] 캐릭터 %1 받기 실패(다음에 다시): ").arg(id) + *failure);
  if (!images) {
    AppLog::i(
        QStringLiteral("[app] 캐릭터 %1 그림 못 받음 (ver=%2) — 있던 그림 유지/기본").arg(id).arg(version));
    co_return cached;
  }
  _sprites.insert(id, {version, images});
  co_return images;
}

QCoro::Task<> Session::_onChar(qint64 uid, qint64 ver) {
  const Alive self = _life();
  _dropPngs(uid);
  // A message without a version says nothing of it.
  const bool newVersion = ver > 0 && _noteCharVersion(uid, ver);
  if (user() && uid == user()->id) {
    co_await reloadMe();
    co_return;
  }
  // The faces ask for the picture again, dropped above: told by the new version, else here.
  if (!newVersion) _roomStore.picturesChanged();
  if (_shown.contains(uid)) {
    const std::shared_ptr<const SpriteImages> images = co_await _sprite(uid, ver, true);
    if (!self) co_return;
    if (_shown.contains(uid)) _scene->setRemote(int(uid), images);
  } else {
    _sprites.remove(uid);
  }
}

bool Session::_noteCharVersion(qint64 uid, qint64 version) {
  // A face asks for a picture by version: one that stays the same keeps the old picture on screen.
  return _roomStore.updateUser(uid, [version](User& u) { u.charVersion = version; });
}
