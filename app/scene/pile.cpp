// Piles of waiting items in front of the door: setting, throwing into and delivering them.
#include <QHash>
#include <algorithm>
#include <cmath>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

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

}  // namespace

uint32_t floor_scene::hashStr(const QString& text) {
  uint32_t h = 2166136261u;
  for (const QChar c : text) {
    h ^= uint32_t(c.unicode());
    h *= 16777619u;
  }
  return h;
}

void FloorScene::setPile(int friendId, const QList<PileItem>& items) {
  _setPile(friendId, items);
}

void FloorScene::throwPile(int myId, int friendId, const PileItem& item) {
  _throwPile(myId, friendId, item);
  _flush();
}

void FloorScene::deliverPile(int friendId, const QStringList& itemIds) {
  _deliverPile(friendId, itemIds);
}

void FloorScene::_setPile(int friendId, const QList<PileItem>& list) {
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
    } else if (!_flyingToPile(friendId, item.id)) {
      PileEntry e = _newPileEntry(item);
      e.appear = 1;
      next.push_back(std::move(e));
    }  // else: the thrown item adds its entry when it lands
  }
  // Entries on their way to the friend finish their flight.
  for (size_t i = 0; i < old.size(); ++i)
    if (!taken[i] && old[i].leaving) next.push_back(std::move(old[i]));
  pile->entries = std::move(next);
}

void FloorScene::_throwPile(int myId, int friendId, const PileItem& pileItem) {
  Pile* pile = _piles.find(friendId);
  if (!pile) pile = &_piles.set(friendId, std::make_unique<Pile>(friendId));
  const bool held = std::any_of(pile->entries.begin(), pile->entries.end(),
                                [&](const PileEntry& e) { return e.item.id == pileItem.id; });
  if (held || _flyingToPile(friendId, pileItem.id)) return;
  SceneItem si;
  si.handle = --_pileHandle;
  si.kind = pileItem.kind;
  si.from = myId;
  si.to = friendId;
  si.paper = pileItem.paper;
  si.mine = false;
  si.envelope = pileItem.envelope;
  std::unique_ptr<Item> item = _newItem(si);
  item->pileId = friendId;
  item->pileItem = pileItem;
  // It lands where the pile stands now, wherever its friend is; the entry glides on from there.
  item->landX = _pileAnchor(friendId);
  item->landFixed = true;
  _queueThrow(std::move(item));
}

