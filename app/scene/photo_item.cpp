// Photos on the floor: their art, phases and painting.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/blend.h"
#include "app/gfx/blur.h"
#include "app/gfx/color_matrix.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/opacity_layer.h"
#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;

QColor rgba(int r, int g, int b, double alphaByte) {
  return QColor(r, g, b, std::clamp(int(std::lround(alphaByte)), 0, 255));
}

// The film grain as a mask that reveals the photo: alpha' = 1.45·255·p − 0.45·red, colour 0.
QImage revealMask(const QImage& grain, double p) {
  ColorMatrix::Rows rows{};
  // Index 15 opens the alpha row of this five-column matrix, so it weighs red, and index 19 is
  // that row's constant. At p = 0.5 a red of 128 gives an alpha of 184.9 - 57.6 = 127.3; at p = 1
  // even a red of 255 gives 255, so the reveal ends complete.
  rows[15] = -0.45f;
  rows[19] = float(1.45 * 255 * p);
  return ColorMatrix(rows).apply(grain);
}

}  // namespace

void FloorScene::_newPhotoItem(Item& item, int seed) {
  const double maxW = std::min(0.8 * width, 420.0);
  const double maxH = smath::clampD(0.86 * height - 90, 120, 460);
  item.photo =
      textures::makePhotoArt(item.src.text, item.src.mine, item.src.image, seed, maxH, maxW, pixelRatio);
  item.restRot = (2 * _rand() - 1) * 0.22;
}

// Returns the y of the card's centre, not of its edge. It uses restRot rather than the current
// angle, so the height does not waver while the photo spins, but it does use the current zoom, so
// the zoom has to be set first.
double FloorScene::_photoFloorY(const Item& item) const {
  if (!item.photo) return height - 1;
  // The lowest corner of the tilted small card touches the floor line.
  const double r = std::abs(item.restRot);
  return height - (item.photo->smallH / 2 * std::cos(r) + item.photo->smallW / 2 * std::sin(r)) * item.zoom -
         1;
}

