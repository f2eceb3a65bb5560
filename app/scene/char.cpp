// One character's step: clocks, local walking, remote playback, falls, hops, springs and layout.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kGravity = 1840;     // px/s², falls
constexpr double kHopGravity = 1520;  // px/s², hops
// Showing the past gives the next sample time to arrive, so there is usually one to interpolate
// towards.
constexpr double kPlaybackDelayMs = 180;

// Each whole unit of the phase is one step: 2.9 lies in step 2 (even), 3.1 in step 3 (odd). layout
// shows the walking image on odd steps.
bool isOdd(double phase) {
  return int64_t(std::floor(phase)) % 2 != 0;
}

}  // namespace

// --- transform ---

Aff Aff::pivot(double px, double py, double x, double y, double angle, double sx, double sy) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  Aff m;
  // Scales first and turns afterwards, so a negative sx mirrors the sprite without reversing the
  // sense of the angle.
  m.a = cs * sx;
  m.b = -sn * sy;
  m.c = sn * sx;
  m.d = cs * sy;
  m.tx = x - m.a * px - m.b * py;
  m.ty = y - m.c * px - m.d * py;
  return m;
}

std::optional<Aff> Aff::inverse() const {
  const double det = a * d - b * c;
  if (det == 0 || std::abs(det) < 1e-12) return std::nullopt;
  Aff m;
  m.a = d / det;
  m.b = -b / det;
  m.c = -c / det;
  m.d = a / det;
  // Built from the new m.a to m.d, which have to be set before this: the inverse shift is the old
  // one sent through the inverted matrix and negated.
  m.tx = -(m.a * tx + m.b * ty);
  m.ty = -(m.c * tx + m.d * ty);
  return m;
}

double floor_scene::waveSway(double e, double dir) {
  if (e <= 0 || e >= 1.4) return 0;
  const double u = e / 1.4;
  // Halfway, at u = 0.5, the sine is -1 and the result is -0.19 * 0.85, about -0.16 rad for dir 1.
  return dir * 0.19 * smath::smoothstep(u / 0.1) * (1 - 0.3 * u) * std::sin(3 * kPi * u);
}

// --- step ---

std::pair<double, double> Char::xBounds(double sceneWidth) const {
  const double m = margin();
  if (sceneWidth >= 2 * m) return {m, sceneWidth - m};
  return {sceneWidth / 2, sceneWidth / 2};
}

