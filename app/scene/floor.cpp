#include "app/scene/floor.h"

#include <algorithm>

#include "app/scene/smath.h"

using namespace floor_scene;

Floor::Floor(const double& width, const double& height, const double& ratio, Clock& clock,
             SceneCallbacks& callbacks, int seed)
    : ctx(width, height, ratio, clock, callbacks, seed),
      cast(ctx),
      particles(ctx),
      bubbles(ctx, cast),
      door(ctx, cast),
      items(ctx, cast, particles, *this),
      piles(ctx, cast, door, items, particles, *this),
      stack(ctx, cast, items, *this),
      stepper(ctx, door, particles),
      charPainter(ctx),
      doorPainter(ctx, door, cast, labels),
      pilePainter(ctx, piles, door, cast, charPainter, labels),
      stackPainter(ctx, stack, labels) {}

void Floor::step(double dt) {
  inStep = true;
  ctx.advance(dt);
  stack.layout();
  for (Char* c : cast.order()) {
    stepper.step(*c, dt);
    if (c->isLocal) cast.reportIfChanged(*c, dt);
  }
  // What lies still takes no step. A step of one item drops or adds no other, so the items that move now
  // are all there is to step, in the order they came.
  const std::vector<Item*>& moving = items.moving();
  _stepping.assign(moving.begin(), moving.end());
  for (Item* item : _stepping) {
    items.step(*item, dt);
    if (item->done) dropItem(items.indexOf(item));
  }
  door.step(dt, piles.waitingAtDoor());
  piles.step(dt);
  stack.step(dt);
  particles.step(dt);
  if (bubbles.step(dt, press.say)) press.say = 0;
  inStep = false;
}

void Floor::dropItem(size_t index) {
  if (index >= items.all().size()) return;
  const int handle = items.all()[index]->src.handle;
  if (press.item == handle) press.item = 0;
  if (press.open == handle) press.open = 0;
  items.drop(index);
}

void Floor::keepOffPiles(Char& c) {
  if (!c.isLocal) return;
  std::vector<double> anchors;
  if (const std::optional<double> s = stack.liveAnchor()) anchors.push_back(*s);
  for (int owner : piles.all().keys())
    if (const Pile* pile = piles.find(owner); pile && !pile->entries.empty())
      anchors.push_back(piles.anchor(owner));
  // Pushed off each in turn, to the far side of it unless that side is off the floor.
  const auto [lo, hi] = c.xBounds(ctx.width());
  c.x = pushOff(c.x, anchors, lo, hi);
}

double Floor::dim() const {
  double d = 0;
  for (const Item* item : items.moving()) {  // what lies still is not open
    if (!item->src.mine) continue;
    double k = 0;
    switch (item->ph) {
      case Ph::lift:
        k = smath::clamp01(item->t / 0.3);
        break;
      case Ph::unfold:
      case Ph::open:
        k = 1;
        break;
      case Ph::refold:
        k = 1 - smath::clamp01(item->t / 0.35);
        break;
      default:
        break;
    }
    d = std::max(d, k);
  }
  return d;
}

std::vector<double> Floor::pileAnchors(int except) const {
  return piles.anchors(except);
}

std::optional<double> Floor::stackAnchor() const {
  return stack.liveAnchor();
}

void Floor::intoPile(Item& item) {
  piles.land(item);
}

void Floor::mineLanded() {
  stack.reanchor();
}
