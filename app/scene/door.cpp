/*
 * Takes characters in and out through a door at the room's right side and animates the door
 * itself. setWish() records what is wanted, _next() turns a difference between wish and place into
 * a walk or a wait, and stepChar() carries that out. The two halves meet in shared state: waiting
 * characters make step() open the door, and its open phase in turn lets one of them step through.
 * Characters with no business at the door are kept clear of it by keepOut().
 */
#include "app/scene/door.h"

#include <algorithm>
#include <cmath>

#include "app/core/bidi.h"
#include "app/core/models.h"
#include "app/scene/cast.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kFrameW = 51.2, kFrameH = 89.6, kFrameInset = 8;
constexpr double kNear = 14.4;       // px from the door front within which a character just waits
constexpr double kStepGap = 0.22;    // s between two characters stepping through
constexpr double kStepDur = 0.18;    // s of one step through the door
constexpr double kOpenDur = 0.34;    // s of opening
constexpr double kCloseDur = 0.3;    // s of closing
constexpr double kCloseAfter = 0.1;  // s the door stays open once nobody needs it
constexpr double kFade = 0.35;       // s of fading in or out
constexpr double kSlot0 = 31.744, kSlotGap = 20.8;
// Sums of 1/30-s steps fall a hair short of the times they add up to.
constexpr double kSlack = 1e-9;

// The own character counts even when invisible; another's invisible one does not, which keeps it
// out of the count, the ids and the names alike.
bool countsInside(const Char& c) {
  return c.door.inside && (c.isLocal || c.status != Mark::invisible);
}

}  // namespace

// At 35.2 px/s a 26.4 px walk takes 0.75 s. The upper limit makes anything beyond about 33 px take
// 0.95 s, so longer ways are walked faster.
double floor_scene::doorWalkDur(double distance) {
  return smath::clampD(distance / 35.2, 0.55, 0.95);
}

QRectF Door::frame() const {
  return {_ctx.width() - kFrameInset - kFrameW, _ctx.height() - kFrameH, kFrameW, kFrameH};
}

double Door::frontX() const {
  return _ctx.width() - kFrameInset - kFrameW / 2;
}

QRectF Door::opening() const {
  return frame().adjusted(4, 6, -4, 0);
}

void Door::setWish(int userId, bool inside) {
  if (userId == 0) return;
  // The wish is kept even when no such character is in the cast; adopt() can apply it later,
  // putting the character straight inside without a walk.
  if (inside)
    _s.wishes.insert(userId, true);
  else
    _s.wishes.remove(userId);
  Char* c = _cast.find(userId);
  if (!c || c->door.want == inside) return;
  c->door.want = inside;
  // A character in the middle of a door action takes up the new wish when that action ends.
  if (c->door.act == DoorAct::none) _next(*c);
}

void Door::adopt(Char& c) const {
  if (!_s.wishes.value(c.id)) return;
  c.door.want = c.door.inside = true;
  c.door.act = DoorAct::none;
  c.door.scale = c.door.alpha = 1;
}

// Compares want with inside and picks the next action. Where both are true nothing starts and the
// character stays inside. Going in may need a walk to the door first, while going out begins with
// the wait.
void Door::_next(Char& c) {
  Char::DoorWay& d = c.door;
  d.act = DoorAct::none;
  d.t = 0;
  if (d.want && !d.inside) {
    d.goingIn = true;
    const double front = frontX(), distance = std::abs(c.x - front);
    if (distance > kNear) {
      d.act = DoorAct::walk;
      d.fromX = c.x;
      d.toX = front;
      d.dur = doorWalkDur(distance);
      c.dir = front >= c.x ? 1 : -1;
    } else {
      d.act = DoorAct::wait;
    }
  } else if (!d.want && d.inside) {
    d.act = DoorAct::wait;
    d.goingIn = false;
  } else if (!d.want && !d.inside) {
    // Settled outside: this is where it stands now, for resizes and for the playback of its position,
    // until the next report moves it.
    const double w = _ctx.width(), h = _ctx.height();
    // One fresh sample replaces the history, or playback would pull the character back to places
    // reported before it used the door.
    c.remote.x = c.x;
    c.remote.fx = w > 0 ? c.x / w : 0;
    if (!c.isLocal && c.remote.placed)
      c.remote.samples.assign(
          1, Sample{_ctx.nowMs(), c.remote.fx, h > 0 ? c.y / h : 0, CharState::idle, c.dir >= 0 ? 1 : -1});
    d.scale = d.alpha = 1;
  }
}

