// The per-step phase machine of an item: preparing, flight, landing, opening, refolding, spectating.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;

// Picks the item's course through the common phases: a drawing is crumpled into a ball and rolls,
// whatever else gets there is folded like a note.
bool isDrawing(const Item& item) {
  return item.src.kind == QStringLiteral("drawing");
}

// x = px, y = py, scale s, flat, opaque, no shadow.
SheetPose freshPose(double px, double py, double s) {
  SheetPose pose;
  pose.x = px;
  pose.y = py;
  pose.scale = s;
  return pose;
}

}  // namespace

// item.t is the clock of the current phase: each step adds dt, the phase's branch poses the item
// from the total, and a change of phase sets it back to 0. A new phase must do the same, or it
// starts part way through its motion.
void FloorScene::_updateItem(Item& item, double dt) {
  // Only this step's own copy of dt is stretched, so a fast refold of 0.5 s is over in about 0.23
  // s while other phases keep their pace.
  if (item.fast && (item.ph == Ph::lift || item.ph == Ph::unfold || item.ph == Ph::refold)) dt *= 2.2;
  item.t += dt;
  if (item.ph == Ph::wait) {
    if (item.t >= item.delay) {
      // Cleared before the throw begins, so that the time spent waiting does not count into the
      // next phase.
      item.t = 0;
      _beginThrow(item);
    }
    return;
  }
  // The highlight closes in on 1 while pressed and on 0 afterwards, by a share that follows the
  // elapsed time and not the number of steps: after 0.1 s about a quarter of the way is left
  // (exp(-1.4)).
  const double g = item.pressed ? 1 : 0;
  item.press = g + (item.press - g) * std::exp(-14 * dt);
  // A photo's own step goes first, and true ends the step here. The clock is read into t only
  // after it, so the switch sees the phase time as that step left it.
  if (item.photo && _updatePhoto(item, dt)) return;

  const double t = item.t;
  const bool drawing = isDrawing(item);
  switch (item.ph) {
    case Ph::prep: {
      // Looked up anew on each step, since the sender may be gone by now; the item then flies off
      // from where it is.
      Char* sender = _findChar(item.src.from);
      if (!sender) {
        _startFlight(item);
        break;
      }
      const QPointF at = _prepPos(*sender, item);
      item.x = at.x();
      item.y = at.y();
      item.showSheet = true;
      SheetPose pose = freshPose(at.x(), at.y(), 1);
      // gt runs over the first 0.3 s, while the sheet pops up; h counts from 0.7 s, where the
      // crumpling or folding begins.
      const double gt = t / 0.3, h = t - 0.7;
      pose.scale = item.prepScale * smath::easeOutBack(gt);
      pose.tilt = 0.5 * (1 - smath::smoothstep(gt));
      double windupAt = 0;
      if (drawing) {
        // Crumpled into a ball and shaken while it is crumpled.
        const double k = smath::clamp01(h / 0.75);
        pose.crumple = k;
        // The sine over k fades the shaking in and out, so the sheet is upright when the crumpling
        // starts and ends.
        if (k > 0 && k < 1) pose.rot = 0.12 * std::sin(30 * t) * std::sin(kPi * k);
        if (t >= 1.45) {
          const double m = smath::easeInOutCubic((t - 1.45) / 0.22);
          item.showSheet = false;
          // The small picture takes over from the sheet here. Its zoom counts in units of
          // foldScale, so prepScale / foldScale shows it at the sheet's size, and it shrinks from
          // there to the 0.62 the wind-up starts with.
          const double l = item.prepScale / item.foldScale;
          item.zoom = l + (0.62 - l) * m;
          item.rot = 0;
        }
        windupAt = 1.67;
      } else {
        // Folded along the horizontal crease, then the vertical one, then shrunk into the hand.
        pose.y += 2 * std::sin(4 * t);
        // The first fold runs from 0.7 to 1.15 s and the second from 1.23 to 1.63 s; the shrinking
        // then takes until 1.88 s, when the wind-up begins. Changing one time means moving those
        // after it.
        pose.foldUp = smath::easeInOutCubic(h / 0.45);
        pose.foldLeft = smath::easeInOutCubic((t - 1.23) / 0.4);
        if (t >= 1.63) {
          const double l = smath::easeInOutCubic((t - 1.63) / 0.25);
          item.showSheet = false;
          const double m = item.prepScale / item.foldScale;
          item.zoom = m + (0.62 - m) * l;
          item.rot = -0.2 * sender->dir * l;
        }
        windupAt = 1.88;
      }
      item.pose = pose;
      if (t >= windupAt) {
        item.ph = Ph::windup;
        item.t = 0;
        sender->throwT = 0.0001;
        sender->throwDur = 0.7;
        sender->throwDir = sender->dir;
      }
      break;
    }
    case Ph::windup: {
      Char* sender = _findChar(item.src.from);
      if (!sender) {
        _startFlight(item);
        break;
      }
      const double c = smath::easeOutCubic(t / 0.32);
      const QPointF back = _handPos(*sender, true);
      // Each step covers the share c of what is left to the hand's present place, so the item
      // keeps up with a sender who moves meanwhile.
      item.x += (back.x() - item.x) * c;
      item.y += (back.y() - item.y) * c;
      item.zoom = 0.62 - 0.07 * c;
      item.rot += (-0.7 * sender->dir - item.rot) * c;
      if (t < 0.32) break;
      const QPointF front = _handPos(*sender, false);
      // One jump of 60% of the way to the front hand, made before the flight starts so that it
      // sets out from there.
      item.x += (front.x() - item.x) * 0.6;
      item.y += (front.y() - item.y) * 0.6;
      _startFlight(item);
      break;
    }
    case Ph::flight: {
      const double k = smath::clamp01(t / item.dur);
      // The target is asked for on each step, so the path bends towards a recipient who walks;
      // fromX and fromY stay put, and k = 1 lands exactly on the target.
      const double tx = _landTarget(item), fy = _floorY(item);
      item.zoom += (0.5 - item.zoom) * (1 - std::exp(-6 * dt));
      item.x = item.fromX + (tx - item.fromX) * k;
      // The last term is a parabola, 0 at both ends and the full arc at k = 0.5; at k = 0.25 it
      // lifts the item by three quarters of it.
      item.y = item.fromY + (fy - item.fromY) * k - item.arc * 4 * k * (1 - k);
      item.rot += item.spin * dt;
      if (t >= item.dur) {
        item.x = tx;
        item.zoom = 0.5;
        item.y = _floorY(item);
        item.ph = Ph::land;
        item.t = 0;
        // Keeps the landing angle for the land phase, which turns a note from it to its rest
        // angle. Without the wrapping, the turns made in flight would be unwound on the floor.
        item.liftRot = floor_scene::wrapAngle(item.rot);
        if (drawing) item.roll = 100 * item.dir;
        _dust(item.x, height, 380);
      }
      break;
    }
    case Ph::land: {
      const double d = drawing ? 0.8 : 0.45;
      const double k = smath::clamp01(t / d), w = std::min(t / 0.3, 1.0);
      // Two bounces: one over the first 0.3 s that dies away (5 px up at 0.15 s), then a lower one
      // of 2.5 px over the next 0.15 s. Both end at 0, so the item is on the floor at 0.45 s.
      const double bounce = t <= 0.3 ? 10 * std::abs(std::sin(kPi * w)) * (1 - w)
                                     : 2.5 * std::abs(std::sin(kPi * std::min((t - 0.3) / 0.15, 1.0)));
      item.y = _floorY(item) - bounce;
      if (drawing) {
        // The ball rolls on.
        item.x = smath::clampD(item.x + item.roll * dt, 18, width - 18);
        // Distance over a radius of 12 gives the turn, so the ball seems to roll and not slide.
        // From 100 px/s, slowing by exp(-4.5 t), it covers about 22 px in its 0.8 s.
        item.rot += item.roll * dt / 12;
        item.roll *= std::exp(-4.5 * dt);
        // The ball stays at the angle it stops at; the floor phase sets rot from restRot and would
        // otherwise snap it round.
        item.restRot = item.rot;
      } else {
        item.rot = item.liftRot + (item.restRot - item.liftRot) * smath::easeOutCubic(1.3 * k);
      }
      if (t < d) break;
      // An item bound for a pile is handed over here and never enters the floor phase, so neither
      // the stack nor a pending spectating applies to it.
      if (item.pileId != 0) {
        _landIntoPile(item);
        break;
      }
      item.ph = Ph::floor;
      item.t = 0;
      item.y = _floorY(item);
      if (item.src.mine) {
        _reanchorStack();
        _sparkles(5, item.x, item.y);
      }
      // Comes last, once the item has its floor phase and height; set earlier, the spectate phase
      // would be overwritten by floor.
      if (item.spectateOnLand) _startSpectate(item);
      break;
    }
    case Ph::floor: {
      item.y = _floorY(item);
      item.rot = item.restRot;
      // In the stack the slot overrides the floor's height and angle at once, while x slides over,
      // with about a third of the way left after 0.12 s.
      if (item.stacked) {
        item.x = item.slotX + (item.x - item.slotX) * std::exp(-9 * dt);
        item.y = item.slotY;
        item.rot = item.slotRot;
      }
      if (item.src.mine) {
        item.nextWiggle -= dt;
        if (item.nextWiggle <= 0 && item.wiggle <= 0) {
          item.wiggle = 0.8;
          item.nextWiggle = 3 + 2.5 * _rand();
          _sparkles(2, item.x, item.y - 5);
        }
      }
      if (item.wiggle > 0) {
        // Two small hops that die away, about the angle it rests at (its slot's in the stack).
        item.wiggle -= dt;
        // e is the time into the wiggle and f fades from 1 to 0: the first hop is 3 px high at e =
        // 0.2, the second 1 px at e = 0.6. Both add to the y and rot set afresh above, so nothing
        // builds up over the steps.
        const double e = 0.8 - item.wiggle, f = 1 - e / 0.8;
        item.rot += 0.22 * std::sin(24 * e) * f;
        item.y -= 4 * std::abs(std::sin(kPi * e / 0.4)) * f;
      }
      break;
    }
    case Ph::lift: {
      const double e = smath::easeInOutCubic(t / 0.55);
      const QPointF c = _openCenter();
      item.x = item.liftX + (c.x() - item.liftX) * e;
      item.y = item.liftY + (c.y() - item.liftY) * e - 26 * std::sin(kPi * e);
      item.rot = item.liftRot * (1 - e) + 2 * kPi * smath::easeOutCubic(t / 0.55);  // one turn on the way up
      // Ends at openScale / foldScale, the size at which the small picture matches the sheet that
      // replaces it in the unfold phase.
      item.zoom = item.liftZoom + (item.openScale / item.foldScale - item.liftZoom) * e;
      if (t >= 0.55) {
        item.ph = Ph::unfold;
        item.t = 0;
        item.rot = 0;
        item.x = c.x();
        item.y = c.y();
      }
      break;
    }
    case Ph::unfold: {
      const QPointF c = _openCenter();
      item.showSheet = true;
      SheetPose pose = freshPose(c.x(), c.y(), item.openScale);
      pose.shadow = 1;
      if (drawing) {
        const double e = smath::easeOutCubic(t / 0.9);
        pose.crumple = 1 - e;
        pose.wrinkle = 0.7 * (1 - e) + 0.3;
        pose.rot = 0.08 * std::sin(16 * t) * (1 - e);
        pose.shadow = e;
      } else {
        // A note opens in the reverse order of its folding: foldLeft until 0.38 s, then foldUp
        // until 0.9 s. Both keep a trace of fold until the flat pose below replaces them.
        pose.foldLeft = std::max(1 - smath::easeInOutCubic(t / 0.38), 0.02);
        pose.foldUp = std::max(1 - smath::easeInOutCubic((t - 0.38) / 0.52), 0.025);
        pose.tilt = 0.3 * (1 - smath::smoothstep(t / 0.9));
        pose.shadow = smath::smoothstep(t / 0.9);
      }
      pose.scale *= 1 + 0.035 * std::sin(kPi * smath::clamp01(t / 0.9));  // a small swell
      if (t >= 0.9) {
        item.ph = Ph::open;
        item.t = 0;
        pose = freshPose(c.x(), c.y(), item.openScale);
        pose.shadow = 1;
        // A drawing keeps the 0.3 of wrinkle its uncrumpling ends with, so nothing jumps as it
        // comes to lie open.
        pose.wrinkle = drawing ? 0.3 : 0;
      }
      item.pose = pose;
      break;
    }
    case Ph::open: {
      // Centred and fitted, also after a resize.
      const QPointF c = _openCenter();
      item.pose.x = c.x();
      item.pose.y = c.y();
      item.pose.scale = item.openScale;
      break;
    }
    case Ph::refold: {
      const QPointF c = _openCenter();
      item.showSheet = true;
      // Starts from the pose it lay open in, so a drawing keeps its wrinkles while it is crumpled
      // again.
      SheetPose pose = item.pose.copy();
      pose.x = c.x();
      pose.y = c.y();
      double b = 0;
      if (drawing) {
        pose.crumple = smath::easeInOutCubic(t / 0.3);
        b = (t - 0.3) / 0.2;
      } else {
        pose.foldUp = std::max(smath::easeInOutCubic(t / 0.17), 0.025);
        pose.foldLeft = std::max(smath::easeInOutCubic((t - 0.17) / 0.15), 0.02);
        b = (t - 0.32) / 0.18;
      }
      const double k = smath::clamp01(b);
      // k starts once the item is folded (0.32 s) or crumpled (0.3 s), and either way reaches 1 at
      // 0.5 s: a quarter of the size, faded out and 40 px higher, just when it is marked done.
      pose.scale = item.openScale * (1 - 0.75 * smath::easeInCubic(k));
      pose.alpha = 1 - smath::easeInCubic(k);
      pose.y -= 40 * k;
      pose.shadow = 1 - smath::clamp01(t / 0.2);
      item.pose = pose;
      if (t >= 0.5) item.done = true;  // a closed item leaves the floor
      break;
    }
    case Ph::spectate:
      _updateSpectate(item);
      break;
    case Ph::wait:
      break;
  }
}

