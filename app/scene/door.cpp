// The door: who waits behind it, walking in and out, its phases and where it stands.
#include <algorithm>
#include <cmath>

#include "app/scene/scene_internal.h"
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
constexpr double kGlide = 0.4;       // s a pile takes from the door to its friend's side
constexpr double kSlot0 = 31.744, kSlotGap = 20.8;
// Sums of 1/30-s steps fall a hair short of the times they add up to.
constexpr double kSlack = 1e-9;

bool isInvisible(const Char& c) {
  return c.status == Status::invisible;
}

}  // namespace

double floor_scene::doorWalkDur(double distance) {
  return smath::clampD(distance / 35.2, 0.55, 0.95);
}

QString FloorScene::setDoorStyle(const QString& style) {
  doorStyle = style == QStringLiteral("shutter") ? QStringLiteral("shutter") : QStringLiteral("door");
  return doorStyle;
}

void FloorScene::setCharDoor(int userId, bool inside) {
  _setCharDoor(userId, inside);
}

void FloorScene::_setCharDoor(int userId, bool inside) {
  if (userId == 0) return;
  if (inside)
    _doorIn.insert(userId, true);
  else
    _doorIn.remove(userId);
  Char* c = _findChar(userId);
  if (!c || c->doorWant == inside) return;
  c->doorWant = inside;
  // A character in the middle of a door action takes up the new wish when that action ends.
  if (c->doorAct == DoorAct::none) _doorNext(*c);
}

void FloorScene::_doorNext(Char& c) {
  c.doorAct = DoorAct::none;
  c.doorT = 0;
  if (c.doorWant && !c.inDoor) {
    c.doorIn = true;
    const double front = _doorFrontX(), d = std::abs(c.x - front);
    if (d > kNear) {
      c.doorAct = DoorAct::walk;
      c.doorFromX = c.x;
      c.doorToX = front;
      c.doorDur = floor_scene::doorWalkDur(d);
      c.dir = front >= c.x ? 1 : -1;
    } else {
      c.doorAct = DoorAct::wait;
    }
  } else if (!c.doorWant && c.inDoor) {
    c.doorAct = DoorAct::wait;
    c.doorIn = false;
  } else if (!c.doorWant && !c.inDoor) {
    // Settled outside: this is where it stands now, for resizes and for the playback of its position,
    // until the next report moves it.
    c.remoteX = c.x;
    c.remoteFx = width > 0 ? c.x / width : 0;
    if (!c.isLocal && c.placed)
      c.samples.assign(1, Sample{_nowMs(), c.remoteFx, height > 0 ? c.y / height : 0, CharState::idle,
                                 c.dir >= 0 ? 1 : -1});
    c.doorScale = c.doorAlpha = 1;
  }
}

QRectF FloorScene::_doorFrame() const {
  return {width - kFrameInset - kFrameW, height - kFrameH, kFrameW, kFrameH};
}

double FloorScene::_doorFrontX() const {
  return width - kFrameInset - kFrameW / 2;
}

QRectF FloorScene::_doorOpening() const {
  return _doorFrame().adjusted(4, 6, -4, 0);
}

void FloorScene::_doorAdopt(Char& c) {
  if (!_doorIn.value(c.id)) return;
  c.doorWant = c.inDoor = true;
  c.doorAct = DoorAct::none;
  c.doorScale = c.doorAlpha = 1;
}

