/*
 * Implements the wall and monotonic clocks and runs timers on QTimer. Arming makes a slot that
 * owns its QTimer and is itself owned by the returned handle, so dropping the handle stops the
 * callback. Each slot shares the armed counter with the timers object that made it, raising it on
 * start and lowering it once, on cancel or a one-shot firing.
 */
#include "app/core/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

qint64 Clock::nowSec() const {
  const qint64 ms = nowMs();
  // Division truncates toward zero, so negative times round by hand: -1500 ms gives -(2499 / 1000)
  // = -2, and -1000 gives -1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
  if (this != &other) {
    cancel();
    _slot = std::move(other._slot);
  }
  return *this;
}

void TimerHandle::cancel() {
  // Emptied first, so a repeated or nested cancel finds nothing to do.
  if (auto slot = std::move(_slot)) slot->cancel();
}

qint64 SystemClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::monoMs() const {
  static const QElapsedTimer origin = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return origin.elapsed();
}

namespace {

class QtSlot final : public TimerHandle::Slot, public std::enable_shared_from_this<QtSlot> {
 public:
  QtSlot(std::shared_ptr<int> armed, std::function<void()> fn, bool repeat)
      : _armed(std::move(armed)), _fn(std::move(fn)), _repeat(repeat) {}

  ~QtSlot() override {
    cancel();
    // The slot may die inside the timer's own signal; let the event loop delete it.
    if (_timer) _timer->deleteLater();
  }

  void start(qint64 ms) {
    _timer = new QTimer;
    _timer->setSingleShot(!_repeat);
    _timer->setTimerType(ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    // A strong pointer here would form a cycle: the connection would keep the slot alive, and only
    // the slot's destructor deletes the timer.
    std::weak_ptr<QtSlot> weak = weak_from_this();
    QObject::connect(_timer, &QTimer::timeout, [weak] {
      if (auto self = weak.lock()) self->_fire();
    });
    _active = true;
    ++*_armed;
    _timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
  }

  void cancel() override {
    if (!_active) return;
    _active = false;
    --*_armed;
    if (_timer) _timer->stop();
  }

  bool active() const override { return _active; }

 private:
  void _fire() {
    if (!_active) return;
    // Disarmed before the callback, which therefore sees its handle inactive and may arm it again.
    if (!_repeat) cancel();
    auto keep = shared_from_this();
    auto fn = _fn;  // the callback may drop its own handle
    fn();
  }

  std::shared_ptr<int> _armed;
  std::function<void()> _fn;
  bool _repeat;
  bool _active = false;
  QTimer* _timer = nullptr;
};

}  // namespace

TimerHandle QtTimers::_start(qint64 ms, bool repeat, std::function<void()> fn) {
  auto slot = std::make_shared<QtSlot>(_armed, std::move(fn), repeat);
  slot->start(ms);
  return TimerHandle(slot);
}

TimerHandle QtTimers::once(qint64 delayMs, std::function<void()> fn) {
  return _start(delayMs, false, std::move(fn));
}

TimerHandle QtTimers::every(qint64 periodMs, std::function<void()> fn) {
  // A zero interval would make QTimer fire on every pass of the event loop.
  return _start(std::max<qint64>(periodMs, 1), true, std::move(fn));
}
