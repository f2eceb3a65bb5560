// The app's typed preferences (one JSON file per user) and its two secrets in the credential store.
#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

#include "app/core/envelope.h"
#include "app/core/json.h"
#include "app/core/kinds.h"

class CredentialStore;
class SecureRandom;

// Getters answer the stored value or the key's default, so an absent key and its default are the
// same thing; several setters remove their key instead of storing "" or 0. Setters throw VaultError
// when the file could not be written, leaving file and memory as they were. The token and the saved
// password live only in the credential store (never in the file); when that store cannot be reached
// they are kept in memory for this run and the log says so once.
//
// The app has one set (Prefs::app(), reached through the static Prefs operations); a test that runs two
// sessions side by side gives the second its own file and credential store.
class PrefsStore : public std::enable_shared_from_this<PrefsStore> {
 public:
  // path "" means Prefs::filePath() as it is when init runs.
  explicit PrefsStore(QString path = {});

  // Opens the preference file and reads the two secrets once; a later call opens them afresh.
  QCoro::Task<> init(std::shared_ptr<CredentialStore> creds, SecureRandom& secure);
  // Closes the file and forgets every value and the credential store, as before the first init.
  void reset();

  QString token() const;
  QString server() const;
  qint64 syncedAt() const;
  qint64 lastRoom() const;
  qint64 lastUid() const;
  Status status() const;  // online when absent or unknown
  qint64 statusUntil() const;
  qint64 inboxSeenAt() const;
  bool notify() const;
  bool notifAsked() const;
  bool alwaysOn() const;
  bool hidden() const;
  QString doorStyle() const;
  QString presetId() const;
  QString charBg() const;
  QString throwBg() const;
  QString paper() const;          // "#fff4c2" when absent
  QString savedUsername() const;  // "" when absent
  bool autoLogin() const;         // true when absent
  // The last window mode, written after every switch; the app starts in window mode whatever it says.
  QString windowMode() const;
  // Normalised; basic with heart on any failure.
  Envelope envelope() const;
  // "and-" and 12 lower-case hex digits, made and stored on first use, then never changed.
  QString deviceId();
  QString savedPassword() const;

  QCoro::Task<> setToken(QString token);    // "" removes it
  QCoro::Task<> setServer(QString server);  // "" removes it
  QCoro::Task<> setSyncedAt(qint64 mark);   // 0 or less removes it
  QCoro::Task<> setLastRoom(qint64 room);
  QCoro::Task<> setLastUid(qint64 uid);
  // An end of 0 or less removes my_status_until.
  QCoro::Task<> setStatus(Status status, qint64 until);
  QCoro::Task<> setInboxSeenAt(qint64 sec);
  QCoro::Task<> setNotify(bool on);
  QCoro::Task<> setNotifAsked();         // stores true
  QCoro::Task<> setHidden(bool hidden);  // false removes it
  QCoro::Task<> setDoorStyle(QString style);
  QCoro::Task<> setPresetId(QString id);  // "" removes it
  QCoro::Task<> setCharBg(QString hex);   // "" removes it
  QCoro::Task<> setThrowBg(QString hex);  // "" removes it
  QCoro::Task<> setPaper(QString hex);
  // Stores style and seal together; never throws.
  QCoro::Task<> setEnvelope(Envelope envelope);
  QCoro::Task<> setWindowMode(QString mode);
  // Stores the user name and the automatic-login flag; keeps the password in the credential store
  // only with automatic login (and a non-empty password), otherwise deletes it.
  QCoro::Task<> saveCredentials(QString username, QString password, bool autoLogin);
  QCoro::Task<> clearPassword();

 private:
  const Json* _find(const char* k) const;
  QString _text(const char* k, const QString& fallback = {}) const;
  qint64 _integer(const char* k) const;
  bool _flag(const char* k, bool fallback) const;
  void _requireOpen() const;
  void _commit(Json next);
  void _change(const char* k, Json value);
  void _warnCredsOnce(const char* what);
  QCoro::Task<QString> _readSecret(std::shared_ptr<CredentialStore> creds, QString k);
  QCoro::Task<> _putSecret(QString k, QString value);

