// The floor scene's private records: characters, items, particles, bubbles, piles, and their helpers.
#pragma once

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/gfx/text_layout.h"
#include "app/scene/floor_scene.h"
#include "app/scene/sheet.h"
#include "app/scene/textures.h"

class QPainter;

// The scene's own generator (SplitMix64), so that a seed gives the same floor on every platform.
class SceneRandom final : public RandomSource {
 public:
  explicit SceneRandom(uint64_t seed) : _state(seed) {}
  uint64_t next();
  double next01() override;  // (next() >> 11) · 2^-53

 private:
  uint64_t _state;
};

// The scene's own records live in its namespace, so that no other part of the app can meet their names.
namespace floor_scene {

// What a character is doing. The wire carries it as text; inside the scene it is this.
enum class CharState { idle, walk, sit, fall, drag, throwing };
QString stateName(CharState state);
// An unknown text reads as idle.
CharState stateFrom(const QString& text);

// The mark a character's status shows.
enum class Status { online, away, busy, dnd, invisible, offline };
// "offline" as it is, every other text as UserStatus::norm reads it.
Status statusFrom(const QString& text);
QString statusName(Status status);

// A 2-D affine transform: (x, y) → (a·x + b·y + tx, c·x + d·y + ty).
struct Aff {
  double a = 1, b = 0, tx = 0, c = 0, d = 1, ty = 0;

  // Puts the sprite point (px, py) on (x, y), scaled by (sx, sy) and turned by angle about it.
  static Aff pivot(double px, double py, double x, double y, double angle, double sx, double sy);
  QPointF transformPoint(double x, double y) const { return {a * x + b * y + tx, c * x + d * y + ty}; }
  std::optional<Aff> inverse() const;
  // Ready to be applied to a painter.
  QTransform storage() const { return QTransform(a, c, b, d, tx, ty); }
};

// One reported position of a remote character.
struct Sample {
  qint64 ms = 0;  // local wall-clock time of arrival
  double fx = 0, fy = 0;
  CharState state = CharState::idle;
  int dir = 0;  // 1, -1, or 0 when the message carried none
};

enum class DoorAct { none, walk, wait, step };

// One character on the floor.
struct Char {
  Char(int id, bool isLocal, std::optional<CharLook> look)
      : id(id), isLocal(isLocal), look(std::move(look)) {}

  int id;
  bool isLocal;
  std::optional<CharLook> look;
  QString name;
  std::optional<TextLayout> nameText;
  double x = 0;
  double y = 0;  // height of the feet above the floor line
  double vx = 0, vy = 0;
  double dir = 1;
  CharState state = CharState::idle;
  double t = 0;  // the character's own clock
  double walkPhase = 0;
  bool moving = false;
  double walkT = 0;
  double squash = 0, squashV = 0;
  double tilt = 0, tiltV = 0;
  double sit = 0;
  double hop = 0, hopV = 0, hopDelay = 0;
  QImage shareImage;
  double shareAt = 0;
  QRectF shareRect;
  QRectF videoRect;
  double waveT = 0;
  double lastHeart = -10;
  bool doorWant = false;
  bool inDoor = false;
  DoorAct doorAct = DoorAct::none;
  bool doorIn = true;
  double doorT = 0;  // seconds in the door action (FloorScene::doorT is the door phase's)
  double doorDur = 0, doorFromX = 0, doorToX = 0;
  double doorSince = 0;
  double doorScale = 1, doorAlpha = 1;
  double doorOutT = -1;
  Status status = Status::online;
  Status lastStatus = Status::online;
  double statusAt = 0;
  double idleT = 1;
  double walkTo = 0;  // target of the local walk (the door walk ends at doorToX)
  int throwing = 0;
  double throwT = 0, throwDur = 0, throwDir = 1;
  bool held = false;
  double grabX = 0, grabY = 0;
  double pointerX = 0, pointerY = 0;
  double prevDragVx = 0;
  double prevPointerY = 0;
  double dragVx = 0, dragVy = 0;
  double dragT = 0;
  double prevPointerX = 0;
  bool placed = false;
  double remoteX = 0, remoteY = 0;
  double remoteFx = 0;
  double remoteDir = 0;
  std::vector<Sample> samples;
  Aff aff;
  QImage frame;
  double headX = 0, headY = 0;
  bool pressed = false;
  double sinceEmit = 0;
  std::optional<ScenePos> lastEmit;
  bool emitted = false;
  double blink = 0, blinkIn = 0;
  bool ghost = false;
  double ghostAmt = 0, ghostEnd = 0, ghostTip = 0;

