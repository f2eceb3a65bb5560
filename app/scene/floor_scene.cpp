// The scene object: construction, size, the frame, painting, and the operations on items, piles, the door
// and emotes.
#include "app/scene/floor_scene.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/core/runtime.h"
#include "app/scene/floor.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

// A longer gap is cut to this, so after a stall the scene drops the lost time instead of racing to
// catch up. A gap of 1 s advances 0.25 s, as seven steps of 1/30 s and one of about 1/60 s.
constexpr double kMaxFrame = 0.25;
constexpr double kMaxStep = 1.0 / 30;
// A remainder this small after the last whole step is rounding, not time.
constexpr double kNoTime = 1e-9;
// The character's clock adds up steps: 36 steps of 1/60 s come a hair short of 0.6 s.
constexpr double kClockSlack = 1e-9;
// While waveT is above 0 the floor paints the wave and leaves out the character's status.
constexpr double kWave = 1.6;  // s

}  // namespace

// Floor takes the size and ratio by reference to this object's members, and resize() assigns those
// same members.
FloorScene::FloorScene(Runtime& runtime, int seed)
    : _floor(std::make_unique<Floor>(width, height, pixelRatio, runtime.clock, callbacks, seed)) {}

FloorScene::~FloorScene() = default;

void FloorScene::setRandomSource(std::unique_ptr<RandomSource> source) {
  _floor->ctx.setRandom(std::move(source));
}

void FloorScene::setArtWorker(std::unique_ptr<ArtWorker> worker) {
  _floor->items.setWorker(std::move(worker));
}

bool FloorScene::inStep() const {
  return _floor->inStep;
}

// A zero, negative or NaN size is refused, and until a first size is accepted nothing steps. The
// ratio is taken before the size is compared, so a change of ratio alone still remakes the art.
void FloorScene::resize(double w, double h, double ratio) {
  if (!(w > 0) || !(h > 0)) return;
  Floor& f = *_floor;
  const bool newRatio = ratio != pixelRatio;
  pixelRatio = ratio;
  if (newRatio) f.items.remakeArt();
  // Compared with the last accepted size, so small changes add up: from 800, 800.3 is ignored but
  // 800.6 is taken.
  if (f.sized && std::abs(w - width) < 0.5 && std::abs(h - height) < 0.5) return;
  const bool first = !f.sized;
  width = w;
  height = h;
  f.sized = true;
  for (const auto& [id, c] : f.cast) {
    const auto [lo, hi] = c->xBounds(width);
    // A placed remote character keeps its fraction of the width: fx 0.25 is x 200 at width 800 and
    // 250 at 1000. The local one gets a random place at the first size only, and later is just
    // clamped.
    if (!c->isLocal && c->remote.placed) {
      c->x = c->remote.fx * width;
      c->remote.x = c->x;
    } else if (first && c->isLocal) {
      c->x = lo + f.ctx.rand() * (hi - lo);
    }
    c->x = smath::clampD(c->x, lo, hi);
  }
  f.items.resize(width, height);
}

void FloorScene::update(double dt) {
  Floor& f = *_floor;
  if (!f.sized) return;
  dt = std::isnan(dt) ? 0 : std::clamp(dt, 0.0, kMaxFrame);
  while (dt > kNoTime) {
    const double step = std::min(dt, kMaxStep);
    f.step(step);
    dt -= step;
  }
  // Runs once after all the steps, when inStep() is false again.
  f.ctx.reports().flush();
  _changed.publish({});
}

void FloorScene::paint(QPainter& canvas) {
  _floor->paint(canvas);
}

void FloorScene::paint(QPainter& canvas, paper_bg::Room& room, bool foldVeil, KeptFrame* keep) {
  _floor->paint(canvas, &room, foldVeil, keep);
}

// --- items ---

void FloorScene::throwItem(const SceneItem& si) {
  Floor& f = *_floor;
  if (f.items.find(si.handle)) return;
  std::unique_ptr<Item> item = f.items.make(si);
  // Lands in the middle 70% of the width: a draw of 0 gives 0.15 of it, 0.5 gives the centre.
  item->landX = (0.15 + 0.7 * f.ctx.rand()) * width;
  f.items.queueThrow(std::move(item));
  f.ctx.reports().flush();
}

