// My stack: my unopened items gathered beside my character, stepping through them, opening them all.
#pragma once

#include <QList>
#include <QRectF>
#include <array>
#include <optional>
#include <vector>

namespace floor_scene {

class Cast;
class FloorPlaces;
class Items;
class SceneContext;
struct Item;

// The stack as it stands: what its step changes and its painter reads.
struct StackState {
  double x = 0, side = 1;  // the anchor, and the side of my character it lies on
  bool valid = false;
  int count = 0;         // items at the last layout
  QList<int> nav;        // handles, newest first
  int navIndex = 0;      // the one shown
  bool openAll = false;  // open all: the next every 2.6 s
  double autoNext = 0;
  int pending = 0;              // to open as soon as nothing is open
  std::array<QRectF, 3> pills;  // previous, next, open all, as last painted; empty while off or hidden
};

class MyStack {
 public:
  MyStack(SceneContext& ctx, Cast& cast, Items& items, const FloorPlaces& places)
      : _ctx(ctx), _cast(cast), _items(items), _places(places) {}

  const StackState& state() const { return _s; }
  StackState& state() { return _s; }

  // Where it stands: placed beside my character on its freer side the first time it is asked.
  double anchor();
  // Its place while it holds items.
  std::optional<double> liveAnchor() const;
  // My items resting on the floor, oldest first, and the newest of them.
  std::vector<Item*> list() const;
  Item* top() const;

  // Lays the items out in their slots; once per step. The order and the slots are kept: only the items
  // that move are placed again, and the whole stack only when it changed (an item came, went, landed or
  // was opened, the stack moved, the floor took another size).
  void layout();
  // An item of mine landed: the stack moves next to me when I have walked 112 px away.
  void reanchor();

  // Taps: an item of the stack opens alone or starts stepping through the stack; the pills step or open
  // all; closing an open item by a tap ends open-all.
  void tapItem(Item& item);
  void tapPill(int code);
  void closedByTap() { _s.openAll = false; }
  // Which pill lies at a point: -1 previous, 1 next, 2 open all, 0 none.
  int pillAt(double x, double y) const;
  // The open item the pills are shown under, and the neighbour a step in a direction goes to.
  Item* navVisible() const;
  int neighbor(int direction) const;

  void openAll();
  // Once per step, after the items.
  void step(double dt);

 private:
  void _startNav(Item& item, const std::vector<Item*>& stack);
  void _go(int direction);
  // What the stack holds now, sorted afresh; whether the kept order still holds.
  std::vector<Item*> _gather() const;
  bool _changed() const;
  void _layAll();
  // An item's slot from its place in the stack; whether it may lie still.
  void _place(Item& item, int i) const;
  void _restOrStir(Item& item, int i);

  SceneContext& _ctx;
  Cast& _cast;
  Items& _items;
  const FloorPlaces& _places;
  StackState _s;
  // The stack as last laid out whole, oldest first, and what that layout stood on.
  std::vector<Item*> _list;
  quint64 _laidGen = 0;
  double _laidX = 0, _laidSide = 0, _laidW = -1, _laidH = -1;
  std::vector<Item*> _buriedMoving;  // scratch of a step
};

}  // namespace floor_scene
