// The step every item takes: waiting its turn, the highlight of a press, the wind-up in the sender's hand,
// resting on the floor or in my stack, and going back to its place after being watched.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/scene/cast.h"
#include "app/scene/items.h"
#include "app/scene/particles.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
// Below these a press's highlight and a slide into the stack neither show nor move a device pixel.
constexpr double kNoPress = 1e-4;
constexpr double kInPlace = 0.005;

}  // namespace

void Items::step(Item& item, double dt) {
  if (item.still) return;
  // Lying still with its art let go, nothing pending and no wiggle to come: it takes this last step and lies
  // still from now on, until something stirs it (a press, an opening, a new floor size or pixel ratio).
  if (item.ph == Ph::floor && item.artAsleep && !item.showSheet && !item.artJob && !item.pressed &&
      item.press == 0 && !item.src.mine && !item.stacked && item.wiggle <= 0) {
    item.t += dt;
    item.kind->step(item, dt, *this);
    item.y = floorY(item);
    item.rot = item.restRot;
    _settle(item);
    return;
  }
  collectArt(item);
  // A resting item keeps only its small picture, about a tenth of its art; leaving its rest, it gets the art
  // back while it lifts (its small picture shows meanwhile).
  const bool resting = item.ph == Ph::floor && !item.showSheet;
  if (item.artAsleep && !resting)
    _requestArt(item);
  else if (resting && !item.artAsleep && !item.artJob && item.kind->sleepArt(item, itemSeed(item.src.handle)))
    item.artAsleep = true;
  if (item.fast && (item.ph == Ph::lift || item.ph == Ph::unfold || item.ph == Ph::refold)) dt *= 2.2;
  item.t += dt;
  if (item.ph == Ph::wait) {
    if (item.t >= item.delay) {
      item.t = 0;
      beginThrow(item);
    }
    return;
  }
  const double g = item.pressed ? 1 : 0;
  item.press = g + (item.press - g) * std::exp(-14 * dt);
  if (!item.pressed && item.press < kNoPress) item.press = 0;  // gone, and the item lies still again
  if (item.kind->step(item, dt, *this)) return;

  const double t = item.t;
  switch (item.ph) {
    case Ph::windup: {
      Char* sender = _cast.find(item.src.from);
      if (!sender) {
        startFlight(item);
        break;
      }
      const double c = smath::easeOutCubic(t / 0.32);
      const QPointF back = handPos(*sender, true);
      item.x += (back.x() - item.x) * c;
      item.y += (back.y() - item.y) * c;
      item.zoom = 0.62 - 0.07 * c;
      item.rot += (-0.7 * sender->dir - item.rot) * c;
      if (t < 0.32) break;
      const QPointF front = handPos(*sender, false);
      item.x += (front.x() - item.x) * 0.6;
      item.y += (front.y() - item.y) * 0.6;
      startFlight(item);
      break;
    }
    case Ph::floor: {
      item.y = floorY(item);
      item.rot = item.restRot;
      if (item.stacked) {
        item.x = item.slotX + (item.x - item.slotX) * std::exp(-9 * dt);
        if (std::abs(item.x - item.slotX) < kInPlace) item.x = item.slotX;
        item.y = item.slotY;
        item.rot = item.slotRot;
      }
      if (item.src.mine && !item.buried) {
        item.nextWiggle -= dt;
        if (item.nextWiggle <= 0 && item.wiggle <= 0) {
          item.wiggle = 0.8;
          item.nextWiggle = 3 + 2.5 * _ctx.rand();
          _particles.sparkles(2, item.x, item.y - 5);
        }
      }
      if (item.wiggle > 0) {
        // Two small hops that die away, about the angle it rests at (its slot's in the stack).
        item.wiggle -= dt;
        const double e = 0.8 - item.wiggle, f = 1 - e / 0.8;
        item.rot += 0.22 * std::sin(24 * e) * f;
        item.y -= 4 * std::abs(std::sin(kPi * e / 0.4)) * f;
      }
      break;
    }
    default:
      break;
  }
}

void Items::peekReturn(Item& item, double fromX, double fromY, double c) {
  item.showSheet = false;
  const double d = smath::easeInOutCubic(smath::clamp01(c / 0.5));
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
  item.y = floorY(item);
  if (item.photo) item.alpha = 1;
}
