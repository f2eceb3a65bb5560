/*
 * Checks the settings store, whose plain values go to a JSON file and whose password and token go
 * to a credential store. Each test starts from Prefs::init, sets values through tasks, then looks
 * at the getters, the raw file and the fake credential store. Calling open() again plays a restart
 * of the program: what was held in memory has to come back from the file or from the credential
 * store. The later tests take the file or the credential store away and check what is kept and
 * what the caller hears of it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>

#include "app/core/applog.h"
#include "app/core/json.h"
#include "app/core/prefs.h"
#include "app/core/vault.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_random.h"

namespace {

class PrefsTest : public testing::Test {
 protected:
  void SetUp() override { open(); }

  // ASSERT_TRUE leaves this function and not the test that called it, and it needs a function
  // returning void. The task has to be finished as soon as capture returns, so the tests can go on
  // to read settings directly.
  void open() {
    auto c = capture(Prefs::init(creds, secure));
    ASSERT_TRUE(c.done());
    c.get();
  }

  // Takes the task by value and hands it on by move, since a task cannot be copied.
  static void await(QCoro::Task<> task) {
    auto c = capture(std::move(task));
    ASSERT_TRUE(c.done());
    c.get();
  }

  static QByteArray fileBytes() {
    QFile f(Prefs::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // A missing or empty file reads as an empty object, so callers can use contains() and value()
  // without checking first.
  static Json file() {
    const QByteArray b = fileBytes();
    return b.isEmpty() ? Json::object() : Json::parse(b.toStdString());
  }

  // The fixture keeps its own share of the store, so entries outlast a call of open() as they
  // would a restart. Tests also use this handle to look at the entries and to make the store
  // unavailable.
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  FakeSecureRandom secure{7};
};

}  // namespace

TEST_F(PrefsTest, DefaultsWhenNothingIsStored) {
  EXPECT_EQ(Prefs::token(), "");
  EXPECT_EQ(Prefs::server(), "");
  EXPECT_EQ(Prefs::syncedAt(), 0);
  EXPECT_EQ(Prefs::lastRoom(), 0);
  EXPECT_EQ(Prefs::lastUid(), 0);
  EXPECT_EQ(Prefs::status(), Status::online);
  EXPECT_EQ(Prefs::statusUntil(), 0);
  EXPECT_EQ(Prefs::inboxSeenAt(), 0);
  EXPECT_TRUE(Prefs::notify());
  EXPECT_FALSE(Prefs::notifAsked());
  EXPECT_FALSE(Prefs::alwaysOn());
  EXPECT_FALSE(Prefs::hidden());
  EXPECT_EQ(Prefs::doorStyle(), "door");
  EXPECT_EQ(Prefs::presetId(), "");
  EXPECT_EQ(Prefs::charBg(), "");
  EXPECT_EQ(Prefs::throwBg(), "");
  EXPECT_EQ(Prefs::paper(), "#fff4c2");
  EXPECT_EQ(Prefs::savedUsername(), "");
  EXPECT_TRUE(Prefs::autoLogin());
  EXPECT_EQ(Prefs::envelope(), Envelope{});
  EXPECT_EQ(Prefs::savedPassword(), "");
  // Reading defaults must not create the file. deviceId() is not among the reads above: it stores
  // the id it makes, so calling it would break this check.
  EXPECT_FALSE(QFile::exists(Prefs::filePath()));
}

TEST_F(PrefsTest, SettersStoreOrRemoveTheirKeyAndSurviveAReopen) {
  struct Case {
    const char* what;
    // A function and not a finished task, because a QCoro task starts running as soon as it is
    // made. Tasks kept in the table would all write while it is being built.
    std::function<QCoro::Task<>()> set;
    const char* key;
    Json stored;  // null: the key is absent from the file
    std::function<bool()> reads;
  };
  // The rows share one store and run in order, so "server empty" has a stored address to remove
  // and "synced 0" a stored 42. Values that equal their default are mostly removed from the file,
  // but a last room of 0 is written. A negative sync time counts as none, and an unknown status is
  // stored as online together with its end.
  const Case cases[] = {
      {"server", [] { return Prefs::setServer("https://a.example"); }, "server", "https://a.example",
       [] { return Prefs::server() == "https://a.example"; }},
      {"server empty", [] { return Prefs::setServer(""); }, "server", nullptr,
       [] { return Prefs::server() == ""; }},
      {"synced 42", [] { return Prefs::setSyncedAt(42); }, "synced_at", 42,
       [] { return Prefs::syncedAt() == 42; }},
      {"synced 0", [] { return Prefs::setSyncedAt(0); }, "synced_at", nullptr,
       [] { return Prefs::syncedAt() == 0; }},
      {"synced -5", [] { return Prefs::setSyncedAt(-5); }, "synced_at", nullptr,
       [] { return Prefs::syncedAt() == 0; }},
      {"last room 0 is stored", [] { return Prefs::setLastRoom(0); }, "last_room", 0,
       [] { return Prefs::lastRoom() == 0; }},
      {"last uid", [] { return Prefs::setLastUid(17); }, "last_uid", 17,
       [] { return Prefs::lastUid() == 17; }},
      {"away without end", [] { return Prefs::setStatus(Status::away, 0); }, "my_status_until", nullptr,
       [] { return Prefs::status() == Status::away && Prefs::statusUntil() == 0; }},
      {"dnd", [] { return Prefs::setStatus(Status::dnd, 0); }, "my_status", "dnd",
       [] { return Prefs::status() == Status::dnd; }},
      {"unknown status with end", [] { return Prefs::setStatus(kinds::status(u"sleepy"), 100); }, "my_status",
       "online", [] { return Prefs::status() == Status::online && Prefs::statusUntil() == 100; }},
      {"inbox seen", [] { return Prefs::setInboxSeenAt(1700000000); }, "inbox_seen_at", 1700000000,
       [] { return Prefs::inboxSeenAt() == 1700000000; }},
      {"notify off", [] { return Prefs::setNotify(false); }, "notify", false,
       [] { return !Prefs::notify(); }},
      {"notif asked", [] { return Prefs::setNotifAsked(); }, "notif_asked", true,
       [] { return Prefs::notifAsked(); }},
      {"hidden", [] { return Prefs::setHidden(true); }, "char_hidden", true, [] { return Prefs::hidden(); }},
      {"not hidden", [] { return Prefs::setHidden(false); }, "char_hidden", nullptr,
       [] { return !Prefs::hidden(); }},
      {"door style", [] { return Prefs::setDoorStyle("arch"); }, "door_style", "arch",
       [] { return Prefs::doorStyle() == "arch"; }},
      {"preset", [] { return Prefs::setPresetId("p3"); }, "preset_id", "p3",
       [] { return Prefs::presetId() == "p3"; }},
      {"preset empty", [] { return Prefs::setPresetId(""); }, "preset_id", nullptr,
       [] { return Prefs::presetId() == ""; }},
      {"char bg", [] { return Prefs::setCharBg("#112233"); }, "char_bg", "#112233",
       [] { return Prefs::charBg() == "#112233"; }},
      {"char bg empty", [] { return Prefs::setCharBg(""); }, "char_bg", nullptr,
       [] { return Prefs::charBg() == ""; }},
      {"throw bg", [] { return Prefs::setThrowBg("#abcdef"); }, "throw_bg", "#abcdef",
       [] { return Prefs::throwBg() == "#abcdef"; }},
      {"throw bg empty", [] { return Prefs::setThrowBg(""); }, "throw_bg", nullptr,
       [] { return Prefs::throwBg() == ""; }},
      {"paper", [] { return Prefs::setPaper("#ffd6e0"); }, "paper", "#ffd6e0",
       [] { return Prefs::paper() == "#ffd6e0"; }},
      {"envelope",
       [] {
         return Prefs::setEnvelope(Envelope{"kraft", "star"});
       },
       "env_seal", "star",
       [] {
         return Prefs::envelope() == Envelope{"kraft", "star"};
       }},
      {"window mode", [] { return Prefs::setWindowMode("desktop"); }, "window_mode", "desktop",
       [] { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    await(c.set());
    // The file is read directly, so a setter that changed nothing but memory would fail here.
    const Json f = file();
    if (c.stored.is_null())
      EXPECT_FALSE(f.contains(c.key)) << f.dump();
    else
      EXPECT_EQ(f.value(c.key, Json()), c.stored) << f.dump();
    // Checked twice: first against the running store, then after open(), when the value has to
    // come from the file.
    EXPECT_TRUE(c.reads());
    open();
    EXPECT_TRUE(c.reads()) << "after reopening";
  }
}

TEST_F(PrefsTest, ReadsNormaliseAndIgnoreValuesOfAnotherType) {
  // The file is written by hand, and its folder may not exist yet, since nothing has been stored
  // so far.
  QDir().mkpath(QFileInfo(Prefs::filePath()).absolutePath());
  QFile f(Prefs::filePath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"env_style": "glitter", "env_seal": "wax", "my_status": "DND?", "synced_at": "12",
              "notify": 0, "door_style": 5, "device_id": ""})");
  // Closing flushes the text, and open() then has to run again because SetUp already read the
  // store before this file existed.
  f.close();
  open();
  // Style and seal are judged on their own: the unknown "glitter" becomes basic and wax is kept.
  EXPECT_EQ(Prefs::envelope(), (Envelope{"basic", "wax"}));
  EXPECT_EQ(Prefs::status(), Status::online);
  // The settings are stricter than the record readers. The text "12" is not taken as a number,
  // where models::asInt would give 12, and the 0 under "notify" is not taken as false.
  EXPECT_EQ(Prefs::syncedAt(), 0);
  EXPECT_TRUE(Prefs::notify());
  EXPECT_EQ(Prefs::doorStyle(), "door");
  // An empty stored id counts as missing, so a new one is made.
  EXPECT_TRUE(Prefs::deviceId().startsWith("and-"));
}

TEST_F(PrefsTest, UnreadableFileIsKeptAsideAndTheStoreStartsAfresh) {
  QDir().mkpath(QFileInfo(Prefs::filePath()).absolutePath());
  QFile f(Prefs::filePath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // JSON cut off in the middle, as an interrupted write might leave it.
  f.write("{\"server\": ");
  f.close();
  open();
  EXPECT_EQ(Prefs::server(), "");
  QFile aside(Prefs::filePath() + ".bad");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  // The copy must hold the very bytes of the damaged file, so that nothing in it is lost when the
  // next setter writes a new one.
  EXPECT_EQ(aside.readAll(), "{\"server\": ");
  await(Prefs::setLastRoom(3));
  EXPECT_EQ(file().value("last_room", 0), 3);
}

TEST_F(PrefsTest, DeviceIdIsMadeOnceAndStaysAcrossReopening) {
  const QString id = Prefs::deviceId();
  EXPECT_TRUE(QRegularExpression("^and-[0-9a-f]{12}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_EQ(Prefs::deviceId(), id);
  // The first read has already stored the id. Without that, the next start would make a different
  // one.
  EXPECT_EQ(file().value("device_id", ""), id.toStdString());
  secure = FakeSecureRandom(99);  // a different source must not matter any more
  open();
  EXPECT_EQ(Prefs::deviceId(), id);
}

TEST_F(PrefsTest, SecretsLiveOnlyInTheCredentialStore) {
  // The quotes and the Korean letters are there for the search below, since quotes look different
  // once they are escaped in JSON.
  const QString pw = QStringLiteral("pw-\"quoted\"-비밀");
  const QString token = QStringLiteral("tok+/abc=");
  await(Prefs::saveCredentials("mina", pw, true));
  await(Prefs::setToken(token));
  EXPECT_EQ(Prefs::savedPassword(), pw);
  EXPECT_EQ(Prefs::token(), token);

  const QByteArray bytes = fileBytes();
  EXPECT_FALSE(bytes.contains(pw.toUtf8()));
  // The escaped form is searched for as well. Inside a JSON file the quotes would stand as \" and
  // the search for the raw bytes would miss the password.
  EXPECT_FALSE(bytes.contains(Json(pw.toStdString()).dump().c_str()));
  EXPECT_FALSE(bytes.contains(token.toUtf8()));
  EXPECT_EQ(file().value("saved_username", ""), "mina");
  EXPECT_EQ(file().value("auto_login", false), true);

  open();
  EXPECT_EQ(Prefs::savedPassword(), pw);
  EXPECT_EQ(Prefs::token(), token);
  // The entries are read under their own keys, which shows that both secrets really went to the
  // credential store and not merely into memory.
  EXPECT_EQ(creds->entries.value(Prefs::kPasswordKey), pw);
  EXPECT_EQ(creds->entries.value(Prefs::kTokenKey), token);

  // Logout: token cleared, password dropped, the user name stays.
  await(Prefs::setToken(""));
  await(Prefs::clearPassword());
  await(Prefs::saveCredentials("mina", "", false));
  open();
  EXPECT_EQ(Prefs::token(), "");
  EXPECT_EQ(Prefs::savedPassword(), "");
  EXPECT_EQ(Prefs::savedUsername(), "mina");
  EXPECT_FALSE(Prefs::autoLogin());
  // Clearing has to remove the entries. Empty texts left under the keys would fail this check.
  EXPECT_TRUE(creds->entries.isEmpty());
}

TEST_F(PrefsTest, WithoutAutomaticLoginNoPasswordIsKeptAnywhere) {
  await(Prefs::saveCredentials("mina", "first", true));
  // Saving without automatic login must do more than skip the new password: the one stored by the
  // call before has to go as well.
  await(Prefs::saveCredentials("mina", "second", false));
  EXPECT_EQ(Prefs::savedPassword(), "");
  EXPECT_TRUE(creds->entries.isEmpty());
  EXPECT_FALSE(fileBytes().contains("first"));
  EXPECT_FALSE(fileBytes().contains("second"));
  open();
  EXPECT_EQ(Prefs::savedPassword(), "");
}

TEST_F(PrefsTest, WithoutACredentialStoreTheSignInLastsForThisRun) {
  creds->unavailable = true;
  // The log may hold lines from before this point, so the mark shows where the ones belonging to
  // this test begin.
  AppLog::i("[test] mark");
  open();
  await(Prefs::setToken("t-1"));
  await(Prefs::saveCredentials("mina", "pw-1", true));
  // Clearing and saving again shows that the copy in memory follows each call while the store is
  // away: the getter has to give the second password.
  await(Prefs::clearPassword());
  await(Prefs::saveCredentials("mina", "pw-2", true));
  EXPECT_EQ(Prefs::token(), "t-1");
  EXPECT_EQ(Prefs::savedPassword(), "pw-2");
  EXPECT_FALSE(fileBytes().contains("t-1"));
  EXPECT_FALSE(fileBytes().contains("pw-"));

  // One line for the whole run, the failed reads at opening included; no secret in it.
  QStringList lines = AppLog::recent();
  // A list search with a regular expression matches the whole line, hence the leading ".*". If the
  // mark were not found, the index of -1 plus 1 would keep all lines.
  lines = lines.mid(lines.lastIndexOf(QRegularExpression(".*\\[test\\] mark$")) + 1);
  // Opening, setting the token, saving twice and clearing all meet the missing store, yet together
  // they may log a single line.
  ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines[0].contains("[prefs] credential store unavailable"));
  EXPECT_FALSE(lines[0].contains("t-1"));
  EXPECT_FALSE(lines[0].contains("pw-"));

  // The next run without a store knows nothing of them.
  open();
  EXPECT_EQ(Prefs::token(), "");
  EXPECT_EQ(Prefs::savedPassword(), "");
}

TEST_F(PrefsTest, FailedWriteReachesTheCallerAndChangesNothing) {
  await(Prefs::setServer("https://a.example"));
  // A folder now stands where the temporary file would go, and with something inside it cannot
  // simply be replaced. The next write therefore fails.
  QDir().mkpath(Prefs::filePath() + ".tmp/block");
  auto c = capture(Prefs::setServer("https://b.example"));
  ASSERT_TRUE(c.failed());
  EXPECT_TRUE(c.errorAs<VaultError>());
  // The old address must still be there in memory and on disk. A setter that changed memory before
  // a successful write would leave the two apart.
  EXPECT_EQ(Prefs::server(), "https://a.example");
  EXPECT_EQ(file().value("server", ""), "https://a.example");

  // The envelope swallows its failure.
  auto e = capture(Prefs::setEnvelope(Envelope{"mint", "star"}));
  EXPECT_TRUE(e.done());
  EXPECT_FALSE(e.failed());
  // Although the caller is told nothing, the choice that could not be stored must not show up in
  // memory either.
  EXPECT_EQ(Prefs::envelope(), Envelope{});
}
