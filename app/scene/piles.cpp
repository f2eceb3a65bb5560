#include "app/scene/piles.h"

#include <algorithm>
#include <cmath>

#include "app/scene/cast.h"
#include "app/scene/door.h"
#include "app/scene/envelope.h"
#include "app/scene/items.h"
#include "app/scene/particles.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/spacing.h"
#include "app/scene/textures.h"

using namespace floor_scene;

namespace {

constexpr double kLeaveDur = 0.42;     // s of an entry's flight into its friend
constexpr double kLeaveGap = 0.15;     // s between two entries leaving
constexpr double kDeliveredDur = 1.5;  // s of the "전달됨" tag
constexpr double kAppearDur = 0.28;
// Sums of 1/60-s steps fall a hair short of the times they add up to.
constexpr double kSlack = 1e-9;

// When the last of the entries already leaving will have arrived, from now; 0 when none leave.
double leavesEnd(const Pile& pile) {
  double b = 0;
  for (const PileEntry& e : pile.entries)
    if (e.leaving) b = std::max(b, e.delay + kLeaveDur - e.leaveT);
  return b;
}

void startLeaving(PileEntry& e, double delay) {
  e.leaving = true;
  e.delay = std::max(delay, 0.0);
  e.leaveT = 0;
  e.fromX = e.x;
  e.fromY = e.y;
  e.fromRot = e.rot;
}

constexpr QRgb kPhotoBack = 0xFF3C3A40;  // the dark ground under a photo back's stripes

// A photo waits face down, like a photo resting on the floor; a note folded, a drawing crumpled.
void takeArt(PileArt& art, const Item& made) {
  art.image = made.photo ? made.photo->smallBack : made.small_;
}

}  // namespace

uint32_t floor_scene::hashStr(const QString& text) {
  uint32_t h = 2166136261u;
  for (const QChar c : text) {
    h ^= uint32_t(c.unicode());
    h *= 16777619u;
  }
  return h;
}

void Piles::set(int friendId, const QList<PileItem>& list) {
  Pile* pile = _piles.find(friendId);
  if (list.isEmpty()) {
    if (!pile) return;
    std::erase_if(pile->entries, [](const PileEntry& e) { return !e.leaving; });
    if (pile->entries.empty() && pile->deliveredT <= 0) _piles.erase(friendId);
    return;
  }
  if (!pile) pile = &_piles.set(friendId, std::make_unique<Pile>(friendId));
  std::vector<PileEntry> old = std::move(pile->entries);
  QHash<QString, size_t> byId;  // the later of two entries with one id wins
  for (size_t i = 0; i < old.size(); ++i)
    byId.insert(old[i].item.id, i);
  std::vector<bool> taken(old.size(), false);
  std::vector<PileEntry> next;
  for (const PileItem& item : list) {
    if (auto it = byId.find(item.id); it != byId.end()) {
      taken[*it] = true;
      next.push_back(old[*it]);
      byId.erase(it);
    } else if (!_items.flyingToPile(friendId, item.id)) {
      PileEntry e = _newEntry(item);
      e.appear = 1;
      next.push_back(std::move(e));
    }  // else: the thrown item adds its entry when it lands
  }
  // Entries on their way to the friend finish their flight.
  for (size_t i = 0; i < old.size(); ++i)
    if (!taken[i] && old[i].leaving) next.push_back(std::move(old[i]));
  pile->entries = std::move(next);
}