// Shows someone else's item being read above its place: it rises until 0.4 s, opens until 1 s,
// lies open until 1.6 s and closes until 2 s. Then it either goes back to its place or fades out
// until 2.4 s.
void FloorScene::_updateSpectate(Item& item) {
  if (item.photo) {
    _updatePhotoSpectate(item);
    return;
  }
  if (!item.sheet) {
    if (item.t >= 2.4) item.done = true;
    return;
  }
  const double t = item.t;
  const double s = item.peekScale, sw = item.sheet->w * s, sh = item.sheet->h * s;
  // 64 px above its place, but with the sheet kept 4 px inside the floor. On a floor 800 wide, a
  // sheet 100 wide whose item lies at x = 20 is shown at x = 54.
  const double ty = std::min(std::max(item.liftY - 64, sh / 2 + 4), height - sh / 2 - 4);
  const double tx = item.liftX < sw / 2 + 4 ? sw / 2 + 4 : std::min(item.liftX, width - sw / 2 - 4);
  if (t < 0.4) {
    const double m = smath::easeInOutCubic(t / 0.4);
    item.showSheet = false;
    item.x = item.liftX + (tx - item.liftX) * m;
    item.y = item.liftY + (ty - item.liftY) * m;
    item.rot = item.liftRot * (1 - m);
    item.zoom = 0.5 + (item.peekScale / item.foldScale - 0.5) * m;
  } else {
    item.showSheet = true;
    SheetPose pose = freshPose(tx, ty + 2 * std::sin(3 * t), s);
    if (isDrawing(item)) {
      if (t < 1) {
        pose.crumple = 1 - smath::easeOutCubic((t - 0.4) / 0.6);
        pose.wrinkle = 0.4;
      } else if (t < 1.6) {
        pose.wrinkle = 0.4;
      } else {
        pose.crumple = smath::easeInOutCubic((t - 1.6) / 0.4);
      }
    } else if (t < 1) {
      pose.foldLeft = 1 - smath::easeInOutCubic((t - 0.4) / 0.28);
      pose.foldUp = 1 - smath::easeInOutCubic((t - 0.68) / 0.32);
    } else if (t < 1.6) {
      pose.foldUp = 0.03;
      pose.foldLeft = 0.02;
    } else {
      pose.foldUp = smath::easeInOutCubic((t - 1.6) / 0.18);
      pose.foldLeft = smath::easeInOutCubic((t - 1.78) / 0.2);
    }
    if (t >= 2) {
      if (item.peeking) {
        // Returns before the check at the end, which would mark the item done at 2.4 s, while the
        // way back lasts until 2.5 s.
        _peekReturn(item, tx, ty, t - 2);
        return;
      }
      const double k = smath::clamp01((t - 2) / 0.4);
      pose.scale *= 1 - 0.7 * smath::easeInCubic(k);
      pose.alpha = 1 - smath::easeInCubic(k);
      pose.y -= 20 * k;
    }
    item.pose = pose;
  }
  if (t >= 2.4) item.done = true;  // everyone it was for has opened it
}

