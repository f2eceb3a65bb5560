// Pointer input on the floor: what a press takes, dragging my character, taps on release, and the hit test.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

// Turns a pointer press into one action on the floor. pointerDown records a single target in the
// floor's Press, pointerMove may turn a press on the local character into a drag, and pointerUp or
// pointerCancel ends it and flushes the queued reports. Press holds ids and handles instead of
// pointers, so targets are looked up again at each event. hitTest asks the same questions as
// pointerDown without changing anything.
constexpr double kDragStart = 6;  // px from the press start
// Wider than kDragStart on purpose of order: a local character moved 8 px is already dragged, and
// pointerUp checks for a drag before a character tap, so it is thrown and not tapped.
constexpr double kTapSlop = 12;   // px: a release within this is a tap

double distance(double x0, double y0, double x1, double y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

// Right and bottom edges are outside, so an empty rectangle holds no point and a character without
// a video box cannot be hit through it.
bool holds(const QRectF& r, double x, double y) {
  return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

// Searched from the end of the list, since later items are painted over earlier ones.
Item* openAt(const Items& items, double x, double y) {
  const auto& all = items.all();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->hitOpen(x, y)) return it->get();
  return nullptr;
}

Item* restingAt(const Items& items, double x, double y) {
  const auto& all = items.all();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->hitFloor(x, y)) return it->get();
  return nullptr;
}

Item* byHandle(const Items& items, int handle) {
  return handle == 0 ? nullptr : items.find(handle);
}

}  // namespace

Char* FloorScene::_charAt(double x, double y) const {
  const std::vector<Char*> order = _floor->cast.order();
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if ((*it)->hit(x, y)) return *it;
  return nullptr;
}

// A video box counts by itself, a share box only while there is an image for it. Characters behind
// the door are passed over.
Char* FloorScene::_shareAt(double x, double y) const {
  const std::vector<Char*> order = _floor->cast.order();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Char* c = *it;
    if (c->door.inside) continue;
    if ((!c->shareImage.isNull() && holds(c->shareRect, x, y)) || holds(c->videoRect, x, y)) return *it;
  }
  return nullptr;
}

// The first hit wins, from pill to door, and the early returns keep it to one target. `pressing`
// is set even when nothing is hit and the answer is false, so it stays on until pointerUp or
// pointerCancel.
bool FloorScene::pointerDown(double x, double y) {
  Floor& f = *_floor;
  Press& press = f.press;
  press.pointerX = press.x = x;
  press.pointerY = press.y = y;
  pressing = true;
  press.pill = press.open = press.say = press.item = press.share = press.charId = 0;
  press.door = false;

  press.pill = f.stack.pillAt(x, y);
  if (press.pill != 0) return true;
  if (Item* open = openAt(f.items, x, y)) {
    press.open = open->src.handle;
    return true;
  }
  press.say = f.bubbles.at(x, y);
  if (press.say != 0) return true;
  if (Item* target = restingAt(f.items, x, y)) {
    // A press anywhere on my stack takes its newest item.
    if (target->stacked)
      if (Item* top = f.stack.top()) target = top;
    f.items.wake(*target);
    target->pressed = true;
    press.item = target->src.handle;
    return true;
  }
  if (Char* c = _shareAt(x, y)) {
    press.share = c->id;
    return true;
  }
  if (Char* c = _charAt(x, y)) {
    press.charId = c->id;
    c->pressed = true;
    return true;
  }
  if (f.door.hit(x, y)) {
    press.door = true;
    return true;
  }
  return false;
}

// The distance is measured straight from the press start: a move of 4 by 4 px (5.7) starts no
// drag, one of 5 by 4 (6.4) does. _startDrag sets press.drag, so the lookup after it already moves
// the sprite in the same event.
void FloorScene::pointerMove(double x, double y) {
  Floor& f = *_floor;
  Press& press = f.press;
  press.pointerX = x;
  press.pointerY = y;
  const double d = distance(press.x, press.y, x, y);
  if (pressing && press.charId != 0 && press.drag == 0 && d > kDragStart)
    if (Char* c = f.cast.find(press.charId); c && c->isLocal) _startDrag(*c);
  if (Char* c = press.drag != 0 ? f.cast.find(press.drag) : nullptr) {
    // The sprite follows the pointer within this event, not at the next step.
    c->drag.pointerX = x;
    c->drag.pointerY = y;
    f.stepper.layOut(*c);
  }
  if (d > kTapSlop)
    if (Item* item = byHandle(f.items, press.item)) item->pressed = false;  // still the press target
}

void FloorScene::_startDrag(Char& c) {
  Floor& f = *_floor;
  // Taken at the press start, not at the present pointer, so the spot that was pressed is the one
  // held. Without an inverse there is no such spot; press.drag stays 0 and the next move tries
  // again.
  const std::optional<QPointF> grab = c.inverse(f.press.x, f.press.y);
  if (!grab) return;
  Char::Drag& d = c.drag;
  d.grabX = grab->x();
  d.grabY = grab->y();
  d.held = true;
  // Previous and current position start out equal, so the way covered before the drag began does
  // not count as speed.
  d.pointerX = d.prevX = f.press.pointerX;
  d.pointerY = d.prevY = f.press.pointerY;
  d.vx = d.vy = d.prevVx = 0;
  d.t = 0;
  c.state = CharState::drag;
  c.sit = 0;
  c.vx = c.vy = 0;
  c.hop = c.hopV = c.hopDelay = 0;
  c.squashV -= 2.5;
  f.stepper.layOut(c);
  f.press.drag = c.id;
  f.cast.report(c);
}