void FloorScene::placeItem(const SceneItem& si) {
  Floor& f = *_floor;
  if (f.items.find(si.handle)) return;
  std::unique_ptr<Item> item = f.items.make(si);
  const double stackX = si.mine ? f.stack.anchor() : 0;
  f.items.place(std::move(item), stackX);
}

void FloorScene::peek(int handle) {
  _floor->items.peek(handle);
}

void FloorScene::opened(int handle) {
  _floor->items.opened(handle);
}

void FloorScene::removeItem(int handle) {
  const auto& all = _floor->items.all();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->src.handle == handle) {
      // Goes through dropItem so that a press on this item is forgotten too. The drop changes the
      // list being walked, hence the return.
      _floor->dropItem(i);
      return;
    }
}

void FloorScene::clearItems() {
  while (!_floor->items.all().empty())
    _floor->dropItem(_floor->items.all().size() - 1);
}

// Counts items on their way to open as well, so this can be true while closeOpenItem(), which
// takes only fully open ones, finds nothing to close.
bool FloorScene::hasOpenItem() const {
  const auto& all = _floor->items.all();
  return std::any_of(all.begin(), all.end(), [](const std::unique_ptr<Item>& item) {
    return item->ph == Ph::open || item->ph == Ph::lift || item->ph == Ph::unfold;
  });
}

bool FloorScene::closeOpenItem() {
  for (const auto& item : _floor->items.all())
    if (item->ph == Ph::open) {
      _floor->items.closeOpen(*item, false);
      _floor->ctx.reports().flush();
      return true;
    }
  return false;
}

void FloorScene::openAll() {
  _floor->stack.openAll();
  _floor->ctx.reports().flush();
}

// --- piles and the door ---

void FloorScene::setPile(int friendId, const QList<PileItem>& items) {
  _floor->piles.set(friendId, items);
}

void FloorScene::throwPile(int myId, int friendId, const PileItem& item) {
  // makeThrow may give no item; then nothing is queued.
  if (std::unique_ptr<Item> thrown = _floor->piles.makeThrow(myId, friendId, item))
    _floor->items.queueThrow(std::move(thrown));
  _floor->ctx.reports().flush();
}

void FloorScene::deliverPile(int friendId, const QStringList& itemIds) {
  _floor->piles.deliver(friendId, itemIds);
}

void FloorScene::setCharDoor(int userId, bool inside) {
  _floor->door.setWish(userId, inside);
}

void FloorScene::setDoorBeyond(int count) {
  _floor->door.setBeyond(count);
}

QString FloorScene::setDoorStyle(const QString& style) {
  doorStyle = kinds::doorStyle(style);
  _floor->door.setStyle(doorStyle);
  // The name comes from the parsed style now in use, not from the caller's string.
  return kinds::wire(doorStyle);
}

// --- emotes ---

void FloorScene::emote(int userId, Emote emote) {
  Char* c = _floor->cast.find(userId);
  if (!c) return;
  switch (emote) {
    case Emote::wave:
      if (c->waveT <= 0.25) c->waveT = kWave;  // a running wave restarts only in its last 0.25 s
      break;
    case Emote::jump:
      // Only from the floor: not while hopping, crouching, held or in the air.
      if (c->hop == 0 && c->hopDelay <= 0 && !c->drag.held && c->y == 0) c->hopDelay = 0.1;
      break;
    case Emote::heart:
      // Measured on the character's own clock from the last heart shown, so refused ones don't
      // prolong the wait: after one at 2.0 s, 2.5 s is refused and 2.6 s passes.
      if (c->t - c->lastHeart < 0.6 - kClockSlack) return;
      c->lastHeart = c->t;
      _floor->particles.hearts(c->headX, c->headY);
      c->squashV -= 1.5;
      break;
    case Emote::unknown:
      break;
  }
}
