/*
 * Advances one character by dt seconds and leaves it ready to paint. The clocks, the hop and the
 * throw pose run first, then the door may move the character; only when the door has no claim does
 * it walk by itself (_local) or play back reported samples (_remote). These stages hand on a
 * target lean and squash, which damped springs then chase, while impulses such as landings go
 * straight into squashV. layOut() comes last, because it turns the finished pose into the
 * transform, frame and head point.
 */
#include "app/scene/char_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/scene/cast.h"
#include "app/scene/door.h"
#include "app/scene/particles.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kGravity = 1840;     // px/s², falls
constexpr double kHopGravity = 1520;  // px/s², hops
constexpr double kPlaybackDelayMs = 180;

bool isOdd(double phase) {
  return int64_t(std::floor(phase)) % 2 != 0;
}

// The ghost look's timers, and its fade in and out over 0.42 s.
void stepGhost(Char& c, double dt) {
  if (c.ghostTip > 0) c.ghostTip -= dt;
  if (c.ghostEnd > 0) {
    c.ghostEnd -= dt;
    if (c.ghostEnd <= 0) c.ghost = false;
  }
  const double step = dt / 0.42;
  c.ghostAmt = c.ghost ? std::min(1.0, c.ghostAmt + step) : std::max(0.0, c.ghostAmt - step);
}

}  // namespace

// --- step ---

void CharStepper::step(Char& c, double dt) {
  c.t += dt;
  if (c.blink > 0) c.blink -= dt;
  c.blinkIn -= dt;
  if (c.blinkIn <= 0) {
    c.blink = 0.13;
    c.blinkIn = 2.2 + 3.5 * _ctx.rand();
  }
  if (c.waveT > 0) c.waveT -= dt;
  stepGhost(c, dt);
  if (c.status != c.lastStatus) {
    c.lastStatus = c.status;
    c.statusAt = c.t;
  }
  // Cleared at each step; the door, _local or _remote sets it again, and layOut() then shows the
  // walk.
  c.moving = false;
  double q = 0;  // squash target

  // Crouch, then hop.
  if (c.hopDelay > 0) {
    // The crouch holds a squash target of 0.16 until the delay ends, then an upward speed of 288
    // px/s lifts the body by about 288 * 288 / (2 * 1520) = 27 px.
    c.hopDelay -= dt;
    q = 0.16;
    if (c.hopDelay <= 0) {
      c.hopV = 288;
      c.squashV -= 3.2;
    }
  }
  if (c.hop > 0 || c.hopV != 0) {
    c.hopV -= kHopGravity * dt;
    c.hop += c.hopV * dt;
    if (c.hop <= 0) {
      c.hop = 0;
      if (c.hopV < -32) c.squashV += std::min(5.0, std::max(0.0, -c.hopV / 0.8 / 110));
      c.hopV = 0;
    }
  }

  // The throw pose: lean back, then into the throw.
  double h = 0;  // lean target
  if (c.throwT > 0 || c.throwDur > 0) {
    c.throwT += dt;
    if (c.throwT < 0.32) {
      h = -0.26 * c.throwDir;
      q = 0.06;
    } else if (c.throwT < c.throwDur) {
      h = 0.3 * c.throwDir;
      q = -0.05;
    } else {
      c.throwT = 0;
      c.throwDur = 0;
      // Only a state that is still throwing goes back to idle, so a drag or a fall that took over
      // meanwhile is kept.
      if (c.state == CharState::throwing) {
        c.state = CharState::idle;
        if (c.isLocal) c.idleT = 0.8 + _ctx.rand();
      }
    }
  }

  // True means the door is in charge, and neither _local nor _remote may move the character in
  // this step. One still in the air keeps falling here, but lands without a bounce.
  if (_door.stepChar(c, dt)) {
    if (c.moving) h += 0.04 * c.dir;
    c.state = c.moving ? CharState::walk : CharState::idle;
    if (!c.drag.held && (c.y > 0 || c.vy != 0)) {
      c.vy -= kGravity * dt;
      c.y += c.vy * dt;
      if (c.y <= 0) {
        c.y = 0;
        c.vy = 0;
      }
    }
  } else if (c.isLocal) {
    h += _local(c, dt);
  } else {
    const auto [lean, squashTarget] = _remote(c, dt);
    h += lean;
    if (squashTarget) q = *squashTarget;
  }
  _door.keepOut(c, dt);

  const double seated = c.state == CharState::sit ? 1 : 0;
  // Closes the gap to 0 or 1 by the same share in the same time whatever the frame rate: about
  // half of it in 0.1 s.
  c.sit = seated + (c.sit - seated) * std::exp(-7 * dt);

  if (c.drag.held) {
    // The pointer's change of speed kicks the tilt, and its speed sets the angle to hang at.
    // Stiffness 50 and damping 3, against 160 and 13 below, let a held body swing longer.
    const double v = dt > 0 ? (c.drag.vx - c.drag.prevVx) / dt : 0;
    c.drag.prevVx = c.drag.vx;
    c.tiltV += smath::clampD(v / 0.8 * 0.0028, -60, 60) * dt;
    const double g = smath::clampD(c.drag.vx / 0.8 * 0.0007, -0.6, 0.6) + 0.05 * std::sin(2.3 * c.t);
    c.tiltV += (-50 * (c.tilt - g) - 3 * c.tiltV) * dt;
    c.tilt = smath::clampD(c.tilt + c.tiltV * dt, -1.1, 1.1);
    q = -0.07;  // hanging from the pointer stretches the body
  } else {
    // The speed is updated first and the position then uses the new speed, which keeps such
    // springs steady at ordinary frame times. Tilt and squash are both underdamped, so a kick
    // overshoots and rings before it settles.
    c.tiltV += (-160 * (c.tilt - h) - 13 * c.tiltV) * dt;
    c.tilt += c.tiltV * dt;
  }
  c.squashV += (-260 * (c.squash - q) - 10 * c.squashV) * dt;
  c.squash = smath::clampD(c.squash + dt * c.squashV, -0.35, 0.45);
  layOut(c);
}