  static constexpr size_t kMaxSamples = 16;

  double lookW() const { return look ? look->width : 50; }
  double lookH() const { return look ? look->height : 70; }
  double margin() const { return look ? look->width / 2 + 6 : 31; }
  QPointF footLocal() const { return {lookW() / 2, lookH() - 1}; }
  // The range the feet may stand in: (m, W − m), or the middle when the floor is narrower than 2m.
  std::pair<double, double> xBounds(double sceneWidth) const;

  // One step (char.cpp).
  void update(FloorScene& s, double dt);
  double updateLocal(FloorScene& s, double dt);
  std::pair<double, std::optional<double>> updateRemote(FloorScene& s, double dt);
  void pickNext(FloorScene& s, double lo, double hi);
  void layout(FloorScene& s);
  bool hit(double x, double y) const;
  std::optional<QPointF> inverse(double x, double y) const;
  void updateGhost(double dt);

  // Painting (char_paint.cpp).
  void paint(QPainter& p) const;
  void paintShadow(QPainter& p, const FloorScene& s) const;
  void paintTag(QPainter& p, const FloorScene& s);
  void paintShare(QPainter& p, const FloorScene& s);

  // Decorations (wave.cpp) and status marks (status.cpp).
  void paintWave(QPainter& p, const FloorScene& s) const;
  double waveElapsed() const { return 1.6 - waveT; }
  void paintStatus(QPainter& p, const FloorScene& s) const;
  void paintHideRim(QPainter& p, const FloorScene& s) const;
  bool showHide() const;
  void dottedRing(QPainter& p, double ringRadius, double dotRadius) const;
  void zMark(QPainter& p, const QPointF& at, double size, double side, double scale, double alpha) const;
};

// The phases of an item.
enum class Ph { wait, prep, windup, flight, land, floor, lift, unfold, open, refold, spectate };

// One item on the floor.
struct Item {
  explicit Item(SceneItem src) : src(std::move(src)) {}

  SceneItem src;
  int seq = 0;
  Ph ph = Ph::floor;
  double t = 0;
  double delay = 0;
  std::unique_ptr<Sheet> sheet;
  QImage small_;  // the folded note or crumpled ball
  double smallW = 0, smallH = 0;
  double foldScale = 1;
  double halfH = 0;
  double zoom = 0.5;
  double x = 0, y = 0;
  double rot = 0;
  double restRot = 0;
  double prepScale = 1;
  double fromX = 0, fromY = 0;
  double dur = 1;
  double arc = 0;
  double spin = 0;
  double dir = 1;
  double landX = 0;
  double roll = 0;
  double openScale = 1;
  double liftX = 0, liftY = 0, liftRot = 0;
  double liftZoom = 0.5;
  double peekScale = 0.4;
  double wiggle = 0;
  double nextWiggle = 2;
  double press = 0;
  bool pressed = false;
  bool spectateOnLand = false;
  bool showSheet = false;
  bool done = false;
  bool closedSent = false;
  bool peeking = false;
  bool landFixed = false;
  bool fast = false;
  bool stacked = false;
  bool stackTop = false;
  double slotX = 0, slotY = 0, slotRot = 0;
  int pileId = 0;
  std::optional<PileItem> pileItem;
  bool pileDelivered = false;  // delivered while still flying into the pile
  SheetPose pose;
  QRectF hitRect;
  QRectF openRect;
  std::optional<PhotoArt> photo;
  double flip = 0;
  double alpha = 1;
  double develop = 0;

  // The open sheet as last drawn, shadow included, on the device's pixel grid; put down pixel for pixel
  // while its pose and the painter's device transform stay the same.
  struct Snap {
    QImage image;
    QPoint at;
    QRectF drawn;
    SheetPose pose;
    QTransform device;
  } openSnap;

  // Tap tests of the open look and the floor look (input.cpp).
  bool hitOpen(double x, double y) const;
  bool hitFloor(double x, double y) const;
};

enum class PKind { dust, sparkle, heart };

struct Particle {
  PKind kind = PKind::dust;
  double x = 0, y = 0;
  double vx = 0, vy = 0;  // px/s, y downwards
  double life = 1;
  double age = 0;
  double size = 1;
  double delay = 0;
  double phase = 0;