void FloorScene::_endDrag(Char& c) {
  Floor& f = *_floor;
  c.drag.held = false;
  // Read while c.aff still holds the dragged pose, before layOut replaces it. Canvas y runs down
  // and c.y runs up from the floor line: at height 480 a foot at 400 gives 80, and one at 500
  // gives 0.
  const QPointF foot = c.aff.transformPoint(c.footLocal().x(), c.footLocal().y());
  c.x = foot.x();
  c.y = std::max(0.0, height - foot.y());
  // Thrown on from where it was let go, with the pointer's speed.
  c.vx = smath::clampD(0.6 * c.drag.vx, -720, 720);
  // The sign turns because upward is positive here. A pointer going up at 1000 throws at 500; one
  // going down at 1000 gives -500, held at -480.
  c.vy = smath::clampD(-0.5 * c.drag.vy, -480, 560);
  c.state = CharState::fall;
  f.press.drag = 0;
  // Both corrections come before layOut and report, so that the pose and the reported position
  // include them.
  f.keepOffPiles(c);
  f.door.keepOut(c, 0);
  f.stepper.layOut(c);
  f.cast.report(c);
}

void FloorScene::pointerUp(double x, double y) {
  Floor& f = *_floor;
  Press& press = f.press;
  press.pointerX = x;
  press.pointerY = y;
  if (!pressing) return;
  pressing = false;
  // Compares the release point with the press start, so a pointer that strayed and came back
  // within 12 px still taps.
  const bool moved = distance(press.x, press.y, x, y) > kTapSlop;
  const int share = std::exchange(press.share, 0);
  const int sayFrom = std::exchange(press.say, 0);
  const bool door = std::exchange(press.door, false);
  const int pill = std::exchange(press.pill, 0);
  Reports& reports = f.ctx.reports();

  if (pill != 0) {
    if (!moved && f.stack.pillAt(x, y) == pill) f.stack.tapPill(pill);
  } else {
    Say* bubble = sayFrom != 0 ? f.bubbles.find(sayFrom) : nullptr;
    Char* dragged = press.drag != 0 ? f.cast.find(press.drag) : nullptr;
    Char* pressedChar = press.charId != 0 ? f.cast.find(press.charId) : nullptr;
    Item* item = byHandle(f.items, press.item);
    Item* open = byHandle(f.items, press.open);
    if (bubble && !moved) {
      reports.sayTap(sayFrom);
      f.bubbles.tapped(sayFrom);  // fades out from now
    } else if (dragged) {
      // A drag ends in a throw, even when the pointer came back to where it started.
      dragged->drag.pointerX = x;
      dragged->drag.pointerY = y;
      _endDrag(*dragged);
    } else if (share != 0 && !moved && f.cast.find(share)) {
      reports.shareTap(share);
    } else if (pressedChar && !moved) {
      reports.charTap(pressedChar->id);
      pressedChar->squashV += 1.4;
    } else if (item && !moved && item->ph == Ph::floor && item->src.mine) {
      f.stack.tapItem(*item);
    } else if (open && open->hitOpen(x, y)) {
      // `moved` plays no part for an open item: a release anywhere on it closes it, however far
      // the pointer travelled.
      f.stack.closedByTap();
      f.items.closeOpen(*open, false);
    } else if (door && !moved && f.door.hit(x, y)) {
      f.door.showTip();
    }
    // The pill branch can skip this, as a press on a pill returns before anything is marked
    // pressed.
    for (const auto& [id, c] : f.cast)
      c->pressed = false;
    for (const auto& it : f.items.all())
      it->pressed = false;
  }
  press.charId = press.item = press.open = 0;
  // Flushed last, when the press fields are cleared, so listeners find the press already over.
  reports.flush();
}

// Ends the press without any tap. A dragged character is still let go through _endDrag, which also
// queues its position, hence the flush at the end.
void FloorScene::pointerCancel() {
  Floor& f = *_floor;
  Press& press = f.press;
  if (Char* c = press.drag != 0 ? f.cast.find(press.drag) : nullptr) _endDrag(*c);  // falls as it is dragged
  press.drag = 0;
  pressing = false;
  press.door = false;
  press.pill = press.charId = press.item = press.open = press.say = press.share = 0;
  for (const auto& [id, c] : f.cast)
    c->pressed = false;
  for (const auto& it : f.items.all())
    it->pressed = false;
  f.ctx.reports().flush();
}

// FloorView passes a press on to the widget below when this is false, so a new kind of target has
// to be added both here and in pointerDown. The order differs from pointerDown without effect, as
// the answer is just yes or no.
bool FloorScene::hitTest(double x, double y) const {
  const Floor& f = *_floor;
  if (f.stack.pillAt(x, y) != 0) return true;
  if (_shareAt(x, y)) return true;
  if (openAt(f.items, x, y)) return true;
  if (f.bubbles.at(x, y) != 0) return true;
  if (restingAt(f.items, x, y)) return true;
  if (_charAt(x, y)) return true;
  return f.door.hit(x, y);
}
