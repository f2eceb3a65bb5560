// Thrown items: making them, queueing and starting throws, landing targets, spectating.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

// Items are created by throwItem or placeItem, both through _newItem, which prepares the art and
// scales. A placed item rests at once, while a thrown one goes through _queueThrow, _beginThrow
// and _startFlight, with a preparation phase in between if its sender is free. The item's phase
// decides what each request may do, and `throwing` on a character holds the handle of the item it
// is preparing, 0 for none. Items leave through _dropItem, which clears the handles that refer to
// them.
constexpr double kPi = std::numbers::pi;
constexpr double kThrowGap = 0.12;  // s between the starts of two throws

bool isPhoto(const Item& item) {
  return item.photo.has_value();
}

bool isDrawing(const Item& item) {
  return item.src.kind == QStringLiteral("drawing");
}

bool inThrow(Ph ph) {
  return ph == Ph::prep || ph == Ph::windup || ph == Ph::flight || ph == Ph::land;
}

}  // namespace

double floor_scene::wrapAngle(double a) {
  return a - 2 * kPi * std::round(a / (2 * kPi));
}

// The product is taken in 64 bits so that a large handle cannot overflow. A negative remainder is
// shifted into 0 to 99999: handle −1 gives −7919, then 92081.
int floor_scene::itemSeed(int handle) {
  const int64_t r = (int64_t(handle) * 7919) % 100000;
  return int(r < 0 ? r + 100000 : r);
}

void FloorScene::throwItem(const SceneItem& si) {
  if (_findItem(si.handle)) return;
  std::unique_ptr<Item> item = _newItem(si);
  // A fallback spot in the middle 70% of the floor, used when no recipient is found.
  item->landX = (0.15 + 0.7 * _rand()) * width;
  _queueThrow(std::move(item));
  _flush();
}

void FloorScene::placeItem(const SceneItem& si) {
  if (_findItem(si.handle)) return;
  std::unique_ptr<Item> item = _newItem(si);
  const double r = _rand();
  double x = 0;
  if (si.mine) {
    x = _stackAnchor();
  } else if (const Char* to = _findChar(si.to); !to) {
    x = (0.15 + 0.7 * r) * width;
  } else {
    x = to->x + (2 * _rand() - 1) * to->lookW() * 0.9;
    // Away from items already resting there: start, −26, +26, −52, +52, −78; then +78 untested.
    for (int i = 0; i < 6; ++i) {
      const bool blocked = std::any_of(_items.begin(), _items.end(), [x](const std::unique_ptr<Item>& other) {
        return other->ph == Ph::floor && std::abs(other->x - x) < 24;
      });
      if (!blocked) break;
      // The steps grow and alternate because each starts from the last spot tried: −26, then +52
      // reaches +26, then −78 reaches −52.
      x += (i % 2 == 0 ? -26.0 : 26.0) * (i + 1);
    }
  }
  item->x = smath::clampD(x, 24, width - 24);
  item->ph = Ph::floor;
  item->rot = item->restRot;
  if (item->photo) item->flip = kPi;  // photos lie back up
  item->y = _floorY(*item);
  _items.push_back(std::move(item));
}

// A request during the throw is remembered in spectateOnLand, and one for a resting item starts at
// once. In other phases, such as waiting or already open, nothing changes.
void FloorScene::peek(int handle) {
  Item* item = _findItem(handle);
  if (!item || item->src.mine) return;
  if (inThrow(item->ph)) {
    item->peeking = true;
    item->spectateOnLand = true;
  } else if (item->ph == Ph::floor) {
    item->peeking = true;
    _startSpectate(*item);
  }
}

void FloorScene::opened(int handle) {
  Item* item = _findItem(handle);
  if (!item || item->src.mine) return;
  item->peeking = false;
  if (inThrow(item->ph))
    item->spectateOnLand = true;
  else if (item->ph == Ph::floor)
    _startSpectate(*item);
}

void FloorScene::removeItem(int handle) {
  for (size_t i = 0; i < _items.size(); ++i)
    if (_items[i]->src.handle == handle) {
      _dropItem(i);
      return;
    }
}

// Goes through _dropItem so that senders and press state are released too; taking the last item
// shifts no others.
void FloorScene::clearItems() {
  while (!_items.empty())
    _dropItem(_items.size() - 1);
}

// Counts items still lifting or unfolding, so this can be true while closeOpenItem, which takes
// only fully open ones, returns false.
bool FloorScene::hasOpenItem() const {
  return std::any_of(_items.begin(), _items.end(), [](const std::unique_ptr<Item>& item) {
    return item->ph == Ph::open || item->ph == Ph::lift || item->ph == Ph::unfold;
  });
}

bool FloorScene::closeOpenItem() {
  for (auto& item : _items)
    if (item->ph == Ph::open) {
      _closeItem(*item);
      _flush();
      return true;
    }
  return false;
}

