// The process-wide holders of the core return to their first state through the one reset the test
// fixture runs after every test.
#include <gtest/gtest.h>

#include "app/core/applog.h"
#include "app/core/prefs.h"
#include "app/core/resets.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_random.h"

TEST(Resets, HoldersReturnToTheirFirstState) {
  FakeSecureRandom secure{3};
  ASSERT_TRUE(capture(Prefs::init(std::make_shared<FakeCredentialStore>(), secure)).done());
  ASSERT_TRUE(capture(Prefs::setLastRoom(12)).done());
  AppLog::i(QStringLiteral("[test] left behind"));
  int rotations = 0;
  AppLog::setRotationListener([&] { ++rotations; });

  resets::runAll();
  EXPECT_EQ(Prefs::lastRoom(), 0);
  EXPECT_THROW(Prefs::deviceId(), std::logic_error) << "no file is open";
  EXPECT_TRUE(AppLog::recent().isEmpty());

  // A line with no clock bound says so rather than giving a wrong time.
  AppLog::i(QStringLiteral("[test] first"));
  EXPECT_EQ(AppLog::recent(), QStringList{QStringLiteral("---------- --:--:-- I [test] first")});
}