// Runs one frame of the phase in item.ph, with item.t as the time since that phase began; each
// change of phase made here sets item.t to 0. It dereferences item.photo before looking at the
// phase, so the art has to exist. It returns false in windup, floor, wait and unfold, where the
// position is left alone.
bool FloorScene::_updatePhoto(Item& item, double dt) {
  const PhotoArt& art = *item.photo;
  const double t = item.t;
  switch (item.ph) {
    case Ph::prep: {
      Char* sender = _findChar(item.src.from);
      if (!sender) {
        // Without a sender there is nobody to hold up the photo, so it skips the show and starts
        // its flight at once.
        _startFlight(item);
        return true;
      }
      const QPointF at = _photoPrepPos(*sender, item);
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
        // 6π over c from 0 to 1 is three full swings, and s is 0 at both ends, so the shake joins
        // the steps before and after it without a jump. The tilt fades from 0.2 to 0.08 rad, the
        // sideways shift from 3.5 px to 0.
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
          sender->throwT = 0.0001;
          sender->throwDur = 0.7;
          sender->throwDir = f;
        }
      }
      return true;
    }
    case Ph::windup:
      item.flip = 0;
      return false;
    case Ph::flight: {
      const double k = smath::clamp01(t / item.dur);
      const double tx = _landTarget(item), fy = _photoFloorY(item);
      // Closes a share of the gap that depends on the time passed, not on the number of frames;
      // after 0.5 s about 5 % is left.
      item.zoom += (0.5 - item.zoom) * (1 - std::exp(-6 * dt));
      item.x = item.fromX + (tx - item.fromX) * k;
      // 4k(1 - k) is 1 at k = 0.5, so item.arc is how far the path rises above the straight line
      // at half way; an arc of 60 lifts it by 45 at k = 0.25.
      item.y = item.fromY + (fy - item.fromY) * k - item.arc * 4 * k * (1 - k);
      item.rot += item.spin * dt;
      item.flip = 3 * kPi * smath::easeOutCubic(k);  // one and a half turns
      if (t >= item.dur) {
        item.x = tx;
        // Has to come before the call of _photoFloorY, which reads the zoom.
        item.zoom = 0.5;
        item.y = _photoFloorY(item);
        // Follows 3π without a visible jump, as both have the cosine -1 that _paintPhoto works
        // from.
        item.flip = kPi;  // face down
        item.ph = Ph::land;
        item.t = 0;
        item.liftRot = item.rot;
        item.roll = 130 * item.dir;
        _dust(tx, height, 300);
      }
      return true;
    }
    case Ph::land: {
      const double k = smath::clamp01(t / 0.6);
      item.x = smath::clampD(item.x + item.roll * dt, 22, width - 22);
      item.roll *= std::exp(-6 * dt);
      item.y = _photoFloorY(item) - (t < 0.2 ? 6 * std::sin(kPi * t / 0.2) : 0);  // one hop
      // It turns the short way to its rest angle.
      item.rot =
          item.liftRot + floor_scene::wrapAngle(item.restRot - item.liftRot) * smath::easeOutCubic(1.4 * k);
      if (t < 0.6) return true;
      // A photo bound for a pile is handed over here, so the floor phase, the sparkles and the
      // spectating below are skipped.
      if (item.pileId != 0) {
        _landIntoPile(item);
        return true;
      }
      item.ph = Ph::floor;
      item.t = 0;
      item.rot = item.restRot;
      item.y = _floorY(item);
      if (item.src.mine) _sparkles(5, item.x, item.y);
      if (item.spectateOnLand) _startSpectate(item);
      return true;
    }
    case Ph::floor:
      item.flip = kPi;  // photos rest face down
      return false;
    case Ph::lift: {
      const double b = smath::easeInOutCubic(t / 0.85);
      const QPointF c = _photoOpenCenter(item);
      item.x = item.liftX + (c.x() - item.liftX) * b;
      item.y = item.liftY + (c.y() - item.liftY) * b - 44 * std::sin(kPi * b);
      item.rot = item.liftRot + floor_scene::wrapAngle(-item.liftRot) * smath::easeOutCubic(t / 0.68) +
                 0.12 * std::sin(kPi * b);
      item.flip = kPi * (1 - smath::easeInOutCubic((t - 0.12) / 0.5));  // face up from 0.12 s to 0.62 s
      // 1 / smallScale is the zoom at which the small card reaches full size: a smallScale of 0.25
      // gives 4.
      const double g = item.liftZoom + (1 / art.smallScale - item.liftZoom) * b;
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
      const QPointF c = _photoOpenCenter(item);
      item.x = c.x();
      item.y = c.y();
      item.rot = 0;
      item.flip = 0;
      item.zoom = 1 / art.smallScale;
      item.develop += dt;
      return true;
    }
    case Ph::refold: {
      // It drops away as it fades.
      const double b = smath::easeInCubic(t / 0.42);
      const QPointF c = _photoOpenCenter(item);
      item.x = c.x();
      item.y = c.y() - 34 * b;
      item.zoom = (1 / art.smallScale) * (1 - 0.55 * b);
      item.rot = 0.18 * b;
      item.alpha = 1 - b;
      // This is the value at which _paintPhoto counts the photo as fully developed, so one that is
      // closed early does not fall away half developed.
      item.develop = 0.6;
      if (t >= 0.42) item.done = true;
      return true;
    }
    case Ph::spectate:
      _updatePhotoSpectate(item);
      return true;
    case Ph::wait:
    case Ph::unfold:
      break;
  }
  return false;
}