// Called on each step with c, the seconds since the way back began; it slides the item to its lift
// place with a 10 px hop, and from 0.5 s on puts it at rest.
void FloorScene::_peekReturn(Item& item, double fromX, double fromY, double c) {
  item.showSheet = false;
  const double d = smath::easeInOutCubic(smath::clamp01(c / 0.5));
  // The zoom that matches the sheet just hidden; a photo, or a foldScale that cannot be divided
  // by, starts from 1.
  const double e = item.photo || !(item.foldScale > 0) ? 1 : item.peekScale / item.foldScale;
  item.x = fromX + (item.liftX - fromX) * d;
  item.y = fromY + (item.liftY - fromY) * d - 10 * std::sin(kPi * d);
  item.rot = item.liftRot * d;
  item.zoom = e + (0.5 - e) * d;
  if (item.photo) item.flip = kPi;  // face down again
  if (c < 0.5) return;
  item.ph = Ph::floor;
  item.t = 0;
  item.peeking = false;
  item.x = item.liftX;
  item.rot = item.restRot;
  item.zoom = 0.5;
  item.y = _floorY(item);
  if (item.photo) item.alpha = 1;
}

// Beside the sender on the side faced, 5 px clear: at x = 200, 60 wide and facing right, a sheet
// 100 wide is centred at 285. The floor's edges keep a 4 px margin, and without a sheet its size
// counts as 0.
QPointF FloorScene::_prepPos(const Char& sender, const Item& item) const {
  const double k = item.prepScale;
  const double sw = item.sheet ? item.sheet->w * k : 0, sh = item.sheet ? item.sheet->h * k : 0;
  const double half = sw / 2;
  double x = sender.x + sender.dir * (0.5 * sender.lookW() + half + 5);
  x = x < half + 4 ? half + 4 : std::min(x, width - half - 4);
  // sender.y counts upwards from the floor's bottom while item coordinates count downwards, hence
  // the subtraction from height.
  const double y = std::max(height - sender.y - 0.55 * sender.lookH() - sh / 2, sh / 2 + 4);
  return {x, y};
}