void FloorScene::_deliverPile(int friendId, const QStringList& ids) {
  // Items still on their way into the pile leave it as soon as they land.
  for (auto& item : _items)
    if (item->pileId == friendId && item->pileItem && ids.contains(item->pileItem->id))
      item->pileDelivered = true;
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

PileEntry FloorScene::_newPileEntry(const PileItem& item) {
  PileEntry e;
  e.item = item;
  const uint32_t h = floor_scene::hashStr(item.id);
  e.rot = (double(h % 1000) / 500 - 1) * 0.26;
  e.dx = (double((h / 1000) % 1000) / 500 - 1) * 4;
  e.art = _pileArtFor(item);
  e.appear = 0;
  return e;
}

QString FloorScene::_pileKey(const PileItem& item) const {
  const Envelope env = item.envelope ? item.envelope->norm() : Envelope{};
  return item.kind + u'|' + QString::number(uint32_t(item.paper)) + u'|' + env.style + u'|' + env.seal +
         u'|' + QString::number(pixelRatio, 'f', 1);
}

std::shared_ptr<const PileArt> FloorScene::_pileArtFor(const PileItem& item) {
  const QString key = _pileKey(item);
  if (auto it = _pileArts.constFind(key); it != _pileArts.constEnd()) return *it;
  SceneItem si;
  si.handle = 0;  // one seed for all: equal keys make equal cards
  si.kind = item.kind;
  si.paper = item.paper;
  si.envelope = item.envelope;
  const std::unique_ptr<Item> made = _newItem(si);
  auto art = std::make_shared<PileArt>();
  if (made->photo) {
    // A photo waits face down, like a photo resting on the floor.
    art->image = made->photo->smallBack;
    art->w = made->photo->smallImageW;
    art->h = made->photo->smallImageH;
    art->halfH = made->photo->smallH / 2;
  } else {
    art->image = made->small_;
    art->w = made->smallW;
    art->h = made->smallH;
    art->halfH = made->halfH;
  }
  _pileArts.insert(key, art);
  return art;
}

bool FloorScene::_flyingToPile(int friendId, const QString& itemId) const {
  return std::any_of(_items.begin(), _items.end(), [&](const std::unique_ptr<Item>& item) {
    return item->pileId == friendId && item->pileItem && item->pileItem->id == itemId;
  });
}

double FloorScene::_pileAnchor(int friendId) {
  Pile* pile = _piles.find(friendId);
  if (const std::optional<double> door = _doorPileAnchor(friendId)) {
    if (pile) pile->anchored = false;
    return *door;
  }
  if (pile && pile->anchored) return pile->anchorX;
  double x = 0.5 * width;
  if (const Char* c = _findChar(friendId)) {
    const double g = 0.95 * c->lookW() + 11.2;
    x = c->x + _sideAway(c->x, g) * g;
  }
  x = smath::clampD(x, 24, std::max(width - 24, 24.0));
  x = _spaceOut(false, x);
  if (pile) {
    pile->anchorX = x;
    pile->anchored = true;
  }
  return x;
}

QPointF FloorScene::_pileFlyTarget(int friendId) const {
  const Char* c = _findChar(friendId);
  if (!c) return {0.5 * width, 0.5 * height};
  if (c->inDoor) return _doorFrame().center();
  return {c->headX, c->headY + 0.42 * c->lookH()};
}

PileSlot FloorScene::_pileSlot(Pile& pile, int index) {
  const PileEntry& e = pile.entries[size_t(index)];
  const double k = std::min(index, 4);  // the sixth and later share the fifth's place
  const double halfH = e.art ? e.art->halfH : 0;
  PileSlot slot;
  slot.x = _pileAnchor(pile.owner) + 0.8 * e.dx + 3.36 * k;
  slot.y = height - 0.44 * halfH - 0.8 - 5.28 * k;
  slot.rot = e.rot;
  return slot;
}

void FloorScene::_updatePiles(double dt) {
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
      const PileSlot slot = _pileSlot(*pile, int(i));
      if (!e.placed) {
        e.x = slot.x;
        e.y = slot.y;
        e.placed = true;
      }
      if (e.appear < 1) e.appear = std::min(1.0, e.appear + dt / kAppearDur);
      if (!e.leaving) {
        e.x = slot.x + (e.x - slot.x) * decay;
        e.y = slot.y + (e.y - slot.y) * decay;
      } else if (e.delay > kSlack) {
        e.delay -= dt;
      } else {
        e.leaveT += dt;
        if (e.leaveT >= kLeaveDur - kSlack) {
          arrived = true;
          if (Char* c = _findChar(owner)) {
            c->squashV += 0.5;
            _sparkles(3, c->headX, c->headY + 0.4 * c->lookH());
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
      if (Char* c = _findChar(owner); c && c->ghostEnd > 0) {
        c->ghostEnd = 0;
        c->ghost = false;
      }
    }
    if (pile->entries.empty() && pile->deliveredT <= 0) _piles.erase(owner);
  }
}

void FloorScene::_landIntoPile(Item& item) {
  const int owner = item.pileId;
  Pile* pile = _piles.find(owner);
  if (!pile) pile = &_piles.set(owner, std::make_unique<Pile>(owner));
  PileEntry e = _newPileEntry(item.pileItem ? *item.pileItem : PileItem{});
  e.rot = floor_scene::wrapAngle(item.rot);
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
  _sparkles(2, item.x, item.y - 3.2);
}
