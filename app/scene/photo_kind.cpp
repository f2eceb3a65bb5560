// Photos: their polaroid art, shown and shaken by the sender, a flight that turns them face down, resting
// face down, lifting face up to develop, dropping away when closed, and being watched.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/scene/cast.h"
#include "app/scene/item_kinds.h"
#include "app/scene/particles.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// Sets up only the card's measurements, enough to place and move it; the pictures come later, from
// the function that painter returns, by way of install. madeFor keeps the scene size of this
// moment, so painter works out the same limits even if the scene has been resized since.
void PhotoKind::make(Item& item, int /*seed*/, SceneContext& ctx) const {
  item.madeFor = QSizeF(ctx.width(), ctx.height());
  double maxW = 0, maxH = 0;
  _limits(item, maxW, maxH);
  const QImage& image = item.src.image;
  item.photo = textures::photoGeometry(item.src.text, item.src.mine, image.isNull() ? QSize() : image.size(),
                                       maxH, maxW);
  item.restRot = (2 * ctx.rand() - 1) * 0.22;
}

void PhotoKind::_limits(const Item& item, double& maxW, double& maxH) {
  const double width = item.madeFor.width(), height = item.madeFor.height();
  // A scene of 390 by 800 gives limits of 312 by 460: 0.8 of the width, and a height of 598 cut to
  // the upper bound.
  maxW = std::min(0.8 * width, 420.0);
  maxH = smath::clampD(0.86 * height - 90, 120, 460);
}

std::function<ItemPixels()> PhotoKind::painter(const Item& item, int seed, double ratio) const {
  double maxW = 0, maxH = 0;
  _limits(item, maxW, maxH);
  // The returned function holds copies of its inputs and no reference to the item, so the item may
  // change or go away before it runs.
  const SceneItem src = item.src;
  return [=] {
    ItemPixels px;
    px.photo = textures::makePhotoArt(src.text, src.mine, src.image, seed, maxH, maxW, ratio);
    return px;
  };
}

void PhotoKind::install(Item& item, ItemPixels pixels) const {
  // An empty result leaves the present art or measurements in place.
  if (pixels.photo) item.photo = std::move(pixels.photo);
}

bool PhotoKind::sleepArt(Item& item, int) const {
  if (!item.photo) return false;
  PhotoArt& art = *item.photo;
  // True is kept for art really dropped, so a second call in a row returns false.
  if (art.film.isNull() && art.back.isNull() && art.developed.isNull()) return false;
  // Face down at rest only the small card is drawn; the full-size pictures are made again as it lifts.
  art.film = art.back = art.developed = QImage();
  item.openSnap = {};
  return true;
}

double PhotoKind::floorY(const Item& item, double floorH) const {
  if (!item.photo) return floorH - 1;
  // The lowest corner of the tilted small card touches the floor line.
  const double r = std::abs(item.restRot);
  // With a card of 68 by 80, a tilt of 0.2 rad and a zoom of 0.5, the centre lies (39.2 + 6.8) ·
  // 0.5 + 1 = 24 px above floorH.
  return floorH - (item.photo->smallH / 2 * std::cos(r) + item.photo->smallW / 2 * std::sin(r)) * item.zoom -
         1;
}

Flight PhotoKind::flight(double a) const {
  // The first value grows with a from 0.5 to its cap of 1.15 at 715, the second from 24 to its cap
  // of 90 at 500; for a = 300 they are about 0.77 and 54.
  return {smath::clampD(a / 1100 + 0.5, 0.5, 1.15), smath::clampD(0.18 * a, 24, 90), 7};
}

// Records the pose that the lift phase starts from. The angle is wrapped so that the photo turns
// upright the short way, and a pressed photo starts from its pressed size: zoom 0.5 and press 1
// give 0.56.
void PhotoKind::open(Item& item) const {
  item.ph = Ph::lift;
  item.t = 0;
  item.liftX = item.x;
  item.liftY = item.y;
  item.liftRot = wrapAngle(item.rot);
  item.liftZoom = item.zoom * (1 + 0.12 * item.press);
  item.develop = 0;
}

QPointF PhotoKind::_openCenter(const Item& item, double width, double height) {
  const double full = item.photo ? item.photo->imageH : 0;
  const double y = std::min(std::max(0.46 * height, full / 2 + 6), height - full / 2 - 4);
  return {std::round(width / 2), std::round(y)};
}

