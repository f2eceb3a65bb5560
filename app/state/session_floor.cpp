// The floor of the room kept in step with the server: statuses, characters and their pictures, the own
// character and its position, and taps on characters.
//
// Still to come here: presence and hidden members, who is shown on the floor with the 4-second grace,
// the door wishes and ghost looks, remote sprites with their retries, emotes and bubble taps.

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/state/session.h"

using models::asInt;
using models::asStr;
using models::field;

namespace {
constexpr qint64 kPosGapMs = 125;
}  // namespace

void Session::_onPresence(const Json&) {}

void Session::_onHidden(const Json&) {}

void Session::_pushGhost(qint64) {}

void Session::_pushGhosts() {
  for (qint64 id : QSet<qint64>(_shown))
    _pushGhost(id);
}

QCoro::Task<> Session::_afterJoin(qint64) {
  co_return;  // the room's members, stored items and piles land with the floor glue
}

void Session::_onStatus(const Json& msg) {
  const qint64 uid = asInt(field(msg, "uid"));
  if (uid == 0) return;
  const QString s = UserStatus::norm(asStr(field(msg, "v")));
  const qint64 until = asInt(field(msg, "until"));
  if (user && uid == user->id) {
    _adoptMyStatus(s, until);
  } else {
    _statuses.insert(uid, {s, until});
    _pushGhost(uid);
  }
  _notify();
}

QCoro::Task<> Session::_onChar(qint64 uid, qint64 ver) {
  const Alive self = _life();
  _dropPngs(uid);
  if (user && uid == user->id) {
    co_await reloadMe();
    co_return;
  }
  if (_shown.contains(uid)) {
    const std::shared_ptr<const SpriteImages> images = co_await _sprite(uid, ver, true);
    if (!self) co_return;
    if (_shown.contains(uid)) _scene->setRemote(int(uid), images);
  } else {
    _sprites.remove(uid);
  }
  _notify();
}

QCoro::Task<std::shared_ptr<const SpriteImages>> Session::_sprite(qint64 id, qint64 version, bool force) {
  const Alive self = _life();
  const auto entry = _sprites.constFind(id);
  const bool has = entry != _sprites.constEnd();
  const std::shared_ptr<const SpriteImages> cached = has ? entry->second : nullptr;
  if (has && !force && entry->first == version) co_return cached;
  if (version < 1) co_return cached;

  std::shared_ptr<const SpriteImages> images;
  std::optional<QString> failure;
  try {
    Api& api = *_api;
    const std::optional<QByteArray> stand = co_await api.characterPng(id, QStringLiteral("stand"), version);
    std::optional<QByteArray> walk;
    if (stand && self) walk = co_await api.characterPng(id, QStringLiteral("walk"), version);
    if (stand)
      images = sprite::spriteFromPng(*stand, walk ? std::optional<QByteArrayView>(*walk) : std::nullopt);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return std::shared_ptr<const SpriteImages>();
  if (failure) AppLog::e(QStringLiteral("[app] 캐릭터 %1 받기 실패(다음에 다시): ").arg(id) + *failure);
  if (!images) {
    AppLog::i(
        QStringLiteral("[app] 캐릭터 %1 그림 못 받음 (ver=%2) — 있던 그림 유지/기본").arg(id).arg(version));
    co_return cached;
  }
  _sprites.insert(id, {version, images});
  co_return images;
}

QCoro::Task<> Session::_reloadLocal(qint64 id, qint64 version, bool force, std::optional<int> gen) {
  const Alive self = _life();
  const std::shared_ptr<const SpriteImages> images = co_await _sprite(id, version, force);
  if (!self) co_return;
  const bool mine = user && id == user->id;
  if (gen && _gen != *gen && !mine) co_return;
  if (hidden || !mine) co_return;
  const QString s = myStatus();
  _scene->setLocal(int(id), images);
  _scene->setCharDoor(int(id), s == QLatin1String("dnd") || s == QLatin1String("invisible"));
  _scene->setName(int(id), QStringLiteral("나"));
  _scene->setStatus(int(id), s);
}

QCoro::Task<> Session::reloadMe() {
  const Alive self = _life();
  // The answer belongs to the login that asked: a logout or another login meanwhile drops it.
  const int login = _logins;
  const qint64 uid = user ? user->id : 0;
  std::optional<User> me;
  try {
    me = co_await _api->me();
  } catch (const std::exception& e) {
    if (self) AppLog::e(QStringLiteral("[app] 내 정보 실패: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  if (!self) co_return;
  if (_logins != login || !user || user->id != uid || me->id != uid) co_return;
  user = *me;
  _dropPngs(me->id);
  co_await _reloadLocal(me->id, me->charVersion, true);
  if (!self) co_return;
  _notify();
}

// ---- the own position ----

void Session::_onLocalPos(const ScenePos& pos) {
  _lastPos = pos;
  _pendingPos = pos;
  if (_posTimer.active()) return;  // the newer position rides with the send already waiting
  const qint64 wait = std::max<qint64>(0, kPosGapMs - (_clock.monoMs() - _lastPosAt));
  _posTimer = _timers.once(wait, [this] {
    _lastPosAt = _clock.monoMs();
    if (const std::optional<ScenePos> p = std::exchange(_pendingPos, std::nullopt)) _sendPos(*p);
  });
}

void Session::_sendPos(const ScenePos& pos) {
  if (roomId == 0 || hidden) return;
  _send(Json{{"t", "pos"}, {"x", pos.x}, {"y", pos.y}, {"dir", pos.dir < 0 ? -1 : 1}, {"state", pos.state}});
}

void Session::_sendLastPos() {
  if (_lastPos) _sendPos(*_lastPos);
}

// ---- taps ----

void Session::_onCharTap(qint64 id) {
  if (user && id == user->id) {
    _go(NavRequest{QStringLiteral("status"), 0, {}});
    return;
  }
  if (_scene->charGhost(int(id))) _scene->showGhostTip(int(id));
  // Straight to the listeners there are: a tap is never kept for later.
  _publishNav(NavRequest{QStringLiteral("throw"), id, {}});
}

void Session::_onSayTap(qint64) {}
