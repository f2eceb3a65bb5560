// Pointer input and hit tests of the floor.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kDragStart = 6;  // px from the press start
constexpr double kTapSlop = 12;   // px: a release within this is a tap
constexpr double kSayTappable = 0.3;

double distance(double x0, double y0, double x1, double y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

Item* itemBy(const std::vector<std::unique_ptr<Item>>& items, int handle) {
  if (handle == 0) return nullptr;
  for (const auto& item : items)
    if (item->src.handle == handle) return item.get();
  return nullptr;
}

}  // namespace

bool Item::hitOpen(double x, double y) const {
  return ph == Ph::open && holds(openRect.adjusted(-6, -6, 6, 6), x, y);
}

bool Item::hitFloor(double x, double y) const {
  return (ph == Ph::floor || ph == Ph::land) && holds(hitRect.adjusted(-8, -8, 8, 8), x, y);
}

Char* FloorScene::_charAt(double x, double y) const {
  const std::vector<Char*> order = _charOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if ((*it)->hit(x, y)) return *it;
  return nullptr;
}

Char* FloorScene::_shareAt(double x, double y) const {
  const std::vector<Char*> order = _charOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Char* c = *it;
    if (c->inDoor) continue;
    if ((!c->shareImage.isNull() && holds(c->shareRect, x, y)) || holds(c->videoRect, x, y)) return *it;
  }
  return nullptr;
}

bool FloorScene::pointerDown(double x, double y) {
  _pointerX = _pressX = x;
  _pointerY = _pressY = y;
  pressing = true;
  _pressNav = _pressOpen = _pressSay = _pressItem = _pressShare = _pressChar = 0;
  _pressDoor = false;

  _pressNav = _navHit(x, y);
  if (_pressNav != 0) return true;
  for (auto it = _items.rbegin(); it != _items.rend(); ++it)
    if ((*it)->hitOpen(x, y)) {
      _pressOpen = (*it)->src.handle;
      return true;
    }
  for (const auto& [speaker, say] : _says)
    if (say->alpha() > kSayTappable && holds(say->rect, x, y)) {
      _pressSay = speaker;
      return true;
    }
  for (auto it = _items.rbegin(); it != _items.rend(); ++it)
    if ((*it)->hitFloor(x, y)) {
      Item* target = it->get();
      // A press anywhere on my stack takes its newest item.
      if (target->stacked)
        if (Item* top = _stackTopItem()) target = top;
      target->pressed = true;
      _pressItem = target->src.handle;
      return true;
    }
  if (Char* c = _shareAt(x, y)) {
    _pressShare = c->id;
    return true;
  }
  if (Char* c = _charAt(x, y)) {
    _pressChar = c->id;
    c->pressed = true;
    return true;
  }
  if (_doorHit(x, y)) {
    _pressDoor = true;
    return true;
  }
  return false;
}

void FloorScene::pointerMove(double x, double y) {
  _pointerX = x;
  _pointerY = y;
  const double d = distance(_pressX, _pressY, x, y);
  if (pressing && _pressChar != 0 && _dragChar == 0 && d > kDragStart)
    if (Char* c = _findChar(_pressChar); c && c->isLocal) _startDrag(*c);
  if (Char* c = _dragChar != 0 ? _findChar(_dragChar) : nullptr) {
    // The sprite follows the pointer within this event, not at the next step.
    c->pointerX = x;
    c->pointerY = y;
    c->layout(*this);
  }
  if (d > kTapSlop)
    if (Item* item = itemBy(_items, _pressItem)) item->pressed = false;  // still the press target
}

void FloorScene::_startDrag(Char& c) {
  const std::optional<QPointF> grab = c.inverse(_pressX, _pressY);
  if (!grab) return;
  c.grabX = grab->x();
  c.grabY = grab->y();
  c.held = true;
  c.pointerX = c.prevPointerX = _pointerX;
  c.pointerY = c.prevPointerY = _pointerY;
  c.dragVx = c.dragVy = c.prevDragVx = 0;
  c.dragT = 0;
  c.state = CharState::drag;
  c.sit = 0;
  c.vx = c.vy = 0;
  c.hop = c.hopV = c.hopDelay = 0;
  c.squashV -= 2.5;
  c.layout(*this);
  _dragChar = c.id;
  _emitLocalPos(c);
}

