/*
 * Holds the preferences as one JSON object in memory, filled from the file by init(), with the
 * token and password as cached strings beside it. Getters read memory only and give the defaults
 * before init(); deviceId() is the exception, as it may have to create its value. File setters
 * change a copy of the object and pass it to _commit(), while secrets go through _readSecret() and
 * _putSecret(). Those two wait on the credential store and keep this object alive meanwhile, which
 * works only when a shared_ptr owns it.
 */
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

[[maybe_unused]] const bool kRegistered = resets::add(&Prefs::reset);

// Each return gives an object, so a missing, unopenable or malformed file starts the app with the
// defaults.
Json load(const QString& path) {
  QFile f(path);
  if (!f.exists()) return Json::object();
  if (!f.open(QIODevice::ReadOnly)) {
    AppLog::e(QStringLiteral("[prefs] cannot read ") + path + QStringLiteral(": ") + f.errorString());
    return Json::object();
  }
  const QByteArray bytes = f.readAll();
  f.close();
  Json j = json::parse(bytes);
  // JSON of another shape, such as an array, counts as unreadable too, since values are looked up
  // by key.
  if (j.is_object()) return j;
  // Kept aside rather than overwritten by the next setter.
  const QString aside = path + QStringLiteral(".bad");
  // QFile::rename does not replace an existing file, so the earlier copy goes first and only the
  // latest is kept.
  QFile::remove(aside);
  QFile::rename(path, aside);
  AppLog::e(QStringLiteral("[prefs] unreadable preference file moved to ") + aside);
  return Json::object();
}

}  // namespace

// ---- the app's set ----

const std::shared_ptr<PrefsStore>& Prefs::app() {
  static const std::shared_ptr<PrefsStore> store = std::make_shared<PrefsStore>();
  return store;
}

QString Prefs::filePath() {
#ifdef Q_OS_WIN
  QString base = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
#else
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Pondlark/prefs.json");
}

// ---- one set ----

PrefsStore::PrefsStore(QString path) : _fixedPath(std::move(path)) {}

// The pointer aims into _values and must not be used after the next _commit(), so callers copy the
// value out at once.
const Json* PrefsStore::_find(const char* k) const {
  auto it = _values.find(k);
  return it == _values.end() ? nullptr : &*it;
}

