/*
 * Owns the items on the floor and takes them from their making to their removal. A new item is
 * sized by its kind and gets its art from a worker, then is either queued for a throw or laid at
 * rest; a throw goes through the sender's hand when that is free, else straight into flight. Items
 * that lie still are left out of the list of moving ones and handed to the rest layer, so whatever
 * stirs one must wake it first. Each change to the list marks the moving list stale and raises the
 * generation.
 */
#include "app/scene/items.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "app/scene/cast.h"
#include "app/scene/item_kinds.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThrowGap = 0.12;  // s between the starts of two throws

bool inThrow(Ph ph) {
  return ph == Ph::prep || ph == Ph::windup || ph == Ph::flight || ph == Ph::land;
}

// "Holds": left ≤ x < right and top ≤ y < bottom (QRectF::contains takes the far edges too).
bool holds(const QRectF& r, double x, double y) {
  return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

}  // namespace

// Takes off the nearest whole number of turns: 4 rad is 0.64 of a turn, rounds to one and becomes
// about -2.28.
double floor_scene::wrapAngle(double a) {
  return a - 2 * kPi * std::round(a / (2 * kPi));
}

int floor_scene::itemSeed(int handle) {
  // The product is taken in 64 bits because it leaves the int range for handles above some
  // 271,000. The remainder has the sign of the handle, so -1 gives -7919, which the next line
  // turns into 92081.
  const int64_t r = (int64_t(handle) * 7919) % 100000;
  return int(r < 0 ? r + 100000 : r);
}

const ItemBehaviour& floor_scene::kindOf(ItemKind kind) {
  // One shared object per kind, made on the first call and kept until the program ends; items hold
  // bare pointers to them, so they must carry no state of a single item.
  static const SheetKind note(false), drawing(true);
  static const PhotoKind photo;
  if (kind == ItemKind::photo) return photo;
  if (kind == ItemKind::drawing) return drawing;
  return note;
}

bool Item::hitOpen(double px, double py) const {
  return ph == Ph::open && holds(openRect.adjusted(-6, -6, 6, 6), px, py);
}

// An item still bouncing in its land phase can be hit too. The area is the one last painted,
// widened by 8 px on each side.
bool Item::hitFloor(double px, double py) const {
  return isResting(ph) && holds(hitRect.adjusted(-8, -8, 8, 8), px, py);
}

// Null when no item has the handle. The pointer outlasts changes to the list, as the items are
// held by pointer, but not the item's own removal.
Item* Items::find(int handle) const {
  for (const auto& item : _items)
    if (item->src.handle == handle) return item.get();
  return nullptr;
}

// Gives the list's size for an item that is not in it, an index that drop ignores.
size_t Items::indexOf(const Item* item) const {
  for (size_t i = 0; i < _items.size(); ++i)
    if (_items[i].get() == item) return i;
  return _items.size();
}

// Rebuilt only on the first call after a change. That call refills the same vector, so a loop over
// it may settle or wake items but must not ask for the list again; after a drop, the old list
// holds a dead pointer until it is rebuilt.
const std::vector<Item*>& Items::moving() const {
  if (_movingStale) {
    _moving.clear();
    for (const auto& item : _items)
      if (!item->still) _moving.push_back(item.get());
    _movingStale = false;
  }
  return _moving;
}

void Items::_settle(Item& item) {
  item.still = true;
  _movingStale = true;
  _rest.joined();
}

// The exact comparisons can come true because the floor step sets x to slotX once it is within
// 0.005, and copies the slot's height and angle outright.
void Items::layBuried(Item& item) {
  if (item.still || !item.buried || item.ph != Ph::floor || item.wiggle > 0 || item.x != item.slotX ||
      item.y != item.slotY || item.rot != item.slotRot || !item.artAsleep || item.showSheet || item.artJob ||
      item.pressed || item.press != 0)
    return;
  _settle(item);
}

// Does nothing to an item already awake, so callers need not check, and the rest layer hears of
// each leaving just once.
void Items::wake(Item& item) {
  if (!item.still) return;
  item.still = false;
  _movingStale = true;
  _rest.left(item);
}

void ArtJob::finish(ItemPixels pixels) {
  const std::lock_guard lock(_mutex);
  _done = std::move(pixels);
}

