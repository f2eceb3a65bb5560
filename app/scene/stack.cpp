// My stack: the user's unopened items beside their character, stepping through them, open all.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kOpenAllHold = 2.6;

bool isResting(const Item* item) {
  return item && (item->ph == Ph::floor || item->ph == Ph::land);
}

}  // namespace

void FloorScene::openAll() {
  _openAll();
  _flush();
}

double FloorScene::_stackAnchor() {
  if (_stackValid) return _stackX;
  _stackSide = 1;
  double x = width / 2;
  if (const Char* c = localId != 0 ? _findChar(localId) : nullptr) {
    const double g = c->lookW() * 0.9 + 11.2;
    const int side = _sideAway(c->x, g);
    _stackSide = side;
    x = c->x + side * g;
  }
  x = smath::clampD(x, 24, std::max(24.0, width - 24));
  x = _spaceOut(true, x);
  _stackX = x;
  _stackValid = true;
  return x;
}

double floor_scene::spaceOut(double x, const std::vector<double>& others, double width) {
  const double lo = 20.8, hi = width - 20.8;
  double v = x;
  for (int pass = 0; pass < 4; ++pass) {
    const double before = v;
    for (double p : others) {
      if (std::abs(v - p) >= kSpacing) continue;
      const bool right = v >= p;
      v = right ? p + kSpacing : p - kSpacing;
      if (v < lo || v > hi) v = right ? p - kSpacing : p + kSpacing;  // the other side of it
      v = smath::clampD(v, lo, std::max(lo, hi));
    }
    if (std::abs(v - before) < 0.01) break;
  }
  return v;
}

int floor_scene::sideAway(double x, double g, const std::vector<double>& chars,
                          const std::vector<double>& anchors, double width) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto crowding = [&](double side) {
    const double b = x + side * g;
    if (b < 22.4 || b > width - 22.4) return inf;
    double nearest = inf;
    for (double c : chars)
      if (std::abs(c - x) >= 1) nearest = std::min(nearest, std::abs(b - c));
    for (double a : anchors)
      if (std::abs(a - x) > 1) nearest = std::min(nearest, std::abs(b - a));
    return -nearest;
  };
  return crowding(-1) < crowding(1) ? -1 : 1;
}

std::vector<double> FloorScene::_pileAnchors() const {
  std::vector<double> out;
  for (const auto& [owner, pile] : _piles)
    if (pile->anchored && !pile->entries.empty()) out.push_back(pile->anchorX);
  return out;
}

double FloorScene::_spaceOut(bool forStack, double x) const {
  std::vector<double> others = _pileAnchors();
  if (!forStack && _stackValid && _stackCount > 0) others.push_back(_stackX);
  return floor_scene::spaceOut(x, others, width);
}

int FloorScene::_sideAway(double x, double g) const {
  std::vector<double> chars;
  for (const auto& [id, c] : _chars)
    chars.push_back(c->x);
  std::vector<double> anchors = _pileAnchors();
  if (_stackValid && _stackCount > 0) anchors.push_back(_stackX);
  return floor_scene::sideAway(x, g, chars, anchors, width);
}

Item* FloorScene::_openItemNow() const {
  for (const auto& item : _items)
    if (item->ph == Ph::lift || item->ph == Ph::unfold || item->ph == Ph::open || item->ph == Ph::refold)
      return item.get();
  return nullptr;
}

Item* FloorScene::_navVisible() const {
  Item* open = _openItemNow();
  return open && open->ph == Ph::open && _nav.size() >= 2 ? open : nullptr;
}

int FloorScene::_navNeighbor(int d) const {
  for (qsizetype i = _navIndex + d; i >= 0 && i < _nav.size(); i += d)
    if (isResting(_findItem(_nav[i]))) return _nav[i];
  return 0;
}

std::vector<Item*> FloorScene::_stackList() const {
  std::vector<Item*> list;
  for (const auto& item : _items)
    if (item->src.mine && isResting(item.get()) && item->pileId == 0) list.push_back(item.get());
  std::stable_sort(list.begin(), list.end(), [](const Item* a, const Item* b) { return a->seq < b->seq; });
  return list;
}

Item* FloorScene::_stackTopItem() const {
  const std::vector<Item*> list = _stackList();
  return list.empty() ? nullptr : list.back();
}

