// The floor scene: the observable model of a room's floor, its fixed-step frame and its painting.
#pragma once

#include <QByteArrayView>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/envelope.h"
#include "app/core/event_stream.h"
#include "app/gfx/text_layout.h"
#include "app/scene/insertion_map.h"

class Clock;
class QPainter;
struct Runtime;

// One character position: x and y as fractions of the floor's width and height (y is the height of the
// feet above the floor line), a facing of 1 or -1 (0 from the wire keeps the facing), and a state.
struct ScenePos {
  double x = 0;
  double y = 0;
  int dir = 1;
  QString state = QStringLiteral("idle");
};

// An item handed to the scene. Positive handles come from Session, negative ones from pile throws.
struct SceneItem {
  int handle = 0;
  QString kind;  // "note", "drawing" or "photo"
  int from = 0;
  int to = 0;
  QRgb paper = 0xFFFFF4C2;
  QString text;
  QImage image;
  bool mine = false;  // addressed to the local user
  QList<int> tos;     // all recipients when there are two or more
  std::optional<Envelope> envelope;

  bool multi() const { return tos.size() > 1; }
};

// One item waiting in a friend's pile in front of the door.
struct PileItem {
  QString id;
  QString kind;
  QRgb paper = 0;
  std::optional<Envelope> envelope;
};

// The slots through which the scene reports to the app, in this order. Reports are queued and run after
// the change that raised them (end of update, pointer release or cancel, the public operation).
struct SceneCallbacks {
  std::function<void(const ScenePos&)> onLocalPos;
  std::function<void(int userId)> onCharTap;
  std::function<void(int handle)> onItemOpen;
  std::function<void(int handle)> onItemClosed;
  std::function<void(int speakerId)> onSayTap;
  std::function<void(int userId)> onShareTap;
};

// A sprite sized for the floor; both frames are drawn through `bounds`.
struct CharLook {
  QImage stand, walk;  // walk null: none
  QRect bounds;
  double width = 50, height = 70;
};

// A character's two decoded frames and their common opaque bounds.
struct SpriteImages {
  QImage stand;
  QImage walk;  // null: none
  QRect bounds;
  bool isDefault = false;

  // Scaled to the target height, narrowed to at most 119 px wide.
  CharLook look(double targetHeight) const;
};

// Where the scene draws its random numbers: uniform in [0, 1).
struct RandomSource {
  virtual ~RandomSource() = default;
  virtual double next01() = 0;
};

namespace floor_scene {
// The door's phases: not shown, closed, opening, open, closing.
enum class DoorPhase { none, closed, opening, open, closing };
struct Char;
struct Item;
struct Particle;
struct Pile;
struct PileEntry;
struct PileArt;
struct Say;
}  // namespace floor_scene
class ScenePainter;
class FloorSceneProbe;

// Raised once at the end of every update, after the queued reports.
struct SceneChanged {};

// Where a pile entry rests.
struct PileSlot {
  double x = 0, y = 0, rot = 0;
};

class FloorScene {
 public:
  // The wall clock dates remote position samples; Session passes the time in ms masked with 0xffff as
  // the seed of the scene's own random choices.
  FloorScene(Runtime& runtime, int seed);
  ~FloorScene();
  FloorScene(const FloorScene&) = delete;
  FloorScene& operator=(const FloorScene&) = delete;

  SceneCallbacks callbacks;

  // Public for reading; only the scene writes them.
  double width = 360, height = 480, pixelRatio = 2;
  static constexpr double targetH = 70;
  int localId = 0;
  bool pressing = false;                       // a press is in progress (desktop mode reads it)
  QString doorStyle = QStringLiteral("door");  // "door" or "shutter"

  // Frame.
  void resize(double width, double height, double pixelRatio);
  void update(double dt);        // steps of at most 1/30 s, then the queued reports, then SceneChanged
  void paint(QPainter& canvas);  // logical px, origin top left, floor line at y = height

  // Input.
  bool pointerDown(double x, double y);
  void pointerMove(double x, double y);
  void pointerUp(double x, double y);
  void pointerCancel();
  bool hitTest(double x, double y) const;

