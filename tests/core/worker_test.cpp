#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/core/worker.h"
#include "tests/support/capture.h"
#include "tests/support/spin.h"

namespace {

// Work that holds the worker until the test lets it go.
struct Gate {
  std::atomic<bool> entered = false;
  std::atomic<bool> open = false;
  void pass() {
    entered = true;
    // A test that stops short never opens it: the worker's join must not hang on it.
    const QDeadlineTimer deadline(qint64(kSpinTimeoutMs) * spinScale);
    while (!open && !deadline.hasExpired())
      QThread::yieldCurrentThread();
    if (!open) ADD_FAILURE() << "the gate was never opened";
  }
};

TEST(Worker, RunsOffTheUiThreadInOrderAndResumesOnIt) {
  Worker worker;
  std::vector<int> order;  // written by the worker only, read once everything is back
  const QThread* ui = QThread::currentThread();
  std::vector<Captured<std::optional<int>>> results;
  for (int i = 0; i < 20; ++i)
    results.push_back(capture(worker.compute([&order, i, ui] {
      if (QThread::currentThread() == ui) throw std::logic_error("ran on the UI thread");
      order.push_back(i);
      return i * i;
    })));
  // Nothing resumes inside the call that handed the work in.
  for (const auto& r : results)
    EXPECT_FALSE(r.done());
  ASSERT_TRUE(spinUntil([&] { return results.back().done(); }));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(results[size_t(i)].done());
    EXPECT_EQ(results[size_t(i)].get(), std::optional<int>(i * i));
  }
  std::vector<int> want(20);
  for (int i = 0; i < 20; ++i)
    want[size_t(i)] = i;
  EXPECT_EQ(order, want);
}

TEST(Worker, AFailureReachesTheCallerAndTheNextWorkStillRuns) {
  Worker worker;
  auto failing = capture(worker.compute([]() -> int { throw std::runtime_error("disk on fire"); }));
  auto next = capture(worker.compute([] { return 3; }));
  ASSERT_TRUE(spinUntil([&] { return next.done(); }));
  ASSERT_TRUE(failing.failed());
  EXPECT_TRUE(failing.errorAs<std::runtime_error>());
  EXPECT_EQ(next.get(), std::optional<int>(3));
}

// Going while work runs: the running work sees the flag and ends, what was queued never runs and its
// callers hear so, and nobody resumes before the event loop runs again.
TEST(Worker, GoingStopsTheRunningWorkAndTellsTheQueuedCallers) {
  auto gate = std::make_shared<Gate>();
  auto worker = std::make_unique<Worker>();
  std::atomic<bool> sawStop = false, queuedRan = false;
  auto running = capture(worker->run([gate, &sawStop, stop = worker->stopping()] {
    gate->pass();
    while (!stop->load())
      QThread::yieldCurrentThread();
    sawStop = true;
  }));
  auto queued = capture(worker->compute([&queuedRan] {
    queuedRan = true;
    return 1;
  }));
  ASSERT_TRUE(spinUntil([&] { return gate->entered.load(); }));
  gate->open = true;
  worker.reset();  // joins: returns only once the running work has ended
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(queuedRan);
  EXPECT_FALSE(running.done());
  EXPECT_FALSE(queued.done());
  ASSERT_TRUE(spinUntil([&] { return running.done() && queued.done(); }));
  EXPECT_TRUE(running.get());
  EXPECT_EQ(queued.get(), std::nullopt);
}

TEST(Worker, PostedWorkAndCallsBackKeepTheirOrder) {
  Worker worker;
  std::vector<int> seen;  // the UI thread's
  for (int i = 0; i < 50; ++i)
    worker.post([&seen, i] { Worker::toUiThread([&seen, i] { seen.push_back(i); }); });
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 50; }));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(seen[size_t(i)], i);
}

}  // namespace