double CharStepper::_local(Char& c, double dt) {
  const auto [lo, hi] = c.xBounds(_ctx.width());
  if (!c.drag.held && c.y > 0.5 && c.state != CharState::fall) c.state = CharState::fall;

  if (c.drag.held) {
    c.state = CharState::drag;
    if (dt > 0) {
      const double ux = (c.drag.pointerX - c.drag.prevX) / dt, uy = (c.drag.pointerY - c.drag.prevY) / dt;
      c.drag.vx = ux + (c.drag.vx - ux) * std::exp(-14 * dt);
      c.drag.vy = uy + (c.drag.vy - uy) * std::exp(-14 * dt);
    }
    c.drag.prevX = c.drag.pointerX;
    c.drag.prevY = c.drag.pointerY;
    c.drag.t += dt;
    c.moving = false;
    return 0;  // x and y follow the pointer through the layout
  }

  if (c.state == CharState::fall) {
    c.vy -= kGravity * dt;
    c.y += c.vy * dt;
    c.x += c.vx * dt;
    c.vx *= std::exp(-0.8 * dt);
    if (c.x < lo) {
      c.x = lo;
      c.vx = 0.45 * std::abs(c.vx);
    } else if (c.x > hi) {
      c.x = hi;
      c.vx = -0.45 * std::abs(c.vx);
    }
    if (c.y <= 0) {
      c.y = 0;
      const double speed = -c.vy, u = speed / 0.8;
      // Above 208 px/s it bounces with 30% of the speed and stays in fall. A landing at 800 leaves
      // at 240, the next one leaves at about 72, and the third settles.
      if (speed > 208) {
        c.vy = 0.3 * speed;
        c.squashV += std::min(6.0, std::max(0.0, u / 260));
        _particles.dust(c.x, _ctx.height(), u);
      } else {
        c.vy = 0;
        if (speed > 48) c.squashV += std::min(3.0, std::max(0.0, u / 200));
        c.vx = 0;
        c.state = CharState::idle;
        c.idleT = 1 + _ctx.rand();
        c.x = smath::clampD(c.x, lo, hi);
      }
    }
    return 0;
  }

  double lean = 0;
  if (c.throwing != 0 || c.throwDur > 0) {
    // Standing still while an item is prepared.
    if (c.throwDur > 0)
      c.state = CharState::throwing;
    else if (c.state == CharState::walk || c.state == CharState::sit)
      c.state = CharState::idle;
  } else if (c.state == CharState::walk) {
    const double e = c.walkTo - c.x;
    if (std::abs(e) >= 1) {
      c.dir = e >= 0 ? 1 : -1;
      c.walkT += dt;
      // Full speed crosses the width in about 13.6 s. The walk starts at about a quarter of it,
      // reaches it after 0.26 s and slows again within the last 9 px.
      const double speed = 0.0733 * _ctx.width() * std::min(1.0, c.walkT / 0.35 + 0.25) *
                           std::min(1.0, std::abs(e) / 12.8 + 0.3);
      // Capped at the distance left, or a long frame would carry it past walkTo and make it turn
      // back.
      const double step = std::min(speed * dt, std::abs(e));
      c.x += c.dir * step;
      c.walkPhase += step / 8.8;
      c.moving = true;
      lean = 0.04 * c.dir;
    } else {
      c.state = CharState::idle;
      c.idleT = 1.5 + 4 * _ctx.rand();
    }
  } else {
    c.idleT -= dt;
    if (c.idleT <= 0) _pickNext(c, lo, hi);
  }
  c.x = smath::clampD(c.x, lo, hi);
  return lean;
}