std::optional<ItemPixels> ArtJob::take() {
  const std::lock_guard lock(_mutex);
  std::optional<ItemPixels> out = std::move(_done);
  // A moved-from optional still counts as filled; without the reset a second take would hand out
  // emptied pixels.
  _done.reset();
  return out;
}

void Items::setWorker(std::unique_ptr<ArtWorker> worker) {
  // A null worker is replaced by the inline one, so posting a job needs no check.
  _worker = worker ? std::move(worker) : ArtWorker::inlineWorker();
}

std::unique_ptr<Item> Items::make(const SceneItem& src, bool now) {
  auto item = std::make_unique<Item>(src, kindOf(src.kind));
  item->zoom = 0.5;
  item->seq = ++_seq;
  const int seed = itemSeed(src.handle);
  // The sizes must be set before the painter is asked for, as it takes them from the item. The
  // item is not in the list yet; queueThrow or place puts it there.
  item->kind->make(*item, seed, _ctx);
  item->nextWiggle = 1.2 + 1.5 * _ctx.rand();
  if (now) {
    item->kind->install(*item, item->kind->painter(*item, seed, _ctx.ratio())());
    ++item->artGen;
  } else
    _requestArt(*item);
  return item;
}

// Replaces a job still under way: the old one is cancelled, and even if it finishes, its result
// stays in a job the item no longer holds.
void Items::_requestArt(Item& item) {
  if (item.artJob) item.artJob->cancel();
  auto job = std::make_shared<ArtJob>();
  wake(item);
  item.artJob = job;
  item.artAsleep = false;
  // The task holds the job and a painter made of values, never the item, which may be gone by the
  // time it runs.
  _worker->post([job, paint = item.kind->painter(item, itemSeed(item.src.handle), _ctx.ratio())] {
    if (!job->cancelled()) job->finish(paint());
  });
  // An inline worker has finished by now, so its art is in place before this returns; otherwise a
  // later step collects it.
  collectArt(item);
}

bool Items::collectArt(Item& item) {
  if (!item.artJob) return false;
  std::optional<ItemPixels> pixels = item.artJob->take();
  if (!pixels) return false;
  item.artJob.reset();
  item.kind->install(item, std::move(*pixels));
  ++item.artGen;
  // The kept picture of the open sheet shows the old art and must go with it.
  item.openSnap = {};
  return true;
}

Item& Items::queueThrow(std::unique_ptr<Item> owned) {
  Item& item = *owned;
  // With the last start at 10.00 and now 10.05, the delay is 0.07 s and the last start becomes
  // 10.12. A third throw at 10.05 finds a gap of -0.07 and waits 0.19 s, so waiting throws line up
  // behind each other.
  const double now = _ctx.time(), gap = now - _lastThrow;
  if (gap >= kThrowGap) {
    _lastThrow = now;
  } else {
    item.delay = kThrowGap - gap;
    _lastThrow = now + item.delay;
  }
  _items.push_back(std::move(owned));
  _movingStale = true;
  ++_gen;
  if (item.delay > 0) {
    item.ph = Ph::wait;
    item.t = 0;
  } else {
    beginThrow(item);
  }
  return item;
}

void Items::place(std::unique_ptr<Item> item, double stackX) {
  const SceneItem& si = item->src;
  const double width = _ctx.width();
  const double r = _ctx.rand();
  double x = 0;
  if (si.mine) {
    x = stackX;
  } else if (const Char* to = _cast.find(si.to); !to) {
    x = (0.15 + 0.7 * r) * width;
  } else {
    x = to->x + (2 * _ctx.rand() - 1) * to->lookW() * 0.9;
    // Away from items already resting there: start, −26, +26, −52, +52, −78; then +78 untested.
    for (int i = 0; i < 6; ++i) {
      const bool blocked = std::any_of(_items.begin(), _items.end(), [x](const std::unique_ptr<Item>& other) {
        return other->ph == Ph::floor && std::abs(other->x - x) < 24;
      });
      if (!blocked) break;
      // The steps are counted from the last try and grow by 26 each time (-26, +52, -78 and so
      // on), which is what makes the places alternate around the start.
      x += (i % 2 == 0 ? -26.0 : 26.0) * (i + 1);
    }
  }
  item->x = smath::clampD(x, 24, width - 24);
  item->ph = Ph::floor;
  item->rot = item->restRot;
  if (item->photo) item->flip = kPi;  // photos lie back up
  item->y = floorY(*item);
  _items.push_back(std::move(item));
  _movingStale = true;
  ++_gen;
}