QString PrefsStore::_text(const char* k, const QString& fallback) const {
  const Json* v = _find(k);
  return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

// Only a JSON integer counts: "12" or 12.0 reads as 0, the same as an absent key.
qint64 PrefsStore::_integer(const char* k) const {
  const Json* v = _find(k);
  return v && v->is_number_integer() ? v->get<qint64>() : 0;
}

bool PrefsStore::_flag(const char* k, bool fallback) const {
  const Json* v = _find(k);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

void PrefsStore::_requireOpen() const {
  if (!_open) throw std::logic_error("Prefs::init has not run");
}

// Writes the changed copy whole; memory follows only when the file took it.
void PrefsStore::_commit(Json next) {
  const QString folder = QFileInfo(_path).absolutePath();
  QDir().mkpath(folder);
  vault_io::writeFile(_path, QByteArray::fromStdString(next.dump(2)));
  _values = std::move(next);
}

// One key: stored, or removed when `value` is null.
void PrefsStore::_change(const char* k, Json value) {
  _requireOpen();
  // Working on a copy is what keeps _values unchanged when the write throws.
  Json next = _values;
  if (value.is_null())
    next.erase(k);
  else
    next[k] = std::move(value);
  _commit(std::move(next));
}

void PrefsStore::_warnCredsOnce(const char* what) {
  if (_credsWarned) return;
  _credsWarned = true;
  AppLog::e(QStringLiteral("[prefs] credential store unavailable; sign-in is kept in memory for this run: ") +
            QString::fromUtf8(what));
}

QCoro::Task<QString> PrefsStore::_readSecret(std::shared_ptr<CredentialStore> creds, QString k) {
  // Keeps the store alive across the await, even if its last outside owner lets go. lock() gives
  // null, without throwing, when no shared_ptr owns it.
  const std::shared_ptr<PrefsStore> keep = weak_from_this().lock();
  try {
    co_return (co_await creds->read(k)).value_or(QString());
  } catch (const CredentialError& e) {
    _warnCredsOnce(e.what());
  }
  co_return QString();
}

// Keeps value under k, or deletes the entry for "". A store that cannot be reached leaves only the
// memory cache holding it.
QCoro::Task<> PrefsStore::_putSecret(QString k, QString value) {
  const std::shared_ptr<PrefsStore> keep = weak_from_this().lock();
  // A copy, because reset() or another init() may replace the member while the await is pending.
  std::shared_ptr<CredentialStore> creds = _creds;
  if (!creds) co_return;
  try {
    if (value.isEmpty())
      co_await creds->remove(k);
    else
      co_await creds->write(k, value);
  } catch (const CredentialError& e) {
    _warnCredsOnce(e.what());
  }
}

void PrefsStore::reset() {
  const quint64 gen = _gen + 1;  // a credential read still in flight must not land afterwards
  _open = false;
  // _fixedPath stays, so a later init() of a store with its own file opens that file again.
  _path.clear();
  _values = Json::object();
  _creds.reset();
  _secure = nullptr;
  _token.clear();
  _password.clear();
  _credsWarned = false;
  _gen = gen;
}

// creds must not be null, and secure must outlive its use by deviceId(), as only its address is
// kept. The steps before the first read run without a pause, so file preferences can be used while
// the secrets are still on their way.
QCoro::Task<> PrefsStore::init(std::shared_ptr<CredentialStore> creds, SecureRandom& secure) {
  const std::shared_ptr<PrefsStore> keep = weak_from_this().lock();
  const quint64 gen = ++_gen;
  _path = _fixedPath.isEmpty() ? Prefs::filePath() : _fixedPath;
  _values = load(_path);
  _creds = creds;
  _secure = &secure;
  _token.clear();
  _password.clear();
  _credsWarned = false;
  _open = true;
  QString token = co_await _readSecret(creds, Prefs::kTokenKey);
  QString password = co_await _readSecret(creds, Prefs::kPasswordKey);
  // Both secrets land together or not at all. If this call took number 1 and a reset() made it 2
  // during the wait, the values read are dropped.
  if (_gen != gen) co_return;
  _token = token;
  _password = password;
}

QString PrefsStore::token() const {
  return _token;
}

QString PrefsStore::server() const {
  return _text("server");
}
qint64 PrefsStore::syncedAt() const {
  return _integer("synced_at");
}
qint64 PrefsStore::lastRoom() const {
  return _integer("last_room");
}
qint64 PrefsStore::lastUid() const {
  return _integer("last_uid");
}
Status PrefsStore::status() const {
  return UserStatus::norm(_text("my_status", QStringLiteral("online")));
}
qint64 PrefsStore::statusUntil() const {
  return _integer("my_status_until");
}
qint64 PrefsStore::inboxSeenAt() const {
  return _integer("inbox_seen_at");
}
bool PrefsStore::notify() const {
  return _flag("notify", true);
}
bool PrefsStore::notifAsked() const {
  return _flag("notif_asked", false);
}
bool PrefsStore::alwaysOn() const {
  return _flag("alwaysOn", false);
}
bool PrefsStore::hidden() const {
  return _flag("char_hidden", false);
}
QString PrefsStore::doorStyle() const {
  return _text("door_style", QStringLiteral("door"));
}
QString PrefsStore::presetId() const {
  return _text("preset_id");
}
QString PrefsStore::charBg() const {
  return _text("char_bg");
}
QString PrefsStore::throwBg() const {
  return _text("throw_bg");
}
QString PrefsStore::paper() const {
  return _text("paper", QStringLiteral("#fff4c2"));
}
QString PrefsStore::savedUsername() const {
  return _text("saved_username");
}
bool PrefsStore::autoLogin() const {
  return _flag("auto_login", true);
}
QString PrefsStore::savedPassword() const {
  return _password;
}

Envelope PrefsStore::envelope() const {
  Envelope e;
  e.style = _text("env_style", QStringLiteral("basic"));
  e.seal = _text("env_seal", QStringLiteral("heart"));
  return e.norm();
}

QString PrefsStore::deviceId() {
  const QString stored = _text("device_id");
  if (!stored.isEmpty()) return stored;
  if (!_open || !_secure) throw std::logic_error("PrefsStore::init has not run");
  const QString id = QStringLiteral("and-") + _secure->hex(6);
  try {
    // On a failed write the id goes into _values directly, and the next setter that succeeds
    // carries it to the file, since _commit() writes the whole set.
    _change("device_id", Json(id));
  } catch (const VaultError& e) {
    // Kept for this run so the id stays the same; the next start tries to store it again.
    _values["device_id"] = id.toStdString();
    AppLog::e(QStringLiteral("[prefs] device id not stored: ") + QString::fromUtf8(e.what()));
  }
  return id;
}

QCoro::Task<> PrefsStore::setToken(QString token) {
  _requireOpen();
  // Set before the await, so token() gives the new value at once and keeps it if the credential
  // store cannot be reached.
  _token = token;
  co_await _putSecret(Prefs::kTokenKey, token);
}

// QCoro starts a task when it is called, so the file is written before the call returns; a
// VaultError is held in the task and reaches only a caller that awaits it.
QCoro::Task<> PrefsStore::setServer(QString server) {
  _change("server", server.isEmpty() ? Json() : Json(server));
  co_return;
}

QCoro::Task<> PrefsStore::setSyncedAt(qint64 mark) {
  _change("synced_at", mark > 0 ? Json(mark) : Json());
  co_return;
}

QCoro::Task<> PrefsStore::setLastRoom(qint64 room) {
  _change("last_room", Json(room));
  co_return;
}

QCoro::Task<> PrefsStore::setLastUid(qint64 uid) {
  _change("last_uid", Json(uid));
  co_return;
}

QCoro::Task<> PrefsStore::setStatus(Status status, qint64 until) {
  _requireOpen();
  // Both keys go out in one write, so a new status is not stored beside the end time of the last
  // one; an until of 0 erases the old end.
  Json next = _values;
  next["my_status"] = QString(kinds::wire(status));
  if (until > 0)
    next["my_status_until"] = until;
  else
    next.erase("my_status_until");
  _commit(std::move(next));
  co_return;
}

QCoro::Task<> PrefsStore::setInboxSeenAt(qint64 sec) {
  _change("inbox_seen_at", Json(sec));
  co_return;
}

QCoro::Task<> PrefsStore::setNotify(bool on) {
  // false has to be stored, because an absent key reads as true.
  _change("notify", Json(on));
  co_return;
}

QCoro::Task<> PrefsStore::setNotifAsked() {
  _change("notif_asked", Json(true));
  co_return;
}

QCoro::Task<> PrefsStore::setHidden(bool hidden) {
  _change("char_hidden", hidden ? Json(true) : Json());
  co_return;
}

QCoro::Task<> PrefsStore::setDoorStyle(QString style) {
  _change("door_style", Json(style));
  co_return;
}

QCoro::Task<> PrefsStore::setPresetId(QString id) {
  _change("preset_id", id.isEmpty() ? Json() : Json(id));
  co_return;
}

QCoro::Task<> PrefsStore::setCharBg(QString hex) {
  _change("char_bg", hex.isEmpty() ? Json() : Json(hex));
  co_return;
}

QCoro::Task<> PrefsStore::setThrowBg(QString hex) {
  _change("throw_bg", hex.isEmpty() ? Json() : Json(hex));
  co_return;
}

QCoro::Task<> PrefsStore::setPaper(QString hex) {
  _change("paper", Json(hex));
  co_return;
}

QCoro::Task<> PrefsStore::setEnvelope(Envelope envelope) {
  try {
    // Inside the try, so a store that is not open is passed over as quietly as a failed write.
    _requireOpen();
    Json next = _values;
    next["env_style"] = envelope.style.toStdString();
    next["env_seal"] = envelope.seal.toStdString();
    _commit(std::move(next));
  } catch (const std::exception&) {
    // The throw sheet carries on with its choice in memory.
  }
  co_return;
}

QString PrefsStore::windowMode() const {
  return _text("window_mode", QStringLiteral("window"));
}

QCoro::Task<> PrefsStore::setWindowMode(QString mode) {
  _change("window_mode", Json(mode));
  co_return;
}

QCoro::Task<> PrefsStore::saveCredentials(QString username, QString password, bool autoLogin) {
  _requireOpen();
  Json next = _values;
  next["saved_username"] = username.toStdString();
  next["auto_login"] = autoLogin;
  // Comes first: if the file cannot be written, this throws before the cached password and the
  // credential store are touched.
  _commit(std::move(next));
  // Without automatic login this is "", which clears the cache and makes _putSecret() delete an
  // entry left from before.
  const QString keep = autoLogin ? password : QString();
  _password = keep;
  co_await _putSecret(Prefs::kPasswordKey, keep);
}

QCoro::Task<> PrefsStore::clearPassword() {
  _requireOpen();
  // saved_username and auto_login stay in the file; only the password goes.
  _password.clear();
  co_await _putSecret(Prefs::kPasswordKey, QString());
}