QPointF PhotoKind::_prepPos(const Char& sender, const Item& item, double width, double height) const {
  const double sw = item.photo ? item.photo->smallW : 68, sh = item.photo ? item.photo->smallH : 0;
  const double half = 0.4 * sw;
  double x = sender.x + sender.dir * (0.5 * sender.lookW() + half + 4);
  x = x < half + 4 ? half + 4 : std::min(x, width - half - 4);
  const double y = std::max(height - sender.y - 0.5 * sender.lookH() - 0.35 * 0.8 * sh, 0.4 * sh + 4);
  return {x, y};
}

// Lasts 1.06 s in all: 0.28 s popping up, 0.56 s of shaking and 0.22 s of drawing back. The
// position is worked out from the sender in each frame, so the card follows a sender who moves.
void PhotoKind::_prep(Item& item, Items& items) const {
  Char* sender = items.cast().find(item.src.from);
  if (!sender) {
    items.startFlight(item);
    return;
  }
  const double t = item.t;
  const QPointF at = _prepPos(*sender, item, items.ctx().width(), items.ctx().height());
  item.x = at.x();
  item.y = at.y();
  item.flip = 0;
  const double f = sender->dir;
  if (t < 0.28) {
    // It pops up...
    const double b = smath::easeOutBack(t / 0.28);
    item.zoom = 0.8 * b;
    item.rot = 0.25 * f * (1 - b);
    item.y += 12 * (1 - b);
  } else if (t < 0.84) {
    // ...is shaken three times, more and more gently...
    item.zoom = 0.8;
    const double c = (t - 0.28) / 0.56, s = std::sin(6 * kPi * c);
    item.rot = 0.2 * s * (1 - 0.6 * c);
    item.x = at.x() + 3.5 * s * (1 - c);
  } else {
    // ...and drawn back for the throw.
    const double d = smath::easeInOutCubic((t - 0.84) / 0.22);
    item.zoom = 0.8 - 0.18 * d;
    item.rot = -0.35 * f * d;
    if (t >= 1.06) {
      item.ph = Ph::windup;
      item.t = 0;
      Items::windUp(*sender, f);
    }
  }
}