// Returns true while the door decides where the character is, including the whole time it stays
// inside; false leaves it to its own walking or playback.
bool Door::stepChar(Char& c, double dt) {
  Char::DoorWay& d = c.door;
  auto countOut = [&] {
    if (d.outT >= 0) d.outT += dt;
  };
  switch (d.act) {
    case DoorAct::none:
      if (d.want != d.inside) _next(c);
      return d.inside || d.act != DoorAct::none;
    case DoorAct::walk: {
      d.t += dt;
      const double p = d.dur > 0 ? smath::clamp01(d.t / d.dur) : 1;
      const double nx = d.fromX + (d.toX - d.fromX) * smath::smoothstep(p);
      c.walkPhase += std::abs(nx - c.x) / 8.8;
      c.moving = std::abs(nx - c.x) > 0.01;
      c.x = nx;
      countOut();
      if (p >= 1) {
        if (d.goingIn) {
          d.act = DoorAct::wait;
          d.t = 0;
        } else {
          _next(c);  // settled outside
        }
      }
      return true;
    }
    case DoorAct::wait: {
      countOut();
      if (_s.phase != DoorPhase::open || _ctx.time() - _s.lastStepAt < kStepGap - kSlack) return true;
      // One at a time, lowest id first: with 4, 7 and 9 waiting, 4 steps, and the others stay
      // until its step is over and the 0.22 s gap has passed.
      for (const auto& [id, o] : _cast) {
        if (o.get() == &c) continue;
        if (o->door.act == DoorAct::step) return true;
        if (o->door.act == DoorAct::wait && o->id < c.id) return true;
      }
      d.act = DoorAct::step;
      d.t = 0;
      _s.lastStepAt = _ctx.time();
      // Someone leaving stops counting as inside when the step starts, someone entering counts
      // only once the step is complete.
      if (!d.goingIn) {
        d.inside = false;
        c.x = frontX();
        c.dir = -1;
        d.outT = 0;
      }
      return true;
    }
    case DoorAct::step: {
      d.t += dt;
      countOut();
      const double k = smath::clamp01(d.t / kStepDur);
      // e falls from 1 to 0 going in and rises from 0 to 1 going out, so one formula serves both
      // ways: scale runs between 0.86 and 1, alpha between 0.5 and 1.
      const double e = d.goingIn ? 1 - k : k;
      d.scale = 0.86 + 0.14 * smath::easeOutCubic(e);
      d.alpha = 0.5 + 0.5 * e;
      c.x = frontX();
      c.moving = false;
      if (k < 1) return true;
      d.scale = d.alpha = 1;
      if (d.goingIn) {
        d.inside = true;
        d.since = _ctx.time();
        _next(c);
        return true;
      }
      // Out: a few steps into the room.
      const auto [lo, hi] = c.xBounds(_ctx.width());
      const double target = smath::clampD(c.x - (56 + 56 * _ctx.rand()), lo, hi);
      d.act = DoorAct::walk;
      d.t = 0;
      d.fromX = c.x;
      d.toX = target;
      d.dur = doorWalkDur(std::abs(target - c.x));
      if (std::abs(target - c.x) > 0.5) c.dir = target >= c.x ? 1 : -1;
      return true;
    }
  }
  return false;
}

// The furthest right a character's centre may be. In a 1000 px room the frame starts at 940.8, so
// a look 60 px wide stops at 940.8 - 6.4 - 30 = 904.4. While the door is all but unseen the plain
// bound applies.
double Door::keepX(const Char& c) const {
  const auto [lo, hi] = c.xBounds(_ctx.width());
  if (_s.vis <= 0.02) return hi;
  const double line = frame().left() - 6.4 - c.lookW() / 2;
  return line < lo ? lo : std::min(line, hi);
}

void Door::keepOut(Char& c, double dt) const {
  if (c.drag.held || c.door.inside || c.door.act != DoorAct::none) return;
  const double b = keepX(c);
  // Trims the goal as well, or a walk under way would keep pushing towards the door.
  if (c.walkTo > b) c.walkTo = b;
  if (c.x <= b) return;
  if (c.isLocal && c.state != CharState::fall && dt > 0) {
    // Walks back out of the door's way.
    c.x = std::max(b, c.x - 35.2 * dt);
    if (c.x > b) {
      c.moving = true;
      c.dir = -1;
      c.walkPhase += 35.2 * dt / 8.8;
    }
    return;
  }
  c.x = b;
  if (c.state == CharState::fall && c.vx > 0) c.vx = -0.45 * c.vx;
}