std::unique_ptr<Item> Piles::makeThrow(int myId, int friendId, const PileItem& pileItem) {
  Pile* pile = _piles.find(friendId);
  if (!pile) pile = &_piles.set(friendId, std::make_unique<Pile>(friendId));
  const bool held = std::any_of(pile->entries.begin(), pile->entries.end(),
                                [&](const PileEntry& e) { return e.item.id == pileItem.id; });
  if (held || _items.flyingToPile(friendId, pileItem.id)) return nullptr;
  SceneItem si;
  si.handle = --_handle;
  si.kind = pileItem.kind;
  si.from = myId;
  si.to = friendId;
  si.paper = pileItem.paper;
  si.mine = false;
  si.envelope = pileItem.envelope;
  std::unique_ptr<Item> item = _items.make(si);
  item->pileId = friendId;
  item->pileItem = pileItem;
  // It lands where the pile stands now, wherever its friend is; the entry glides on from there.
  item->landX = anchor(friendId);
  item->landFixed = true;
  return item;
}

void Piles::deliver(int friendId, const QStringList& ids) {
  // Items still on their way into the pile leave it as soon as they land.
  _items.deliveredInFlight(friendId, ids);
  Pile* pile = _piles.find(friendId);
  if (!pile) return;
  double b = leavesEnd(*pile);
  for (const QString& id : ids) {
    auto it = std::find_if(pile->entries.begin(), pile->entries.end(),
                           [&](const PileEntry& e) { return !e.leaving && e.item.id == id; });
    if (it == pile->entries.end()) continue;
    startLeaving(*it, b);
    b = std::max(b, 0.0) + kLeaveGap;
  }
}

PileEntry Piles::_newEntry(const PileItem& item) {
  PileEntry e;
  e.item = item;
  const uint32_t h = hashStr(item.id);
  e.rot = (double(h % 1000) / 500 - 1) * 0.26;
  e.dx = (double((h / 1000) % 1000) / 500 - 1) * 4;
  e.art = art(item);
  e.appear = 0;
  return e;
}

QString Piles::_key(const PileItem& item) const {
  const Envelope env = item.envelope ? item.envelope->norm() : Envelope{};
  return kinds::wire(item.kind) + u'|' + QString::number(uint32_t(item.paper)) + u'|' + env.style + u'|' +
         env.seal + u'|' + QString::number(_ctx.ratio(), 'f', 1);
}

std::shared_ptr<const PileArt> Piles::art(const PileItem& item) {
  const QString key = _key(item);
  if (auto it = _arts.constFind(key); it != _arts.constEnd()) return *it;
  SceneItem si;
  si.handle = 0;  // one seed for all: equal keys make equal cards
  si.kind = item.kind;
  si.paper = item.paper;
  si.envelope = item.envelope;
  // Its size is known at once; its pixels come from the worker, like a thrown item's.
  std::unique_ptr<Item> made = _items.make(si);
  auto art = std::make_shared<PileArt>();
  takeArt(*art, *made);
  if (made->photo) {
    art->w = made->photo->smallImageW;
    art->h = made->photo->smallImageH;
    art->halfH = made->photo->smallH / 2;
    art->standIn = kPhotoBack;
  } else {
    art->w = made->smallW;
    art->h = made->smallH;
    art->halfH = made->halfH;
    const bool drawing = item.kind == ItemKind::drawing;
    art->standIn =
        drawing ? textures::tone(item.paper, 0.92) : envelope::bodyColour(item.paper, item.envelope);
    art->ball = drawing;
  }
  if (art->image.isNull()) _pending.push_back(PendingArt{art, std::move(made)});
  _arts.insert(key, art);
  return art;
}

void Piles::_collectArt() {
  std::erase_if(_pending, [&](PendingArt& pending) {
    if (!_items.collectArt(*pending.item)) return false;
    takeArt(*pending.art, *pending.item);
    return true;
  });
}

bool Piles::_atDoor(int userId) const {
  const Char* c = _cast.find(userId);
  return c && _door.holdsPileOf(*c);
}

std::optional<int> Piles::doorRank(int friendId) const {
  if (!_atDoor(friendId)) return std::nullopt;
  QList<int> ranking;
  for (const auto& [owner, pile] : _piles)
    if (!pile->entries.empty() && _atDoor(owner)) ranking.push_back(owner);
  std::sort(ranking.begin(), ranking.end());
  return int(std::max<qsizetype>(ranking.indexOf(friendId), 0));
}