QList<int> FloorScene::_doorInside() const {
  QList<int> ids;
  for (const auto& [id, c] : _chars)
    if (c->inDoor && (c->isLocal || !isInvisible(*c))) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

QStringList FloorScene::_doorNames() const {
  std::vector<const Char*> inside;
  for (const auto& [id, c] : _chars)
    if (c->inDoor && (c->isLocal || !isInvisible(*c))) inside.push_back(c.get());
  // Equal times keep the order of the ids.
  std::sort(inside.begin(), inside.end(), [](const Char* a, const Char* b) {
    return a->doorSince != b->doorSince ? a->doorSince < b->doorSince : a->id < b->id;
  });
  QStringList names;
  for (const Char* c : inside)
    names.push_back(c->name.isEmpty() ? QStringLiteral("친구") : c->name);
  return names;
}

bool FloorScene::_doorPileBound(int userId) const {
  const Char* c = _findChar(userId);
  // Only just after stepping out: a friend back in the room is no longer counted at the door.
  return c && (c->inDoor || c->doorAct != DoorAct::none || (c->doorOutT >= 0 && c->doorOutT < kGlide));
}

std::optional<double> FloorScene::_doorPileAnchor(int userId) const {
  const Char* c = _findChar(userId);
  if (!c || !_doorPileBound(userId)) return std::nullopt;
  QList<int> ranking;
  for (const auto& [owner, pile] : _piles)
    if (!pile->entries.empty() && _doorPileBound(owner)) ranking.push_back(owner);
  std::sort(ranking.begin(), ranking.end());
  const int i = int(ranking.indexOf(userId));
  double slot = _doorFrontX() - (kSlot0 + kSlotGap * std::max(i, 0));
  slot = smath::clampD(slot, kSlotGap, std::max(width - kSlotGap, kSlotGap));
  // Behind the door or on the way in, the pile waits at its slot, also for a friend who has been out before.
  if (c->doorOutT < 0 || c->inDoor || (c->doorAct != DoorAct::none && c->doorIn)) return slot;
  const double f = smath::clampD(c->doorOutT / kGlide, 0, 1);
  if (f >= 1) return std::nullopt;
  const double g = 0.95 * c->lookW() + 11.2;
  const int side = _sideAway(c->x, g);
  const double m = smath::clampD(c->x + side * g, 24, std::max(width - 24, 24.0));
  return slot + (m - slot) * smath::easeInOutCubic(f);
}

int FloorScene::_doorPileTotal() const {
  int total = 0;
  for (const auto& [owner, pile] : _piles) {
    if (!_doorPileBound(owner)) continue;
    for (const PileEntry& e : pile->entries)
      if (!e.leaving) ++total;
  }
  return total;
}

bool FloorScene::_doorCombinedLabel() const {
  if (_doorInside().size() < 2) return false;
  int bound = 0;
  for (const auto& [owner, pile] : _piles)
    if (!pile->entries.empty() && _doorPileBound(owner)) ++bound;
  return bound >= 2;
}

bool FloorScene::_doorHidesLabel(int userId) const {
  return _doorPileBound(userId) && _doorCombinedLabel();
}

bool FloorScene::_doorStep(Char& c, double dt) {
  auto countOut = [&] {
    if (c.doorOutT >= 0) c.doorOutT += dt;
  };
  switch (c.doorAct) {
    case DoorAct::none:
      if (c.doorWant != c.inDoor) _doorNext(c);
      return c.inDoor || c.doorAct != DoorAct::none;
    case DoorAct::walk: {
      c.doorT += dt;
      const double p = c.doorDur > 0 ? smath::clamp01(c.doorT / c.doorDur) : 1;
      const double nx = c.doorFromX + (c.doorToX - c.doorFromX) * smath::smoothstep(p);
      c.walkPhase += std::abs(nx - c.x) / 8.8;
      c.moving = std::abs(nx - c.x) > 0.01;
      c.x = nx;
      countOut();
      if (p >= 1) {
        if (c.doorIn) {
          c.doorAct = DoorAct::wait;
          c.doorT = 0;
        } else {
          _doorNext(c);  // settled outside
        }
      }
      return true;
    }
    case DoorAct::wait: {
      countOut();
      if (_doorPhase != DoorPhase::open || _time - _lastStepAt < kStepGap - kSlack) return true;
      for (const auto& [id, o] : _chars) {
        if (o.get() == &c) continue;
        if (o->doorAct == DoorAct::step) return true;
        if (o->doorAct == DoorAct::wait && o->id < c.id) return true;
      }
      c.doorAct = DoorAct::step;
      c.doorT = 0;
      _lastStepAt = _time;
      if (!c.doorIn) {
        c.inDoor = false;
        c.x = _doorFrontX();
        c.dir = -1;
        c.doorOutT = 0;
      }
      return true;
    }
    case DoorAct::step: {
      c.doorT += dt;
      countOut();
      const double k = smath::clamp01(c.doorT / kStepDur);
      const double d = c.doorIn ? 1 - k : k;
      c.doorScale = 0.86 + 0.14 * smath::easeOutCubic(d);
      c.doorAlpha = 0.5 + 0.5 * d;
      c.x = _doorFrontX();
      c.moving = false;
      if (k < 1) return true;
      c.doorScale = c.doorAlpha = 1;
      if (c.doorIn) {
        c.inDoor = true;
        c.doorSince = _time;
        _doorNext(c);
        return true;
      }
      // Out: a few steps into the room.
      const auto [lo, hi] = c.xBounds(width);
      const double target = smath::clampD(c.x - (56 + 56 * _rand()), lo, hi);
      c.doorAct = DoorAct::walk;
      c.doorT = 0;
      c.doorFromX = c.x;
      c.doorToX = target;
      c.doorDur = floor_scene::doorWalkDur(std::abs(target - c.x));
      if (std::abs(target - c.x) > 0.5) c.dir = target >= c.x ? 1 : -1;
      return true;
    }
  }
  return false;
}

double FloorScene::_doorKeepX(const Char& c) const {
  const auto [lo, hi] = c.xBounds(width);
  if (_doorVis <= 0.02) return hi;
  const double line = _doorFrame().left() - 6.4 - c.lookW() / 2;
  return line < lo ? lo : std::min(line, hi);
}

void FloorScene::_doorAvoid(Char& c, double dt) {
  if (c.held || c.inDoor || c.doorAct != DoorAct::none) return;
  const double b = _doorKeepX(c);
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

void FloorScene::_updateDoor(double dt) {
  const bool want = _doorWantOpen();
  if (_doorPhase == DoorPhase::opening) {
    _doorT += dt;
    _doorOpen = smath::easeOutBack(_doorT / kOpenDur);
    if (_doorT >= kOpenDur - kSlack) {
      _doorOpen = 1;
      _doorPhase = DoorPhase::open;
      _doorT = 0;
    }
  } else if (_doorPhase == DoorPhase::open) {
    _doorOpen = 1;
    // Counts only the time nobody needs it, so that it closes that long after the last one went through.
    _doorT = want ? 0 : _doorT + dt;
    if (!want && _doorT >= kCloseAfter - kSlack) {
      _doorPhase = DoorPhase::closing;
      _doorT = 0;
    }
  } else if (_doorPhase == DoorPhase::closing) {
    if (want) {
      _doorPhase = DoorPhase::opening;
      _doorT = _doorOpen * kOpenDur;
    } else {
      _doorT += dt;
      const double k = smath::clamp01(_doorT / kCloseDur);
      const double q = k < 0.5 ? 2 * k * k : 1 - 2 * (1 - k) * (1 - k);
      _doorOpen = 1 - q;
      if (_doorT >= kCloseDur - kSlack) {
        _doorOpen = 0;
        _doorPhase = DoorPhase::closed;
        _doorT = 0;
      }
    }
  } else if (want) {  // "none" or "closed"
    _doorPhase = DoorPhase::opening;
    _doorT = _doorOpen * kOpenDur;
  }

  const bool shown = _doorShown();
  _doorVis = shown ? std::min(1.0, _doorVis + dt / kFade) : std::max(0.0, _doorVis - dt / kFade);
  if (shown || _doorVis > 0) {
    if (_doorPhase == DoorPhase::none) _doorPhase = DoorPhase::closed;
  } else {
    _doorPhase = DoorPhase::none;
    _doorOpen = 0;
  }

  const int n = int(_doorInside().size());
  if (n != _doorCount) {
    _doorCount = n;
    _doorCountAt = _time;
  }
  if (_doorTip > 0) _doorTip -= dt;
}

bool FloorScene::_doorShown() const {
  if (!_doorInside().isEmpty() || _doorBusyAny()) return true;
  for (const auto& [owner, pile] : _piles)
    if (!pile->entries.empty() && _doorPileBound(owner)) return true;
  return false;
}

bool FloorScene::_doorBusyAny() const {
  for (const auto& [id, c] : _chars)
    if (c->doorAct != DoorAct::none) return true;
  return false;
}

bool FloorScene::_doorWantOpen() const {
  for (const auto& [id, c] : _chars)
    if (c->doorAct == DoorAct::wait || c->doorAct == DoorAct::step) return true;
  return false;
}

bool FloorScene::_doorHit(double x, double y) const {
  return _doorVis > 0.02 && holds(_doorFrame().adjusted(-1.6, -1.6, 1.6, 1.6), x, y);
}

void FloorScene::_showDoorTip() {
  if (!_doorInside().isEmpty()) _doorTip = 2.6;
}
