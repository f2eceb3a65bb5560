/*
 * Checks that secrets written to a real Secret Service can be read back and removed, first through
 * KeychainStore directly, then through Prefs, which gets stores of its own under the same service
 * name. Each coroutine is waited for before the next starts, since every step relies on what the
 * one before left in the keyring. Without the environment flag the test is skipped.
 */
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "app/core/keychain_store.h"
#include "app/core/prefs.h"
#include "tests/support/capture.h"
#include "tests/support/fake_random.h"

namespace {

// scripts/test runs these inside a private D-Bus session with an unlocked throw-away keyring.
bool secretServiceStarted() {
  return qEnvironmentVariable("POND_KEYRING_TEST") == QStringLiteral("1");
}

template <class T>
T await(QCoro::Task<T> task) {
  auto c = capture(std::move(task));
  EXPECT_TRUE(c.wait(30'000)) << "the keychain did not answer";
  return c.get();
}

}  // namespace

TEST(Keychain, RoundTripThroughTheSecretService) {
  if (!secretServiceStarted())
    GTEST_SKIP() << "no Secret Service started for this run (scripts/test starts one under dbus-run-session)";

  KeychainStore store(Prefs::kCredService);
  EXPECT_EQ(await(store.read(QStringLiteral("Pondlark/not-there"))), std::nullopt);
  await(store.write(QStringLiteral("Pondlark/probe"), QStringLiteral("비밀 +/=")));
  EXPECT_EQ(await(store.read(QStringLiteral("Pondlark/probe"))), QStringLiteral("비밀 +/="));
  await(store.remove(QStringLiteral("Pondlark/probe")));
  await(store.remove(QStringLiteral("Pondlark/probe")));  // a missing entry is fine
  EXPECT_EQ(await(store.read(QStringLiteral("Pondlark/probe"))), std::nullopt);

  // The preferences' own entries, across a reopening with a new store object.
  FakeSecureRandom secure;
  await(Prefs::init(std::make_shared<KeychainStore>(Prefs::kCredService), secure));
  await(Prefs::setToken(QStringLiteral("tok-1")));
  await(Prefs::saveCredentials(QStringLiteral("mina"), QStringLiteral("pw-1"), true));
  await(Prefs::init(std::make_shared<KeychainStore>(Prefs::kCredService), secure));
  // These getters are not awaited, so the second init must already have loaded both values from
  // the keyring.
  EXPECT_EQ(Prefs::token(), QStringLiteral("tok-1"));
  EXPECT_EQ(Prefs::savedPassword(), QStringLiteral("pw-1"));
  EXPECT_EQ(await(store.read(Prefs::kTokenKey)), QStringLiteral("tok-1"));

  // An empty token, or a password saved with false, has to remove its entry rather than store an
  // empty text: the reads below expect nullopt.
  await(Prefs::setToken(QString()));
  await(Prefs::saveCredentials(QStringLiteral("mina"), QString(), false));
  EXPECT_EQ(await(store.read(Prefs::kTokenKey)), std::nullopt);
  EXPECT_EQ(await(store.read(Prefs::kPasswordKey)), std::nullopt);
}
