#include "app/scene/stack.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/scene/cast.h"
#include "app/scene/items.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/spacing.h"

using namespace floor_scene;

namespace {

constexpr double kOpenAllHold = 2.6;

bool resting(const Item* item) {
  return item && isResting(item->ph);
}

bool holds(const QRectF& r, double x, double y) {
  return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

// Mine, resting on the floor, flying into no pile.
bool inStack(const Item& item) {
  return item.src.mine && isResting(item.ph) && item.pileId == 0;
}

}  // namespace

double MyStack::anchor() {
  if (_s.valid) return _s.x;
  _s.side = 1;
  const double width = _ctx.width();
  double x = width / 2;
  const std::vector<double> piles = _places.pileAnchors(0);
  if (const Char* c = _cast.local()) {
    const double g = c->lookW() * 0.9 + 11.2;
    std::vector<double> chars;
    for (const auto& [id, o] : _cast)
      chars.push_back(o->x);
    const int side = sideAway(c->x, g, chars, piles, width);
    _s.side = side;
    x = c->x + side * g;
  }
  x = smath::clampD(x, 24, std::max(24.0, width - 24));
  _s.x = spaceOut(x, piles, width);
  _s.valid = true;
  return _s.x;
}

std::optional<double> MyStack::liveAnchor() const {
  if (_s.valid && _s.count > 0) return _s.x;
  return std::nullopt;
}

std::vector<Item*> MyStack::_gather() const {
  std::vector<Item*> list;
  for (const auto& item : _items.all())  // the buried lie still
    if (inStack(*item)) list.push_back(item.get());
  std::stable_sort(list.begin(), list.end(), [](const Item* a, const Item* b) { return a->seq < b->seq; });
  return list;
}

bool MyStack::_changed() const {
  if (_items.generation() != _laidGen || _ctx.width() != _laidW || _ctx.height() != _laidH) return true;
  if (!_list.empty() && (!_s.valid || _s.x != _laidX || _s.side != _laidSide)) return true;
  // What lies still takes no step, so only what moves can have come to rest or left it.
  for (const Item* item : _items.moving())
    if (inStack(*item) != (item->stackAt >= 0)) return true;
  return false;
}

std::vector<Item*> MyStack::list() const {
  return _changed() ? _gather() : _list;
}

Item* MyStack::top() const {
  const std::vector<Item*> all = list();
  return all.empty() ? nullptr : all.back();
}

void MyStack::layout() {
  if (_changed()) {
    _layAll();
    return;
  }
  if (_list.empty()) {
    _s.valid = false;  // an anchor asked for meanwhile is chosen again when the stack has items
    _s.count = 0;
    return;
  }
  // What lies still keeps its slot; what moves is placed again (a wiggle, a slide into place), and the
  // buried among it may lie still, oldest first.
  _buriedMoving.clear();
  for (Item* item : _items.moving()) {
    if (item->stackAt < 0) continue;
    _place(*item, item->stackAt);
    if (item->buried) _buriedMoving.push_back(item);
  }
  std::sort(_buriedMoving.begin(), _buriedMoving.end(),
            [](const Item* a, const Item* b) { return a->stackAt < b->stackAt; });
  for (Item* item : _buriedMoving)
    _restOrStir(*item, item->stackAt);
}

void MyStack::_layAll() {
  for (const auto& item : _items.all()) {
    item->stacked = item->stackTop = item->buried = false;
    item->stackAt = -1;
  }
  _list = _gather();
  _laidGen = _items.generation();
  _laidW = _ctx.width();
  _laidH = _ctx.height();
  const int n = int(_list.size());
  if (n == 0) {
    _s.valid = false;
    _s.count = 0;
    return;
  }
  anchor();
  _laidX = _s.x;
  _laidSide = _s.side;
  _s.count = n;
  for (int i = 0; i < n; ++i) {
    Item& item = *_list[size_t(i)];
    item.stacked = true;
    item.stackTop = i == n - 1;
    item.stackAt = i;
    _place(item, i);
    _restOrStir(item, i);
  }
}

void MyStack::_place(Item& item, int i) const {
  const int n = int(_list.size());
  const int fanned = n > 8 ? 6 : n;  // the oldest of a larger stack lie in a small heap under the fan
  const double a = _s.x, width = _ctx.width();
  const double side = _s.side == 0 ? 1 : _s.side;
  const double fy = _items.floorY(item);
  if (i < n - fanned) {
    const int k = i % 3;
    item.slotX = a - 4 + 1.28 * k;
    item.slotY = fy - 0.96 * k;
    item.slotRot = 0.4 * item.restRot;
  } else {
    // Centred on the anchor, 11.2 px apart, each newer one higher, the newest farthest to the side.
    const int j = i - (n - fanned);
    const double c = side * (j - (fanned - 1) / 2.0);
    item.slotX = smath::clampD(a + 11.2 * c, 17.6, std::max(17.6, width - 17.6));
    item.slotY = fy - 2.08 * j;
    item.slotRot = 0.35 * item.restRot + 0.1 * c;
  }
  // Under the fan and under the newest of each of the heap's three places, a wiggle would only shake
  // something covered.
  item.buried = i < n - fanned - 3;
}

void MyStack::_restOrStir(Item& item, int i) {
  if (item.still &&
      (!item.buried || item.x != item.slotX || item.y != item.slotY || item.rot != item.slotRot))
    _items.wake(item);
  // Oldest first, each only over one already still: what lies still goes down under what moves.
  else if (item.buried && (i == 0 || _list[size_t(i) - 1]->still))
    _items.layBuried(item);
}

void MyStack::reanchor() {
  const Char* c = _cast.local();
  if (!c) return;
  if (_s.valid && std::abs(c->x - _s.x) < 112) return;
  _s.valid = false;
  anchor();
}

Item* MyStack::navVisible() const {
  Item* open = _items.openNow();
  return open && open->ph == Ph::open && _s.nav.size() >= 2 ? open : nullptr;
}

int MyStack::neighbor(int d) const {
  for (qsizetype i = _s.navIndex + d; i >= 0 && i < _s.nav.size(); i += d)
    if (resting(_items.find(_s.nav[i]))) return _s.nav[i];
  return 0;
}

void MyStack::tapItem(Item& item) {
  _s.openAll = false;
  const std::vector<Item*> stack = list();
  if (stack.size() < 2) {
    _s.nav.clear();
    _items.open(item);
  } else {
    _startNav(item, stack);
  }
}

void MyStack::tapPill(int code) {
  if (code == 2) {
    _s.openAll = true;
    _s.autoNext = kOpenAllHold;
  } else {
    _s.openAll = false;
    _go(code);
  }
}

void MyStack::_startNav(Item& item, const std::vector<Item*>& stack) {
  _s.nav.clear();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    _s.nav.push_back((*it)->src.handle);
  _s.navIndex = std::max(0, int(_s.nav.indexOf(item.src.handle)));
  item.fast = _s.openAll;
  _items.open(item);
}

void MyStack::_go(int d) {
  Item* cur = _items.openNow();
  const int next = neighbor(d);
  if (next == 0) return;
  _s.pending = next;
  if (cur && cur->ph != Ph::refold) _items.closeOpen(*cur, true);
}

int MyStack::pillAt(double x, double y) const {
  if (!navVisible()) return 0;
  static constexpr int kCodes[3] = {-1, 1, 2};
  for (size_t i = 0; i < _s.pills.size(); ++i) {
    const QRectF& r = _s.pills[i];
    if (r.isEmpty()) continue;  // a disabled or hidden pill takes no taps
    if (holds(r.adjusted(-2.4, -8, 2.4, 8), x, y)) return kCodes[i];
  }
  return 0;
}

void MyStack::step(double dt) {
  if (_s.pending != 0) {
    // Waits until the item before has refolded and left.
    if (_items.openNow()) return;
    const int handle = std::exchange(_s.pending, 0);
    Item* item = _items.find(handle);
    if (resting(item)) {
      _s.navIndex = std::max(0, int(_s.nav.indexOf(handle)));
      item->fast = true;
      _items.open(*item);
      _s.autoNext = kOpenAllHold;
      return;
    }
    _s.openAll = false;
    return;
  }
  if (!_s.openAll) return;
  Item* cur = _items.openNow();
  if (!cur) {
    _s.openAll = false;
    return;
  }
  if (cur->ph != Ph::open) return;  // the timer runs only while the item lies fully open
  _s.autoNext -= dt;
  if (_s.autoNext > 0) return;
  if (neighbor(1) != 0) {
    _go(1);
  } else {
    _s.openAll = false;
    _items.closeOpen(*cur, true);
  }
}

void MyStack::openAll() {
  const std::vector<Item*> all = list();
  if (all.empty()) return;
  _s.openAll = true;
  // The first item stays open as long as the others.
  _s.autoNext = kOpenAllHold;
  Item* open = _items.openNow();
  if (!open) {
    _startNav(*all.back(), all);
    return;
  }
  // An item opened alone: the run goes on from it through the stack.
  if (!_s.nav.contains(open->src.handle)) {
    _s.nav = {open->src.handle};
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      _s.nav.push_back((*it)->src.handle);
    _s.navIndex = 0;
  }
}
