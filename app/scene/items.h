// Thrown items: the record of one, what each kind does its own way, and the items on the floor.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QStringList>
#include <QTransform>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/rest_layer.h"
#include "app/scene/sheet.h"
#include "app/scene/textures.h"
#include "app/scene/textures_jobs.h"

class QPainter;

namespace floor_scene {

class Cast;
class ItemBehaviour;
class Particles;
class SceneContext;
struct Char;

// The phases of an item.
enum class Ph { wait, prep, windup, flight, land, floor, lift, unfold, open, refold, spectate };

inline bool isResting(Ph ph) {
  return ph == Ph::floor || ph == Ph::land;
}
inline bool isAirborne(Ph ph) {
  return ph == Ph::prep || ph == Ph::windup || ph == Ph::flight || ph == Ph::spectate;
}
inline bool isOpening(Ph ph) {
  return ph == Ph::lift || ph == Ph::unfold || ph == Ph::open || ph == Ph::refold;
}

// What an item's art job paints: a card's mesh and folded picture, or a photo's images.
struct ItemPixels {
  std::unique_ptr<Sheet> sheet;
  QImage small;
  std::optional<PhotoArt> photo;
};

// One item's art on its way: a worker finishes it once, the scene takes it once; a job for an item that
// went, or whose art was asked for again, is cancelled and its result dropped.
class ArtJob {
 public:
  void cancel() { _cancelled = true; }
  bool cancelled() const { return _cancelled; }
  void finish(ItemPixels pixels);
  std::optional<ItemPixels> take();

 private:
  std::mutex _mutex;
  std::atomic<bool> _cancelled{false};
  std::optional<ItemPixels> _done;
};

// One item on the floor. Its step (Items and its kind) moves it; the painters only read it, but for what
// they record as painted.
struct Item {
  Item(SceneItem src, const ItemBehaviour& kind) : src(std::move(src)), kind(&kind) {}
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() {
    if (artJob) artJob->cancel();
  }

  SceneItem src;
  const ItemBehaviour* kind;
  int seq = 0;
  Ph ph = Ph::floor;
  double t = 0;  // seconds in the phase
  double delay = 0;
  double x = 0, y = 0, rot = 0;
  double restRot = 0;
  double zoom = 0.5;

  // Its flight.
  double fromX = 0, fromY = 0;
  double dur = 1, arc = 0, spin = 0, dir = 1;
  double landX = 0;
  bool landFixed = false;
  double roll = 0;

  // Where a lift or a spectating starts.
  double liftX = 0, liftY = 0, liftRot = 0, liftZoom = 0.5;

  double wiggle = 0, nextWiggle = 2;
  double press = 0;
  bool pressed = false;
  bool spectateOnLand = false, peeking = false;
  bool showSheet = false;  // the mesh (photos: the full-size art) instead of the small picture
  bool done = false, closedSent = false, fast = false;

  // Its place in my stack. A buried one lies deep in the heap under newer ones, where a wiggle would not
  // show: it wiggles no more and lies still, so that a long stack costs a frame no more than a short one.
  bool stacked = false, stackTop = false, buried = false;
  int stackAt = -1;  // its place in the stack as last laid out, oldest first; -1 outside it
  double slotX = 0, slotY = 0, slotRot = 0;

  // The friend whose pile it flies into, and what it brings there.
  int pileId = 0;
  std::optional<PileItem> pileItem;
  bool pileDelivered = false;  // delivered while still on its way

  // Notes and drawings: the mesh over the card, its folded picture, its scales and its pose.
  std::unique_ptr<Sheet> sheet;
  QImage small_;  // the folded note or crumpled ball
  double smallW = 0, smallH = 0;
  double foldScale = 1, halfH = 0, prepScale = 1, openScale = 1, peekScale = 0.4;
  SheetPose pose;

  QSizeF madeFor;                  // the floor's size when its art was made
  std::shared_ptr<ArtJob> artJob;  // its art still being painted; until then a plain stand-in shows

  // Photos: the art, which face is up, how far it has faded and developed.
  std::optional<PhotoArt> photo;
  double flip = 0, alpha = 1, develop = 0;

  // As last painted: the tap areas, and the open sheet put down from a kept picture.
  QRectF hitRect, openRect;
  struct Snap {
    QImage image;
    QPoint at;
    QRectF drawn;
    SheetPose pose;
    QTransform device;
  } openSnap;
  // Lying still on the floor: its shadow, and itself with its glow, mark and count chip, each as last drawn
  // on the device's pixel grid, with what it showed.
  struct Rest {
    QImage image;
    QPoint at;
    QTransform device;
    std::array<double, 14> key{};
    bool keeps(const QTransform& d, const std::array<double, 14>& k) const {
      return !image.isNull() && device == d && key == k;
    }
  };
  Rest restShadow, restBody;
  int shadowStill = -1, bodyStill = -1;  // where this frame's still pictures lie in its list, -1: none
  int artGen = 0;                        // counts the art put in place
  bool artAsleep = false;  // at rest with only its small picture: the art is made again when it leaves
  // Lying still for good: it takes no step and is put down from the rest layer, where its pictures lie at
  // these places (empty: not there).
  bool still = false;
  QRect layerShadow, layerBody;