// Runs one frame in a fixed order. Timers and poses set the targets for lean (h) and squash (q),
// then the door, the local walk or the remote playback moves the character, then springs pull tilt
// and squash towards the targets, and layout builds the transform from the result. The door comes
// first: when _doorStep answers true, the character's own movement is skipped for that frame.
void Char::update(FloorScene& s, double dt) {
  t += dt;
  if (blink > 0) blink -= dt;
  blinkIn -= dt;
  if (blinkIn <= 0) {
    blink = 0.13;
    blinkIn = 2.2 + 3.5 * s._rand();
  }
  if (waveT > 0) waveT -= dt;
  updateGhost(dt);
  if (status != lastStatus) {
    lastStatus = status;
    statusAt = t;
  }
  // Rebuilt each frame by whichever branch moves the character; layout reads it to choose between
  // stepping and breathing.
  moving = false;
  double q = 0;  // squash target

  // Crouch, then hop.
  if (hopDelay > 0) {
    hopDelay -= dt;
    q = 0.16;
    if (hopDelay <= 0) {
      // Against kHopGravity this rises about 288² / (2 * 1520) = 27 px.
      hopV = 288;
      squashV -= 3.2;
    }
  }
  // On the take-off frame hop is still 0, so the speed has to be tested too.
  if (hop > 0 || hopV != 0) {
    hopV -= kHopGravity * dt;
    hop += hopV * dt;
    if (hop <= 0) {
      hop = 0;
      if (hopV < -32) squashV += std::min(5.0, std::max(0.0, -hopV / 0.8 / 110));
      hopV = 0;
    }
  }

  // The throw pose: lean back, then into the throw.
  double h = 0;  // lean target
  // throwT is 0 when the pose begins, so throwDur marks it as running.
  if (throwT > 0 || throwDur > 0) {
    throwT += dt;
    if (throwT < 0.32) {
      h = -0.26 * throwDir;
      q = 0.06;
    } else if (throwT < throwDur) {
      h = 0.3 * throwDir;
      q = -0.05;
    } else {
      throwT = 0;
      throwDur = 0;
      // A drag or fall may have taken over during the pose; only the throwing state is put back to
      // idle.
      if (state == CharState::throwing) {
        state = CharState::idle;
        if (isLocal) idleT = 0.8 + s._rand();
      }
    }
  }

  if (s._doorStep(*this, dt)) {
    if (moving) h += 0.04 * dir;
    state = moving ? CharState::walk : CharState::idle;
    // The fall in updateLocal does not run during a door action, so a character still in the air
    // is brought down here.
    if (!held && (y > 0 || vy != 0)) {
      vy -= kGravity * dt;
      y += vy * dt;
      if (y <= 0) {
        y = 0;
        vy = 0;
      }
    }
  } else if (isLocal) {
    h += updateLocal(s, dt);
  } else {
    const auto [lean, squashTarget] = updateRemote(s, dt);
    h += lean;
    if (squashTarget) q = *squashTarget;
  }
  s._doorAvoid(*this, dt);

  const double seated = state == CharState::sit ? 1 : 0;
  // Exponential easing gives the same course at any frame rate: after 0.1 s about half the gap is
  // left.
  sit = seated + (sit - seated) * std::exp(-7 * dt);

  if (held) {
    // The change in drag speed kicks the tilt, while the speed itself sets the lean it settles at,
    // so a sudden pull makes the body swing.
    const double v = dt > 0 ? (dragVx - prevDragVx) / dt : 0;
    prevDragVx = dragVx;
    tiltV += smath::clampD(v / 0.8 * 0.0028, -60, 60) * dt;
    const double g = smath::clampD(dragVx / 0.8 * 0.0007, -0.6, 0.6) + 0.05 * std::sin(2.3 * t);
    tiltV += (-50 * (tilt - g) - 3 * tiltV) * dt;
    tilt = smath::clampD(tilt + tiltV * dt, -1.1, 1.1);
    q = -0.07;  // hanging from the pointer stretches the body
  } else {
    // Much stiffer and more damped than the spring used while held, so the body straightens soon
    // after release.
    tiltV += (-160 * (tilt - h) - 13 * tiltV) * dt;
    tilt += tiltV * dt;
  }
  squashV += (-260 * (squash - q) - 10 * squashV) * dt;
  // The limits keep the height factor 1 - squash between 0.55 and 1.35, so a hard landing can't
  // turn the sprite over.
  squash = smath::clampD(squash + dt * squashV, -0.35, 0.45);
  layout(s);
}

