// The characters on the floor: their record, what they are doing, and the cast that holds them.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/insertion_map.h"

namespace floor_scene {

class SceneContext;

// What a character is doing. The wire carries it as text; inside the scene it is this.
enum class CharState { idle, walk, sit, fall, drag, throwing };
QString stateName(CharState state);
// An unknown text reads as idle.
CharState stateFrom(const QString& text);

// The mark a character's status shows.
enum class Mark { online, away, busy, dnd, invisible, offline };
// A user's status as marked; online only while the user is, offline otherwise.
Mark statusFrom(::Status status, bool online);
QString statusName(Mark status);

// A character's way through the door.
enum class DoorAct { none, walk, wait, step };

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

// One character. The step (CharStepper) moves it, the door (Door) walks it through, the pointer holds it;
// the painters only read it.
struct Char {
  Char(int id, bool isLocal, std::optional<CharLook> look)
      : id(id), isLocal(isLocal), look(std::move(look)) {}

  int id;
  bool isLocal;
  std::optional<CharLook> look;
  QString name;

  // Where it stands and how its body moves.
  double x = 0;
  double y = 0;  // height of the feet above the floor line
  double vx = 0, vy = 0;
  double dir = 1;
  CharState state = CharState::idle;
  double t = 0;  // its own clock
  double walkPhase = 0;
  bool moving = false;
  double walkT = 0;
  double walkTo = 0;  // the target of a walk of its own
  double idleT = 1;   // until it picks what to do next
  double squash = 0, squashV = 0;
  double tilt = 0, tiltV = 0;
  double sit = 0;
  double hop = 0, hopV = 0, hopDelay = 0;
  double blink = 0, blinkIn = 0;

  // The item it is about to throw, and the throw pose.
  int throwing = 0;
  double throwT = 0, throwDur = 0, throwDir = 1;

  // Held by the pointer: where it was grabbed, the pointer, and how fast the pointer moves it.
  struct Drag {
    bool held = false;
    double grabX = 0, grabY = 0;
    double pointerX = 0, pointerY = 0, prevX = 0, prevY = 0;
    double vx = 0, vy = 0, prevVx = 0;
    double t = 0;
  } drag;

  // A remote character's reported positions, played back 180 ms late.
  struct Remote {
    bool placed = false;
    double x = 0, y = 0;  // the newest report
    double fx = 0;        // its fraction of the width, kept across resizes
    double dir = 0;
    std::vector<Sample> samples;
  } remote;

  // Its way through the door.
  struct DoorWay {
    bool want = false;    // it belongs behind the door
    bool inside = false;  // it is behind the door: not drawn, not hit
    DoorAct act = DoorAct::none;
    bool goingIn = true;
    double t = 0;  // seconds in the action
    double dur = 0, fromX = 0, toX = 0;
    double since = 0;  // scene time it went in
    double scale = 1, alpha = 1;
    double outT = -1;  // seconds since it last stepped out, counted during door actions
  } door;

  // Its marks: status, wave, hearts, ghost look, live share.
  Mark status = Mark::online;
  Mark lastStatus = Mark::online;
  double statusAt = 0;
  double waveT = 0;
  double lastHeart = -10;
  bool ghost = false;
  double ghostAmt = 0, ghostEnd = 0, ghostTip = 0;
  QImage shareImage;
  double shareAt = 0;
  QRectF videoRect;  // the live video box the app lays out

  // Its last position report.
  struct Report {
    bool made = false;
    double since = 0;
    ScenePos last;
  } report;

  // Laid out by the last step: the sprite's transform, its frame, its head point.
  Aff aff;
  QImage frame;
  double headX = 0, headY = 0;

  // As last painted, and whether the pointer is down on it.
  QRectF shareRect;
  bool pressed = false;

  static constexpr size_t kMaxSamples = 16;

  double lookW() const { return look ? look->width : 50; }
  double lookH() const { return look ? look->height : 70; }
  double margin() const { return look ? look->width / 2 + 6 : 31; }
  QPointF footLocal() const { return {lookW() / 2, lookH() - 1}; }
  // The range the feet may stand in: (m, W − m), or the middle when the floor is narrower than 2m.
  std::pair<double, double> xBounds(double sceneWidth) const;
  double waveElapsed() const { return 1.6 - waveT; }
  bool showHide() const { return isLocal && status == Mark::invisible; }

  // Whether a point hits its sprite box (10 px around, 5 below); never behind the door or without a look.
  bool hit(double x, double y) const;
  std::optional<QPointF> inverse(double x, double y) const;
};

// The body's sway while waving, e seconds into the wave.
double waveSway(double e, double dir);

// The characters by id, in the order they came.
class Cast {
 public:
  explicit Cast(SceneContext& ctx) : _ctx(ctx) {}

  Char* find(int id) const { return _chars.find(id); }
  Char* local() const;  // the one that walks by itself
  // Paint order: remote characters by id, then the local one.
  std::vector<Char*> order() const;
  std::vector<int> ids() const { return _chars.keys(); }

  // A new character, drawn where the seeded choices put it; nullptr: the default doll.
  std::unique_ptr<Char> make(int id, bool isLocal, const std::shared_ptr<const SpriteImages>& sprite);
  std::optional<CharLook> look(const std::shared_ptr<const SpriteImages>& sprite) const;
  Char& add(std::unique_ptr<Char> c) {
    const int id = c->id;  // read before the move: argument order is unspecified
    return _chars.set(id, std::move(c));
  }
  bool remove(int id) { return _chars.erase(id); }

  // Queues the local character's position.
  void report(Char& c);
  // Queues it when its state or facing changed, or every 0.1 s while it moves.
  void reportIfChanged(Char& c, double dt);

  auto begin() const { return _chars.begin(); }
  auto end() const { return _chars.end(); }

 private:
  SceneContext& _ctx;
  InsertionMap<int, Char> _chars;
};

}  // namespace floor_scene
