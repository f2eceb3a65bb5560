// What every part of the floor works within: its size, the scene clock, the random choices, the wall clock
// and the reports waiting for the app.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/scene/floor_scene.h"

class Clock;

// The scene's own generator (SplitMix64), so that a seed gives the same floor on every platform.
class SceneRandom final : public RandomSource {
 public:
  explicit SceneRandom(uint64_t seed) : _state(seed) {}
  uint64_t next();
  double next01() override;  // (next() >> 11) · 2^-53

 private:
  uint64_t _state;
};

namespace floor_scene {

// Reports to the app wait here, so that the scene never calls out while it changes; they run in order
// when a change is over (a frame's steps, a pointer's release or cancel, a public operation).
class Reports {
 public:
  explicit Reports(SceneCallbacks& callbacks) : _streams(callbacks) {}

  // Each queues its event for the listeners of the flush; a stream nobody listens to now queues nothing.
  void localPos(const ScenePos& pos);
  void charTap(int userId);
  void itemOpen(int handle);
  void itemClosed(int handle);
  void sayTap(int speakerId);
  void shareTap(int userId);
  void push(std::function<void()> call) { _queue.push_back(std::move(call)); }

  // Runs what is queued now, in order; what they queue waits for the next flush. A failing report is
  // logged as a panic and costs the others nothing.
  void flush();
  bool empty() const { return _queue.empty(); }

 private:
  SceneCallbacks& _streams;
  std::vector<std::function<void()>> _queue;
};

class SceneContext {
 public:
  // width, height and ratio are the scene's own, read where they are kept.
  SceneContext(const double& width, const double& height, const double& ratio, Clock& clock,
               SceneCallbacks& callbacks, int seed);

  double width() const { return _width; }
  double height() const { return _height; }  // the floor line
  double ratio() const { return _ratio; }

  double time() const { return _time; }  // the scene clock, s
  void advance(double dt) { _time += dt; }

  double rand() { return _rng->next01(); }
  void setRandom(std::unique_ptr<RandomSource> source);  // null: the seeded generator again

  qint64 nowMs() const;  // the wall clock, for remote positions
  Reports& reports() { return _reports; }

 private:
  const double& _width;
  const double& _height;
  const double& _ratio;
  Clock& _clock;
  int _seed;
  std::unique_ptr<RandomSource> _rng;
  double _time = 0;
  Reports _reports;
};

}  // namespace floor_scene
