// The room list and the room on the floor, the friend lists, and the account notices.
#include <charconv>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/core/notif_book.h"
#include "app/core/prefs.h"
#include "app/state/session.h"

namespace {

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

// The shortest decimal that reads back as the number; a whole number keeps one decimal zero.
QString shortReal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  QString text = QString::fromLatin1(buf, r.ptr - buf);
  if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
    text += QStringLiteral(".0");
  return text;
}

}  // namespace

// ---- look-ups ----

const Room* Session::findRoom(qint64 id) const {
  for (const Room& r : rooms())
    if (r.id == id) return &r;
  return nullptr;
}

std::optional<Room> Session::roomById(qint64 id) const {
  if (const Room* r = findRoom(id)) return *r;
  return std::nullopt;
}

RoomKind Session::roomKindOf(qint64 id) const {
  const auto noted = _roomStore.notedKinds().constFind(id);
  if (noted != _roomStore.notedKinds().constEnd()) return *noted;
  if (const Room* r = findRoom(id)) return r->kind;
  return RoomKind::character;
}

bool Session::isMessengerRoom(qint64 id) const {
  return roomKindOf(id) == RoomKind::messenger;
}

QList<Room> Session::floorRooms() const {
  QList<Room> out;
  for (const Room& r : rooms())
    if (!isMessengerRoom(r.id)) out.append(r);
  return out;
}

bool Session::isFriend(qint64 id) const {
  for (const User& f : friends().friends)
    if (f.id == id) return true;
  return false;
}

std::optional<User> Session::userOf(qint64 id) const {
  if (user() && user()->id == id) return user();
  for (const Room& r : rooms())
    if (const User* m = r.findMember(id)) return *m;
  for (const User& f : friends().friends)
    if (f.id == id) return f;
  return std::nullopt;
}

// ---- loading the lists ----

QCoro::Task<> Session::refreshRooms(bool force, std::optional<qint64> gapMs) {
  return _refresh(
      QStringLiteral("rooms"), [this] { return _loadRooms(); }, force, gapMs);
}

QCoro::Task<> Session::refreshFriends(bool force, std::optional<qint64> gapMs) {
  return _refresh(
      QStringLiteral("friends"), [this] { return _loadFriends(); }, force, gapMs);
}

QCoro::Task<> Session::_refresh(const QString& key, std::function<QCoro::Task<>()> load, bool force,
                                std::optional<qint64> gapMs) {
  std::shared_ptr<RefreshGate> gate = _gates.value(key);
  if (!gate) {
    gate = std::make_shared<RefreshGate>(_clock);
    _gates.insert(key, gate);
  }
  co_await gate->run(std::move(load), force, gapMs.value_or(kRefreshMinGapMs));
}

QCoro::Task<> Session::_loadRooms() {
  if (!user()) co_return;
  const Alive self = _life();
  const QString who = user()->username;
  QList<Room> answer;
  try {
    answer = co_await _api->rooms();
  } catch (const std::exception& e) {
    if (self) AppLog::e(QStringLiteral("[app] 방 목록 실패: ") + errorText(e));
    co_return;
  }
  if (!self || !user() || user()->username != who) co_return;

  _roomStore.setRooms(std::move(answer));
  const QList<Room> floors = floorRooms();
  const qint64 first = floors.isEmpty() ? 0 : floors.first().id;

  // The join goes on after this load has ended: it loads the list again itself, and waiting for it here
  // would have that load wait for this one, which never ends.
  if (roomId() != 0 && (!findRoom(roomId()) || isMessengerRoom(roomId()))) {
    AppLog::i(QStringLiteral("[app] 띄운 방 %1 이 목록에 없거나 메신저 방 → 내림").arg(roomId()));
    launch(joinRoom(first), QStringLiteral("[app] 방 들어감"));
  } else if (roomId() == 0 && first != 0 && _prefs->lastRoom() == 0) {
    // Someone who never had a room on the floor gets the first one.
    launch(joinRoom(first), QStringLiteral("[app] 방 들어감"));
  } else {
    // Only those the floor shows take their names, each by its first entry in the list.
    const Room* here = findRoom(roomId());
    if (const std::shared_ptr<const RoomStore::Roll> roll = here ? _roomStore.roll(here->id) : nullptr) {
      const qint64 me = user()->id;
      if (roll->at.contains(me)) _scene->setName(int(me), QStringLiteral("나"));
      for (qint64 id : _shown)
        if (const auto at = roll->at.constFind(id); at != roll->at.constEnd() && id != me)
          _scene->setName(int(id), here->members.at(*at).displayName());
    }
  }
}

