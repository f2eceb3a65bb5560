// Test seam into a floor scene: what it shows, read as values, and a few situations that no operation makes.
// It hands out no references into the scene.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"

namespace scenetest {

// One character as the floor shows it.
struct CharView {
  int id = 0;
  bool local = false;
  bool hasLook = false;
  double w = 50, h = 70;  // the look's size on the floor (50 × 70 without one)
  double x = 0, y = 0;    // the feet, and their height above the floor line
  int dir = 1;
  floor_scene::CharState state = floor_scene::CharState::idle;
  double stride = 0;  // how far it has walked, in steps of the walking frames
  double lean = 0, squash = 0;
  QPointF head;
  QTransform sprite;  // the look's box (0, 0)–(w, h) onto the floor
  qint64 frame = 0;   // the cache key of the image drawn, 0 for none
  bool pressed = false, held = false;
  bool inside = false;    // behind the door
  bool doorWish = false;  // it belongs behind the door (it may still be on its way)
  QString name;           // its name tag
  floor_scene::DoorAct doorWay = floor_scene::DoorAct::none;
  bool doorGoingIn = true;
  double doorScale = 1, doorAlpha = 1;
  floor_scene::Mark status = floor_scene::Mark::online;
  bool ghost = false;
  double ghostAmount = 0;
  double ghostTip = 0;                       // seconds left of its ghost tip
  int holding = 0;                           // the handle of the item it is about to throw
  double waveLeft = 0;                       // seconds left of its wave
  QRectF shareCard;                          // as last painted
  double clock = 0;                          // its own clock, s
  bool placed = false;                       // a remote one has had a position
  std::vector<floor_scene::Sample> samples;  // a remote one's reported positions, oldest first

  QPointF body() const { return sprite.map(QPointF(w / 2, h / 2)); }
  QPointF at(double sx, double sy) const { return sprite.map(QPointF(sx, sy)); }
};

struct ItemView {
  int handle = 0;
  floor_scene::Ph phase = floor_scene::Ph::floor;
  bool mine = false;
  double x = 0, y = 0, rot = 0, zoom = 0.5;
  double flip = 0, alpha = 1;  // photos
  bool stacked = false, stackTop = false;
  bool showsSheet = false;
  SheetPose pose;
  double sheetW = 0, sheetH = 0;  // the open sheet's size at scale 1 (notes and drawings)
  QImage card;                    // the sheet's card: front face left, back face right
  QRectF photoWindow;             // where a photo shown at full size shows its picture (upright)
  QSizeF photoSize;               // a photo's picture at full size
  bool pressed = false;
  bool still = false;  // lying still: no step, painted from the rest layer
  int pileOwner = 0;   // the friend whose pile it flies into
  QRectF hit, open;    // as last painted
};

struct PileCard {
  QString id;
  double x = 0, y = 0, rot = 0;
  double appear = 1;
  bool placed = false, leaving = false;
};

struct PileView {
  int owner = 0;
  std::vector<PileCard> cards;  // bottom first
  double deliveredFor = 0;      // seconds left of the "전달됨" tag
  QStringList ids() const {
    QStringList out;
    for (const PileCard& c : cards)
      out.push_back(c.id);
    return out;
  }
};

struct DoorView {
  floor_scene::DoorPhase phase = floor_scene::DoorPhase::none;
  double open = 0, visible = 0;
  int count = 0;
  double countAt = 0;
  double tip = 0;  // seconds left of the tip
  QRectF frame, opening;
  double front = 0;
  QHash<int, bool> wishes;  // user id → belongs behind the door
  int beyond = 0;           // counted behind it, not drawn
};

struct StackView {
  bool anchored = false;
  double anchor = 0, side = 1;
  int count = 0;
  std::vector<int> nav;  // newest first
  int navIndex = 0;
  bool openAll = false;
  std::array<QRectF, 3> pills;  // previous, next, open all, as last painted (empty: off or hidden)
};

struct BubbleView {
  int speaker = 0;
  QString text;
  double age = 0, alpha = 0;
  QRectF rect;  // as last painted
};

struct ParticleView {
  floor_scene::PKind kind = floor_scene::PKind::dust;
  double x = 0, y = 0, vx = 0, vy = 0, size = 0, life = 0, delay = 0;
};

// A label the last paint drew: a count pill, a chip, a badge, a tag or a tip.
struct LabelView {
  QString text;
  QRectF box;
};

// The floor at one moment.
struct Snapshot {
  double time = 0;
  std::vector<CharView> chars;  // in paint order
  std::vector<ItemView> items;  // in the order they came
  std::vector<PileView> piles;  // in paint order
  std::vector<BubbleView> bubbles;
  std::vector<ParticleView> particles;
  DoorView door;
  StackView stack;
  std::vector<LabelView> labels;  // as the last paint drew them
};

}  // namespace scenetest

