/*
 * Gives the scene its seeded random numbers, its wall clock and a queue that holds events back
 * until a flush. A report becomes a closure over its stream and a copy of the event, so the
 * caller's values need not last until it runs.
 */
#include "app/scene/scene_context.h"

#include <exception>

#include "app/core/clock.h"
#include "app/core/launch.h"

using namespace floor_scene;

uint64_t SceneRandom::next() {
  uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SceneRandom::next01() {
  // Dropping 11 bits leaves 53, which a double holds exactly, so the result reaches 1 − 2^-53 at
  // most and never 1.
  return double(next() >> 11) * 0x1.0p-53;
}

namespace {

template <class Event>
void queue(std::vector<std::function<void()>>& q, EventStream<Event>& stream, const Event& event) {
  // The stream is captured by reference and must outlive the queue.
  if (stream.listeners() > 0) q.push_back([&stream, event] { stream.publish(event); });
}

}  // namespace

void Reports::localPos(const ScenePos& pos) {
  queue(_queue, _streams.onLocalPos, pos);
}

void Reports::charTap(int userId) {
  queue(_queue, _streams.onCharTap, userId);
}

void Reports::itemOpen(int handle) {
  queue(_queue, _streams.onItemOpen, handle);
}

void Reports::itemClosed(int handle) {
  queue(_queue, _streams.onItemClosed, handle);
}

void Reports::sayTap(int speakerId) {
  queue(_queue, _streams.onSayTap, speakerId);
}

void Reports::shareTap(int userId) {
  queue(_queue, _streams.onShareTap, userId);
}

void Reports::flush() {
  if (_queue.empty()) return;
  std::vector<std::function<void()>> batch;
  // The swap empties the queue before the first call, so a report that queues another cannot
  // invalidate this loop.
  batch.swap(_queue);
  for (auto& call : batch) {
    // A failing report must not cost the reports after it, nor cross the event loop.
    try {
      call();
    } catch (const std::exception& e) {
      reportPanic(QStringLiteral("scene callback"), QString::fromUtf8(e.what()));
    } catch (...) {
      reportPanic(QStringLiteral("scene callback"), QStringLiteral("unknown error"));
    }
  }
}

SceneContext::SceneContext(const double& width, const double& height, const double& ratio, Clock& clock,
                           SceneCallbacks& callbacks, int seed)
    : _width(width),
      _height(height),
      _ratio(ratio),
      _clock(clock),
      _seed(seed),
      _rng(std::make_unique<SceneRandom>(uint64_t(uint32_t(seed)))),
      _reports(callbacks) {}

void SceneContext::setRandom(std::unique_ptr<RandomSource> source) {
  // uint32_t stops a negative seed from being sign-extended: −1 seeds 4294967295. Null restarts
  // the sequence from its beginning.
  _rng = source ? std::move(source) : std::make_unique<SceneRandom>(uint64_t(uint32_t(_seed)));
}

qint64 SceneContext::nowMs() const {
  return _clock.nowMs();
}