Item* FloorScene::_findItem(int handle) const {
  for (const auto& item : _items)
    if (item->src.handle == handle) return item.get();
  return nullptr;
}

void FloorScene::_dropItem(size_t index) {
  if (index >= _items.size()) return;
  const Item& item = *_items[index];
  // Copied now, because erasing the entry destroys the item. A sender left with this handle in
  // `throwing` would skip the preparation phase in later throws.
  const int handle = item.src.handle;
  if (Char* sender = _findChar(item.src.from); sender && sender->throwing == handle) sender->throwing = 0;
  if (_pressItem == handle) _pressItem = 0;
  if (_pressOpen == handle) _pressOpen = 0;
  _items.erase(_items.begin() + std::ptrdiff_t(index));
}

std::unique_ptr<Item> FloorScene::_newItem(const SceneItem& src) {
  auto item = std::make_unique<Item>(src);
  item->zoom = 0.5;
  item->seq = ++_itemSeq;
  const int seed = floor_scene::itemSeed(src.handle);
  if (src.kind == QStringLiteral("photo")) {
    _newPhotoItem(*item, seed);
    item->nextWiggle = 1.2 + 1.5 * _rand();
    return item;
  }
  SheetPose small;
  if (isDrawing(*item)) {
    const double side = smath::clampD(std::min(width, height) * 0.88, 160, 420);
    SheetArt art = textures::makeDrawingArt(src.paper, src.image, seed, side, pixelRatio);
    item->sheet = std::make_unique<Sheet>(std::move(art.image), 14, 12, seed, art.width, art.height);
    const double ball = std::sqrt(art.width * art.height) * 0.21 * 2.24;  // the ball's diameter at scale 1
    // Makes the ball 50 px across: a 300 × 300 drawing has a ball of about 141, so the scale is
    // about 0.354.
    item->foldScale = 50 / ball;
    small.scale = item->foldScale;
    small.crumple = 1;
    item->smallW = item->smallH = 68;
    item->prepScale = 118 / std::max(art.width, art.height);
    // Ball times foldScale is 50, so this comes to 23 whatever the drawing's size.
    item->halfH = ball * item->foldScale / 2 * 0.92;
    item->restRot = 2 * kPi * _rand();
  } else {
    // Notes, and voice items, which arrive as notes. Other people's notes show scribbles, not the text.
    const double maxH = smath::clampD(height * 0.82, 220, 460);
    SheetArt art =
        textures::makeNoteArt(src.paper, src.text, !src.mine, seed, src.envelope, maxH, pixelRatio);
    item->sheet = std::make_unique<Sheet>(std::move(art.image), 8, 6, seed, art.width, art.height);
    item->foldScale = 70 / (art.width / 2);  // the folded quarter is 70 px wide
    small.scale = item->foldScale;
    small.foldUp = small.foldLeft = 1;
    // The 12 px leave a 6 px margin on each side of the folded quarter; the painting code
    // subtracts them again.
    item->smallW = art.width / 2 * item->foldScale + 12;
    item->smallH = art.height / 2 * item->foldScale + 12;
    item->prepScale = 120 / art.width;
    item->halfH = art.height / 4 * item->foldScale + 2;
    item->restRot = (2 * _rand() - 1) * 0.16;
  }
  item->small_ = item->sheet->renderSmall(small, item->smallW, item->smallH, pixelRatio);
  item->small_.setDevicePixelRatio(pixelRatio);
  item->nextWiggle = 1.2 + 1.5 * _rand();
  item->pose = SheetPose();
  _fitOpen(*item);
  item->peekScale = 96 / item->sheet->w;
  return item;
}

void FloorScene::_fitOpen(Item& item) {
  if (!item.sheet || !(item.sheet->w > 0) || !(item.sheet->h > 0)) return;
  // The tightest limit wins: a 400 × 300 sheet on a 400 × 600 floor gets 0.9 from the width,
  // against 1.72 and 1.25.
  item.openScale = std::min({0.9 * width / item.sheet->w, 0.86 * height / item.sheet->h, 1.25});
}

Item& FloorScene::_queueThrow(std::unique_ptr<Item> owned) {
  Item& item = *owned;
  // _lastThrow may lie in the future, making the gap negative, so delays add up. Three throws at
  // time 10 after a quiet spell start at 10, 10.12 and 10.24.
  const double gap = _time - _lastThrow;
  if (gap >= kThrowGap) {
    _lastThrow = _time;
  } else {
    item.delay = kThrowGap - gap;
    _lastThrow = _time + item.delay;
  }
  // The reference `item` outlives this move, since only the pointer changes hands.
  _items.push_back(std::move(owned));
  if (item.delay > 0) {
    item.ph = Ph::wait;
    item.t = 0;
  } else {
    _beginThrow(item);
  }
  return item;
}