  // Characters.
  void setLocal(int userId, std::shared_ptr<const SpriteImages> sprite);  // nullptr: the default doll
  void setRemote(int userId, std::shared_ptr<const SpriteImages> sprite);
  void setName(int userId, const QString& name);
  void setStatus(int userId, const QString& status);
  void updateRemote(int userId, const ScenePos& pos);
  void removeChar(int userId);
  void clearRemotes();
  void setCharGhost(int userId);
  bool charGhost(int userId) const;
  void showGhostTip(int userId);
  void setShare(int userId, const QImage& frame);
  void clearShare(int userId);
  bool say(int userId, const QString& text);
  void emote(int userId, const QString& emote);  // "wave", "jump", "heart"

  // The live video layer reads head points and writes the boxes it lays out (QRectF() for none).
  std::optional<QPointF> charHead(int userId) const;
  void setVideoRect(int userId, const QRectF& rect);

  // Door.
  void setCharDoor(int userId, bool inside);
  QString setDoorStyle(const QString& style);

  // Items and the stack.
  void throwItem(const SceneItem& item);
  void placeItem(const SceneItem& item);
  void peek(int handle);
  void opened(int handle);
  void removeItem(int handle);
  void clearItems();
  bool hasOpenItem() const;
  bool closeOpenItem();
  void openAll();

  // Piles.
  void setPile(int friendId, const QList<PileItem>& items);
  void throwPile(int myId, int friendId, const PileItem& item);
  void deliverPile(int friendId, const QStringList& itemIds);

  // The change notice: views repaint on it, Session follows the floor.
  [[nodiscard]] EventStream<SceneChanged>::Subscription listen(std::function<void(const SceneChanged&)> fn) {
    return _changed.listen(std::move(fn));
  }

  // Test seams.
  void setRandomSource(std::unique_ptr<RandomSource> source);  // default: SceneRandom(seed)
  bool inStep() const { return _inStep; }

 private:
  friend struct floor_scene::Char;
  friend struct floor_scene::Item;
  friend struct floor_scene::Particle;
  friend struct floor_scene::Say;
  friend struct floor_scene::Pile;
  friend class ScenePainter;
  friend class FloorSceneProbe;

  using Char = floor_scene::Char;
  using Item = floor_scene::Item;
  using Particle = floor_scene::Particle;
  using Pile = floor_scene::Pile;
  using PileEntry = floor_scene::PileEntry;
  using PileArt = floor_scene::PileArt;
  using Say = floor_scene::Say;

  // --- frame (floor_scene.cpp) ---
  void _step(double dt);
  std::vector<Char*> _charOrder() const;
  void _flush();
  double _rand();
  qint64 _nowMs() const;
  double _dimFactor() const;

  // --- model (scene_model.cpp) ---
  std::unique_ptr<Char> _newChar(int id, bool isLocal, const std::shared_ptr<const SpriteImages>& sprite);
  std::optional<CharLook> _look(const std::shared_ptr<const SpriteImages>& sprite) const;
  Char* _findChar(int id) const;
  void _emitLocalPos(Char& c);
  void _reportLocalPos(Char& c, double dt);

  // --- floor labels (labels.cpp) ---
  static void _drawPill(QPainter& p, const QRectF& rect, double opacity, double outlineWidth,
                        QRgb fill = 0xFFFFF9E8);
  static void _drawPillText(QPainter& p, const TextLayout& layout, const QPointF& offset, double opacity);
  static void _drawChip(QPainter& p, const QRectF& rect, const TextLayout& layout);
  // A pill with its text at opacity 0.96 and an outline of 1.44, from a picture kept per text.
  void _stampPill(QPainter& p, const QRectF& rect, const TextLayout& layout, const QPointF& textAt);

  // --- particles (particles.cpp) ---
  void _sparkles(int count, double x, double y);
  void _dust(double x, double y, double speed);

  // --- input and hit tests (input.cpp) ---
  Char* _charAt(double x, double y) const;
  Char* _shareAt(double x, double y) const;
  void _startDrag(Char& c);
  void _endDrag(Char& c);

  // --- speech bubbles (say.cpp) ---
  void _paintSay(QPainter& p, Say& say, double dim);

  // --- items (item.cpp, item_update.cpp, item_paint.cpp) ---
  Item* _findItem(int handle) const;
  void _dropItem(size_t index);
  std::unique_ptr<Item> _newItem(const SceneItem& src);
  void _fitOpen(Item& item);
  Item& _queueThrow(std::unique_ptr<Item> item);
  void _beginThrow(Item& item);
  QPointF _handPos(const Char& c, bool back) const;
  void _startFlight(Item& item);
  double _landTarget(Item& item);
  std::optional<double> _multiLandX(const SceneItem& src) const;
  double _floorY(const Item& item) const;
  void _startSpectate(Item& item);
  void _updateItem(Item& item, double dt);
  void _updateSpectate(Item& item);
  void _peekReturn(Item& item, double fromX, double fromY, double c);
  QPointF _prepPos(const Char& sender, const Item& item) const;
  QPointF _openCenter() const;
  void _openItem(Item& item);
  void _closeOpen(Item& item, bool fast);
  void _closeItem(Item& item);
  void _paintItemShadow(QPainter& p, Item& item);
  void _paintItemBody(QPainter& p, Item& item);
  void _paintMultiMark(QPainter& p, Item& item);

