// Animation on the injected clock: one ticker per window steps every running animation of it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/clock.h"

class QWidget;
struct Runtime;

// Lives as a child of a window's root widget; the widgets below it find it with Ticker::of. Runs its
// timer only while something animates.
class Ticker : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFrameMs = 16;

  Ticker(Clock& clock, Timers& timers, QObject* parent);
  Ticker(Runtime& runtime, QObject* parent);

  // The ticker of w or of its nearest ancestor that has one; none outside such a tree.
  static Ticker* of(const QWidget* w);

  qint64 nowMs() const { return _clock.monoMs(); }
  Clock& clock() const { return _clock; }
  Timers& timers() const { return _timers; }
  // step runs on every frame with the monotonic time until it answers false or owner goes.
  void add(QObject* owner, std::function<bool(qint64 nowMs)> step);
  int running() const { return int(_steps.size()); }

 private:
  struct Step {
    QPointer<QObject> owner;
    std::function<bool(qint64)> fn;
  };
  void _frame();

  Clock& _clock;
  Timers& _timers;
  std::vector<Step> _steps;
  TimerHandle _timer;
};

enum class Ease { linear, outCubic, inOut };

// A value that moves to its target over a duration and repaints its widget on each frame. Without a
// ticker above the widget it jumps.
class Anim {
 public:
  explicit Anim(QWidget* owner, double value = 0, std::function<void()> onStep = {});
  Anim(const Anim&) = delete;
  Anim& operator=(const Anim&) = delete;

  void to(double target, double ms, Ease ease = Ease::outCubic);
  void set(double value);
  double value() const { return _value; }
  double target() const { return _to; }
  bool running() const { return _running; }

 private:
  void _step(double v);

  QWidget* _owner;
  std::function<void()> _onStep;
  double _from = 0, _to = 0, _value = 0, _ms = 0;
  qint64 _start = 0;
  Ease _ease = Ease::outCubic;
  bool _running = false;
  std::shared_ptr<int> _gen = std::make_shared<int>(0);  // a newer run retires the older step
};
