// The door at the right end of the floor: who belongs behind it, walking through it, its phases.
#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "app/core/kinds.h"

namespace floor_scene {

class Cast;
class SceneContext;
struct Char;

// The door's phases: not shown, closed, opening, open, closing.
enum class DoorPhase { none, closed, opening, open, closing };

// The door as it stands: what the door's step changes and its painter reads.
struct DoorState {
  DoorPhase phase = DoorPhase::none;
  double t = 0;     // seconds in the phase
  double open = 0;  // 0..1, a little above while it overshoots
  double vis = 0;   // 0..1, fading in and out over 0.35 s
  double lastStepAt = -1e9;
  int count = 0;  // behind it at the last step
  double countAt = 0;
  double tip = 0;  // seconds left of the tip naming those behind it
  DoorStyle style = DoorStyle::door;
  QHash<int, bool> wishes;  // user id → belongs behind the door, also before the character exists
  int beyond = 0;           // behind it too, but more than it holds as characters
};

class Door {
 public:
  // How long a stepped-out friend's pile takes to glide from the door to the friend's side.
  static constexpr double kGlide = 0.4;

  Door(SceneContext& ctx, Cast& cast) : _ctx(ctx), _cast(cast) {}

  const DoorState& state() const { return _s; }
  DoorState& state() { return _s; }
  void setStyle(DoorStyle style) { _s.style = style; }

  // Where it stands.
  QRectF frame() const;
  double frontX() const;
  QRectF opening() const;

  // Who belongs behind it; a character whose wish changed walks in or out once its present action is done.
  void setWish(int userId, bool inside);
  void forget(int userId) { _s.wishes.remove(userId); }
  // Those behind it beyond the characters it holds: counted and named as "외 N명", never drawn.
  void setBeyond(int count) { _s.beyond = std::max(0, count); }
  // A new character that belongs behind the door starts there.
  void adopt(Char& c) const;

  // A character's way through the door, in its step; true while the door owns it.
  bool stepChar(Char& c, double dt);
  // Keeps a character out of the door's space; dt 0 when a drag ends.
  void keepOut(Char& c, double dt) const;
  double keepX(const Char& c) const;

  // One step of the door itself; pilesWaiting: a friend's pile waits in front of it.
  void step(double dt, bool pilesWaiting);

  // Whether a friend's pile waits at the door: the friend is behind it, on its way, or just out of it.
  bool holdsPileOf(const Char& c) const;
  // Where the pile of the index-th friend waiting at the door stands.
  double pileSlot(int index) const;
  // Who is behind it, by id, leaving out others who are invisible; how many; and in the order they went in.
  QList<int> insideIds() const;
  int insideCount() const;
  std::vector<const Char*> insideByArrival() const;
  QStringList names() const;

  bool hit(double x, double y) const;
  void showTip();

 private:
  void _next(Char& c);
  bool _busyAny() const;
  bool _wantOpen() const;

  SceneContext& _ctx;
  Cast& _cast;
  DoorState _s;
};

// Seconds of a door walk over a distance.
double doorWalkDur(double distance);
// The door tip sentence for the names behind the door, and `beyond` more not named.
QString doorTipLine(const QStringList& names, int beyond = 0);

}  // namespace floor_scene
