// The app's typed preferences (one JSON file per user) and its two secrets in the credential store.
#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

#include "app/core/envelope.h"

class CredentialStore;
class SecureRandom;

// Getters answer the stored value or the key's default, so an absent key and its default are the
// same thing; several setters remove their key instead of storing "" or 0. Setters throw VaultError
// when the file could not be written, leaving file and memory as they were. The token and the saved
// password live only in the credential store (never in the file); when that store cannot be reached
// they are kept in memory for this run and the log says so once.
class Prefs {
 public:
  // Where the secrets live: service "Pondlark", one entry per key.
  static const QString kCredService;
  static const QString kTokenKey;     // the login token
  static const QString kPasswordKey;  // the password kept for automatic login

  // Opens the preference file and reads the two secrets once; a later call opens them afresh.
  static QCoro::Task<> init(std::shared_ptr<CredentialStore> creds, SecureRandom& secure);
  // Closes the file and forgets every value and the credential store, as before the first init.
  static void reset();
  // The preference file: "Pondlark/prefs.json" in the per-user roaming (Windows) or config folder.
  static QString filePath();

  static QString token();
  static QString server();
  static qint64 syncedAt();
  static qint64 lastRoom();
  static qint64 lastUid();
  static QString status();  // normalised, "online" when absent
  static qint64 statusUntil();
  static qint64 inboxSeenAt();
  static bool notify();
  static bool notifAsked();
  static bool alwaysOn();
  static bool hidden();
  static QString doorStyle();
  static QString presetId();
  static QString charBg();
  static QString throwBg();
  static QString paper();          // "#fff4c2" when absent
  static QString savedUsername();  // "" when absent
  static bool autoLogin();         // true when absent
  // Normalised; basic with heart on any failure.
  static Envelope envelope();
  // "and-" and 12 lower-case hex digits, made and stored on first use, then never changed.
  static QString deviceId();
  static QString savedPassword();

  static QCoro::Task<> setToken(QString token);    // "" removes it
  static QCoro::Task<> setServer(QString server);  // "" removes it
  static QCoro::Task<> setSyncedAt(qint64 mark);   // 0 or less removes it
  static QCoro::Task<> setLastRoom(qint64 room);
  static QCoro::Task<> setLastUid(qint64 uid);
  // Stores the status normalised; an end of 0 or less removes my_status_until.
  static QCoro::Task<> setStatus(QString status, qint64 until);
  static QCoro::Task<> setInboxSeenAt(qint64 sec);
  static QCoro::Task<> setNotify(bool on);
  static QCoro::Task<> setNotifAsked();         // stores true
  static QCoro::Task<> setHidden(bool hidden);  // false removes it
  static QCoro::Task<> setDoorStyle(QString style);
  static QCoro::Task<> setPresetId(QString id);  // "" removes it
  static QCoro::Task<> setCharBg(QString hex);   // "" removes it
  static QCoro::Task<> setThrowBg(QString hex);  // "" removes it
  static QCoro::Task<> setPaper(QString hex);
  // Stores style and seal together; never throws.
  static QCoro::Task<> setEnvelope(Envelope envelope);
  static QCoro::Task<> setWindowMode(QString mode);
  // Stores the user name and the automatic-login flag; keeps the password in the credential store
  // only with automatic login (and a non-empty password), otherwise deletes it.
  static QCoro::Task<> saveCredentials(QString username, QString password, bool autoLogin);
  static QCoro::Task<> clearPassword();
};