// A floor scene that a probe may look into.
class ProbedScene : public FloorScene {
 public:
  using FloorScene::FloorScene;
  using FloorScene::model;
};

class FloorSceneProbe {
 public:
  using CharView = scenetest::CharView;
  using ItemView = scenetest::ItemView;
  using PileView = scenetest::PileView;

  // A probe that may also set up situations, and one that only reads.
  explicit FloorSceneProbe(ProbedScene& scene) : _s(scene), _rw(&scene) {}
  explicit FloorSceneProbe(const FloorScene& scene) : _s(scene) {}

  // --- what the floor shows ---
  scenetest::Snapshot snap() const;
  std::optional<CharView> chr(int id) const;
  CharView local() const { return *chr(_s.localId); }
  std::optional<ItemView> item(int handle) const;
  std::optional<PileView> pile(int owner) const;
  std::vector<ItemView> items() const { return snap().items; }
  std::vector<scenetest::ParticleView> particles() const { return snap().particles; }
  std::optional<scenetest::BubbleView> bubble(int speaker) const;
  scenetest::DoorView door() const { return snap().door; }
  QHash<int, bool> doorWishes() const { return snap().door.wishes; }
  std::vector<scenetest::LabelView> labels() const { return snap().labels; }
  // The label the last paint drew with this text.
  std::optional<scenetest::LabelView> label(const QString& text) const {
    for (const scenetest::LabelView& l : snap().labels)
      if (l.text == text) return l;
    return std::nullopt;
  }
  scenetest::StackView stack() const { return snap().stack; }
  double time() const { return _s.inspect().ctx.time(); }
  // Where a friend's pile stands (placing it, as a step would, when it has no place yet).
  double pileAnchor(int owner) const { return _f().piles.anchor(owner); }