QPointF FloorScene::_openCenter() const {
  return {width / 2, 0.46 * height};
}

void FloorScene::_openItem(Item& item) {
  if (item.photo) {
    _openPhoto(item);
  } else {
    item.ph = Ph::lift;
    item.t = 0;
    item.liftX = item.x;
    item.liftY = item.y;
    item.liftRot = floor_scene::wrapAngle(item.rot);
    item.liftZoom = item.zoom * (1 + 0.12 * item.press);  // from its highlighted size
  }
  item.wiggle = 0;
  item.pressed = false;
  if (auto slot = callbacks.onItemOpen) {
    const int handle = item.src.handle;
    // Queued, not called here, so the callback cannot change the items in the middle of this work.
    // It holds its own copies of the slot and handle and stays valid if the item goes first.
    _queue.push_back([slot = std::move(slot), handle] { slot(handle); });
  }
}

void FloorScene::_closeOpen(Item& item, bool fast) {
  if (item.ph != Ph::open && item.ph != Ph::unfold && item.ph != Ph::lift) return;
  // Nothing closes an item before it lies open; from lift it would jump to the centre.
  Q_ASSERT(item.ph == Ph::open);
  item.ph = Ph::refold;
  item.t = 0;
  item.fast = fast;
  // The closing is reported at most once per item, however often it is asked for.
  if (!item.closedSent) {
    if (auto slot = callbacks.onItemClosed) {
      const int handle = item.src.handle;
      _queue.push_back([slot = std::move(slot), handle] { slot(handle); });
    }
    item.closedSent = true;
  }
}

void FloorScene::_closeItem(Item& item) {
  _closeOpen(item, false);
}