double Char::updateLocal(FloorScene& s, double dt) {
  const auto [lo, hi] = xBounds(s.width);
  // Covers a character let go in the air: whatever it was doing, it starts to fall.
  if (!held && y > 0.5 && state != CharState::fall) state = CharState::fall;

  if (held) {
    state = CharState::drag;
    if (dt > 0) {
      const double ux = (pointerX - prevPointerX) / dt, uy = (pointerY - prevPointerY) / dt;
      // Smooths the uneven pointer speed; after 50 ms about half of the old value remains.
      dragVx = ux + (dragVx - ux) * std::exp(-14 * dt);
      dragVy = uy + (dragVy - uy) * std::exp(-14 * dt);
    }
    prevPointerX = pointerX;
    prevPointerY = pointerY;
    dragT += dt;
    moving = false;
    return 0;  // x and y follow the pointer through the layout
  }

  if (state == CharState::fall) {
    vy -= kGravity * dt;
    y += vy * dt;
    x += vx * dt;
    vx *= std::exp(-0.8 * dt);
    if (x < lo) {
      // abs sets the direction as well as the size, so the character leaves the wall whichever way
      // vx pointed.
      x = lo;
      vx = 0.45 * std::abs(vx);
    } else if (x > hi) {
      x = hi;
      vx = -0.45 * std::abs(vx);
    }
    if (y <= 0) {
      y = 0;
      const double speed = -vy, u = speed / 0.8;
      // Hard landings bounce at 30 % of their speed: 600 px/s goes up again at 180, which on the
      // next landing is under 208 and comes to rest.
      if (speed > 208) {
        vy = 0.3 * speed;
        squashV += std::min(6.0, std::max(0.0, u / 260));
        s._dust(x, s.height, u);
      } else {
        vy = 0;
        if (speed > 48) squashV += std::min(3.0, std::max(0.0, u / 200));
        vx = 0;
        state = CharState::idle;
        idleT = 1 + s._rand();
        x = smath::clampD(x, lo, hi);
      }
    }
    return 0;
  }

  double lean = 0;
  if (throwing != 0 || throwDur > 0) {
    // Standing still while an item is prepared.
    if (throwDur > 0)
      state = CharState::throwing;
    else if (state == CharState::walk || state == CharState::sit)
      state = CharState::idle;
  } else if (state == CharState::walk) {
    const double e = walkTo - x;
    if (std::abs(e) >= 1) {
      dir = e >= 0 ? 1 : -1;
      walkT += dt;
      // On a floor 1000 px wide the top speed is 73.3 px/s. The start runs at a quarter of it and
      // reaches full speed after about 0.26 s; the last 9 px slow down towards 30 %.
      const double speed =
          0.0733 * s.width * std::min(1.0, walkT / 0.35 + 0.25) * std::min(1.0, std::abs(e) / 12.8 + 0.3);
      // Never longer than the way left, so the walk can't overshoot and turn back.
      const double step = std::min(speed * dt, std::abs(e));
      x += dir * step;
      walkPhase += step / 8.8;
      moving = true;
      lean = 0.04 * dir;
    } else {
      state = CharState::idle;
      idleT = 1.5 + 4 * s._rand();
    }
  } else {
    idleT -= dt;
    if (idleT <= 0) pickNext(s, lo, hi);
  }
  x = smath::clampD(x, lo, hi);
  return lean;
}

// Picks what follows when idleT runs out. From standing, 58 % walk, 27 % stay idle and 15 % sit;
// from sitting, half stand idle and the rest go into the walk branch.
void Char::pickNext(FloorScene& s, double lo, double hi) {
  double c = s._rand();
  if (state == CharState::sit) {
    if (c < 0.5) {
      state = CharState::idle;
      idleT = 1 + 2 * s._rand();
      return;
    }
    c = 0;  // gets up and walks off
  }
  if (c < 0.58) {
    double g = (50 + 260 * s._rand()) * 0.8;
    // A walk of 40 to 248 px is capped at 12 to 57 % of the floor's width, which keeps it short on
    // a narrow floor.
    g = std::min(g, s.width * (0.12 + 0.45 * s._rand()));
    if (s._rand() < 0.5) g = -g;
    double target = x + g;
    // Goes the other way rather than stopping at the wall; the clamp below is for floors where
    // neither way fits.
    if (target < lo || target > hi) target = x - g;
    target = smath::clampD(target, lo, hi);
    // Too short a way would look like a twitch, so the character waits and picks again.
    if (std::abs(target - x) >= 12.8) {
      walkTo = target;
      state = CharState::walk;
      walkT = 0;
    } else {
      state = CharState::idle;
      idleT = 1 + 2 * s._rand();
    }
  } else if (c < 0.85) {
    state = CharState::idle;
    idleT = 2 + 4 * s._rand();
  } else {
    state = CharState::sit;
    idleT = 5 + 7 * s._rand();
    squashV += 1.2;
  }
}