bool PhotoKind::step(Item& item, double dt, Items& items) const {
  const PhotoArt& art = *item.photo;
  // t is a copy taken before the switch, so a case that sets item.t to 0 still works with the time
  // of the phase it is leaving. The new phase first runs on the next call.
  const double t = item.t, width = items.ctx().width(), height = items.ctx().height();
  switch (item.ph) {
    case Ph::prep:
      _prep(item, items);
      return true;
    case Ph::windup:
      item.flip = 0;
      return false;
    case Ph::flight: {
      const double k = smath::clamp01(t / item.dur);
      // Both are worked out again in each frame, so the path bends to a target that moves and to a
      // card that is still changing size.
      const double tx = items.landTarget(item), fy = floorY(item, height);
      item.zoom += (0.5 - item.zoom) * (1 - std::exp(-6 * dt));
      item.x = item.fromX + (tx - item.fromX) * k;
      item.y = item.fromY + (fy - item.fromY) * k - item.arc * 4 * k * (1 - k);
      item.rot += item.spin * dt;
      item.flip = 3 * kPi * smath::easeOutCubic(k);  // one and a half turns
      if (t >= item.dur) {
        item.x = tx;
        item.zoom = 0.5;
        item.y = floorY(item, height);
        item.flip = kPi;  // face down
        item.ph = Ph::land;
        item.t = 0;
        item.liftRot = item.rot;
        item.roll = 130 * item.dir;
        // At a speed of 300, dust makes 6 puffs.
        items.particles().dust(tx, height, 300);
      }
      return true;
    }
    case Ph::land: {
      const double k = smath::clamp01(t / 0.6);
      item.x = smath::clampD(item.x + item.roll * dt, 22, width - 22);
      // The roll dies away quickly: from 130 px/s it covers about 21 px in the 0.6 s of this
      // phase, less where the clamp stops it at a side.
      item.roll *= std::exp(-6 * dt);
      item.y = floorY(item, height) - (t < 0.2 ? 6 * std::sin(kPi * t / 0.2) : 0);  // one hop
      // It turns the short way to its rest angle.
      item.rot = item.liftRot + wrapAngle(item.restRot - item.liftRot) * smath::easeOutCubic(1.4 * k);
      if (t < 0.6) return true;
      if (item.pileId != 0) {
        // The pile takes the item over, so the steps below that put it to rest are skipped.
        items.landing().intoPile(item);
        return true;
      }
      // Unlike a note or a drawing, a landing photo leaves my stack where it is.
      item.ph = Ph::floor;
      item.t = 0;
      item.rot = item.restRot;
      item.y = items.floorY(item);
      if (item.src.mine) items.particles().sparkles(5, item.x, item.y);
      if (item.spectateOnLand) items.startSpectate(item);
      return true;
    }
    case Ph::floor:
      item.flip = kPi;  // photos rest face down
      return false;
    case Ph::lift: {
      const double b = smath::easeInOutCubic(t / 0.85);
      const QPointF c = _openCenter(item, width, height);
      item.x = item.liftX + (c.x() - item.liftX) * b;
      item.y = item.liftY + (c.y() - item.liftY) * b - 44 * std::sin(kPi * b);
      item.rot =
          item.liftRot + wrapAngle(-item.liftRot) * smath::easeOutCubic(t / 0.68) + 0.12 * std::sin(kPi * b);
      // Half way, at 0.37 s, the flip is π / 2 and the card is edge-on; from then on its front
      // shows.
      item.flip = kPi * (1 - smath::easeInOutCubic((t - 0.12) / 0.5));  // face up from 0.12 s to 0.62 s
      const double g = item.liftZoom + (1 / art.smallScale - item.liftZoom) * b;
      // Adds a swell of up to 4.5 % that starts at 0.51 s and is gone again by 0.85 s, so the
      // photo still ends at exactly its open size.
      item.zoom = g * (1 + 0.045 * std::sin(kPi * smath::clamp01((t - 0.51) / 0.34)));
      if (t >= 0.85) {
        item.ph = Ph::open;
        item.t = 0;
        item.x = c.x();
        item.y = c.y();
        item.rot = 0;
        item.flip = 0;
        item.zoom = 1 / art.smallScale;
      }
      return true;
    }
    case Ph::open: {
      const QPointF c = _openCenter(item, width, height);
      item.x = c.x();
      item.y = c.y();
      item.rot = 0;
      item.flip = 0;
      item.zoom = 1 / art.smallScale;
      // Adds up the seconds spent open, from the 0 that open sets.
      item.develop += dt;
      return true;
    }
    case Ph::refold: {
      // It drops away as it fades.
      const double b = smath::easeInCubic(t / 0.42);
      const QPointF c = _openCenter(item, width, height);
      item.x = c.x();
      item.y = c.y() - 34 * b;
      item.zoom = (1 / art.smallScale) * (1 - 0.55 * b);
      item.rot = 0.18 * b;
      item.alpha = 1 - b;
      item.develop = 0.6;
      if (t >= 0.42) item.done = true;
      return true;
    }
    case Ph::spectate:
      _spectate(item, items);
      return true;
    case Ph::wait:
    case Ph::unfold:
      break;
  }
  return false;
}

void PhotoKind::_spectate(Item& item, Items& items) const {
  const PhotoArt& art = *item.photo;
  const double t = item.t;
  const double ty = std::max(item.liftY - 100, 0.6 * art.smallH + 6);
  // Rises until 0.4 s, turns face up until 0.85 s, holds until 1.55 s, turns back until 1.9 s, and
  // then either fades out until 2.3 s or is handed to peekReturn.
  if (t < 0.4) {
    const double d = smath::easeInOutCubic(t / 0.4);
    item.x = item.liftX;
    item.y = item.liftY + (ty - item.liftY) * d;
    item.rot = item.liftRot * (1 - d);
    item.zoom = 0.5 + 0.5 * d;
    item.flip = kPi;
  } else if (t < 1.9) {
    item.y = ty + 2 * std::sin(3 * t);
    item.rot = 0;
    item.zoom = 1;
    if (t < 0.85)
      item.flip = kPi * (1 - smath::easeInOutCubic((t - 0.4) / 0.45));  // face up
    else if (t < 1.55)
      item.flip = 0;
    else
      item.flip = kPi * smath::easeInOutCubic((t - 1.55) / 0.35);  // and back
  } else if (item.peeking) {
    // t - 1.9 starts the clock for the way back at 0. The early return leaves item.done untouched,
    // so the photo is not ended here.
    items.peekReturn(item, item.liftX, ty, t - 1.9);
    return;
  } else {
    const double e = smath::easeInCubic((t - 1.9) / 0.4);
    item.flip = kPi;
    // Shrinks to 0.4 of the small card and reaches alpha 0 at 2.3 s, the moment at which done is
    // set.
    item.zoom = 1 - 0.6 * e;
    item.y = ty - 20 * e;
    item.alpha = 1 - e;
  }
  if (t >= 2.3) item.done = true;
}