  bool hitOpen(double x, double y) const;
  bool hitFloor(double x, double y) const;
};

class Items;

// What a flight of a kind is like over a distance.
struct Flight {
  double dur = 1, arc = 0, spin = 0;
};

// What notes, drawings and photos each do their own way.
class ItemBehaviour {
 public:
  virtual ~ItemBehaviour() = default;
  // Its sizes and rest angle (the rest angle drawn from the scene's random source); no pixels yet.
  virtual void make(Item& item, int seed, SceneContext& ctx) const = 0;
  // What paints its art at a pixel ratio, as large as it was made; it holds values only, so it may run on
  // another thread.
  virtual std::function<ItemPixels()> painter(const Item& item, int seed, double ratio) const = 0;
  // Puts painted art in place; sizes and angles stay.
  virtual void install(Item& item, ItemPixels pixels) const = 0;
  // Fits its open size to the floor.
  virtual void fit(Item& /*item*/, double /*width*/, double /*height*/) const {}
  // The y of its centre resting on the floor.
  virtual double floorY(const Item& item, double floorH) const = 0;
  virtual Flight flight(double distance) const = 0;
  // Sets off its lift when it is opened.
  virtual void open(Item& item) const = 0;
  // Its own part of a step; false: the common step goes on (the wind-up, resting on the floor).
  virtual bool step(Item& item, double dt, Items& items) const = 0;
  virtual void paintShadow(QPainter& p, Item& item, double floorH) const = 0;
  virtual void paintBody(QPainter& p, Item& item, double floorH) const = 0;
  // An item lying open as a picture on the device's pixel grid with its top-left corner at `at`, or none.
  // Lets go of what painting the item at rest does not need (the card's art and its mesh); true when
  // something went. It is made again when the item leaves its rest.
  virtual bool sleepArt(Item& /*item*/, int /*seed*/) const { return false; }
  virtual const QImage* openPicture(const QPainter& /*p*/, Item& /*item*/, QPoint& /*at*/) const {
    return nullptr;
  }
  // What the shadow and the body (with its glow and mark) of a resting item cover; an empty shadow for
  // none.
  virtual QRectF restShadowBounds(const Item& item, double floorH) const = 0;
  virtual QRectF restBodyBounds(const Item& item, double width, double floorH) const = 0;
};

const ItemBehaviour& kindOf(ItemKind kind);  // photo, drawing, anything else a note

// Where a landing item goes on.
class ItemLanding {
 public:
  virtual ~ItemLanding() = default;
  virtual void intoPile(Item& item) = 0;
  // One of mine came to rest: my stack may move to me.
  virtual void mineLanded() = 0;
};

// The items on the floor, in the order they came.
class Items {
 public:
  Items(SceneContext& ctx, Cast& cast, Particles& particles, ItemLanding& landing)
      : _ctx(ctx), _cast(cast), _particles(particles), _landing(landing) {}

  SceneContext& ctx() { return _ctx; }
  Cast& cast() { return _cast; }
  Particles& particles() { return _particles; }
  ItemLanding& landing() { return _landing; }

  const std::vector<std::unique_ptr<Item>>& all() const { return _items; }
  // Counts the items that came and went.
  quint64 generation() const { return _gen; }
  // Those that are not lying still, in the same order: what a step moves and a frame paints one by one.
  const std::vector<Item*>& moving() const;
  Item* find(int handle) const;
  size_t indexOf(const Item* item) const;
  // What lies still, as pictures.
  RestLayer& rest() { return _rest; }
  // An item lying still stirs: it steps and paints on its own again until it lies still once more.
  void wake(Item& item);
  // One of my stack's buried items lies still, once it is in its place with nothing pending.
  void layBuried(Item& item);

  // Where art is painted; at once unless told otherwise.
  void setWorker(std::unique_ptr<ArtWorker> worker);
  // A new item of a kind, sized for the scene; its art is painted by the worker, or at once when `now`.
  std::unique_ptr<Item> make(const SceneItem& src, bool now = false);
  // Puts an item's finished art in place; true when it did.
  bool collectArt(Item& item);
  // Into the list: thrown (the throws at least 0.12 s apart) or laid at rest.
  Item& queueThrow(std::unique_ptr<Item> item);
  void place(std::unique_ptr<Item> item, double stackX);
  // Out of the list, releasing the sender's hold on it.
  void drop(size_t index);

  // Another recipient opened someone else's item, or all of them did.
  void peek(int handle);
  void opened(int handle);
  // Opening and closing one of mine.
  void open(Item& item);
  void closeOpen(Item& item, bool fast);
  Item* openNow() const;

  // The piles' side: items in flight into a friend's pile.
  bool flyingToPile(int friendId, const QString& itemId) const;
  void deliveredInFlight(int friendId, const QStringList& itemIds);

  // The floor changed size.
  void resize(double width, double height);
  // Every item's art made again at the scene's pixel ratio.
  void remakeArt();

  // One step of one item; it is marked done when it should go.
  void step(Item& item, double dt);

  // What the kinds' steps use.
  void beginThrow(Item& item);
  void startFlight(Item& item);
  double landTarget(Item& item);
  void startSpectate(Item& item);
  void peekReturn(Item& item, double fromX, double fromY, double c);
  double floorY(const Item& item) const;
  QPointF handPos(const Char& c, bool back) const;
  // The sender shows the item: sheet scale, the hand's throw pose once it winds up.
  static void windUp(Char& sender, double dir);

 private:
  std::optional<double> _multiLandX(const SceneItem& src) const;
  void _requestArt(Item& item);
  void _settle(Item& item);

  SceneContext& _ctx;
  Cast& _cast;
  Particles& _particles;
  ItemLanding& _landing;
  std::unique_ptr<ArtWorker> _worker = ArtWorker::inlineWorker();
  std::vector<std::unique_ptr<Item>> _items;
  mutable std::vector<Item*> _moving;
  mutable bool _movingStale = true;
  quint64 _gen = 0;
  RestLayer _rest;
  int _seq = 0;
  double _lastThrow = -1e9;
};

// An angle brought into −π..π: a − 2π·n, n the nearest whole number of turns (halves away from zero).
double wrapAngle(double a);
// The seed of an item's look: (handle × 7919) mod 100000, never negative.
int itemSeed(int handle);

}  // namespace floor_scene