void FloorScene::_updatePhotoSpectate(Item& item) {
  const PhotoArt& art = *item.photo;
  const double t = item.t;
  // Hovers 100 px above where it lay, but no nearer to the top than 0.6 of the card's height plus
  // 6 px: with liftY 120 and smallH 100 that is 66, not 20.
  const double ty = std::max(item.liftY - 100, 0.6 * art.smallH + 6);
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
    // A peeking photo is handed to _peekReturn instead of fading out, and the early return keeps
    // it from being marked done here at 2.3 s.
    _peekReturn(item, item.liftX, ty, t - 1.9);
    return;
  } else {
    const double e = smath::easeInCubic((t - 1.9) / 0.4);
    item.flip = kPi;
    item.zoom = 1 - 0.6 * e;
    item.y = ty - 20 * e;
    item.alpha = 1 - e;
  }
  if (t >= 2.3) item.done = true;
}

void FloorScene::_openPhoto(Item& item) {
  item.ph = Ph::lift;
  item.t = 0;
  item.liftX = item.x;
  item.liftY = item.y;
  item.liftRot = floor_scene::wrapAngle(item.rot);
  item.liftZoom = item.zoom * (1 + 0.12 * item.press);
  item.develop = 0;
}

QPointF FloorScene::_photoOpenCenter(const Item& item) const {
  const double full = item.photo ? item.photo->imageH : 0;
  // The inner max keeps the top 6 px inside, the outer min keeps the bottom 4 px inside; when both
  // cannot hold, the bottom wins.
  const double y = std::min(std::max(0.46 * height, full / 2 + 6), height - full / 2 - 4);
  return {std::round(width / 2), std::round(y)};
}

QPointF FloorScene::_photoPrepPos(const Char& sender, const Item& item) const {
  const double sw = item.photo ? item.photo->smallW : 68, sh = item.photo ? item.photo->smallH : 0;
  const double half = 0.4 * sw;
  double x = sender.x + sender.dir * (0.5 * sender.lookW() + half + 4);
  x = x < half + 4 ? half + 4 : std::min(x, width - half - 4);
  const double y = std::max(height - sender.y - 0.5 * sender.lookH() - 0.35 * 0.8 * sh, 0.4 * sh + 4);
  return {x, y};
}