void Items::drop(size_t index) {
  if (index >= _items.size()) return;
  Item& item = *_items[index];
  // Woken before it is destroyed, so that the rest layer lets go of it.
  wake(item);
  if (Char* sender = _cast.find(item.src.from); sender && sender->throwing == item.src.handle)
    sender->throwing = 0;
  _items.erase(_items.begin() + std::ptrdiff_t(index));
  _movingStale = true;
  ++_gen;
}

// Marks the item as peeked at, so that it returns to its place after being watched; in a throw
// this waits for the landing.
void Items::peek(int handle) {
  Item* item = find(handle);
  if (!item || item->src.mine) return;
  if (inThrow(item->ph)) {
    item->peeking = true;
    item->spectateOnLand = true;
  } else if (item->ph == Ph::floor) {
    item->peeking = true;
    startSpectate(*item);
  }
}

void Items::opened(int handle) {
  Item* item = find(handle);
  if (!item || item->src.mine) return;
  // Clearing this also reaches an item being watched right now: it then leaves at the end instead
  // of going back.
  item->peeking = false;
  if (inThrow(item->ph))
    item->spectateOnLand = true;
  else if (item->ph == Ph::floor)
    startSpectate(*item);
}

void Items::open(Item& item) {
  wake(item);
  item.kind->open(item);
  item.wiggle = 0;
  item.pressed = false;
  _ctx.reports().itemOpen(item.src.handle);
}

void Items::closeOpen(Item& item, bool fast) {
  if (item.ph != Ph::open && item.ph != Ph::unfold && item.ph != Ph::lift) return;
  // Nothing closes an item before it lies open; from lift it would jump to the centre.
  Q_ASSERT(item.ph == Ph::open);
  item.ph = Ph::refold;
  item.t = 0;
  item.fast = fast;
  if (!item.closedSent) {
    _ctx.reports().itemClosed(item.src.handle);
    item.closedSent = true;
  }
}

// A refolding item still counts as open, until it has left the list.
Item* Items::openNow() const {
  for (Item* item : moving())  // what lies still is not open
    if (isOpening(item->ph)) return item;
  return nullptr;
}

bool Items::flyingToPile(int friendId, const QString& itemId) const {
  return std::any_of(_items.begin(), _items.end(), [&](const std::unique_ptr<Item>& item) {
    return item->pileId == friendId && item->pileItem && item->pileItem->id == itemId;
  });
}

void Items::deliveredInFlight(int friendId, const QStringList& itemIds) {
  for (auto& item : _items)
    if (item->pileId == friendId && item->pileItem && itemIds.contains(item->pileItem->id))
      item->pileDelivered = true;
}

void Items::resize(double width, double height) {
  for (auto& item : _items) {
    wake(*item);  // where it lies follows the floor
    // Only resting items are moved inside the new width.
    if (item->ph == Ph::floor) item->x = smath::clampD(item->x, 24, width - 24);
    item->kind->fit(*item, width, height);
  }
}

void Items::remakeArt() {
  for (auto& item : _items) {
    _requestArt(*item);
    // Cleared at once, as collectArt does so only when new art arrives, and the kept picture has
    // the old pixel ratio until then.
    item->openSnap = {};
  }
}

void Items::beginThrow(Item& item) {
  Char* sender = _cast.find(item.src.from);
  const Char* to = _cast.find(item.src.to);
  const double width = _ctx.width();
  // A sender who is busy with another item, held by a drag or falling cannot show this one, so it
  // flies from the hand at once.
  if (sender && sender->throwing == 0 && !sender->drag.held && sender->state != CharState::fall) {
    item.ph = Ph::prep;
    item.t = 0;
    // The sender's hold on this item; it blocks other preparations until startFlight or drop
    // releases it.
    sender->throwing = item.src.handle;
    if (to && to != sender)
      sender->dir = to->x >= sender->x ? 1 : -1;
    else
      sender->dir = sender->x > width / 2 ? -1 : 1;  // towards the middle of the floor
    if (sender->isLocal) {
      sender->state = CharState::idle;
      _cast.report(*sender);
    }
    return;
  }
  if (!sender) {
    // In from beside the floor, on the side of where it lands.
    const double target = to ? to->x : item.landX;
    item.x = target > width / 2 ? width + 20 : -20;
    item.y = 0.3 * _ctx.height();
  } else {
    const QPointF hand = handPos(*sender, false);
    item.x = hand.x();
    item.y = hand.y();
  }
  startFlight(item);
}

