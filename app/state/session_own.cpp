// The own character on the floor: its picture, its position sent to the room, emotes, and what a tap
// on a character or a speech bubble asks for.
#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/state/session.h"

namespace {

constexpr qint64 kPosGapMs = 125;

qint64 emoteCooldownMs(Emote e) {
  switch (e) {
    case Emote::wave:
      return 1'400;
    case Emote::jump:
      return 500;
    default:
      return 600;
  }
}

}  // namespace

QCoro::Task<> Session::_reloadLocal(qint64 id, qint64 version, bool force, std::optional<int> gen) {
  const Alive self = _life();
  const std::shared_ptr<const SpriteImages> images = co_await _sprite(id, version, force);
  if (!self) co_return;
  const bool mine = user() && id == user()->id;
  if (gen && _gen != *gen && !mine) co_return;
  if (hidden() || !mine) co_return;
  const Status s = myStatus();
  _scene->setLocal(int(id), images);
  _scene->setCharDoor(int(id), s == Status::dnd || s == Status::invisible);
  _scene->setName(int(id), QStringLiteral("나"));
  _scene->setStatus(int(id), s);
}

QCoro::Task<> Session::reloadMe() {
  const Alive self = _life();
  // The answer belongs to the login that asked: a logout or another login meanwhile drops it.
  const int login = _logins;
  const qint64 uid = user() ? user()->id : 0;
  std::optional<User> me;
  try {
    me = co_await _api->me();
  } catch (const std::exception& e) {
    if (self) AppLog::e(QStringLiteral("[app] 내 정보 실패: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  if (!self) co_return;
  if (_logins != login || !user() || user()->id != uid || me->id != uid) co_return;
  _accountStore.setUser(*me);
  _dropPngs(me->id);
  _noteCharVersion(me->id, me->charVersion);
  co_await _reloadLocal(me->id, me->charVersion, true);
  if (!self) co_return;
  _roomStore.picturesChanged();
  _accountStore.pictureChanged();
}

QCoro::Task<> Session::updateNickname(QString nickname) {
  const Alive self = _life();
  if (!user()) co_return;
  const int login = _logins;
  const qint64 uid = user()->id;
  const User me = co_await _api->updateNickname(nickname);
  if (!self) co_return;
  if (_logins != login || !user() || user()->id != uid || me.id != uid) co_return;
  // My entry in the rooms' member lists shows the name too (room cards, room chats, recipient names);
  // the floor's own tag reads "나" and stays.
  const auto whole = std::pair(_accountStore.hold(), _roomStore.hold());
  _accountStore.setUser(me);
  _roomStore.updateUser(uid, [&me](User& u) { u.nickname = me.nickname; });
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
  if (roomId() == 0 || hidden()) return;
  _send(Json{{"t", "pos"}, {"x", pos.x}, {"y", pos.y}, {"dir", pos.dir < 0 ? -1 : 1}, {"state", pos.state}});
}

void Session::_sendLastPos() {
  if (_lastPos) _sendPos(*_lastPos);
}

void Session::emote(Emote e) {
  if (!user() || e == Emote::unknown) return;
  const qint64 now = _clock.monoMs();
  const auto last = _lastEmote.constFind(e);
  if (last != _lastEmote.constEnd() && now - *last < emoteCooldownMs(e)) return;
  _lastEmote.insert(e, now);
  // Shown here even when it cannot go out.
  _scene->emote(int(user()->id), e);
  const QLatin1String name = kinds::wire(e);
  _send(Json{{"t", "emote"}, {"e", std::string(name.data(), size_t(name.size()))}});
}

// ---- taps ----

void Session::_onCharTap(qint64 id) {
  if (user() && id == user()->id) {
    _go(NavRequest{NavKind::status, 0, {}});
    return;
  }
  if (_scene->charGhost(int(id))) _scene->showGhostTip(int(id));
  // Straight to the listeners there are: a tap is never kept for later.
  _nav.publish(NavRequest{NavKind::throw_, id, {}});
}

void Session::_onSayTap(qint64 id) {
  openChat(_sayConv.value(id, QStringLiteral("d%1").arg(id)));
}
