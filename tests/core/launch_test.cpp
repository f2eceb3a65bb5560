#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/core/clock.h"
#include "app/core/launch.h"
#include "tests/support/fake_clock.h"

namespace {

struct PanicLines {
  QStringList lines;
  PanicSink previous;
  PanicLines() {
    previous = setPanicSink([this](const QString& l) { lines << l; });
  }
  ~PanicLines() { setPanicSink(std::move(previous)); }
};

QCoro::Task<> throwAfter(Timers& timers, qint64 ms) {
  co_await timers.sleep(ms);
  throw std::runtime_error("disk on fire");
}

QCoro::Task<int> throwAtOnce() {
  throw std::logic_error("bad start");
  co_return 1;
}

}  // namespace

TEST(Launch, ExceptionBecomesOnePanicLineAndTheLoopGoesOn) {
  PanicLines panic;
  QtTimers timers;
  launch(throwAfter(timers, 1), QStringLiteral("upload"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panic.lines.isEmpty(); }, 5000));

  bool later = false;
  QTimer::singleShot(0, [&] { later = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
  EXPECT_EQ(panic.lines, QStringList{QStringLiteral("[panic] upload: disk on fire")});
}

TEST(Launch, SynchronousThrowAndValueTasks) {
  PanicLines panic;
  launch(throwAtOnce());
  EXPECT_EQ(panic.lines, QStringList{QStringLiteral("[panic] bad start")});

  FakeClock clock;
  launch(throwAfter(clock, 100), QStringLiteral("probe"));
  clock.advance(99);
  EXPECT_EQ(panic.lines.size(), 1);
  clock.advance(1);
  ASSERT_EQ(panic.lines.size(), 2);
  EXPECT_EQ(panic.lines[1], QStringLiteral("[panic] probe: disk on fire"));
}