// Answers the lean to add and, while dragged, a squash target; without one, update keeps the
// target it already has.
std::pair<double, std::optional<double>> Char::updateRemote(FloorScene& s, double dt) {
  if (!placed || samples.empty()) return {0, std::nullopt};

  // The sample to show, 180 ms behind the wall clock.
  const double b = double(s._nowMs()) - kPlaybackDelayMs;
  double fx = samples.back().fx, fy = samples.back().fy;
  CharState shownState = samples.back().state;
  int shownDir = samples.back().dir;
  if (b <= double(samples.front().ms)) {
    fx = samples.front().fx;
    fy = samples.front().fy;
    shownState = samples.front().state;
    shownDir = samples.front().dir;
  } else if (b < double(samples.back().ms)) {
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
      const Sample& s0 = samples[i];
      const Sample& s1 = samples[i + 1];
      if (double(s0.ms) <= b && b <= double(s1.ms)) {
        const double span = double(s1.ms - s0.ms);
        // With samples at 1000 and 1100 ms and b at 1050, k is 0.5. Two samples in the same
        // millisecond would divide by zero, so the later one is taken.
        const double k = span < 1 ? 1 : (b - double(s0.ms)) / span;
        fx = s0.fx + (s1.fx - s0.fx) * k;
        fy = s0.fy + (s1.fy - s0.fy) * k;
        // The state changes only once playback reaches the next sample, while the facing already
        // looks ahead to it.
        shownState = s0.state;
        shownDir = s1.dir != 0 ? s1.dir : s0.dir;
        break;
      }
    }
  }
  if (shownDir != 0) remoteDir = shownDir;

  // Drags and falls follow the newest sample at once.
  const bool urgent = shownState == CharState::drag || shownState == CharState::fall;
  const double targetX = urgent ? remoteX : fx * s.width;
  const double targetY = urgent ? remoteY : fy * s.height;

  const double oldX = x;
  const double d = targetX - x;
  // A gap this wide is jumped; at the limited speed below it would take over seven seconds to
  // cross.
  if (std::abs(d) > 0.6 * s.width) {
    x = targetX;
  } else {
    // 8 % of the width per second is a little more than the 7.33 % of a local walk, so playback
    // can keep up with a walker.
    const double step = std::min(std::abs(d), 0.08 * s.width * dt);
    x += d >= 0 ? step : -step;
    if (std::abs(targetX - x) < 0.2) x = targetX;
  }
  const double u = dt > 0 ? (x - oldX) / dt : 0;
  vx = u + (vx - u) * std::exp(-10 * dt);

  const double oldY = y;
  const double rate = urgent ? 14 : 9;
  y = targetY + (oldY - targetY) * std::exp(-rate * dt);
  if (std::abs(y - targetY) < 0.3) y = targetY;
  const double w = dt > 0 ? (y - oldY) / dt : 0;
  // A landing is a drop from above 4.8 px to near the floor within one frame at more than 64 px/s;
  // slow settling stays quiet.
  if (oldY > 4.8 && y <= 0.5 && w < -64) {
    squashV += std::min(5.0, std::max(0.0, std::abs(w) / 0.8 / 260));
    if (std::abs(w) > 208) s._dust(x, s.height, std::abs(w) / 0.8);
  }

  state = shownState;
  if (state == CharState::drag) {
    dragT += dt;
    return {smath::clampD(-vx * 0.0022 / 0.8, -0.7, 0.7), -0.07};
  }
  if (remoteDir != 0) dir = remoteDir;
  // Judged by the motion shown rather than the reported state, so a character still catching up
  // after an idle report keeps stepping.
  if (std::abs(vx) > 6.4 && y < 1 && state != CharState::sit && state != CharState::fall) {
    moving = true;
    dir = vx >= 0 ? 1 : -1;
    walkPhase += std::abs(x - oldX) / 8.8;
    return {0.04 * dir, std::nullopt};
  }
  return {0, std::nullopt};
}