void FloorScene::_endDrag(Char& c) {
  c.held = false;
  const QPointF foot = c.aff.transformPoint(c.footLocal().x(), c.footLocal().y());
  c.x = foot.x();
  c.y = std::max(0.0, height - foot.y());
  // Thrown on from where it was let go, with the pointer's speed.
  c.vx = smath::clampD(0.6 * c.dragVx, -720, 720);
  c.vy = smath::clampD(-0.5 * c.dragVy, -480, 560);
  c.state = CharState::fall;
  _dragChar = 0;
  _avoidPiles(c);
  _doorAvoid(c, 0);
  c.layout(*this);
  _emitLocalPos(c);
}

void FloorScene::pointerUp(double x, double y) {
  _pointerX = x;
  _pointerY = y;
  if (!pressing) return;
  pressing = false;
  const bool moved = distance(_pressX, _pressY, x, y) > kTapSlop;
  const int share = std::exchange(_pressShare, 0);
  const int sayFrom = std::exchange(_pressSay, 0);
  const bool door = std::exchange(_pressDoor, false);
  const int nav = std::exchange(_pressNav, 0);

  if (nav != 0) {
    if (!moved && _navHit(x, y) == nav) {
      if (nav == 2) {
        _openAllMode = true;
        _autoNext = 2.6;
      } else {
        _openAllMode = false;
        _navGo(nav);
      }
    }
  } else {
    Say* bubble = sayFrom != 0 ? _says.find(sayFrom) : nullptr;
    Char* dragged = _dragChar != 0 ? _findChar(_dragChar) : nullptr;
    Char* pressedChar = _pressChar != 0 ? _findChar(_pressChar) : nullptr;
    Item* item = itemBy(_items, _pressItem);
    Item* open = itemBy(_items, _pressOpen);
    if (bubble && !moved) {
      if (auto slot = callbacks.onSayTap)
        _queue.push_back([slot = std::move(slot), sayFrom] { slot(sayFrom); });
      bubble->age = std::max(bubble->age, Say::kLife - 0.6);  // fades out from now
    } else if (dragged) {
      // A drag ends in a throw, even when the pointer came back to where it started.
      dragged->pointerX = x;
      dragged->pointerY = y;
      _endDrag(*dragged);
    } else if (share != 0 && !moved && _findChar(share)) {
      if (auto slot = callbacks.onShareTap)
        _queue.push_back([slot = std::move(slot), share] { slot(share); });
    } else if (pressedChar && !moved) {
      const int id = pressedChar->id;
      if (auto slot = callbacks.onCharTap) _queue.push_back([slot = std::move(slot), id] { slot(id); });
      pressedChar->squashV += 1.4;
    } else if (item && !moved && item->ph == Ph::floor && item->src.mine) {
      _openAllMode = false;
      const std::vector<Item*> stack = _stackList();
      if (stack.size() < 2) {
        _nav.clear();
        _openItem(*item);
      } else {
        _startNav(*item, stack);
      }
    } else if (open && open->hitOpen(x, y)) {
      _openAllMode = false;
      _closeOpen(*open, false);
    } else if (door && !moved && _doorHit(x, y)) {
      _showDoorTip();
    }
    for (auto& [id, c] : _chars)
      c->pressed = false;
    for (auto& it : _items)
      it->pressed = false;
  }
  _pressChar = _pressItem = _pressOpen = 0;
  _flush();
}

void FloorScene::pointerCancel() {
  if (Char* c = _dragChar != 0 ? _findChar(_dragChar) : nullptr)
    _endDrag(*c);  // falls with its present drag speed
  _dragChar = 0;
  pressing = false;
  _pressDoor = false;
  _pressNav = _pressChar = _pressItem = _pressOpen = _pressSay = _pressShare = 0;
  for (auto& [id, c] : _chars)
    c->pressed = false;
  for (auto& it : _items)
    it->pressed = false;
  _flush();
}

bool FloorScene::hitTest(double x, double y) const {
  if (_navHit(x, y) != 0) return true;
  if (_shareAt(x, y)) return true;
  for (auto it = _items.rbegin(); it != _items.rend(); ++it)
    if ((*it)->hitOpen(x, y)) return true;
  for (const auto& [speaker, say] : _says)
    if (say->alpha() > kSayTappable && holds(say->rect, x, y)) return true;
  for (auto it = _items.rbegin(); it != _items.rend(); ++it)
    if ((*it)->hitFloor(x, y)) return true;
  if (_charAt(x, y)) return true;
  return _doorHit(x, y);
}
