/*
 * Keeps pictures of members painted together as a run, and hands one back when the same run is
 * asked for again. begin() opens a frame by ageing the kept pictures and dropping those idle too
 * long. run() then sets a picture's age back to 0, or captures a new one.
 */
#include "app/scene/still_runs.h"

#include <QPainter>
#include <algorithm>

#include "app/gfx/device_space.h"

using namespace floor_scene;

void StillRuns::begin() {
  for (Kept& k : _runs)
    ++k.idle;
  _runs.erase(std::remove_if(_runs.begin(), _runs.end(), [](const Kept& k) { return k.idle > kKeptFrames; }),
              _runs.end());
}

StillRuns::Run StillRuns::run(const QPainter& p, const std::vector<Member>& members,
                              const std::function<QRectF(size_t)>& bounds,
                              const std::function<void(QPainter&, size_t)>& paint) {
  const QTransform device = DeviceSpace::transform(p);
  auto same = [&](const Kept& k) {
    // Order counts too, and the callbacks are not compared: a member that looks different needs a
    // new key, or its old picture comes back.
    if (k.device != device || k.members.size() != members.size()) return false;
    for (size_t i = 0; i < members.size(); ++i)
      if (k.members[i].handle != members[i].handle || k.members[i].key != members[i].key) return false;
    return true;
  };
  for (Kept& k : _runs)
    if (same(k)) {
      k.idle = 0;
      return k.run;
    }
  QRectF all;
  for (size_t i = 0; i < members.size(); ++i)
    all |= bounds(i);
  Run made;
  made.image = DeviceSpace::capture(
      p, all,
      [&](QPainter& a) {
        for (size_t i = 0; i < members.size(); ++i) {
          // Keeps one member's pen, clip or transform from reaching the next.
          a.save();
          paint(a, i);
          a.restore();
        }
      },
      made.at);
  // At age 0 the new run does not count as idle in the trimming below.
  _runs.push_back(Kept{members, device, made, 0});
  // Of those not asked for this frame only the latest few stay.
  while (std::count_if(_runs.begin(), _runs.end(), [](const Kept& k) { return k.idle > 0; }) > kMostIdle)
    _runs.erase(std::max_element(_runs.begin(), _runs.end(),
                                 [](const Kept& a, const Kept& b) { return a.idle < b.idle; }));
  return made;
}

qint64 StillRuns::heldPixels() const {
  qint64 n = 0;
  for (const Kept& k : _runs)
    n += qint64(k.run.image.width()) * k.run.image.height();
  return n;
}