void CharStepper::_pickNext(Char& c, double lo, double hi) {
  double r = _ctx.rand();
  if (c.state == CharState::sit) {
    if (r < 0.5) {
      c.state = CharState::idle;
      c.idleT = 1 + 2 * _ctx.rand();
      return;
    }
    r = 0;  // gets up and walks off
  }
  if (r < 0.58) {
    double g = (50 + 260 * _ctx.rand()) * 0.8;
    g = std::min(g, _ctx.width() * (0.12 + 0.45 * _ctx.rand()));
    if (_ctx.rand() < 0.5) g = -g;
    double target = c.x + g;
    // Turns round rather than walking into the edge: from x = 100 with lo = 30, g = -120 would end
    // at -20, so the target becomes 220. A walk that the clamp cuts below 12.8 px is swapped for a
    // pause.
    if (target < lo || target > hi) target = c.x - g;
    target = smath::clampD(target, lo, hi);
    if (std::abs(target - c.x) >= 12.8) {
      c.walkTo = target;
      c.state = CharState::walk;
      c.walkT = 0;
    } else {
      c.state = CharState::idle;
      c.idleT = 1 + 2 * _ctx.rand();
    }
  } else if (r < 0.85) {
    c.state = CharState::idle;
    c.idleT = 2 + 4 * _ctx.rand();
  } else {
    c.state = CharState::sit;
    c.idleT = 5 + 7 * _ctx.rand();
    c.squashV += 1.2;
  }
}

std::pair<double, std::optional<double>> CharStepper::_remote(Char& c, double dt) {
  if (!c.remote.placed || c.remote.samples.empty()) return {0, std::nullopt};

  // The sample to show, 180 ms behind the wall clock.
  const double b = double(_ctx.nowMs()) - kPlaybackDelayMs;
  // The newest sample is the default, so once playback passes it the character holds there instead
  // of being projected onward. Before the oldest sample, that one is held.
  double fx = c.remote.samples.back().fx, fy = c.remote.samples.back().fy;
  CharState shownState = c.remote.samples.back().state;
  int shownDir = c.remote.samples.back().dir;
  if (b <= double(c.remote.samples.front().ms)) {
    fx = c.remote.samples.front().fx;
    fy = c.remote.samples.front().fy;
    shownState = c.remote.samples.front().state;
    shownDir = c.remote.samples.front().dir;
  } else if (b < double(c.remote.samples.back().ms)) {
    for (size_t i = 0; i + 1 < c.remote.samples.size(); ++i) {
      const Sample& s0 = c.remote.samples[i];
      const Sample& s1 = c.remote.samples[i + 1];
      // Samples at 1000 and 1100 ms with b = 1075 give k = 0.75, so fx from 0.2 to 0.4 shows 0.35.
      // The state is not blended: it stays the earlier sample's until the later one is passed.
      if (double(s0.ms) <= b && b <= double(s1.ms)) {
        const double span = double(s1.ms - s0.ms);
        const double k = span < 1 ? 1 : (b - double(s0.ms)) / span;
        fx = s0.fx + (s1.fx - s0.fx) * k;
        fy = s0.fy + (s1.fy - s0.fy) * k;
        shownState = s0.state;
        shownDir = s1.dir != 0 ? s1.dir : s0.dir;
        break;
      }
    }
  }
  if (shownDir != 0) c.remote.dir = shownDir;

  // Drags and falls follow the newest sample at once.
  const bool urgent = shownState == CharState::drag || shownState == CharState::fall;
  const double targetX = urgent ? c.remote.x : fx * _ctx.width();
  const double targetY = urgent ? c.remote.y : fy * _ctx.height();

  const double oldX = c.x;
  const double d = targetX - c.x;
  // A gap over 60% of the width is jumped; a smaller one closes at no more than 8% of the width
  // per second, a little above the 7.33% of the walk in _local.
  if (std::abs(d) > 0.6 * _ctx.width()) {
    c.x = targetX;
  } else {
    const double step = std::min(std::abs(d), 0.08 * _ctx.width() * dt);
    c.x += d >= 0 ? step : -step;
    if (std::abs(targetX - c.x) < 0.2) c.x = targetX;
  }
  // The speed comes from how far it moved on screen, not from the samples, so the lean and the
  // walk match what is seen.
  const double u = dt > 0 ? (c.x - oldX) / dt : 0;
  c.vx = u + (c.vx - u) * std::exp(-10 * dt);

  const double oldY = c.y;
  const double rate = urgent ? 14 : 9;
  c.y = targetY + (oldY - targetY) * std::exp(-rate * dt);
  if (std::abs(c.y - targetY) < 0.3) c.y = targetY;
  const double w = dt > 0 ? (c.y - oldY) / dt : 0;
  if (oldY > 4.8 && c.y <= 0.5 && w < -64) {
    c.squashV += std::min(5.0, std::max(0.0, std::abs(w) / 0.8 / 260));
    if (std::abs(w) > 208) _particles.dust(c.x, _ctx.height(), std::abs(w) / 0.8);
  }

  c.state = shownState;
  if (c.state == CharState::drag) {
    c.drag.t += dt;
    return {smath::clampD(-c.vx * 0.0022 / 0.8, -0.7, 0.7), -0.07};
  }
  if (c.remote.dir != 0) c.dir = c.remote.dir;
  // Walking is judged by that speed, not by the reported state, and the direction of motion
  // overrides the reported one.
  if (std::abs(c.vx) > 6.4 && c.y < 1 && c.state != CharState::sit && c.state != CharState::fall) {
    c.moving = true;
    c.dir = c.vx >= 0 ? 1 : -1;
    c.walkPhase += std::abs(c.x - oldX) / 8.8;
    return {0.04 * c.dir, std::nullopt};
  }
  return {0, std::nullopt};
}