void Door::step(double dt, bool pilesWaiting) {
  const bool want = _wantOpen();
  switch (_s.phase) {
    case DoorPhase::opening:
      _s.t += dt;
      _s.open = smath::easeOutBack(_s.t / kOpenDur);
      if (_s.t >= kOpenDur - kSlack) {
        _s.open = 1;
        _s.phase = DoorPhase::open;
        _s.t = 0;
      }
      break;
    case DoorPhase::open:
      _s.open = 1;
      // Counts only the time nobody needs it, so that it closes that long after the last one went through.
      _s.t = want ? 0 : _s.t + dt;
      if (!want && _s.t >= kCloseAfter - kSlack) {
        _s.phase = DoorPhase::closing;
        _s.t = 0;
      }
      break;
    case DoorPhase::closing:
      if (want) {
        _s.phase = DoorPhase::opening;
        // Starts the opening clock at the share the door is already open: half open gives 0.17 s
        // of the 0.34.
        _s.t = _s.open * kOpenDur;
        break;
      }
      _s.t += dt;
      {
        const double k = smath::clamp01(_s.t / kCloseDur);
        // Slow at both ends: a quarter of the way through the door is still 0.875 open, halfway it
        // is 0.5.
        const double q = k < 0.5 ? 2 * k * k : 1 - 2 * (1 - k) * (1 - k);
        _s.open = 1 - q;
      }
      if (_s.t >= kCloseDur - kSlack) {
        _s.open = 0;
        _s.phase = DoorPhase::closed;
        _s.t = 0;
      }
      break;
    case DoorPhase::none:
    case DoorPhase::closed:
      if (want) {
        _s.phase = DoorPhase::opening;
        _s.t = _s.open * kOpenDur;
      }
      break;
  }

  // Counted, not listed: the step runs every frame.
  const int n = insideCount();
  const bool shown = n > 0 || _busyAny() || pilesWaiting;
  // A full fade takes 0.35 s. The phase drops to none only after vis has reached 0, so the door
  // keeps its phase while it fades.
  _s.vis = shown ? std::min(1.0, _s.vis + dt / kFade) : std::max(0.0, _s.vis - dt / kFade);
  if (shown || _s.vis > 0) {
    if (_s.phase == DoorPhase::none) _s.phase = DoorPhase::closed;
  } else {
    _s.phase = DoorPhase::none;
    _s.open = 0;
  }

  if (n != _s.count) {
    _s.count = n;
    _s.countAt = _ctx.time();
  }
  if (_s.tip > 0) _s.tip -= dt;
}

bool Door::_busyAny() const {
  for (const auto& [id, c] : _cast)
    if (c->door.act != DoorAct::none) return true;
  return false;
}

// Walking characters keep the door visible through _busyAny() but do not open it; only those
// waiting or stepping do.
bool Door::_wantOpen() const {
  for (const auto& [id, c] : _cast)
    if (c->door.act == DoorAct::wait || c->door.act == DoorAct::step) return true;
  return false;
}

bool Door::holdsPileOf(const Char& c) const {
  // Only just after stepping out: a friend back in the room is no longer waited for at the door.
  return c.door.inside || c.door.act != DoorAct::none || (c.door.outT >= 0 && c.door.outT < kGlide);
}

// Slots run leftwards from the door: in a 1000 px room slot 0 is at about 934.7 and slot 2 at
// 893.1. Negative indexes count as 0, and in a narrow room the far slots share x = 20.8.
double Door::pileSlot(int index) const {
  const double slot = frontX() - (kSlot0 + kSlotGap * std::max(index, 0));
  return smath::clampD(slot, kSlotGap, std::max(_ctx.width() - kSlotGap, kSlotGap));
}

QList<int> Door::insideIds() const {
  QList<int> ids;
  for (const auto& [id, c] : _cast)
    if (countsInside(*c)) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

int Door::insideCount() const {
  int n = _s.beyond;
  for (const auto& [id, c] : _cast)
    n += countsInside(*c) ? 1 : 0;
  return n;
}

// The pointers are borrowed from _cast and hold only while it keeps those characters.
std::vector<const Char*> Door::insideByArrival() const {
  std::vector<const Char*> inside;
  for (const auto& [id, c] : _cast)
    if (countsInside(*c)) inside.push_back(c.get());
  // Equal times keep the order of the ids.
  std::sort(inside.begin(), inside.end(), [](const Char* a, const Char* b) {
    return a->door.since != b->door.since ? a->door.since < b->door.since : a->id < b->id;
  });
  return inside;
}

QStringList Door::names() const {
  QStringList names;
  for (const Char* c : insideByArrival())
    names.push_back(User::shownName(c->name));
  return names;
}

bool Door::hit(double x, double y) const {
  const QRectF r = frame().adjusted(-1.6, -1.6, 1.6, 1.6);
  return _s.vis > 0.02 && x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

void Door::showTip() {
  if (insideCount() > 0) _s.tip = 2.6;
}

// n counts the unnamed ones in beyond too. From four up, two names are shown and the rest counted:
// 5 names with beyond = 2 give two names and 5 others. With no names the line is empty, whatever
// beyond is.
QString floor_scene::doorTipLine(const QStringList& names, int beyond) {
  const qsizetype n = names.size() + beyond;
  if (names.isEmpty()) return {};
  if (n == 1)
    return bidi::name(names[0]) + QStringLiteral(" 님은 지금 문 안에 있어요 — 던져 두면 나올 때 받아요");
  const QString lead = QString::number(n) + QStringLiteral("명이 문 안에 있어요 — ");
  QStringList shown;
  for (const QString& name : names.mid(0, n <= 3 ? 3 : 2))
    shown << bidi::name(name);
  if (n <= 3) return lead + shown.join(QStringLiteral(" · "));
  return lead + shown.join(QStringLiteral(" · ")) + QStringLiteral(" … 외 ") + QString::number(n - 2) +
         QStringLiteral("명");
}
