// Test seam into a FloorScene: reads and sets the private model the way the end-to-end tests need.
#pragma once

#include <QImage>
#include <QPainter>
#include <array>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/scene_internal.h"

class FloorSceneProbe {
 public:
  using Char = floor_scene::Char;
  using Item = floor_scene::Item;
  using Particle = floor_scene::Particle;
  using Pile = floor_scene::Pile;
  using PileEntry = floor_scene::PileEntry;
  using Say = floor_scene::Say;
  using PileArt = floor_scene::PileArt;
  using Ph = floor_scene::Ph;

  explicit FloorSceneProbe(FloorScene& scene) : _s(scene) {}

  Char* chr(int id) const { return _s._chars.find(id); }
  Char& local() const { return *_s._chars.find(_s.localId); }
  std::vector<int> charIds() const { return _s._chars.keys(); }
  std::vector<int> order() const {
    std::vector<int> ids;
    for (const Char* c : _s._charOrder())
      ids.push_back(c->id);
    return ids;
  }
  double time() const { return _s._time; }
  bool sized() const { return _s._sized; }
  size_t queued() const { return _s._queue.size(); }
  std::vector<Particle>& particles() const { return _s._particles; }
  InsertionMap<int, Say>& says() const { return _s._says; }
  InsertionMap<int, Pile>& piles() const { return _s._piles; }
  std::vector<std::unique_ptr<Item>>& items() const { return _s._items; }
  QHash<int, bool>& doorWishes() const { return _s._doorIn; }
  QHash<int, bool>& ghostMarks() const { return _s._ghostPending; }
  int& pressChar() const { return _s._pressChar; }
  int& dragChar() const { return _s._dragChar; }
  int& pressShare() const { return _s._pressShare; }
  int& pressSay() const { return _s._pressSay; }
  int& pressItem() const { return _s._pressItem; }
  int& pressOpen() const { return _s._pressOpen; }

  void step(double dt) const { _s._step(dt); }
  void flush() const { _s._flush(); }
  double rand() const { return _s._rand(); }
  void dust(double x, double y, double speed) const { _s._dust(x, y, speed); }
  void sparkles(int count, double x, double y) const { _s._sparkles(count, x, y); }
  void queue(std::function<void()> call) const { _s._queue.push_back(std::move(call)); }
  void emitLocalPos() const { _s._emitLocalPos(local()); }

  Say& addSay(int from, const QString& text) const {
    auto say = std::make_unique<Say>();
    say->from = from;
    say->text = text;
    return _s._says.set(from, std::move(say));
  }
  Pile& addPile(int owner) const { return _s._piles.set(owner, std::make_unique<Pile>(owner)); }
  Item& addItem(const SceneItem& src, Ph ph) const {
    _s._items.push_back(std::make_unique<Item>(src));
    _s._items.back()->ph = ph;
    return *_s._items.back();
  }

  void paintSay(QPainter& p, Say& say, double dim) const { _s._paintSay(p, say, dim); }

  // Items and my stack.
  Item* item(int handle) const { return _s._findItem(handle); }
  std::vector<int> stackList() const {
    std::vector<int> handles;
    for (const Item* item : _s._stackList())
      handles.push_back(item->src.handle);
    return handles;
  }
  std::vector<int> nav() const { return {_s._nav.begin(), _s._nav.end()}; }
  int navIndex() const { return _s._navIndex; }
  bool openAllMode() const { return _s._openAllMode; }
  const std::array<QRectF, 3>& navRects() const { return _s._navRects; }
  int navHit(double x, double y) const { return _s._navHit(x, y); }
  QString countLine() const { return _s._countLine; }
  double& stackX() const { return _s._stackX; }
  double stackSide() const { return _s._stackSide; }
  bool& stackValid() const { return _s._stackValid; }
  int& stackCount() const { return _s._stackCount; }
  double stackAnchor() const { return _s._stackAnchor(); }
  double spaceOut(bool forStack, double x) const { return _s._spaceOut(forStack, x); }
  int sideAway(double x, double g) const { return _s._sideAway(x, g); }
  void startNav(Item& item) const { _s._startNav(item, _s._stackList()); }
  void layoutStack() const { _s._layoutStack(); }
  double floorY(const Item& item) const { return _s._floorY(item); }
  double landTarget(Item& item) const { return _s._landTarget(item); }
  std::unique_ptr<Item> newItem(const SceneItem& src) const { return _s._newItem(src); }
  void openItem(Item& item) const { _s._openItem(item); }
  void startFlight(Item& item) const { _s._startFlight(item); }
  std::optional<double> multiLandX(const SceneItem& src) const { return _s._multiLandX(src); }
  QPointF handPos(const Char& c, bool back) const { return _s._handPos(c, back); }
  int navNeighbor(int d) const { return _s._navNeighbor(d); }
  void navGo(int d) const { _s._navGo(d); }
  void paintItem(QPainter& p, Item& item) const {
    _s._paintItemShadow(p, item);
    _s._paintItemBody(p, item);
    _s._paintMultiMark(p, item);
    _s._paintStackBadge(p, item);
  }
  double lastThrow() const { return _s._lastThrow; }