void FloorScene::_layoutStack() {
  for (auto& item : _items)
    item->stacked = item->stackTop = false;
  const std::vector<Item*> list = _stackList();
  const int n = int(list.size());
  if (n == 0) {
    _stackValid = false;
    _stackCount = 0;
    return;
  }
  const double a = _stackAnchor();
  _stackCount = n;
  const int fanned = n > 8 ? 6 : n;  // the oldest of a larger stack lie in a small heap under the fan
  const double side = _stackSide == 0 ? 1 : _stackSide;
  for (int i = 0; i < n; ++i) {
    Item& item = *list[size_t(i)];
    item.stacked = true;
    item.stackTop = i == n - 1;
    const double fy = _floorY(item);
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
  }
}

void FloorScene::_reanchorStack() {
  const Char* c = localId != 0 ? _findChar(localId) : nullptr;
  if (!c) return;
  if (_stackValid && std::abs(c->x - _stackX) < 112) return;
  _stackValid = false;
  _stackAnchor();
}

void FloorScene::_avoidPiles(Char& c) {
  if (!c.isLocal) return;
  std::vector<double> anchors;
  if (_stackValid && _stackCount > 0) anchors.push_back(_stackX);
  for (int owner : _piles.keys())
    if (const Pile* pile = _piles.find(owner); pile && !pile->entries.empty())
      anchors.push_back(_pileAnchor(owner));
  // Pushed off each in turn, to the far side of it unless that side is off the floor.
  const auto [lo, hi] = c.xBounds(width);
  for (double v : anchors) {
    if (std::abs(c.x - v) >= kSpacing) continue;
    double d = c.x >= v ? v + kSpacing : v - kSpacing;
    if (d < lo || d > hi) d = c.x >= v ? v - kSpacing : v + kSpacing;
    c.x = smath::clampD(d, lo, hi);
  }
}

void FloorScene::_startNav(Item& item, const std::vector<Item*>& stack) {
  _nav.clear();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    _nav.push_back((*it)->src.handle);
  _navIndex = std::max(0, int(_nav.indexOf(item.src.handle)));
  item.fast = _openAllMode;
  _openItem(item);
}

void FloorScene::_navGo(int d) {
  Item* cur = _openItemNow();
  const int next = _navNeighbor(d);
  if (next == 0) return;
  _navPending = next;
  if (cur && cur->ph != Ph::refold) _closeOpen(*cur, true);
}

int FloorScene::_navHit(double x, double y) const {
  if (!_navVisible()) return 0;
  static constexpr int kCodes[3] = {-1, 1, 2};
  for (size_t i = 0; i < _navRects.size(); ++i) {
    const QRectF& r = _navRects[i];
    if (r.isEmpty()) continue;  // a disabled or hidden pill takes no taps
    if (holds(r.adjusted(-2.4, -8, 2.4, 8), x, y)) return kCodes[i];
  }
  return 0;
}

void FloorScene::_navStep(double dt) {
  if (_navPending != 0) {
    // Waits until the item before has refolded and left.
    if (_openItemNow()) return;
    const int handle = std::exchange(_navPending, 0);
    Item* item = _findItem(handle);
    if (isResting(item)) {
      _navIndex = std::max(0, int(_nav.indexOf(handle)));
      item->fast = true;
      _openItem(*item);
      _autoNext = kOpenAllHold;
      return;
    }
    _openAllMode = false;
    return;
  }
  if (!_openAllMode) return;
  Item* cur = _openItemNow();
  if (!cur) {
    _openAllMode = false;
    return;
  }
  if (cur->ph != Ph::open) return;  // the timer runs only while the item lies fully open
  _autoNext -= dt;
  if (_autoNext > 0) return;
  if (_navNeighbor(1) != 0) {
    _navGo(1);
  } else {
    _openAllMode = false;
    _closeOpen(*cur, true);
  }
}

void FloorScene::_openAll() {
  const std::vector<Item*> list = _stackList();
  if (list.empty()) return;
  _openAllMode = true;
  // The first item stays open as long as the others.
  _autoNext = kOpenAllHold;
  Item* open = _openItemNow();
  if (!open) {
    _startNav(*list.back(), list);
    return;
  }
  // An item opened alone: the run goes on from it through the stack.
  if (!_nav.contains(open->src.handle)) {
    _nav = {open->src.handle};
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      _nav.push_back((*it)->src.handle);
    _navIndex = 0;
  }
}