std::optional<double> Piles::_doorAnchor(int friendId, bool gliding) const {
  const Char* c = _cast.find(friendId);
  const std::optional<int> rank = doorRank(friendId);
  if (!c || !rank) return std::nullopt;
  const double slot = _door.pileSlot(*rank);
  // Behind the door or on the way in, the pile waits at its slot, also for a friend who has been out before.
  const Char::DoorWay& d = c->door;
  if (d.outT < 0 || d.inside || (d.act != DoorAct::none && d.goingIn)) return slot;
  // Stepped out: it glides from the door to the friend's side and follows the friend until the walk out ends,
  // so that it is placed beside where the friend stops.
  if (!gliding || d.act == DoorAct::none) return std::nullopt;
  const double f = smath::clampD(d.outT / Door::kGlide, 0, 1);
  const double width = _ctx.width(), g = 0.95 * c->lookW() + 11.2;
  std::vector<double> chars;
  for (const auto& [id, o] : _cast)
    chars.push_back(o->x);
  std::vector<double> others = _anchors(friendId, false);
  if (const std::optional<double> stack = _places.stackAnchor()) others.push_back(*stack);
  const int side = sideAway(c->x, g, chars, others, width);
  const double m = smath::clampD(c->x + side * g, 24, std::max(width - 24, 24.0));
  return slot + (m - slot) * smath::easeInOutCubic(f);
}

double Piles::anchor(int friendId) {
  Pile* pile = _piles.find(friendId);
  if (const std::optional<double> door = _doorAnchor(friendId)) {
    if (pile) pile->anchored = false;
    return *door;
  }
  if (pile && pile->anchored) return pile->anchorX;
  const double width = _ctx.width();
  std::vector<double> others = _places.pileAnchors(friendId);
  const std::optional<double> stack = _places.stackAnchor();
  double x = 0.5 * width;
  if (const Char* c = _cast.find(friendId)) {
    const double g = 0.95 * c->lookW() + 11.2;
    std::vector<double> chars, anchors = others;
    for (const auto& [id, o] : _cast)
      chars.push_back(o->x);
    if (stack) anchors.push_back(*stack);
    x = c->x + sideAway(c->x, g, chars, anchors, width) * g;
  }
  x = smath::clampD(x, 24, std::max(width - 24, 24.0));
  if (stack) others.push_back(*stack);
  x = spaceOut(x, others, width);
  if (pile) {
    pile->anchorX = x;
    pile->anchored = true;
  }
  return x;
}

std::vector<double> Piles::anchors(int except) const {
  return _anchors(except, true);
}

std::vector<double> Piles::_anchors(int except, bool gliding) const {
  // Piles waiting at the door count too: a pile placed in the room keeps clear of them.
  std::vector<double> out;
  for (const auto& [owner, pile] : _piles) {
    if (owner == except || pile->entries.empty()) continue;
    if (const std::optional<double> door = _doorAnchor(owner, gliding))
      out.push_back(*door);
    else if (pile->anchored && !_atDoor(owner))
      out.push_back(pile->anchorX);
  }
  return out;
}

QPointF Piles::flyTarget(int friendId) const {
  const Char* c = _cast.find(friendId);
  if (!c) return {0.5 * _ctx.width(), 0.5 * _ctx.height()};
  if (c->door.inside) return _door.frame().center();
  return {c->headX, c->headY + 0.42 * c->lookH()};
}

PileSlot Piles::slot(const Pile& pile, int index) {
  const PileEntry& e = pile.entries[size_t(index)];
  const double k = std::min(index, 4);  // the sixth and later share the fifth's place
  const double halfH = e.art ? e.art->halfH : 0;
  PileSlot s;
  s.x = anchor(pile.owner) + 0.8 * e.dx + 3.36 * k;
  s.y = _ctx.height() - 0.44 * halfH - 0.8 - 5.28 * k;
  s.rot = e.rot;
  return s;
}

