#include "app/core/worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include "app/core/launch.h"

struct Worker::Turn {
  std::function<void()> work;       // the worker's once handed in; dropped there after it ran
  bool ran = false;                 // set by the worker before it hands the turn back
  std::coroutine_handle<> waiting;  // the UI thread's alone; none for posted work
};

struct Worker::Await {
  Worker& worker;
  std::shared_ptr<Turn> turn;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    turn->waiting = h;
    worker._take(turn);
  }
  bool await_resume() const noexcept { return turn->ran; }
};

namespace {

// Calls on their way to the UI thread, oldest first, from every worker. It outlives the workers: a caller
// still waiting when its worker goes hears of it. Qt's event queue hands a posted call over under a lock
// the thread sanitizer cannot see; this one, taken on both sides, it sees.
struct Outbox {
  std::mutex lock;
  std::deque<std::function<void()>> calls;
  bool posted = false;
};

Outbox& outbox() {
  static Outbox box;
  return box;
}

void drain();

// Under the box's lock. The posted call carries nothing.
void postDrain() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { drain(); }, Qt::QueuedConnection);
}

// One call per event: a call that runs an event loop of its own (a test's wait) leaves the rest to that
// loop, in their order.
void drain() {
  Outbox& box = outbox();
  std::function<void()> call;
  {
    const std::lock_guard hold(box.lock);
    if (box.calls.empty()) {
      box.posted = false;
      return;
    }
    call = std::move(box.calls.front());
    box.calls.pop_front();
    if (box.calls.empty())
      box.posted = false;
    else
      postDrain();
  }
  call();
}

void runReported(std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    const QString what = QString::fromUtf8(e.what());
    Worker::toUiThread([what] { reportPanic(QStringLiteral("[worker]"), what); });
  } catch (...) {
    Worker::toUiThread([] { reportPanic(QStringLiteral("[worker]"), QStringLiteral("unknown exception")); });
  }
}

}  // namespace

void Worker::toUiThread(std::function<void()> fn) {
  Outbox& box = outbox();
  const std::lock_guard hold(box.lock);
  box.calls.push_back(std::move(fn));
  if (!box.posted) {
    box.posted = true;
    postDrain();
  }
}

Worker::Worker() = default;

Worker::~Worker() {
  std::deque<std::shared_ptr<Turn>> dropped;
  {
    const std::lock_guard hold(_lock);
    _ending = true;
    dropped.swap(_turns);
  }
  // Only now: work that ended on the flag before the queue was emptied would hand the thread the next turn.
  _stop->store(true);
  _wake.notify_one();
  if (_thread.joinable()) _thread.join();
  for (std::shared_ptr<Turn>& turn : dropped) {
    turn->work = nullptr;
    if (turn->waiting) toUiThread([turn] { turn->waiting.resume(); });
  }
}

QCoro::Task<bool> Worker::run(std::function<void()> work) {
  auto turn = std::make_shared<Turn>();
  turn->work = std::move(work);
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  Await done{*this, std::move(turn)};
  co_return co_await done;
}

void Worker::post(std::function<void()> work) {
  auto turn = std::make_shared<Turn>();
  turn->work = std::move(work);
  _take(std::move(turn));
}

void Worker::_take(std::shared_ptr<Turn> turn) {
  {
    const std::lock_guard hold(_lock);
    _turns.push_back(std::move(turn));
    if (!_thread.joinable()) _thread = std::thread([this] { _run(); });
  }
  _wake.notify_one();
}

void Worker::_run() {
  std::unique_lock hold(_lock);
  while (true) {
    _wake.wait(hold, [this] { return _ending || !_turns.empty(); });
    if (_turns.empty()) return;  // ending, with nothing left
    std::shared_ptr<Turn> turn = std::move(_turns.front());
    _turns.pop_front();
    hold.unlock();
    runReported(turn->work);
    turn->work = nullptr;  // its captures go here, before the caller reads what the work left
    turn->ran = true;
    if (turn->waiting) toUiThread([turn] { turn->waiting.resume(); });
    turn.reset();
    hold.lock();
  }
}