  QString _fixedPath;
  bool _open = false;
  quint64 _gen = 0;  // bumped by every init and reset, so a stale credential read never lands
  QString _path;
  Json _values = Json::object();
  std::shared_ptr<CredentialStore> _creds;
  SecureRandom* _secure = nullptr;
  QString _token;     // cache of the credential store, filled by init
  QString _password;  // cache of the credential store, filled by init
  bool _credsWarned = false;
};

// The app's preferences: every operation acts on Prefs::app().
class Prefs {
 public:
  // Where the secrets live: service "Pondlark", one entry per key.
  static const QString kCredService;
  static const QString kTokenKey;     // the login token
  static const QString kPasswordKey;  // the password kept for automatic login

  static const std::shared_ptr<PrefsStore>& app();

  static QCoro::Task<> init(std::shared_ptr<CredentialStore> creds, SecureRandom& secure) {
    return app()->init(std::move(creds), secure);
  }
  static void reset() { app()->reset(); }
  // The preference file: "Pondlark/prefs.json" in the per-user roaming (Windows) or config folder.
  static QString filePath();

  static QString token() { return app()->token(); }
  static QString server() { return app()->server(); }
  static qint64 syncedAt() { return app()->syncedAt(); }
  static qint64 lastRoom() { return app()->lastRoom(); }
  static qint64 lastUid() { return app()->lastUid(); }
  static Status status() { return app()->status(); }
  static qint64 statusUntil() { return app()->statusUntil(); }
  static qint64 inboxSeenAt() { return app()->inboxSeenAt(); }
  static bool notify() { return app()->notify(); }
  static bool notifAsked() { return app()->notifAsked(); }
  static bool alwaysOn() { return app()->alwaysOn(); }
  static bool hidden() { return app()->hidden(); }
  static QString doorStyle() { return app()->doorStyle(); }
  static QString presetId() { return app()->presetId(); }
  static QString charBg() { return app()->charBg(); }
  static QString throwBg() { return app()->throwBg(); }
  static QString paper() { return app()->paper(); }
  static QString savedUsername() { return app()->savedUsername(); }
  static bool autoLogin() { return app()->autoLogin(); }
  static Envelope envelope() { return app()->envelope(); }
  static QString deviceId() { return app()->deviceId(); }
  static QString savedPassword() { return app()->savedPassword(); }

  static QCoro::Task<> setToken(QString token) { return app()->setToken(std::move(token)); }
  static QCoro::Task<> setServer(QString server) { return app()->setServer(std::move(server)); }
  static QCoro::Task<> setSyncedAt(qint64 mark) { return app()->setSyncedAt(mark); }
  static QCoro::Task<> setLastRoom(qint64 room) { return app()->setLastRoom(room); }
  static QCoro::Task<> setLastUid(qint64 uid) { return app()->setLastUid(uid); }
  static QCoro::Task<> setStatus(Status status, qint64 until) { return app()->setStatus(status, until); }
  static QCoro::Task<> setInboxSeenAt(qint64 sec) { return app()->setInboxSeenAt(sec); }
  static QCoro::Task<> setNotify(bool on) { return app()->setNotify(on); }
  static QCoro::Task<> setNotifAsked() { return app()->setNotifAsked(); }
  static QCoro::Task<> setHidden(bool hidden) { return app()->setHidden(hidden); }
  static QCoro::Task<> setDoorStyle(QString style) { return app()->setDoorStyle(std::move(style)); }
  static QCoro::Task<> setPresetId(QString id) { return app()->setPresetId(std::move(id)); }
  static QCoro::Task<> setCharBg(QString hex) { return app()->setCharBg(std::move(hex)); }
  static QCoro::Task<> setThrowBg(QString hex) { return app()->setThrowBg(std::move(hex)); }
  static QCoro::Task<> setPaper(QString hex) { return app()->setPaper(std::move(hex)); }
  static QCoro::Task<> setEnvelope(Envelope envelope) { return app()->setEnvelope(std::move(envelope)); }
  static QCoro::Task<> setWindowMode(QString mode) { return app()->setWindowMode(std::move(mode)); }
  static QCoro::Task<> saveCredentials(QString username, QString password, bool autoLogin) {
    return app()->saveCredentials(std::move(username), std::move(password), autoLogin);
  }
  static QCoro::Task<> clearPassword() { return app()->clearPassword(); }
};
