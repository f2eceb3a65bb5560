/*
 * Checks what becomes of a coroutine handed to launch(): where its exceptions end up, and how
 * alive() and outliving() act when the owner object dies in mid-await. PanicLines swaps the panic
 * sink for a list while a test runs. Except in the first test, which waits on the real event loop,
 * time comes from a FakeClock, so a suspended coroutine moves on when the test advances it. The
 * owner tests then compare the steps reached with those expected, and some also count the guards
 * still held in frames.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "app/core/clock.h"
#include "app/core/launch.h"
#include "tests/support/fake_clock.h"

namespace {

// The sink captures this, so the object must stay at its address until the destructor puts the
// previous sink back.
struct PanicLines {
  QStringList lines;
  PanicSink previous;
  PanicLines() {
    previous = setPanicSink([this](const QString& l) { lines << l; });
  }
  ~PanicLines() { setPanicSink(std::move(previous)); }
};

// The coroutine holds timers by reference, so they must outlive its sleep.
QCoro::Task<> throwAfter(Timers& timers, qint64 ms) {
  co_await timers.sleep(ms);
  throw std::runtime_error("disk on fire");
}

QCoro::Task<int> throwAtOnce() {
  throw std::logic_error("bad start");
  // Never reached, but it makes the function a coroutine: the exception is then stored in the task
  // instead of leaving the call itself.
  co_return 1;
}

// A coroutine bound to an owner through alive(): what runs, what is freed and what is reported
// when the owner dies, or lives, across its awaits.
struct Trace {
  QStringList steps;
  int alive = 0;  // guards held by suspended frames
};

// Lives as a local in a coroutine frame, so the count drops when the frame is destroyed, whether
// it ran to its end or was freed while suspended.
struct Held {
  Trace* t;
  explicit Held(Trace* trace) : t(trace) { ++t->alive; }
  Held(const Held&) = delete;
  ~Held() { --t->alive; }
};

QCoro::Task<int> valueLater(FakeClock& clock, qint64 ms, bool fail) {
  co_await clock.sleep(ms);
  if (fail) throw std::runtime_error("server said no");
  co_return 7;
}

// The owner's page: two awaits, one nested task, a step recorded after each.
QCoro::Task<> page(QObject* owner, FakeClock& clock, Trace& t, bool fail) {
  // Turns null by itself when the owner is deleted, which a raw pointer kept across the awaits
  // would not.
  QPointer<QObject> self(owner);
  const Held held(&t);
  auto buffer = std::make_unique<QByteArray>(4096, 'x');  // leaks under ASan if the frame does
  co_await alive(self, clock.sleep(10));
  t.steps << QStringLiteral("first");
  try {
    const int v = co_await alive(self, valueLater(clock, 10, fail));
    t.steps << QStringLiteral("value %1").arg(v);
  } catch (const std::runtime_error& e) {
    // Reaches the owner in real code: must never run once the owner is gone.
    t.steps << QStringLiteral("handled %1").arg(self ? QStringLiteral("live") : QStringLiteral("dead"));
  }
  co_await alive(self, clock.sleep(10));
  t.steps << QStringLiteral("last");
}

}  // namespace

TEST(Launch, ExceptionBecomesOnePanicLineAndTheLoopGoesOn) {
  PanicLines panic;
  QtTimers timers;
  launch(throwAfter(timers, 1), QStringLiteral("upload"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panic.lines.isEmpty(); }, 5000));

  bool later = false;
  // Queued after the panic, so it fires only if the loop still dispatches events.
  QTimer::singleShot(0, [&] { later = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
  EXPECT_EQ(panic.lines, QStringList{QStringLiteral("[panic] upload: disk on fire")});
}

TEST(Launch, SynchronousThrowAndValueTasks) {
  PanicLines panic;
  // Without a name the line has no "name: " part, and it is there as soon as launch() returns.
  launch(throwAtOnce());
  EXPECT_EQ(panic.lines, QStringList{QStringLiteral("[panic] bad start")});

  FakeClock clock;
  launch(throwAfter(clock, 100), QStringLiteral("probe"));
  // One millisecond short of the 100: the count is still the 1 left by the first launch.
  clock.advance(99);
  EXPECT_EQ(panic.lines.size(), 1);
  clock.advance(1);
  ASSERT_EQ(panic.lines.size(), 2);
  EXPECT_EQ(panic.lines[1], QStringLiteral("[panic] probe: disk on fire"));
}

TEST(LaunchOwner, TheRestOfTheCoroutineRunsOnlyWhileTheOwnerLives) {
  struct Case {
    const char* name;
    qint64 dieAtMs;  // -1: the owner outlives the task
    bool fail;
    QStringList steps;
    QStringList panics;
  };
  const QStringList whole{QStringLiteral("first"), QStringLiteral("value 7"), QStringLiteral("last")};
  // The awaits of page() end at 10, 20 and 30 ms, so deaths at 5, 15 and 25 ms fall inside the
  // first, second and third.
  const Case cases[] = {
      {"lives", -1, false, whole, {}},
      {"lives, the nested task fails",
       -1,
       true,
       {QStringLiteral("first"), QStringLiteral("handled live"), QStringLiteral("last")},
       {}},
      {"dies during the first await", 5, false, {}, {}},
      {"dies during the nested task", 15, false, {QStringLiteral("first")}, {}},
      {"dies while the nested task fails", 15, true, {QStringLiteral("first")}, {}},
      {"dies during the last await", 25, false, {QStringLiteral("first"), QStringLiteral("value 7")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanicLines panic;
    FakeClock clock;
    Trace t;
    auto* owner = new QObject;
    QPointer<QObject> watch(owner);
    TimerHandle death;
    if (c.dieAtMs >= 0) death = clock.once(c.dieAtMs, [owner] { delete owner; });
    launch(page(owner, clock, t, c.fail), QStringLiteral("page"));
    // launch() has already run page() up to its first sleep, so exactly one guard is held.
    EXPECT_EQ(t.alive, 1);
    clock.advance(100);
    EXPECT_EQ(t.steps, c.steps);
    EXPECT_EQ(t.alive, 0) << "the suspended frame was not freed";
    EXPECT_EQ(panic.lines, c.panics);
    // Null if the timer already deleted the owner, and deleting null does nothing; otherwise this
    // frees the owner that outlived the task.
    delete watch.data();
  }
}

TEST(LaunchOwner, FailuresOfALiveOwnersTaskAreStillReported) {
  PanicLines panic;
  FakeClock clock;
  QObject owner;
  // The lambda takes its inputs as parameters, not captures: parameters are copied into the
  // coroutine frame, while the closure is gone once this statement ends.
  launch([](QObject* o, FakeClock& c) -> QCoro::Task<> { co_await alive(o, valueLater(c, 5, true)); }(&owner,
                                                                                                      clock),
         QStringLiteral("upload"));
  clock.advance(5);
  EXPECT_EQ(panic.lines, QStringList{QStringLiteral("[panic] upload: server said no")});
}

TEST(LaunchOwner, AnOwnerGoneBeforeTheStartStopsAtTheFirstAwait) {
  PanicLines panic;
  FakeClock clock;
  Trace t;
  QPointer<QObject> gone;
  {
    QObject o;
    gone = &o;
  }
  launch([](QPointer<QObject> self, FakeClock& c, Trace& tr) -> QCoro::Task<> {
    const int v = co_await alive(self, valueLater(c, 0, false));
    tr.steps << QString::number(v);
  }(gone, clock, t));
  clock.runDue();
  EXPECT_TRUE(t.steps.isEmpty());
  EXPECT_TRUE(panic.lines.isEmpty());
}

TEST(LaunchOwner, OutlivingLetsTheCallerGoOnPastATaskWhoseOwnerDied) {
  for (const bool outlive : {true, false}) {
    SCOPED_TRACE(outlive ? "through outliving()" : "awaited directly");
    PanicLines panic;
    FakeClock clock;
    Trace t;
    auto* page = new QObject;
    const auto reload = [](QObject* owner, FakeClock& c, Trace& tr) -> QCoro::Task<> {
      co_await alive(owner, c.sleep(10));
      tr.steps << QStringLiteral("reloaded");
    };
    // The caller (a toast after a page's reload) has no owner of its own.
    launch([](QCoro::Task<> task, bool out, Trace& tr) -> QCoro::Task<> {
      if (out)
        co_await outliving(std::move(task));
      else
        co_await std::move(task);
      tr.steps << QStringLiteral("told");
    }(reload(page, clock, t), outlive, t));
    // The reload is still in its 10 ms sleep here, so it never records "reloaded". What differs is
    // the caller: through outliving() it goes on to "told", awaited directly it stops too, and
    // neither way counts as a panic.
    delete page;
    clock.advance(10);
    EXPECT_EQ(t.steps, outlive ? QStringList{QStringLiteral("told")} : QStringList{});
    EXPECT_TRUE(panic.lines.isEmpty());
  }
}