void FloorScene::_beginThrow(Item& item) {
  Char* sender = _findChar(item.src.from);
  const Char* to = _findChar(item.src.to);
  // A sender who is busy, held or falling skips the preparation, and the item flies straight from
  // the hand.
  if (sender && sender->throwing == 0 && !sender->held && sender->state != CharState::fall) {
    item.ph = Ph::prep;
    item.t = 0;
    sender->throwing = item.src.handle;
    if (to && to != sender)
      sender->dir = to->x >= sender->x ? 1 : -1;
    else
      sender->dir = sender->x > width / 2 ? -1 : 1;  // towards the middle of the floor
    if (sender->isLocal) {
      sender->state = CharState::idle;
      _emitLocalPos(*sender);
    }
    return;
  }
  if (!sender) {
    // In from beside the floor, on the side of where it lands.
    const double target = to ? to->x : item.landX;
    item.x = target > width / 2 ? width + 20 : -20;
    item.y = 0.3 * height;
  } else {
    const QPointF hand = _handPos(*sender, false);
    item.x = hand.x();
    item.y = hand.y();
  }
  _startFlight(item);
}

QPointF FloorScene::_handPos(const Char& c, bool back) const {
  const double d = back ? -c.dir : c.dir;
  return {c.x + d * c.lookW() * 0.28, height - c.y - c.hop - c.lookH() * 1.02};
}

void FloorScene::_startFlight(Item& item) {
  item.ph = Ph::flight;
  item.t = 0;
  item.showSheet = false;
  item.zoom = 0.5;
  // Set before _landTarget runs, which reads fromX to choose the recipient's side.
  item.fromX = item.x;
  item.fromY = item.y;
  const double target = _landTarget(item);
  const double a = std::abs(target - item.x);
  item.dir = target >= item.x ? 1 : -1;
  if (isPhoto(item)) {
    item.dur = smath::clampD(a / 1100 + 0.5, 0.5, 1.15);
    item.arc = smath::clampD(0.18 * a, 24, 90);
  } else {
    // A note going 450 px takes 0.5 + 0.55 = 1.05 s with an arc of 157.5.
    item.dur = smath::clampD(a / 900 + 0.55, 0.55, 1.3);
    item.arc = smath::clampD(0.35 * a, 46, 190);
  }
  // Keeps y − arc at 12 or more; an item already above that gets no arc.
  if (item.y - item.arc < 12) item.arc = std::max(item.y - 12, 0.0);
  item.spin = item.dir * (isPhoto(item) ? 7 : isDrawing(item) ? 9 : 5.5);
  if (Char* sender = _findChar(item.src.from); sender && sender->throwing == item.src.handle)
    sender->throwing = 0;
}

double FloorScene::_landTarget(Item& item) {
  if (item.landFixed) return item.landX;
  if (item.src.multi() && !item.src.mine)
    if (const std::optional<double> m = _multiLandX(item.src)) {
      item.landX = *m;
      // Fixes the spot, so later calls return it even if the recipients move. A single recipient's
      // position is read afresh each time.
      item.landFixed = true;
      return *m;
    }
  const Char* to = _findChar(item.src.to);
  if (!to) return item.landX;
  // Beside the recipient, on the side the item comes from.
  const double side = item.fromX >= to->x ? 1 : -1;
  double x = to->x + side * to->lookW() * 0.46;
  if (isPhoto(item)) x += side * 24;
  return x < 22 ? 22 : (x > width - 22 ? width - 22 : x);
}

// Averages the recipients present. At width 1000, positions 200, 300 and 400 give 300, while 100,
// 200 and 600 span 500, over the 350 limit, so the item lands before the sender if there is one.
// With nobody present, _landTarget falls back to the single recipient.
std::optional<double> FloorScene::_multiLandX(const SceneItem& src) const {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0;
  int n = 0;
  for (int id : src.tos)
    if (const Char* c = _findChar(id)) {
      lo = std::min(lo, c->x);
      hi = std::max(hi, c->x);
      sum += c->x;
      ++n;
    }
  if (n == 0) return std::nullopt;
  double x = sum / n;
  if (const Char* sender = _findChar(src.from); sender && hi - lo > 0.35 * width)
    x = sender->x + sender->dir * (sender->lookW() * 0.9 + 18);  // too spread out: in front of the sender
  return x < 24 ? 24 : (x > width - 24 ? width - 24 : x);
}

double FloorScene::_floorY(const Item& item) const {
  if (item.photo) return _photoFloorY(item);
  // An item's y is its centre: a drawing with halfH 23 at zoom 0.5 rests 12.5 px above the bottom.
  return height - item.halfH * item.zoom - 1;
}

void FloorScene::_startSpectate(Item& item) {
  item.ph = Ph::spectate;
  item.t = 0;
  item.liftX = item.x;
  item.liftY = _floorY(item);
  // A drawing may rest at any angle up to a full turn; wrapping leaves at most half a turn from
  // upright.
  item.liftRot = floor_scene::wrapAngle(item.restRot);
  item.spectateOnLand = false;
}
