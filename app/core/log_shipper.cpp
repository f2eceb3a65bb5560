/*
 * Uploads the application log through a caller-supplied function. Start-up tries, a periodic timer
 * and delayed errors lead to ship(), which flushes the log, takes the text after _shipped, redacts
 * it and sends it, moving _shipped on only after success. Coroutines hold a weak copy of _alive
 * and test it after an await, since the shipper may be destroyed meanwhile.
 */
#include "app/core/log_shipper.h"

#include "app/core/runtime.h"

#include "app/core/applog.h"
#include "app/core/launch.h"

namespace {
LogShipper* gCurrent = nullptr;
}

LogShipper::LogShipper(Options o, Runtime& runtime)
    : deviceId(std::move(o.deviceId)),
      os(std::move(o.os)),
      upload(std::move(o.upload)),
      user(std::move(o.user)),
      version(std::move(o.version)),
      _timers(runtime.timers) {
  gCurrent = this;
  AppLog::setRotationListener([] {
    if (gCurrent) gCurrent->rotated();
  });
}

LogShipper::~LogShipper() {
  _alive.reset();
  // A newer shipper may already have taken gCurrent; the comparison keeps this one from clearing
  // it.
  if (gCurrent == this) gCurrent = nullptr;
}

LogShipper* LogShipper::current() {
  return gCurrent;
}

void LogShipper::start() {
  _stopped = false;
  launch(_startupTry(0), QStringLiteral("[log] startup upload"));
  _periodic = _timers.every(kPeriodMs, [this] {
    launch(ship(QStringLiteral("periodic"), QString(), true), QStringLiteral("[log] periodic upload"));
  });
}

QCoro::Task<> LogShipper::_startupTry(int attempt) {
  std::weak_ptr<bool> alive = _alive;
  const bool ok = co_await ship(QStringLiteral("startup"));
  if (ok || alive.expired() || attempt + 1 >= kStartupTries) co_return;
  // The wait is 15 s after try 0, then 30, 60, 120 and 240 s; try 5 is the last, as 5 + 1 reaches
  // kStartupTries.
  _startupRetry = _timers.once(kFirstRetryMs << attempt, [this, attempt] {
    launch(_startupTry(attempt + 1), QStringLiteral("[log] startup upload"));
  });
}

QCoro::Task<bool> LogShipper::ship(QString reason, QString note, bool onlyNew) {
  std::weak_ptr<bool> alive = _alive;
  try {
    co_await AppLog::flush();
    if (alive.expired()) co_return false;
    const std::optional<QString> file = AppLog::logText();
    QString log;
    qint64 length = 0;
    if (file && !file->isEmpty()) {
      length = file->size();
      // A first upload of a 100,000-character file starts at 100,000 - 65,536 = 34,464. If the
      // file then grows to 400,000, the 300,000 new characters exceed kMaxTail, so from becomes
      // 137,856 and the text before it is passed over.
      qint64 from = _shipped;
      if (from < 0) from = std::max<qint64>(0, length - kFirstTail);
      if (from > length) from = 0;  // the file shrank: it is a new one
      if (length - from > kMaxTail) from = length - kMaxTail;
      if (onlyNew && from >= length) co_return true;
      log = file->mid(from);
    } else {
      // length stays 0 here, so a later upload that finds a file starts at its beginning, within
      // kMaxTail.
      log = AppLog::recent().join(u'\n');
    }
    Json body = Json::object();
    body["deviceId"] = deviceId.toStdString();
    body["version"] = version.toStdString();
    body["os"] = os.toStdString();
    body["user"] = (user ? user() : QString()).toStdString();
    body["reason"] = reason.toStdString();
    body["note"] = note.toStdString();
    body["log"] = applog::redact(log).toStdString();
    // A copy: the shipper may go while the upload runs, and the upload's captures with it.
    const UploadFn send = upload;
    if (!send) co_return false;
    co_await send(std::move(body));
    if (alive.expired()) co_return true;
    _shipped = length;
    co_return true;
  } catch (...) {
    // The next trigger tries again from the last successful position.
  }
  co_return false;
}

void LogShipper::error(const QString& text, std::function<bool()> condition) {
  _errors.append(text);
  _errorCond = std::move(condition);
  // A timer already running covers later errors too, so the delay counts from the first one.
  if (_errorPending || _stopped) return;
  _errorPending = true;
  _errorTimer = _timers.once(errorDelay, [this] { _errorDue(); });
}

void LogShipper::_errorDue() {
  _errorPending = false;
  QStringList distinct;
  // The texts are taken out before the condition is tested, so they are dropped when it does not
  // hold.
  for (const QString& t : std::exchange(_errors, {}))
    if (!distinct.contains(t)) distinct.append(t);
  const auto condition = std::exchange(_errorCond, nullptr);
  if (condition) {
    bool holds = false;
    try {
      holds = condition();
    } catch (...) {
    }
    if (!holds) return;
  }
  launch(ship(QStringLiteral("error"), distinct.join(QStringLiteral(", "))),
         QStringLiteral("[log] error upload"));
}

void LogShipper::stop() {
  _stopped = true;
  _periodic.cancel();
  _errorTimer.cancel();
}

void LogShipper::rotated() {
  _shipped = 0;
}
