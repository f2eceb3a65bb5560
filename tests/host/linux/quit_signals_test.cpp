// A signal that asks the host to end quits its event loop, so the app's orderly close (and the last lines
// of its log) follows; a second one would end the process at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#include "host/linux/quit_signals.h"

TEST(QuitSignals, EachEndingSignalQuitsTheEventLoopOnce) {
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    QuitSignals quit;
    ASSERT_TRUE(quit.installed());
    // Unhandled, the signal would end this test program.
    QTimer::singleShot(0, [s] { ::raise(s); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << s;
    struct sigaction now {};
    ASSERT_EQ(::sigaction(s, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second signal ends the process: " << s;
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}
