/*
 * Keeps timers in one map ordered by due time and then by arming number, and advance() walks it
 * while moving the time. Handles share their slots with the map, so a cancelled or finished timer
 * is seen from both sides. _armed counts the active slots, so arming, cancelling and a one-shot's
 * firing each change it once.
 */
#include "tests/support/fake_clock.h"

#include <cassert>

struct FakeClock::Slot final : TimerHandle::Slot {
  FakeClock* owner;
  std::weak_ptr<bool> ownerAlive;
  Key key;
  qint64 period;  // 0 for a one-shot timer
  std::function<void()> fn;
  bool isActive = true;

  void cancel() override {
    if (!isActive) return;
    isActive = false;
    // The weak pointer expires with the clock, so a handle that outlives it leaves owner alone.
    if (ownerAlive.lock()) {
      --owner->_armed;
      owner->_queue.erase(key);
    }
  }
  bool active() const override { return isActive; }
};

FakeClock::~FakeClock() {
  *_alive = false;
  for (auto& [key, slot] : _queue)
    slot->isActive = false;
}

TimerHandle FakeClock::_arm(qint64 delay, qint64 period, std::function<void()> fn) {
  auto slot = std::make_shared<Slot>();
  slot->owner = this;
  slot->ownerAlive = _alive;
  slot->key = {_mono + std::max<qint64>(delay, 0), _seq++};
  slot->period = period;
  slot->fn = std::move(fn);
  _queue.emplace(slot->key, slot);
  ++_armed;
  return TimerHandle(slot);
}

TimerHandle FakeClock::once(qint64 delayMs, std::function<void()> fn) {
  return _arm(delayMs, 0, std::move(fn));
}

TimerHandle FakeClock::every(qint64 periodMs, std::function<void()> fn) {
  // A period of 0 would come due again at the same moment and advance() would never end.
  periodMs = std::max<qint64>(periodMs, 1);
  return _arm(periodMs, periodMs, std::move(fn));
}

void FakeClock::advance(qint64 ms) {
  assert(ms >= 0);
  const qint64 target = _mono + ms;
  while (!_queue.empty() && _queue.begin()->first.first <= target) {
    auto slot = _queue.begin()->second;
    _queue.erase(_queue.begin());
    _mono = std::max(_mono, slot->key.first);
    if (slot->period > 0) {
      // Requeued before the callback runs, so that a cancel from inside it finds the current key
      // to erase. The step starts from the due time, so a 25 s timer fires at 25,000 and 50,000
      // even within one long advance.
      slot->key = {slot->key.first + slot->period, _seq++};
      _queue.emplace(slot->key, slot);
    } else {
      slot->isActive = false;
      --_armed;
    }
    auto fn = slot->fn;  // the callback may drop its own handle
    fn();
  }
  _mono = target;
}

qint64 FakeClock::nextDue() const {
  return _queue.empty() ? -1 : _queue.begin()->first.first;
}