  // The whole floor painted into a transparent image of the scene's size, at a device pixel ratio.
  QImage render(double ratio = 1) const {
    QImage image(int(std::ceil(_s.width * ratio)), int(std::ceil(_s.height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    _scene().paint(p);
    return image;
  }

  // Where my stack's layout differs from one made afresh over the floor as it is now ("" when nowhere), the
  // kept one first brought up to date as the next step begins by doing: what either lays still, the next
  // step would.
  std::string stackLaidAfresh() const;

  // --- situations no operation makes ---
  // My character stands at x and stays there until something moves it.
  void standStill(double x) const;
  // A character lifted y px above the floor: it falls from there.
  void lift(int id, double y) const;
  // A friend still to be shown as a ghost when it comes.
  void markGhost(int id) const { _f().ghostPending.insert(id, true); }
  void sparkles(int count, double x, double y) const { _f().particles.sparkles(count, x, y); }
  // An item of mine opened on its own, as a tap opens the only one (whatever else lies in the stack).
  void openAlone(int handle) const { _f().items.open(*_f().items.find(handle)); }
  // A resting card not quite popped in, or moved by dx, until the next step.
  void settleCard(int owner, int index, double appear, double dx = 0) const {
    floor_scene::PileEntry& e = _f().piles.find(owner)->entries[size_t(index)];
    e.appear = appear;
    e.x += dx;
  }
  // The door shown this much and open this far, until the next step.
  void showDoor(double visible, double open) const {
    _f().door.state().vis = visible;
    _f().door.state().open = open;
  }

  // --- the parts on their own: the report queue, labels, particles, one item's art ---
  void queue(std::function<void()> call) const { _f().ctx.reports().push(std::move(call)); }
  void flush() const { _f().ctx.reports().flush(); }
  static void drawPill(QPainter& p, const QRectF& r, double opacity, double outline) {
    floor_scene::drawPill(p, r, opacity, outline);
  }
  static void drawPillText(QPainter& p, const TextLayout& l, const QPointF& at, double opacity) {
    floor_scene::drawPillText(p, l, at, opacity);
  }
  static void drawChip(QPainter& p, const QRectF& r, const TextLayout& l) { floor_scene::drawChip(p, r, l); }
  void dust(double x, double y, double speed) const { _f().particles.dust(x, y, speed); }
  const std::vector<floor_scene::Particle>& particleList() const { return _f().particles.all(); }
  void paintParticles(QPainter& p) const { _f().particles.paint(p); }
  std::unique_ptr<floor_scene::Item> newItem(const SceneItem& src) const { return _f().items.make(src); }
  std::shared_ptr<const floor_scene::PileArt> pileArtFor(const PileItem& item) const {
    return _f().piles.art(item);
  }
  void paintItem(QPainter& p, floor_scene::Item& item) const {
    item.kind->paintShadow(p, item, _s.height);
    item.kind->paintBody(p, item, _s.height);
  }

 private:
  ProbedScene& _scene() const {
    if (!_rw) throw std::logic_error("this probe only reads the floor");
    return *_rw;
  }
  floor_scene::Floor& _f() const { return _scene().model(); }

  const FloorScene& _s;
  ProbedScene* _rw = nullptr;
};

inline void FloorSceneProbe::standStill(double x) const {
  floor_scene::Char* c = _f().cast.find(_s.localId);
  if (!c) return;
  c->x = x;
  c->state = floor_scene::CharState::idle;
  c->idleT = 1e9;
  _f().stepper.layOut(*c);
}

inline std::string FloorSceneProbe::stackLaidAfresh() const {
  floor_scene::Floor& f = _f();
  f.stack.layout();
  struct Laid {
    bool stacked, top, buried;
    double x, y, rot;
    bool operator==(const Laid&) const = default;
  };
  auto laid = [&] {
    std::vector<std::pair<int, Laid>> out;
    for (const auto& item : f.items.all())
      out.push_back({item->src.handle, Laid{item->stacked, item->stackTop, item->buried, item->slotX,
                                            item->slotY, item->slotRot}});
    return out;
  };
  const auto kept = laid();
  const floor_scene::StackState was = f.stack.state();
  floor_scene::MyStack fresh(f.ctx, f.cast, f.items, f);
  fresh.state() = was;
  fresh.layout();
  const auto now = laid();
  if (fresh.state().count != was.count) return "count " + std::to_string(was.count);
  for (size_t i = 0; i < kept.size(); ++i)
    if (!(kept[i].second == now[i].second))
      return "item " + std::to_string(kept[i].first) + (kept[i].second.stacked ? " stacked" : " apart") +
             " at " + std::to_string(kept[i].second.x) + " against " + std::to_string(now[i].second.x);
  return {};
}

inline void FloorSceneProbe::lift(int id, double y) const {
  if (floor_scene::Char* c = _f().cast.find(id)) {
    c->y = y;
    c->vx = c->vy = 0;
  }
}

inline std::optional<scenetest::CharView> FloorSceneProbe::chr(int id) const {
  for (const CharView& c : snap().chars)
    if (c.id == id) return c;
  return std::nullopt;
}

inline std::optional<scenetest::ItemView> FloorSceneProbe::item(int handle) const {
  for (const ItemView& i : snap().items)
    if (i.handle == handle) return i;
  return std::nullopt;
}

inline std::optional<scenetest::PileView> FloorSceneProbe::pile(int owner) const {
  for (const PileView& p : snap().piles)
    if (p.owner == owner) return p;
  return std::nullopt;
}

inline std::optional<scenetest::BubbleView> FloorSceneProbe::bubble(int speaker) const {
  for (const scenetest::BubbleView& b : snap().bubbles)
    if (b.speaker == speaker) return b;
  return std::nullopt;
}

inline scenetest::Snapshot FloorSceneProbe::snap() const {
  const floor_scene::Floor& f = _s.inspect();
  scenetest::Snapshot s;
  s.time = f.ctx.time();
  for (const floor_scene::Char* c : f.cast.order()) {
    CharView v;
    v.id = c->id;
    v.local = c->isLocal;
    v.hasLook = c->look.has_value();
    v.w = c->lookW();
    v.h = c->lookH();
    v.x = c->x;
    v.y = c->y;
    v.dir = c->dir >= 0 ? 1 : -1;
    v.state = c->state;
    v.stride = c->walkPhase;
    v.lean = c->tilt;
    v.squash = c->squash;
    v.head = QPointF(c->headX, c->headY);
    v.sprite = c->aff.storage();
    v.frame = c->frame.isNull() ? 0 : c->frame.cacheKey();
    v.pressed = c->pressed;
    v.held = c->drag.held;
    v.inside = c->door.inside;
    v.doorWish = c->door.want;
    v.name = c->name;
    v.doorWay = c->door.act;
    v.doorGoingIn = c->door.goingIn;
    v.doorScale = c->door.scale;
    v.doorAlpha = c->door.alpha;
    v.status = c->status;
    v.ghost = c->ghost;
    v.ghostAmount = c->ghostAmt;
    v.ghostTip = c->ghostTip;
    v.holding = c->throwing;
    v.waveLeft = c->waveT;
    v.shareCard = c->shareImage.isNull() ? QRectF() : c->shareRect;
    v.clock = c->t;
    v.placed = c->remote.placed;
    v.samples = c->remote.samples;
    s.chars.push_back(v);
  }
  for (const auto& it : f.items.all()) {
    ItemView v;
    v.handle = it->src.handle;
    v.phase = it->ph;
    v.mine = it->src.mine;
    v.x = it->x;
    v.y = it->y;
    v.rot = it->rot;
    v.zoom = it->zoom;
    v.flip = it->flip;
    v.alpha = it->alpha;
    v.stacked = it->stacked;
    v.stackTop = it->stackTop;
    v.showsSheet = it->showSheet;
    v.pose = it->pose;
    if (it->sheet) {
      v.sheetW = it->sheet->w;
      v.sheetH = it->sheet->h;
      v.card = it->sheet->image;
    }
    v.pressed = it->pressed;
    v.still = it->still;
    if (it->photo) v.photoSize = it->photo->photoRect.size();
    if (it->photo && it->zoom > 1.05) {
      const PhotoArt& art = *it->photo;
      const double k = art.smallScale * it->zoom;
      const QRectF window = art.photoRect.translated(-art.imageW / 2, -art.imageH / 2);
      v.photoWindow = QRectF(QPointF(it->x, it->y) + window.topLeft() * k, window.size() * k);
    }
    v.pileOwner = it->pileId;
    v.hit = it->hitRect;
    v.open = it->openRect;
    s.items.push_back(v);
  }
  for (const auto& [owner, pile] : f.piles.all()) {
    PileView v;
    v.owner = owner;
    v.deliveredFor = pile->deliveredT;
    for (const floor_scene::PileEntry& e : pile->entries)
      v.cards.push_back({e.item.id, e.x, e.y, e.rot, e.appear, e.placed, e.leaving});
    s.piles.push_back(v);
  }
  for (const auto& [speaker, say] : f.bubbles.all())
    s.bubbles.push_back({speaker, say->text, say->age, say->alpha(), say->rect});
  for (const floor_scene::Particle& p : f.particles.all())
    s.particles.push_back({p.kind, p.x, p.y, p.vx, p.vy, p.size, p.life, p.delay});
  const floor_scene::DoorState& door = f.door.state();
  s.door.phase = door.phase;
  s.door.open = door.open;
  s.door.visible = door.vis;
  s.door.count = door.count;
  s.door.countAt = door.countAt;
  s.door.tip = door.tip;
  s.door.frame = f.door.frame();
  s.door.opening = f.door.opening();
  s.door.front = f.door.frontX();
  s.door.wishes = door.wishes;
  s.door.beyond = door.beyond;
  const floor_scene::StackState& stack = f.stack.state();
  s.stack.anchored = stack.valid;
  s.stack.anchor = stack.x;
  s.stack.side = stack.side;
  s.stack.count = stack.count;
  s.stack.nav.assign(stack.nav.begin(), stack.nav.end());
  s.stack.navIndex = stack.navIndex;
  s.stack.openAll = stack.openAll;
  s.stack.pills = stack.pills;
  for (const floor_scene::Labels::Shown& l : f.labels.lastShown())
    s.labels.push_back({l.text, l.box});
  return s;
}