// --- layout ---

void CharStepper::layOut(Char& c) const {
  const double w = c.lookW(), h = c.lookH();
  const bool dragged = c.drag.held || (!c.isLocal && c.state == CharState::drag);

  QImage image = c.look ? c.look->stand : QImage();
  if (c.look && (c.moving || dragged)) {
    const double phase = dragged ? c.drag.t * 6 : c.walkPhase;
    if (isOdd(phase) && !c.look->walk.isNull()) image = c.look->walk;
  }

  double angle = c.tilt;
  double sx = 1, sy = 1, bob = 0;
  if (c.moving) {
    // swing is 0 as a step starts and ends and 1 halfway, lifting the body 2.56 px. f is its
    // opposite and flattens the body by 4.5% at each footfall.
    const double swing = std::sin(kPi * (c.walkPhase - std::floor(c.walkPhase)));
    if (!c.look || c.look->walk.isNull()) angle += 0.085 * std::sin(kPi * c.walkPhase);  // rocks instead
    const double f = 1 - swing;
    sy = 1 - 0.045 * f * f;
    sx = 1 + 0.03 * f * f;
    bob = 2.56 * swing;
  } else if (c.state != CharState::drag && c.state != CharState::fall) {
    const double breath = std::sin(2 * kPi * c.t / 2.8);
    sy = 1 + 0.022 * breath;
    sx = 1 - 0.014 * breath;
  }
  // Height lost comes back in part as width: a squash of 0.16 gives 0.84 of the height and 1.12 of
  // the width. A negative squash stretches the body.
  double scaleY = sy * (1 - 0.18 * c.sit) * (1 - c.squash);
  double scaleX = sx * (1 + 0.12 * c.sit) * (1 + 0.75 * c.squash);
  if (c.door.scale != 1) {
    scaleY *= c.door.scale;
    scaleX *= c.door.scale;
  }
  if (c.ghostAmt > 0.01) angle += 0.03 * c.ghostAmt * std::sin(2 * kPi * c.t / 3.6);
  double waveLift = 0;
  if (c.waveT > 0 && !c.drag.held) {
    const double e = c.waveElapsed();
    angle += waveSway(e, c.dir);
    if (e > 0 && e < 0.42) waveLift = 5.6 * std::sin(kPi * e / 0.42);
  }
  const double facing = c.dir >= 0 ? 1 : -1;

  if (c.drag.held) {
    // Pins the grabbed point to the pointer, then reads x and y back from where the feet end up,
    // so that a fall after release starts from the place where it hung.
    c.aff = Aff::pivot(c.drag.grabX, c.drag.grabY, c.drag.pointerX, c.drag.pointerY, angle, scaleX * facing,
                       scaleY);
    const QPointF feet = c.aff.transformPoint(w / 2, h - 1);
    c.x = feet.x();
    c.y = _ctx.height() - feet.y();
  } else {
    // Pivots on the same foot point as above, so tilt and scaling leave the feet in place. The
    // lifts are subtracted because y counts up from the floor and the painter counts down.
    c.aff = Aff::pivot(w / 2, h - 1, c.x, _ctx.height() - c.y - c.hop - bob - waveLift, angle,
                       scaleX * facing, scaleY);
  }
  const QPointF head = c.aff.transformPoint(w / 2, 0);
  c.headX = head.x();
  c.headY = head.y();
  c.frame = image;
}