void Piles::step(double dt) {
  _collectArt();
  const double decay = std::exp(-12 * dt);
  for (int owner : _piles.keys()) {
    Pile* pile = _piles.find(owner);
    if (!pile) continue;
    if (pile->deliveredT > 0) pile->deliveredT -= dt;
    bool arrived = false;
    std::vector<PileEntry> stayed;
    stayed.reserve(pile->entries.size());
    for (size_t i = 0; i < pile->entries.size(); ++i) {
      PileEntry& e = pile->entries[i];
      const PileSlot s = slot(*pile, int(i));
      if (!e.placed) {
        e.x = s.x;
        e.y = s.y;
        e.placed = true;
      }
      if (e.appear < 1) e.appear = std::min(1.0, e.appear + dt / kAppearDur);
      if (!e.leaving) {
        e.x = s.x + (e.x - s.x) * decay;
        e.y = s.y + (e.y - s.y) * decay;
      } else if (e.delay > kSlack) {
        e.delay -= dt;
      } else {
        e.leaveT += dt;
        if (e.leaveT >= kLeaveDur - kSlack) {
          arrived = true;
          if (Char* c = _cast.find(owner); c && c->door.inside) {
            // Behind the door the cards go into the door, not to where the friend last stood.
            const QPointF at = flyTarget(owner);
            _particles.sparkles(3, at.x(), at.y());
          } else if (c) {
            c->squashV += 0.5;
            _particles.sparkles(3, c->headX, c->headY + 0.4 * c->lookH());
          }
          continue;
        }
      }
      stayed.push_back(std::move(e));
    }
    pile->entries = std::move(stayed);
    if (arrived && pile->entries.empty()) {
      pile->deliveredT = kDeliveredDur;
      // Everything reached the friend: a ghost look waiting for that ends now.
      if (Char* c = _cast.find(owner); c && c->ghostEnd > 0) {
        c->ghostEnd = 0;
        c->ghost = false;
      }
    }
    if (pile->entries.empty() && pile->deliveredT <= 0) _piles.erase(owner);
  }
}

void Piles::land(Item& item) {
  const int owner = item.pileId;
  Pile* pile = _piles.find(owner);
  if (!pile) pile = &_piles.set(owner, std::make_unique<Pile>(owner));
  PileEntry e = _newEntry(item.pileItem ? *item.pileItem : PileItem{});
  e.rot = wrapAngle(item.rot);
  e.x = item.x;
  e.y = item.y;
  e.placed = true;
  e.appear = 0;
  // Delivered on the way: it leaves once the entries already leaving have arrived.
  if (item.pileDelivered) startLeaving(e, leavesEnd(*pile));
  auto same = std::find_if(pile->entries.begin(), pile->entries.end(),
                           [&](const PileEntry& o) { return o.item.id == e.item.id; });
  if (same != pile->entries.end())
    *same = std::move(e);
  else
    pile->entries.push_back(std::move(e));
  item.done = true;
  _particles.sparkles(2, item.x, item.y - 3.2);
}

bool Piles::waitingAtDoor() const {
  for (const auto& [owner, pile] : _piles)
    if (!pile->entries.empty() && _atDoor(owner)) return true;
  return false;
}

int Piles::doorTotal() const {
  int total = 0;
  for (const auto& [owner, pile] : _piles) {
    if (!_atDoor(owner)) continue;
    for (const PileEntry& e : pile->entries)
      if (!e.leaving) ++total;
  }
  return total;
}

bool Piles::doorCombined() const {
  if (_door.insideIds().size() < 2) return false;
  int bound = 0;
  for (const auto& [owner, pile] : _piles)
    if (!pile->entries.empty() && _atDoor(owner)) ++bound;
  return bound >= 2;
}

bool Piles::doorHidesLabel(int userId) const {
  return _atDoor(userId) && doorCombined();
}