  // The door.
  floor_scene::DoorPhase doorPhase() const { return _s._doorPhase; }
  double& doorT() const { return _s._doorT; }
  double& doorOpen() const { return _s._doorOpen; }
  double& doorVis() const { return _s._doorVis; }
  int& doorCount() const { return _s._doorCount; }
  double& doorCountAt() const { return _s._doorCountAt; }
  double& doorTip() const { return _s._doorTip; }
  double& lastStepAt() const { return _s._lastStepAt; }
  QRectF doorFrame() const { return _s._doorFrame(); }
  QRectF doorOpening() const { return _s._doorOpening(); }
  double doorFrontX() const { return _s._doorFrontX(); }
  QList<int> doorInside() const { return _s._doorInside(); }
  QStringList doorNames() const { return _s._doorNames(); }
  bool doorPileBound(int id) const { return _s._doorPileBound(id); }
  std::optional<double> doorPileAnchor(int id) const { return _s._doorPileAnchor(id); }
  int doorPileTotal() const { return _s._doorPileTotal(); }
  bool doorCombinedLabel() const { return _s._doorCombinedLabel(); }
  bool doorHidesLabel(int id) const { return _s._doorHidesLabel(id); }
  bool doorShown() const { return _s._doorShown(); }
  double doorKeepX(const Char& c) const { return _s._doorKeepX(c); }
  void doorAvoid(Char& c, double dt) const { _s._doorAvoid(c, dt); }
  bool doorHit(double x, double y) const { return _s._doorHit(x, y); }
  void updateDoor(double dt) const { _s._updateDoor(dt); }
  const std::optional<TextLayout>& badgeText() const { return _s._badgeText; }
  const std::optional<TextLayout>& doorLabelText() const { return _s._doorLabelText; }
  const std::optional<TextLayout>& doorTipText() const { return _s._doorTipText; }

  // Piles.
  double pileAnchor(int id) const { return _s._pileAnchor(id); }
  PileSlot pileSlot(Pile& pile, int index) const { return _s._pileSlot(pile, index); }
  QPointF pileFlyTarget(int id) const { return _s._pileFlyTarget(id); }
  QString pileKey(const PileItem& item) const { return _s._pileKey(item); }
  std::shared_ptr<const PileArt> pileArtFor(const PileItem& item) const { return _s._pileArtFor(item); }
  PileEntry newPileEntry(const PileItem& item) const { return _s._newPileEntry(item); }
  bool flyingToPile(int id, const QString& itemId) const { return _s._flyingToPile(id, itemId); }
  void updatePiles(double dt) const { _s._updatePiles(dt); }
  void landIntoPile(Item& item) const { _s._landIntoPile(item); }
  void avoidPiles(Char& c) const { _s._avoidPiles(c); }
  const std::optional<TextLayout>& deliveredText() const { return _s._deliveredText; }

  static void drawPill(QPainter& p, const QRectF& r, double opacity, double outline) {
    FloorScene::_drawPill(p, r, opacity, outline);
  }
  static void drawPillText(QPainter& p, const TextLayout& l, const QPointF& at, double opacity) {
    FloorScene::_drawPillText(p, l, at, opacity);
  }
  static void drawChip(QPainter& p, const QRectF& r, const TextLayout& l) { FloorScene::_drawChip(p, r, l); }

  // The whole floor painted into a transparent premultiplied image of the scene's size.
  QImage render() const {
    QImage image(int(std::ceil(_s.width)), int(std::ceil(_s.height)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    ScenePainter(_s).paint(p, QSizeF(_s.width, _s.height));
    return image;
  }

 private:
  FloorScene& _s;
};