  // --- photos (photo_item.cpp) ---
  void _newPhotoItem(Item& item, int seed);
  double _photoFloorY(const Item& item) const;
  void _paintPhoto(QPainter& p, Item& item);
  bool _updatePhoto(Item& item, double dt);
  void _updatePhotoSpectate(Item& item);
  void _openPhoto(Item& item);
  QPointF _photoOpenCenter(const Item& item) const;
  QPointF _photoPrepPos(const Char& sender, const Item& item) const;

  // --- my stack (stack.cpp) ---
  double _stackAnchor();
  std::vector<double> _pileAnchors() const;
  double _spaceOut(bool forStack, double x) const;
  int _sideAway(double x, double distance) const;
  Item* _openItemNow() const;
  Item* _navVisible() const;
  int _navNeighbor(int direction) const;
  void _paintNav(QPainter& p);
  void _paintStackBadge(QPainter& p, Item& item);
  std::vector<Item*> _stackList() const;
  Item* _stackTopItem() const;
  void _layoutStack();
  void _reanchorStack();
  void _avoidPiles(Char& c);
  void _startNav(Item& item, const std::vector<Item*>& stack);
  void _navGo(int direction);
  int _navHit(double x, double y) const;
  void _navStep(double dt);
  void _openAll();

  // --- door (door.cpp, door_paint.cpp) ---
  void _setCharDoor(int userId, bool inside);
  void _doorNext(Char& c);
  QRectF _doorFrame() const;
  double _doorFrontX() const;
  QRectF _doorOpening() const;
  void _doorAdopt(Char& c);
  QList<int> _doorInside() const;
  QStringList _doorNames() const;
  bool _doorPileBound(int userId) const;
  std::optional<double> _doorPileAnchor(int userId) const;
  int _doorPileTotal() const;
  bool _doorCombinedLabel() const;
  bool _doorHidesLabel(int userId) const;
  bool _doorStep(Char& c, double dt);
  void _doorAvoid(Char& c, double dt);
  double _doorKeepX(const Char& c) const;
  void _updateDoor(double dt);
  bool _doorShown() const;
  bool _doorBusyAny() const;
  bool _doorWantOpen() const;
  bool _doorHit(double x, double y) const;
  void _showDoorTip();
  void _paintDoor(QPainter& p);
  void _paintWoodenDoor(QPainter& p);
  void _paintShutter(QPainter& p);
  void _paintDoorFaces(QPainter& p, const QPointF& centre, const QSizeF& window, double opacity,
                       double spread);
  void _paintDoorFace(QPainter& p, const Char& c, const QPointF& centre, double radius, double opacity);
  void _paintDoorBadge(QPainter& p);
  void _paintDoorTip(QPainter& p);
  void _paintDoorPileLabel(QPainter& p);

  // --- piles (pile.cpp, pile_paint.cpp) ---
  void _setPile(int friendId, const QList<PileItem>& items);
  void _throwPile(int myId, int friendId, const PileItem& item);
  void _deliverPile(int friendId, const QStringList& itemIds);
  PileEntry _newPileEntry(const PileItem& item);
  std::shared_ptr<const PileArt> _pileArtFor(const PileItem& item);
  QString _pileKey(const PileItem& item) const;
  bool _flyingToPile(int friendId, const QString& itemId) const;
  double _pileAnchor(int friendId);
  QPointF _pileFlyTarget(int friendId) const;
  void _updatePiles(double dt);
  PileSlot _pileSlot(Pile& pile, int index);
  void _landIntoPile(Item& item);
  void _paintPile(QPainter& p, Pile& pile);
  void _paintPileCards(QPainter& p, Pile& pile, int start);
  void _paintPileTags(QPainter& p, Pile& pile);

  // --- state ---
  int _seed = 0;
  std::unique_ptr<RandomSource> _rng;
  Clock& _clock;
  EventStream<SceneChanged> _changed;
  bool _inStep = false;
  double _time = 0;  // scene clock, s
  bool _sized = false;