  bool update(double dt);         // false: remove it (particles.cpp)
  void paint(QPainter& p) const;  // wave.cpp
};

// One speech bubble.
struct Say {
  int from = 0;
  QString text;
  double age = 0;
  std::optional<TextLayout> layout;
  QRectF rect;  // as last painted, grown by 4 px

  static constexpr double kLife = 5;

  // Fades in over 0.25 s and out over the last 0.6 s.
  double alpha() const;
};

// The card art of pile entries that look alike.
struct PileArt {
  QImage image;
  double w = 0, h = 0;
  double halfH = 0;  // centre above the floor line at full size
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
  double deliveredT = 0;
  double anchorX = 0;
  bool anchored = false;
  std::optional<TextLayout> labelText;
  int labelN = -1;
  std::optional<TextLayout> moreText;
  int moreN = -1;

  // The resting cards as last drawn on the device's pixel grid, and where each lay.
  struct CardAt {
    const PileArt* art = nullptr;
    double x = 0, y = 0, rot = 0;
  };
  struct Snap {
    QImage image;
    QPoint at;
    std::vector<CardAt> cards;
    double floorY = 0;
    QTransform device;
  } restSnap;
};

}  // namespace floor_scene

// What a view paints with: the scene clipped to the view's rectangle.
class ScenePainter {
 public:
  explicit ScenePainter(FloorScene& scene) : _scene(&scene) {}
  void paint(QPainter& p, const QSizeF& size) const;
  bool shouldRepaint(const ScenePainter& old) const { return old._scene != _scene; }
  FloorScene& scene() const { return *_scene; }

 private:
  FloorScene* _scene;
};

// "Holds": left ≤ x < right and top ≤ y < bottom (QRectF::contains takes the far edges too).
inline bool holds(const QRectF& r, double x, double y) {
  return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

namespace floor_scene {

// Strokes a rounded rectangle as the filled ring it covers: the same pixels as a pen of that width, at a
// fraction of the raster engine's cost for an anti-aliased stroke.
void strokeRoundedRect(QPainter& p, const QRectF& rect, double radius, const QColor& colour, double width);

// A soft, wide glow (a blurred oval) put down at a whole device pixel, so that one that moves reuses its
// blurred mask.
void paintGlow(QPainter& p, const QPointF& centre, double halfW, double halfH, const QColor& colour,
               double sigma);
// How strongly a resting item glows: my unopened ones always faintly and pulsing with the wiggle, others'
// only while pressed.
double restGlowLevel(const Item& item);
// An angle brought into −π..π: a − 2π·n, n the nearest whole number of turns (halves away from zero).
double wrapAngle(double a);
// The seed of an item's look: (handle × 7919) mod 100000, never negative.
int itemSeed(int handle);

// The body's sway while waving, e seconds into the wave.
double waveSway(double e, double dir);
// Seconds of a door walk over a distance.
double doorWalkDur(double distance);
// The status mark's pop-in scale x seconds after a change.
double statusPop(double x);
// Speech: white space folded, cut to 30 code points with "…".
QString sayText(const QString& text);
// The wave badge's (scale, alpha) e seconds into the wave, and the hand's swing.
std::pair<double, double> waveBadge(double e);
double waveHand(double e, double side);
void paintWaveHand(QPainter& p, double unit, double outline, double mirror);
void capsule(QPainter& p, const QLineF& segment, QRgb colour, double unit, double extra, double mirror);
// The door tip sentence for the names behind the door.
QString doorTipLine(const QStringList& names);
// The 32-bit FNV-1a hash of a text's code units.
uint32_t hashStr(const QString& text);

// The stack and the piles keep this far apart, and my character this far off them.
inline constexpr double kSpacing = 36.8;
// An anchor at x pushed off each of the others in turn, to the far side of it unless that lies beyond
// 20.8 px of the floor's edges; up to four passes, until it stays.
double spaceOut(double x, const std::vector<double>& others, double width);
// The side of x (-1 or 1) with more room at distance g: the side whose point x ± g lies farther from the
// nearest character and anchor. A side beyond 22.4 px of the edges has none; a tie goes right. Characters
// less than 1 px from x, and anchors 1 px or less from it, are x's own.
int sideAway(double x, double g, const std::vector<double>& chars, const std::vector<double>& anchors,
             double width);

}  // namespace floor_scene