QPointF Items::handPos(const Char& c, bool back) const {
  const double d = back ? -c.dir : c.dir;
  return {c.x + d * c.lookW() * 0.28, _ctx.height() - c.y - c.hop - c.lookH() * 1.02};
}

void Items::windUp(Char& sender, double dir) {
  sender.throwT = 0.0001;
  sender.throwDur = 0.7;
  sender.throwDir = dir;
}

void Items::startFlight(Item& item) {
  item.ph = Ph::flight;
  item.t = 0;
  item.showSheet = false;
  item.zoom = 0.5;
  // Must be set before landTarget, which reads fromX to choose the recipient's side.
  item.fromX = item.x;
  item.fromY = item.y;
  const double target = landTarget(item);
  item.dir = target >= item.x ? 1 : -1;
  const Flight f = item.kind->flight(std::abs(target - item.x));
  item.dur = f.dur;
  item.arc = f.arc;
  // Keeps the top of the flight 12 px below the upper edge: from y = 100 an arc of 150 is cut to
  // 88.
  if (item.y - item.arc < 12) item.arc = std::max(item.y - 12, 0.0);
  item.spin = item.dir * f.spin;
  if (Char* sender = _cast.find(item.src.from); sender && sender->throwing == item.src.handle)
    sender->throwing = 0;
}

// A place fixed earlier wins, then the common place of several recipients, then the side of the
// single recipient; with none of them found, landX stands.
double Items::landTarget(Item& item) {
  if (item.landFixed) return item.landX;
  if (item.src.multi() && !item.src.mine)
    if (const std::optional<double> m = _multiLandX(item.src)) {
      item.landX = *m;
      // Fixed on the first call, so the target does not wander as the recipients move; a single
      // recipient is followed instead.
      item.landFixed = true;
      return *m;
    }
  const Char* to = _cast.find(item.src.to);
  if (!to) return item.landX;
  // Beside the recipient, on the side the item comes from.
  const double side = item.fromX >= to->x ? 1 : -1, width = _ctx.width();
  double x = to->x + side * to->lookW() * 0.46;
  if (item.photo) x += side * 24;
  return x < 22 ? 22 : (x > width - 22 ? width - 22 : x);
}

std::optional<double> Items::_multiLandX(const SceneItem& src) const {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0;
  int n = 0;
  for (int id : src.tos)
    if (const Char* c = _cast.find(id)) {
      lo = std::min(lo, c->x);
      hi = std::max(hi, c->x);
      sum += c->x;
      ++n;
    }
  // Also keeps the mean below from dividing by zero.
  if (n == 0) return std::nullopt;
  const double width = _ctx.width();
  // The mean place of those found. On a floor 1000 wide, recipients at 200 and 700 are 500 apart,
  // over the limit of 350, so the item lands before the sender instead.
  double x = sum / n;
  if (const Char* sender = _cast.find(src.from); sender && hi - lo > 0.35 * width)
    x = sender->x + sender->dir * (sender->lookW() * 0.9 + 18);  // too spread out: in front of the sender
  return x < 24 ? 24 : (x > width - 24 ? width - 24 : x);
}

double Items::floorY(const Item& item) const {
  return item.kind->floorY(item, _ctx.height());
}

void Items::startSpectate(Item& item) {
  wake(item);
  item.ph = Ph::spectate;
  item.t = 0;
  item.liftX = item.x;
  // The resting height and angle are taken, not the present ones, so a wiggle's hop does not
  // become the place it returns to.
  item.liftY = floorY(item);
  item.liftRot = wrapAngle(item.restRot);
  item.spectateOnLand = false;
}