  InsertionMap<int, Char> _chars;             // paint order among equals
  std::vector<std::unique_ptr<Item>> _items;  // creation order
  std::vector<Particle> _particles;
  InsertionMap<int, Say> _says;  // speaker id → bubble
  std::vector<std::function<void()>> _queue;

  // The present press; targets are held by id or handle (0 = none), never by pointer.
  double _pressX = 0, _pressY = 0, _pointerX = 0, _pointerY = 0;
  int _pressNav = 0;
  int _pressOpen = 0;
  int _pressSay = 0;
  int _pressItem = 0;
  int _pressShare = 0;
  int _pressChar = 0;
  bool _pressDoor = false;
  int _dragChar = 0;

  QHash<int, bool> _ghostPending;  // user id → still to be shown as a ghost

  // Items and throws.
  int _itemSeq = 0;
  double _lastThrow = -1e9;

  // My stack and its navigation.
  double _stackX = 0, _stackSide = 1;
  bool _stackValid = false;
  int _stackCount = 0;
  QList<int> _nav;  // handles, newest first
  int _navIndex = 0;
  bool _openAllMode = false;
  double _autoNext = 0;
  int _navPending = 0;
  std::array<QRectF, 3> _navRects;  // previous (-1), next (+1), open all (2)

  // Door.
  QHash<int, bool> _doorIn;  // user id → belongs behind the door, also before the character exists
  floor_scene::DoorPhase _doorPhase = floor_scene::DoorPhase::none;
  double _doorT = 0;  // seconds in the door phase (Char::doorT is the door action's time)
  double _doorOpen = 0, _doorVis = 0;
  double _lastStepAt = -1e9;
  int _doorCount = 0;
  double _doorCountAt = 0;
  double _doorTip = 0;

  // Piles.
  InsertionMap<int, Pile> _piles;                            // friend id → pile
  QHash<QString, std::shared_ptr<const PileArt>> _pileArts;  // by _pileKey, never cleared
  int _pileHandle = 0;

  // Painting caches: a layout and the key it was made for.
  std::optional<TextLayout> _stackText;
  int _stackTextN = -1;
  std::optional<TextLayout> _prevText, _nextText, _allText, _countText;
  QString _countLine;
  std::optional<TextLayout> _badgeText;
  int _badgeN = -1;
  std::optional<TextLayout> _doorLabelText;
  int _doorLabelN = -1;
  std::optional<TextLayout> _doorTipText;
  QString _doorTipLine;
  std::optional<TextLayout> _deliveredText;

  // The labels drawn by the last paint: text and box.
  std::vector<std::pair<QString, QRectF>> _shownLabels;

  // The door standing still, as last drawn on the device's pixel grid, and what it showed.
  QImage _doorSnap;
  QPoint _doorSnapAt;
  QString _doorSnapKey;
  QTransform _doorSnapDevice;
};

namespace sprite {

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// PNG or JPEG bytes to the first frame (premultiplied ARGB); throws DecodeError.
QImage decodePng(QByteArrayView bytes);
// The opaque bounds (alpha above 16); empty when nothing is opaque.
QRect alphaBounds(const QImage& image);
// None without stand bytes or when both frames are fully transparent; undecodable stand bytes throw
// DecodeError, an unusable walking frame is dropped.
std::shared_ptr<const SpriteImages> spriteFromPng(QByteArrayView stand, std::optional<QByteArrayView> walk,
                                                  bool isDefault = false);

}  // namespace sprite

namespace textures {

QRgb parsePaper(const QString& text, const QString& kind);
QRgb inkFor(QRgb paper);

}  // namespace textures

namespace floor_scene {

// The status badge's crescent and the away mark's Z, centred on the origin.
QPainterPath statusMoonPath(double radius);
QPainterPath statusZPath(double size);

// A one-line label in "Round" weight 700, laid out without a width limit.
TextLayout pillText(const QString& text, QRgb colour, double size);

}  // namespace floor_scene

// The scene's start-up images.
struct SceneAssets {
  static QFuture<void> load();  // the same future to every caller
  static QImage paperGrain();   // null until loaded
  static QImage filmGrain();
};

// The default doll's frames, loaded once.
struct DefaultSprite {
  static QFuture<std::shared_ptr<const SpriteImages>> load();  // none is retried on the next call
  static std::shared_ptr<const SpriteImages> cached();         // what the last load made, or none
};
