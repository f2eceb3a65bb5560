/*
 * Steps animations on a shared frame timer, moving each value from where it stands to its target.
 * Anim::to finds the Ticker above its widget and adds a step, which the Ticker calls on each frame
 * until it answers false or its owner goes; with no step left the timer is cancelled. A generation
 * count shared with the steps retires those of a replaced or destroyed Anim.
 */
#include "app/ui/anim.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/core/runtime.h"

Ticker::Ticker(Clock& clock, Timers& timers, QObject* parent)
    : QObject(parent), _clock(clock), _timers(timers) {}

Ticker::Ticker(Runtime& runtime, QObject* parent) : Ticker(runtime.clock, runtime.timers, parent) {}

Ticker* Ticker::of(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* t = w->findChild<Ticker*>(QString(), Qt::FindDirectChildrenOnly)) return t;
  return nullptr;
}

void Ticker::add(QObject* owner, std::function<bool(qint64)> step) {
  _steps.push_back(Step{owner, std::move(step)});
  if (!_timer.active()) _timer = _timers.every(kFrameMs, [this] { _frame(); });
}

void Ticker::_frame() {
  const qint64 now = nowMs();
  // Steps may add steps; those run from the next frame on.
  std::vector<Step> due;
  due.swap(_steps);
  std::vector<Step> keep;
  for (auto& s : due)
    if (s.owner && s.fn(now)) keep.push_back(std::move(s));
  for (auto& s : _steps)
    keep.push_back(std::move(s));
  _steps = std::move(keep);
  if (_steps.empty()) _timer.cancel();
}

Anim::Anim(QWidget* owner, double value, std::function<void()> onStep)
    : _owner(owner), _onStep(std::move(onStep)), _from(value), _to(value), _value(value) {}

void Anim::set(double value) {
  // Retires a step still in the ticker, which would otherwise overwrite this value on the next
  // frame.
  ++*_gen;
  _running = false;
  _from = _to = value;
  _step(value);
}

void Anim::to(double target, double ms, Ease ease) {
  // Asking again for the target already under way lets that run go on instead of starting its time
  // afresh.
  if (target == _to && (_running || _value == target)) return;
  Ticker* ticker = Ticker::of(_owner);
  if (!ticker || ms <= 0) {
    set(target);
    return;
  }
  const int gen = ++*_gen;
  _from = _value;
  _to = target;
  _ms = ms;
  _ease = ease;
  _start = ticker->nowMs();
  _running = true;
  std::weak_ptr<int> alive = _gen;
  ticker->add(_owner, [this, alive, gen](qint64 now) {
    auto g = alive.lock();
    // Checked before any member is read, since the Anim may be gone while its widget lives.
    if (!g || *g != gen) return false;
    // 80 ms into 160 gives t = 0.5, which outCubic turns into 1 - 0.125 = 0.875; a late frame is
    // held at 1.
    const double t = std::clamp(double(now - _start) / _ms, 0.0, 1.0);
    double e = t;
    if (_ease == Ease::outCubic) e = 1 - std::pow(1 - t, 3);
    if (_ease == Ease::inOut) e = t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    if (t >= 1) _running = false;
    _step(_from + (_to - _from) * e);
    return _running;
  });
}

void Anim::_step(double v) {
  _value = v;
  if (_onStep)
    _onStep();
  else if (_owner)
    _owner->update();
}
