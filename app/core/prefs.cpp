#include "app/core/prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

#include "app/core/applog.h"
#include "app/core/credential_store.h"
#include "app/core/json.h"
#include "app/core/models.h"
#include "app/core/random.h"
#include "app/core/resets.h"
#include "app/core/vault_io.h"

const QString Prefs::kCredService = QStringLiteral("Pondlark");
const QString Prefs::kTokenKey = QStringLiteral("Pondlark/auth_token");
const QString Prefs::kPasswordKey = QStringLiteral("Pondlark/saved_password");

namespace {

struct State {
  bool open = false;
  quint64 gen = 0;  // bumped by every init, so a stale credential read never lands
  QString path;
  Json values = Json::object();
  std::shared_ptr<CredentialStore> creds;
  SecureRandom* secure = nullptr;
  QString token;     // cache of the credential store, filled by init
  QString password;  // cache of the credential store, filled by init
  bool credsWarned = false;
};

State& st() {
  static State s;
  return s;
}

[[maybe_unused]] const bool kRegistered = resets::add(&Prefs::reset);

const Json* find(const char* k) {
  const Json& v = st().values;
  auto it = v.find(k);
  return it == v.end() ? nullptr : &*it;
}

QString text(const char* k, const QString& fallback = {}) {
  const Json* v = find(k);
  return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

qint64 integer(const char* k) {
  const Json* v = find(k);
  return v && v->is_number_integer() ? v->get<qint64>() : 0;
}

bool flag(const char* k, bool fallback) {
  const Json* v = find(k);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

void requireOpen() {
  if (!st().open) throw std::logic_error("Prefs::init has not run");
}

// Writes the changed copy whole; memory follows only when the file took it.
void commit(Json next) {
  const QString folder = QFileInfo(st().path).absolutePath();
  QDir().mkpath(folder);
  vault_io::writeFile(st().path, QByteArray::fromStdString(next.dump(2)));
  st().values = std::move(next);
}

// One key: stored, or removed when `value` is null.
void change(const char* k, Json value) {
  requireOpen();
  Json next = st().values;
  if (value.is_null())
    next.erase(k);
  else
    next[k] = std::move(value);
  commit(std::move(next));
}

void warnCredsOnce(const char* what) {
  if (st().credsWarned) return;
  st().credsWarned = true;
  AppLog::e(QStringLiteral("[prefs] credential store unavailable; sign-in is kept in memory for this run: ") +
            QString::fromUtf8(what));
}

QCoro::Task<QString> readSecret(std::shared_ptr<CredentialStore> creds, QString k) {
  try {
    co_return (co_await creds->read(k)).value_or(QString());
  } catch (const CredentialError& e) {
    warnCredsOnce(e.what());
  }
  co_return QString();
}

// Keeps value under k, or deletes the entry for "". A store that cannot be reached leaves only the
// memory cache holding it.
QCoro::Task<> putSecret(QString k, QString value) {
  std::shared_ptr<CredentialStore> creds = st().creds;
  if (!creds) co_return;
  try {
    if (value.isEmpty())
      co_await creds->remove(k);
    else
      co_await creds->write(k, value);
  } catch (const CredentialError& e) {
    warnCredsOnce(e.what());
  }
}

Json load(const QString& path) {
  QFile f(path);
  if (!f.exists()) return Json::object();
  if (!f.open(QIODevice::ReadOnly)) {
    AppLog::e(QStringLiteral("[prefs] cannot read ") + path + QStringLiteral(": ") + f.errorString());
    return Json::object();
  }
  const QByteArray bytes = f.readAll();
  f.close();
  Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (j.is_object()) return j;
  // Kept aside rather than overwritten by the next setter.
  const QString aside = path + QStringLiteral(".bad");
  QFile::remove(aside);
  QFile::rename(path, aside);
  AppLog::e(QStringLiteral("[prefs] unreadable preference file moved to ") + aside);
  return Json::object();
}

}  // namespace

QString Prefs::filePath() {
#ifdef Q_OS_WIN
  QString base = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
#else
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Pondlark/prefs.json");
}

void Prefs::reset() {
  State& s = st();
  const quint64 gen = s.gen + 1;  // a credential read still in flight must not land afterwards
  s = State();
  s.gen = gen;
}

QCoro::Task<> Prefs::init(std::shared_ptr<CredentialStore> creds, SecureRandom& secure) {
  State& s = st();
  const quint64 gen = ++s.gen;
  s.path = filePath();
  s.values = load(s.path);
  s.creds = creds;
  s.secure = &secure;
  s.token.clear();
  s.password.clear();
  s.credsWarned = false;
  s.open = true;
  QString token = co_await readSecret(creds, kTokenKey);
  QString password = co_await readSecret(creds, kPasswordKey);
  if (st().gen != gen) co_return;
  st().token = token;
  st().password = password;
}

QString Prefs::token() {
  return st().token;
}
QString Prefs::server() {
  return text("server");
}
qint64 Prefs::syncedAt() {
  return integer("synced_at");
}
qint64 Prefs::lastRoom() {
  return integer("last_room");
}
qint64 Prefs::lastUid() {
  return integer("last_uid");
}
QString Prefs::status() {
  return UserStatus::norm(text("my_status", QStringLiteral("online")));
}
qint64 Prefs::statusUntil() {
  return integer("my_status_until");
}
qint64 Prefs::inboxSeenAt() {
  return integer("inbox_seen_at");
}
bool Prefs::notify() {
  return flag("notify", true);
}
bool Prefs::notifAsked() {
  return flag("notif_asked", false);
}
bool Prefs::alwaysOn() {
  return flag("alwaysOn", false);
}
bool Prefs::hidden() {
  return flag("char_hidden", false);
}
QString Prefs::doorStyle() {
  return text("door_style", QStringLiteral("door"));
}
QString Prefs::presetId() {
  return text("preset_id");
}
QString Prefs::charBg() {
  return text("char_bg");
}
QString Prefs::throwBg() {
  return text("throw_bg");
}
QString Prefs::paper() {
  return text("paper", QStringLiteral("#fff4c2"));
}
QString Prefs::savedUsername() {
  return text("saved_username");
}
bool Prefs::autoLogin() {
  return flag("auto_login", true);
}
QString Prefs::savedPassword() {
  return st().password;
}

Envelope Prefs::envelope() {
  Envelope e;
  e.style = text("env_style", QStringLiteral("basic"));
  e.seal = text("env_seal", QStringLiteral("heart"));
  return e.norm();
}

QString Prefs::deviceId() {
  const QString stored = text("device_id");
  if (!stored.isEmpty()) return stored;
  if (!st().open || !st().secure) throw std::logic_error("Prefs::init has not run");
  const QString id = QStringLiteral("and-") + st().secure->hex(6);
  try {
    change("device_id", Json(id));
  } catch (const VaultError& e) {
    // Kept for this run so the id stays the same; the next start tries to store it again.
    st().values["device_id"] = id.toStdString();
    AppLog::e(QStringLiteral("[prefs] device id not stored: ") + QString::fromUtf8(e.what()));
  }
  return id;
}

QCoro::Task<> Prefs::setToken(QString token) {
  requireOpen();
  st().token = token;
  co_await putSecret(kTokenKey, token);
}

QCoro::Task<> Prefs::setServer(QString server) {
  change("server", server.isEmpty() ? Json() : Json(server));
  co_return;
}

QCoro::Task<> Prefs::setSyncedAt(qint64 mark) {
  change("synced_at", mark > 0 ? Json(mark) : Json());
  co_return;
}

QCoro::Task<> Prefs::setLastRoom(qint64 room) {
  change("last_room", Json(room));
  co_return;
}

QCoro::Task<> Prefs::setLastUid(qint64 uid) {
  change("last_uid", Json(uid));
  co_return;
}

QCoro::Task<> Prefs::setStatus(QString status, qint64 until) {
  requireOpen();
  Json next = st().values;
  next["my_status"] = UserStatus::norm(status).toStdString();
  if (until > 0)
    next["my_status_until"] = until;
  else
    next.erase("my_status_until");
  commit(std::move(next));
  co_return;
}

QCoro::Task<> Prefs::setInboxSeenAt(qint64 sec) {
  change("inbox_seen_at", Json(sec));
  co_return;
}

QCoro::Task<> Prefs::setNotify(bool on) {
  change("notify", Json(on));
  co_return;
}

QCoro::Task<> Prefs::setNotifAsked() {
  change("notif_asked", Json(true));
  co_return;
}

QCoro::Task<> Prefs::setHidden(bool hidden) {
  change("char_hidden", hidden ? Json(true) : Json());
  co_return;
}

QCoro::Task<> Prefs::setDoorStyle(QString style) {
  change("door_style", Json(style));
  co_return;
}

QCoro::Task<> Prefs::setPresetId(QString id) {
  change("preset_id", id.isEmpty() ? Json() : Json(id));
  co_return;
}

QCoro::Task<> Prefs::setCharBg(QString hex) {
  change("char_bg", hex.isEmpty() ? Json() : Json(hex));
  co_return;
}

QCoro::Task<> Prefs::setThrowBg(QString hex) {
  change("throw_bg", hex.isEmpty() ? Json() : Json(hex));
  co_return;
}

QCoro::Task<> Prefs::setPaper(QString hex) {
  change("paper", Json(hex));
  co_return;
}

QCoro::Task<> Prefs::setEnvelope(Envelope envelope) {
  try {
    requireOpen();
    Json next = st().values;
    next["env_style"] = envelope.style.toStdString();
    next["env_seal"] = envelope.seal.toStdString();
    commit(std::move(next));
  } catch (const std::exception&) {
    // The throw sheet carries on with its choice in memory.
  }
  co_return;
}

QCoro::Task<> Prefs::setWindowMode(QString mode) {
  change("window_mode", Json(mode));
  co_return;
}

QCoro::Task<> Prefs::saveCredentials(QString username, QString password, bool autoLogin) {
  requireOpen();
  Json next = st().values;
  next["saved_username"] = username.toStdString();
  next["auto_login"] = autoLogin;
  commit(std::move(next));
  const QString keep = autoLogin ? password : QString();
  st().password = keep;
  co_await putSecret(kPasswordKey, keep);
}

QCoro::Task<> Prefs::clearPassword() {
  requireOpen();
  st().password.clear();
  co_await putSecret(kPasswordKey, QString());
}
