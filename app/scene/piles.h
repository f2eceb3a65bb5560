// Piles of items waiting for friends: set from the outbox, thrown into, delivered out of, where they stand.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/insertion_map.h"

namespace floor_scene {

class Cast;
class Door;
class FloorPlaces;
class Items;
class Particles;
class SceneContext;
struct Item;

// The card art of pile entries that look alike.
struct PileArt {
  QImage image;  // null while the worker paints it; a plain card in `standIn` shows until then
  double w = 0, h = 0;
  double halfH = 0;  // centre above the floor line at full size
  QRgb standIn = 0;
  bool ball = false;  // a crumpled drawing: its stand-in is round
};

struct PileEntry {
  PileItem item;
  std::shared_ptr<const PileArt> art;
  double rot = 0;
  double dx = 0;  // jitter, −4..4 px
  double x = 0, y = 0;
  bool placed = false;
  double appear = 0;
  bool leaving = false;
  double delay = 0;
  double leaveT = 0;
  double fromX = 0, fromY = 0, fromRot = 0;
};

// One friend's pile of waiting items.
struct Pile {
  explicit Pile(int owner) : owner(owner) {}

  int owner;
  std::vector<PileEntry> entries;  // bottom first
  double deliveredT = 0;           // seconds left of the "전달됨" tag
  double anchorX = 0;
  bool anchored = false;
};

// Where a pile entry rests.
struct PileSlot {
  double x = 0, y = 0, rot = 0;
};

class Piles {
 public:
  Piles(SceneContext& ctx, Cast& cast, const Door& door, Items& items, Particles& particles,
        const FloorPlaces& places)
      : _ctx(ctx), _cast(cast), _door(door), _items(items), _particles(particles), _places(places) {}

  Pile* find(int owner) const { return _piles.find(owner); }
  const InsertionMap<int, Pile>& all() const { return _piles; }

  // The items waiting for a friend, as the outbox holds them.
  void set(int friendId, const QList<PileItem>& items);
  // The item I throw into a friend's pile, or none when the pile holds it or it is already on its way.
  std::unique_ptr<Item> makeThrow(int myId, int friendId, const PileItem& item);
  // Those entries leave the pile and fly to the friend.
  void deliver(int friendId, const QStringList& itemIds);
  // A thrown item lands in its pile.
  void land(Item& item);
  void step(double dt);

  // Where a friend's pile stands (placing it when it has no place yet), and where its delivered cards fly.
  double anchor(int friendId);
  QPointF flyTarget(int friendId) const;
  PileSlot slot(const Pile& pile, int index);
  // The art of a card, shared by all cards that look alike.
  std::shared_ptr<const PileArt> art(const PileItem& item);

  // The places of the piles that hold cards, for spacing.
  std::vector<double> anchors(int except) const;

  // At the door: whether a pile waits there (the door shows for it), how many cards wait there, and whether
  // one pill counts them for all (two behind the door, two piles at it).
  bool waitingAtDoor() const;
  int doorTotal() const;
  bool doorCombined() const;
  bool doorHidesLabel(int userId) const;
  // The place of a friend's pile in the line at the door (0 nearest it), or none when it waits elsewhere.
  std::optional<int> doorRank(int friendId) const;

 private:
  bool _atDoor(int userId) const;
  // gliding false: none for a pile still gliding out with its friend (which itself asks where the others
  // are).
  std::optional<double> _doorAnchor(int friendId, bool gliding = true) const;
  std::vector<double> _anchors(int except, bool gliding) const;
  PileEntry _newEntry(const PileItem& item);
  // Puts in the cards the worker has finished.
  void _collectArt();
  QString _key(const PileItem& item) const;

  SceneContext& _ctx;
  Cast& _cast;
  const Door& _door;
  Items& _items;
  Particles& _particles;
  const FloorPlaces& _places;
  InsertionMap<int, Pile> _piles;                        // friend id → pile, paint order
  QHash<QString, std::shared_ptr<const PileArt>> _arts;  // by _key, never cleared
  // Cards still being painted, each with the item whose art they take.
  struct PendingArt {
    std::shared_ptr<PileArt> art;
    std::shared_ptr<Item> item;
  };
  std::vector<PendingArt> _pending;
  int _handle = 0;  // the last handle given to a throw, going down
};

// The 32-bit FNV-1a hash of a text's code units.
uint32_t hashStr(const QString& text);

}  // namespace floor_scene