void Char::updateGhost(double dt) {
  if (ghostTip > 0) ghostTip -= dt;
  // 0 means no end is set, and the ghost look stays until ghost is cleared elsewhere.
  if (ghostEnd > 0) {
    ghostEnd -= dt;
    if (ghostEnd <= 0) ghost = false;
  }
  const double step = dt / 0.42;
  ghostAmt = ghost ? std::min(1.0, ghostAmt + step) : std::max(0.0, ghostAmt - step);
}

// --- layout and hits ---

void Char::layout(FloorScene& s) {
  const double w = lookW(), h = lookH();
  const bool dragged = held || (!isLocal && state == CharState::drag);

  QImage image = look ? look->stand : QImage();
  if (look && (moving || dragged)) {
    // A dragged character changes images six times a second, because its walkPhase stands still.
    const double phase = dragged ? dragT * 6 : walkPhase;
    if (isOdd(phase) && !look->walk.isNull()) image = look->walk;
  }

  double angle = tilt;
  double sx = 1, sy = 1, bob = 0;
  if (moving) {
    // 0 as a step begins and ends, 1 in the middle: the body is lowest and widest at the ends and
    // lifted by 2.56 px halfway.
    const double swing = std::sin(kPi * (walkPhase - std::floor(walkPhase)));
    if (!look || look->walk.isNull()) angle += 0.085 * std::sin(kPi * walkPhase);  // rocks instead
    const double f = 1 - swing;
    sy = 1 - 0.045 * f * f;
    sx = 1 + 0.03 * f * f;
    bob = 2.56 * swing;
  } else if (state != CharState::drag && state != CharState::fall) {
    const double breath = std::sin(2 * kPi * t / 2.8);
    sy = 1 + 0.022 * breath;
    sx = 1 - 0.014 * breath;
  }
  double scaleY = sy * (1 - 0.18 * sit) * (1 - squash);
  // Widens as the height shrinks: a squash of 0.2 gives 0.8 of the height and 1.15 of the width.
  double scaleX = sx * (1 + 0.12 * sit) * (1 + 0.75 * squash);
  if (doorScale != 1) {
    scaleY *= doorScale;
    scaleX *= doorScale;
  }
  if (ghostAmt > 0.01) angle += 0.03 * ghostAmt * std::sin(2 * kPi * t / 3.6);
  double waveLift = 0;
  if (waveT > 0 && !held) {
    const double e = waveElapsed();
    angle += floor_scene::waveSway(e, dir);
    if (e > 0 && e < 0.42) waveLift = 5.6 * std::sin(kPi * e / 0.42);
  }
  const double facing = dir >= 0 ? 1 : -1;

  if (held) {
    // Pins the grabbed sprite point to the pointer, so the body swings around it. x and y are then
    // read back from the feet, and a fall after release starts where the character was seen.
    aff = Aff::pivot(grabX, grabY, pointerX, pointerY, angle, scaleX * facing, scaleY);
    const QPointF feet = aff.transformPoint(w / 2, h - 1);
    x = feet.x();
    y = s.height - feet.y();
  } else {
    // y, hop, bob and waveLift count upwards while scene y grows downwards, hence the
    // subtractions.
    aff = Aff::pivot(w / 2, h - 1, x, s.height - y - hop - bob - waveLift, angle, scaleX * facing, scaleY);
  }
  const QPointF head = aff.transformPoint(w / 2, 0);
  headX = head.x();
  headY = head.y();
  frame = image;
}

std::optional<QPointF> Char::inverse(double px, double py) const {
  const std::optional<Aff> inv = aff.inverse();
  if (!inv) return std::nullopt;
  return inv->transformPoint(px, py);
}

bool Char::hit(double px, double py) const {
  // Without a look nothing is drawn, so nothing can be hit (clicks pass through on the desktop).
  if (!look || inDoor) return false;
  const std::optional<QPointF> p = inverse(px, py);
  if (!p) return false;
  return p->x() >= -10 && p->x() <= look->width + 10 && p->y() >= -10 && p->y() <= look->height + 5;
}