QCoro::Task<> Session::_loadFriends() {
  if (!user()) co_return;
  const Alive self = _life();
  const QString who = user()->username;
  FriendsData answer;
  std::optional<ApiError> failure;
  try {
    answer = co_await _api->friends();
  } catch (const std::exception& e) {
    if (!self) co_return;
    AppLog::e(QStringLiteral("[app] 친구 목록 실패: ") + errorText(e));
    failure = Api::toError(std::current_exception());
  }
  if (failure) {
    // The page says so and offers another try, rather than waiting for lists that are not coming.
    if (user() && user()->username == who) _roomStore.setFriendsError(failure->text());
    co_return;
  }
  if (!self || !user() || user()->username != who) co_return;
  // The page's order of a long list is made off the UI thread, so that the list costs the UI what the
  // page shows of it.
  std::optional<RoomStore::FriendsOrder> order = co_await _roomStore.orderFor(answer.friends);
  if (!self || !order || !user() || user()->username != who) co_return;
  _roomStore.setFriends(std::move(answer), std::move(order));
}

// ---- the room on the floor ----

QCoro::Task<> Session::joinRoom(qint64 id) {
  if (id != 0 && isMessengerRoom(id)) {
    toast(QStringLiteral("메신저 방은 채팅만 돼요"));
    co_return;
  }
  const Alive self = _life();
  _roomStore.setRoomId(id);
  _clearNotif(NotifBook::roomKey(id));
  try {
    co_await _prefs->setLastRoom(id);
  } catch (const std::exception& e) {
    // The floor moves all the same; the next start begins in the room stored before.
    if (self) AppLog::e(QStringLiteral("[app] 마지막 방 저장 실패: ") + errorText(e));
  }
  if (!self) co_return;

  ++_gen;
  ++_joins;
  // The old room's waiting items leave the door with it.
  _clearPiles();
  _shown.clear();
  _piled.clear();
  _presenceStore.clearRoom();
  _scene->clearRemotes();
  _scene->clearItems();
  _sceneIds.clear();

  _send(Json{{"t", "join"}, {"room", id}});
  if (id != 0) co_await _afterJoin(id);
}

QCoro::Task<> Session::setRoomKind(qint64 id, RoomKind kind) {
  const Alive self = _life();
  const Room answered = co_await _api->setRoomKind(id, kind);
  if (!self) co_return;
  _roomStore.noteKind(id, answered.kind);
  co_await refreshRooms(true);
  if (!self) co_return;
  if (id == roomId() && answered.messenger()) co_await joinRoom(0);
}

void Session::_clearPiles() {
  for (qint64 id : _piled | _shown)
    _scene->setPile(int(id), {});
}

// ---- notices ----

QCoro::Task<> Session::loadNotices() {
  if (!user() || _api->token.isEmpty()) co_return;
  const Alive self = _life();
  const int login = _logins;
  Notices n;
  try {
    n = co_await _api->notices();
  } catch (const std::exception& e) {
    if (self) AppLog::e(QStringLiteral("[notice] 안내 확인 실패: ") + errorText(e));
    co_return;
  }
  if (!self || _logins != login) co_return;
  _roomStore.setNotices(n);
}

QCoro::Task<> Session::noticesSeen() {
  _roomStore.clearNotices();
  if (!user()) co_return;
  const Alive self = _life();
  try {
    co_await _api->noticesSeen();
  } catch (const std::exception& e) {
    if (self) AppLog::e(QStringLiteral("[notice] 봤다고 알리기 실패: ") + errorText(e));
  }
}

void Session::_onWarn(const ServerWarning& w) {
  if (w.text.isEmpty()) return;
  AppLog::i(QStringLiteral("[notice] 운영자 경고 도착"));
  _roomStore.addWarning(w);
  toast(QStringLiteral("운영자 경고가 도착했어요"));
}

void Session::_onQuota(const QuotaNotice& q) {
  AppLog::i(QStringLiteral("[sync] 보관 용량 %1/%2MB · 지운 것 %3개")
                .arg(shortReal(q.usedMB), shortReal(q.limitMB))
                .arg(q.evicted));
  // Held again here: a notice made anywhere else never puts hundreds of digits in a toast.
  toast(QStringLiteral("보관 용량이 찼어요 — 오래된 것부터 지웠어요 (%1MB / %2MB)")
            .arg(QString::number(bounds::clampMB(q.usedMB), 'f', 1),
                 QString::number(bounds::clampMB(q.limitMB), 'f', 0)));
}
