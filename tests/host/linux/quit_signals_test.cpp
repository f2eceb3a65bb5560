// A signal that asks the host to end quits its event loop, so the app's orderly close (and the last lines
// of its log) follows: one noted before the loop runs quits it once it runs, and neither a second one nor one
// after the loop has returned ends the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#include "host/linux/quit_signals.h"

namespace {

// Whether the process still handles s itself (the default action would end this test program).
bool handled(int s) {
  struct sigaction now {};
  return ::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}

}  // namespace

TEST(QuitSignals, TheFirstSignalQuitsTheEventLoopAndLaterOnesAreIgnored) {
  ASSERT_TRUE(QuitSignals::install());
  for (const int s : {SIGTERM, SIGINT, SIGHUP})
    EXPECT_TRUE(handled(s)) << s;
  {
    QuitSignals quit;
    ASSERT_TRUE(quit.installed());
    bool ranAfter = false;
    // All three, 5 ms apart.
    QTimer::singleShot(0, [] {
      for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        ::raise(s);
        ::usleep(5'000);
      }
    });
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&ranAfter] {
      ranAfter = true;
      QCoreApplication::quit();
    });
    fallback.start(300);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quit.asked());
    EXPECT_FALSE(ranAfter) << "quit by the first signal";
  }
  // During the teardown after the loop: only noted.
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    ::raise(s);
    EXPECT_TRUE(handled(s)) << s;
  }
}

// Raised before anybody listens (the app still loading): noted, and the loop quits as soon as it runs.
TEST(QuitSignals, ASignalBeforeTheLoopRunsQuitsItOnceItRuns) {
  ASSERT_TRUE(QuitSignals::install());
  ::raise(SIGTERM);
  QuitSignals quit;
  bool ran = false;
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [&ran] {
    ran = true;
    QCoreApplication::quit();
  });
  fallback.start(300);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(quit.asked());
  EXPECT_FALSE(ran) << "quit by the signal noted before, not by the fallback";
}
