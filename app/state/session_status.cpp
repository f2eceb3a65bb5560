// The own status with its end time, the automatic away after ten minutes without input, the statuses
// of others as screens read them, and the own hidden mode.

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/ws_client.h"
#include "app/state/session.h"

Status Session::myStatus() const {
  return UserStatus::effective(status(), statusUntil(), _clock);
}

Status Session::statusOf(qint64 id) const {
  if (id != 0 && user() && id == user()->id) return myStatus();
  const auto it = _presenceStore.statuses().constFind(id);
  if (it != _presenceStore.statuses().constEnd()) return UserStatus::effective(it->first, it->second, _clock);
  return Status::online;
}

QCoro::Task<> Session::setStatus(Status s, bool automatic) {
  const Alive self = _life();
  _accountStore.setStatus(s, 0);  // a status chosen in the app never carries an end time
  _autoAway = automatic && s == Status::away;
  _showMyStatus();
  co_await _prefs->setStatus(s, 0);
  if (!self) co_return;

  const bool sent = _send(ws_client::statusWire(s, 0));
  _statusPending = !sent;  // the next connect sends the status then current
  AppLog::i(QStringLiteral("[status] ") + kinds::wire(s) +
            (automatic ? QStringLiteral(" (자동)") : QString()) +
            (sent ? QString() : QStringLiteral(" (보류 — 끊김)")));
  _armIdle();
}

void Session::_adoptMyStatus(Status s, qint64 until) {
  if (s == status() && until == statusUntil()) return;
  _accountStore.setStatus(s, until);
  // An away the server reports ends with the next input, as the automatic one does.
  _autoAway = s == Status::away;
  _showMyStatus();
  launch(_prefs->setStatus(s, until), QStringLiteral("[status] 저장"));
}

void Session::_showMyStatus() {
  if (!user()) return;
  const int id = int(user()->id);
  const Status mine = myStatus();
  _scene->setStatus(id, mine);
  _scene->setCharDoor(id, mine == Status::dnd || mine == Status::invisible);
}

// ---- idle ----

void Session::_armIdle() {
  _idleTimer.cancel();
  if (user()) _idleTimer = _timers.once(kIdleAfterMs, [this] { _onIdle(); });
}

void Session::_onIdle() {
  if (user() && myStatus() == Status::online)
    launch(setStatus(Status::away, true), QStringLiteral("[status]"));
}

void Session::interact() {
  if (!user()) return;
  if (myStatus() == Status::away && _autoAway)
    launch(setStatus(Status::online), QStringLiteral("[status]"));
  else
    _armIdle();
}

// ---- hidden mode ----

QCoro::Task<> Session::setHidden(bool on) {
  const Alive self = _life();
  _accountStore.setHidden(on);
  co_await _prefs->setHidden(on);
  if (!self) co_return;
  _send(Json{{"t", "hidden"}, {"v", on}});
  if (user()) {
    if (on) {
      _scene->removeChar(int(user()->id));
    } else {
      co_await _reloadLocal(user()->id, user()->charVersion);
      if (!self) co_return;
      _sendLastPos();
    }
  }
}