void FloorScene::_paintPhoto(QPainter& p, Item& item) {
  if (!item.photo) return;
  const PhotoArt& art = *item.photo;
  // The cosine of the turn gives both the visible side and the width: 1 is the full front, 0
  // edge-on, -1 the full back.
  const double c = std::cos(item.flip);
  const bool back = c < 0;
  const double a = std::max(std::abs(c), 0.03);  // edge-on it still shows a sliver
  const bool large = item.zoom > 1.05;
  const QImage& image = back ? (large ? art.back : art.smallBack) : (large ? art.film : art.smallFront);
  // Brings whichever picture was chosen to the same size on screen: with smallScale 0.25 and zoom
  // 4 the full-size art is drawn at a scale of 1.
  const double f = large ? art.smallScale * item.zoom : item.zoom;
  const double dw = large ? art.imageW : art.smallImageW, dh = large ? art.imageH : art.smallImageH;
  const double cardW = art.cardW * art.smallScale * item.zoom, cardH = art.cardH * art.smallScale * item.zoom;
  const double alpha = smath::clamp01(item.alpha);

  // Shadow.
  switch (item.ph) {
    case Ph::lift:
    case Ph::open:
    case Ph::refold:
    case Ph::spectate: {
      const double k = item.ph == Ph::lift ? smath::clamp01(item.t / 0.85) : 1;
      const double u = 4 + 8 * k, hw = cardW * a / 2, hh = cardH / 2;
      const QRectF r(QPointF(item.x - hw + u / 2, item.y - hh + u),
                     QPointF(item.x + hw + u / 2, item.y + hh + u));
      const double byte = item.ph == Ph::spectate ? item.alpha * 40 : 70 * item.alpha * k;
      BlurMask::fillRoundedRect(p, r, 0, rgba(40, 30, 20, byte), (cardH * 0.03 + 8) / 2);
      break;
    }
    case Ph::prep:
    case Ph::windup:
    case Ph::flight:
    case Ph::land:
    case Ph::floor: {
      // 1 on the floor and 0 from 240 px above it. At 120 px it is 0.5, which narrows the shadow
      // to three quarters and halves its alpha.
      const double k = smath::clamp01(1 - (_photoFloorY(item) - item.y) / 240);
      const double h = art.smallW * item.zoom * 0.5 * (0.5 + 0.5 * k);
      BlurMask::fillEllipse(p, QRectF(item.x - h, height - 1.2 - (0.2 * h + 1.5), 2 * h, 2 * (0.2 * h + 1.5)),
                            rgba(30, 20, 30, k * 55), 2);
      break;
    }
    case Ph::wait:
    case Ph::unfold:
      break;
  }

  // Glow under a resting photo: always faintly under mine, under others' only while pressed.
  if (item.ph == Ph::floor) {
    const double level = floor_scene::restGlowLevel(item);
    if (level > 0.01) {
      const double o = art.smallW * item.zoom * (1.1 + 0.15 * item.press);
      floor_scene::paintGlow(p, QPointF(item.x, item.y), o, 0.85 * o, rgba(0xFF, 0xE2, 0x6E, level * 200),
                             0.35 * o);
    }
  }

  // Body: squeezed by the flip, a little taller while edge-on.
  const double fp = f * (1 + 0.12 * item.press);
  const double sx = fp * a, sy = fp * (1 + 0.05 * (1 - a));
  const QRectF target(-dw / 2, -dh / 2, dw, dh);
  p.save();
  p.translate(item.x, item.y);
  p.rotate(item.rot * 180 / kPi);
  // The scale is set after the rotation, so the squeeze runs along the card's own width whatever
  // its tilt.
  p.scale(sx, sy);
  // The art has a transparent margin, so the filtered edge is soft without anti-aliasing the draw.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The photo develops out of the film: darker grain first.
  const double pd = smath::clamp01(item.develop / 0.6);
  const bool developing = large && !back && art.canDevelop && pd > 0;
  auto body = [&](QPainter& q) {
    q.drawImage(target, image);
    if (!developing) return;
    const QImage grain = SceneAssets::filmGrain();
    if (pd >= 1 || grain.isNull()) {
      const double o = q.opacity();
      q.setOpacity(o * (pd >= 1 ? 1 : smath::smoothstep(pd)));
      q.drawImage(target, art.developed);
      q.setOpacity(o);
      return;
    }
    const QRectF window = art.photoRect.translated(-art.imageW / 2, -art.imageH / 2);
    // The mask must cut only the developed photo, so the two are put together in a layer of their
    // own; applied straight to q it would cut into the film beneath as well.
    OpacityLayer::draw(q, target, 1, [&](QPainter& layer) {
      layer.drawImage(target, art.developed);
      BlendScope mask(layer, Blend::destinationIn);
      // Stretches the grain so that 64 of its pixels span the photo window in each direction,
      // whatever the window's size.
      const QTransform tile = QTransform::fromScale(window.width() / 64, window.height() / 64) *
                              QTransform::fromTranslate(window.left(), window.top());
      ImageShader(revealMask(grain, pd), TileMode::mirror, TileMode::mirror, tile).fillRect(layer, window);
    });
  };
  if (developing && alpha < 1) {
    // Film and photo fade as one, or the film would show through the fading photo.
    OpacityLayer::draw(p, target, alpha, body);
  } else {
    const double base = p.opacity();
    p.setOpacity(base * alpha);
    body(p);
    p.setOpacity(base);
  }
  p.restore();

  // Tap areas.
  const double side = 0.9 * std::max(dw * sx, dh * sy);
  // A photo being lifted offers no tap area. Otherwise the area is a square on the longer side, so
  // it stays easy to hit while the flip makes the card narrow.
  item.hitRect = item.ph == Ph::lift ? QRectF() : QRectF(item.x - side / 2, item.y - side / 2, side, side);
  if (item.ph == Ph::open) {
    // An open photo is hit on the card itself, without the transparent margin of its picture.
    item.openRect =
        QRectF(item.x - art.cardW * fp / 2, item.y - art.cardH * fp / 2, art.cardW * fp, art.cardH * fp);
    item.hitRect = item.openRect;
  }
}
