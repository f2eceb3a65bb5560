// The own status with its end time, the automatic away after ten minutes without input, the statuses
// of others as screens read them, and the own hidden mode.

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/ws_client.h"
#include "app/state/session.h"

QString Session::myStatus() const {
  return UserStatus::effective(status(), statusUntil(), _clock);
}

QString Session::statusOf(qint64 id) const {
  if (id != 0 && user() && id == user()->id) return myStatus();
  const auto it = _presenceStore._statuses.constFind(id);
  // Kept normalised: only an end time needs another look, and every presence list reads them all.
  if (it != _presenceStore._statuses.constEnd())
    return it->second > 0 ? UserStatus::effective(it->first, it->second, _clock) : it->first;
  return QStringLiteral("online");
}

QCoro::Task<> Session::setStatus(QString wanted, bool automatic) {
  const Alive self = _life();
  const QString s = UserStatus::norm(wanted);
  _accountStore._status = s;
  _accountStore._statusUntil = 0;  // a status chosen in the app never carries an end time
  _autoAway = automatic && s == QLatin1String("away");
  if (user()) {
    _accountStore._user = user()->withStatus(s, 0);
    _showMyStatus();
  }
  co_await _prefs->setStatus(s, 0);
  if (!self) co_return;

  const bool sent = _send(ws_client::statusWire(s, 0));
  _statusPending = !sent;  // the next connect sends the status then current
  AppLog::i(QStringLiteral("[status] ") + s + (automatic ? QStringLiteral(" (자동)") : QString()) +
            (sent ? QString() : QStringLiteral(" (보류 — 끊김)")));
  _armIdle();
  _tell(_accountStore, AccountPart::status);
}

void Session::_adoptMyStatus(QString wanted, qint64 until) {
  const QString s = UserStatus::norm(wanted);
  if (s == status() && until == statusUntil()) return;
  _accountStore._status = s;
  _accountStore._statusUntil = until;
  // An away the server reports ends with the next input, as the automatic one does.
  _autoAway = s == QLatin1String("away");
  if (user()) {
    _accountStore._user = user()->withStatus(s, until);
    _showMyStatus();
  }
  launch(_prefs->setStatus(s, until), QStringLiteral("[status] 저장"));
}

void Session::_showMyStatus() {
  if (!user()) return;
  const int id = int(user()->id);
  const QString mine = myStatus();
  _scene->setStatus(id, mine);
  _scene->setCharDoor(id, mine == QLatin1String("dnd") || mine == QLatin1String("invisible"));
}

// ---- idle ----

void Session::_armIdle() {
  _idleTimer.cancel();
  if (user()) _idleTimer = _timers.once(kIdleAfterMs, [this] { _onIdle(); });
}

void Session::_onIdle() {
  if (user() && myStatus() == QLatin1String("online"))
    launch(setStatus(QStringLiteral("away"), true), QStringLiteral("[status]"));
}

void Session::interact() {
  if (!user()) return;
  if (myStatus() == QLatin1String("away") && _autoAway)
    launch(setStatus(QStringLiteral("online")), QStringLiteral("[status]"));
  else
    _armIdle();
}

// ---- hidden mode ----

QCoro::Task<> Session::setHidden(bool on) {
  const Alive self = _life();
  _accountStore._hidden = on;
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
  _tell(_accountStore, AccountPart::status);
}
