// Everything on one floor: its parts, each keeping its own state, and what ties them together (the order
// of a step, where a landing item goes, how the stack and the piles keep apart, the order of painting).
#pragma once

#include <QHash>
#include <optional>
#include <vector>

#include "app/scene/bubbles.h"
#include "app/scene/cast.h"
#include "app/scene/char_paint.h"
#include "app/scene/char_step.h"
#include "app/scene/door.h"
#include "app/scene/door_paint.h"
#include "app/scene/items.h"
#include "app/scene/labels.h"
#include "app/scene/particles.h"
#include "app/scene/pile_paint.h"
#include "app/scene/piles.h"
#include "app/scene/scene_context.h"
#include "app/scene/spacing.h"
#include "app/scene/stack.h"
#include "app/scene/stack_paint.h"
#include "app/scene/still_runs.h"
#include "app/scene/stills.h"

class QPainter;
namespace paper_bg {
class Room;
}

namespace floor_scene {

class KeptFrame;

// The press in progress. Targets are held by id or handle (0 = none), never by pointer.
struct Press {
  double x = 0, y = 0;                // where it went down
  double pointerX = 0, pointerY = 0;  // where the pointer is now
  int pill = 0;
  int open = 0;
  int say = 0;
  int item = 0;
  int share = 0;
  int charId = 0;
  bool door = false;
  int drag = 0;  // the character being dragged
};

class Floor final : public FloorPlaces, public ItemLanding {
 public:
  Floor(const double& width, const double& height, const double& ratio, Clock& clock,
        SceneCallbacks& callbacks, int seed);

  SceneContext ctx;
  Cast cast;
  Particles particles;
  Bubbles bubbles;
  Door door;
  Items items;
  Piles piles;
  MyStack stack;
  CharStepper stepper;
  Labels labels;
  CharPainter charPainter;
  DoorPainter doorPainter;
  PilePainter pilePainter;
  StackPainter stackPainter;
  Press press;
  QHash<int, bool> ghostPending;  // user id → still to be shown as a ghost
  bool sized = false;             // set by the first accepted size; before it nothing steps or paints
  // The last paint's veil over a room: its tiles, how many got the plain room back, whether all did.
  struct VeilStats {
    int tiles = 0, plain = 0;
    bool all = false;
  } lastVeil;
  int veilTile = 32;  // device px; tests use smaller tiles, where a painter drawing past its word shows more
  bool restLayer = true;  // false: what lies still is painted item by item too (tests compare the two)
  bool inStep = false;

  // One fixed step of the whole floor.
  void step(double dt);
  // room: put down first, covering the canvas; see FloorScene::paint. keep: the kept frame painted on.
  void paint(QPainter& p, paper_bg::Room* room = nullptr, bool foldVeil = false, KeptFrame* keep = nullptr);

  // Takes an item off the floor and out of the press.
  void dropItem(size_t index);
  // My character, let go over my stack or a pile, is pushed off them.
  void keepOffPiles(Char& c);
  // How far an item of mine lies open over the floor, 0..1: the veil over the floor and the bubbles.
  double dim() const;

  std::vector<double> pileAnchors(int except) const override;
  std::optional<double> stackAnchor() const override;
  void intoPile(Item& item) override;
  void mineLanded() override;

 private:
  // The frame's still pictures, in paint order: the door standing still, the shadows of resting items,
  // piles of resting cards, and resting items with their glow, mark and count chip.
  // With the items lying still put down from the rest layer, only the others are painted one by one
  // (_painted); without it (a turned painter) all of them.
  void _stills(const QPainter& p, Stills& out);
  // A resting item's shadow or body as a still picture: what it shows (none while it cannot be one), where
  // it lies, how it is painted, and its own picture on the device's pixel grid.
  using RestKey = StillRuns::Key;
  std::optional<RestKey> _shadowKey(const QTransform& device, const Item& item) const;
  std::optional<RestKey> _bodyKey(const QTransform& device, const Item& item) const;
  QRectF _restBounds(const Item& item, bool shadow);
  void _paintRest(QPainter& p, Item& item, bool shadow);
  const Item::Rest* _rest(const QPainter& p, Item& item, const RestKey& key, bool shadow);
  // The still pictures of the items painted one by one: each shadow on its own; bodies by runs (with the
  // rest layer), those one right after another in paint order going down as one picture, painted together.
  void _shadows(const QPainter& p, Stills& out);
  void _bodies(const QPainter& p, Stills& out, bool runs);

  std::vector<Item*> _stepping;  // the items a step moves
  std::vector<Item*> _painted;   // the items a paint draws one by one
  StillRuns _bodyRuns;
};

}  // namespace floor_scene
