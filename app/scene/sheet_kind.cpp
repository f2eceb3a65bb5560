// Notes and drawings: their card and mesh, shown and folded (or crumpled) by the sender, their flight and
// landing, opening over the floor, refolding, and being watched as someone else opens them.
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

// x = px, y = py, scale s, flat, opaque, no shadow.
SheetPose freshPose(double px, double py, double s) {
  SheetPose pose;
  pose.x = px;
  pose.y = py;
  pose.scale = s;
  return pose;
}

}  // namespace

// The order matters: _limit() reads madeFor, so it is set before _sizes(), and fit() and peekScale
// need the sheet that _sizes() creates. A peeked sheet comes out 96 px wide whatever its card
// width.
void SheetKind::make(Item& item, int seed, SceneContext& ctx) const {
  item.madeFor = QSizeF(ctx.width(), ctx.height());
  _sizes(item, seed);
  item.restRot = _drawing ? 2 * kPi * ctx.rand() : (2 * ctx.rand() - 1) * 0.16;
  item.pose = SheetPose();
  fit(item, ctx.width(), ctx.height());
  item.peekScale = 96 / item.sheet->w;
}

// Works from the canvas size stored at creation, not the current one, so a card painted after a
// resize still matches its mesh. On an 800 × 600 canvas a drawing gets 528 clamped to 420, a note
// 492 clamped to 460.
double SheetKind::_limit(const Item& item) const {
  const double width = item.madeFor.width(), height = item.madeFor.height();
  return _drawing ? smath::clampD(std::min(width, height) * 0.88, 160, 420)
                  : smath::clampD(height * 0.82, 220, 460);
}

void SheetKind::_sizes(Item& item, int seed) const {
  const SceneItem& src = item.src;
  QSizeF card(300, 0);
  if (_drawing)
    card = textures::drawingCardSize(src.image.isNull() ? QSize() : src.image.size(), _limit(item));
  else
    card.setHeight(src.textLines >= 0 ? textures::noteHeightOfLines(src.textLines, _limit(item))
                                      : textures::noteHeight(src.text, _limit(item)));
  // A sheet without its card yet: its size and bends are known, it draws nothing.
  item.sheet = std::make_unique<Sheet>(QImage(), _drawing ? 14 : 8, _drawing ? 12 : 6, seed, card.width(),
                                       card.height());
  if (_drawing) {
    const double ball =
        std::sqrt(card.width() * card.height()) * 0.21 * 2.24;  // the ball's diameter at scale 1
    // Makes the ball 50 px across at zoom 1 for every card size, so the 68 px picture leaves 9 px
    // around it and halfH comes to 25 × 0.92 = 23.
    item.foldScale = 50 / ball;
    item.smallW = item.smallH = 68;
    item.prepScale = 118 / std::max(card.width(), card.height());
    item.halfH = ball * item.foldScale / 2 * 0.92;
  } else {
    // For a 300 × 240 card the scale is 70 / 150 = 0.467. The folded quarter is then 70 × 56 px,
    // the small picture 82 × 68 with 6 px of margin on each side, and halfH 28 + 2 = 30.
    item.foldScale = 70 / (card.width() / 2);  // the folded quarter is 70 px wide
    item.smallW = card.width() / 2 * item.foldScale + 12;
    item.smallH = card.height() / 2 * item.foldScale + 12;
    item.prepScale = 120 / card.width();
    item.halfH = card.height() / 4 * item.foldScale + 2;
  }
}

// Returns a job that holds copies of all it needs and refers to neither the item nor this object,
// so it can run after either has changed or gone. _drawing goes through a local because naming the
// member in the lambda would capture this.
std::function<ItemPixels()> SheetKind::painter(const Item& item, int seed, double ratio) const {
  const SceneItem src = item.src;
  const double limit = _limit(item), foldScale = item.foldScale, smallW = item.smallW, smallH = item.smallH;
  const bool drawing = _drawing;
  return [=] {
    ItemPixels px;
    SheetPose small;
    small.scale = foldScale;
    if (drawing) {
      SheetArt art = textures::makeDrawingArt(src.paper, src.image, seed, limit, ratio);
      // Grid and seed must equal those in _sizes(), here and for notes below, or the sheet would
      // bend differently once install() swaps it in.
      px.sheet = std::make_unique<Sheet>(std::move(art.image), 14, 12, seed, art.width, art.height);
      small.crumple = 1;
    } else {
      // Other people's notes show scribbles, not the text.
      SheetArt art = textures::makeNoteArt(src.paper, src.text, !src.mine, seed, src.envelope, limit, ratio);
      px.sheet = std::make_unique<Sheet>(std::move(art.image), 8, 6, seed, art.width, art.height);
      small.foldUp = small.foldLeft = 1;
    }
    px.small = px.sheet->renderSmall(small, smallW, smallH, ratio);
    // The picture has smallW × ratio by smallH × ratio pixels, rounded up; the ratio makes Qt draw
    // it at smallW × smallH.
    px.small.setDevicePixelRatio(ratio);
    return px;
  };
}

void SheetKind::install(Item& item, ItemPixels pixels) const {
  // A result without a sheet leaves the item with the sheet and small picture it has.
  if (!pixels.sheet) return;
  item.sheet = std::move(pixels.sheet);
  item.small_ = std::move(pixels.small);
}

// Answers false when there is no card to drop, so a second call changes nothing. The small picture
// stays, and install() can bring the card back.
bool SheetKind::sleepArt(Item& item, int seed) const {
  if (!item.sheet || item.sheet->image.isNull()) return false;
  // The same size and bends without the card: what the lift and the hit tests read.
  auto bare = std::make_unique<Sheet>(QImage(), item.sheet->cols, item.sheet->rows, seed, item.sheet->w,
                                      item.sheet->h);
  item.sheet = std::move(bare);
  item.openSnap = {};
  return true;
}

void SheetKind::fit(Item& item, double width, double height) const {
  // Written as negated comparisons so that a NaN size is refused along with zero and negative
  // ones.
  if (!item.sheet || !(item.sheet->w > 0) || !(item.sheet->h > 0)) return;
  // The tighter of the two sides decides, up to 1.25. A 300 × 240 card on 800 × 600 allows 2.4 and
  // 2.15 and so opens at 1.25; on a canvas 320 px wide it opens at 0.96.
  item.openScale = std::min({0.9 * width / item.sheet->w, 0.86 * height / item.sheet->h, 1.25});
}

double SheetKind::floorY(const Item& item, double floorH) const {
  // The centre height at which the lower edge sits 1 px above the floor. It depends on zoom: a
  // ball at 0.5 rests 11.5 + 1 px up.
  return floorH - item.halfH * item.zoom - 1;
}

Flight SheetKind::flight(double a) const {
  // The first two values grow with a between their limits: 450 gives 1.05 and 157.5, and from 675
  // on they stay at 1.3 and 190.
  return {smath::clampD(a / 900 + 0.55, 0.55, 1.3), smath::clampD(0.35 * a, 46, 190), _drawing ? 9.0 : 5.5};
}

void SheetKind::open(Item& item) const {
  item.ph = Ph::lift;
  item.t = 0;
  // The lift eases from these stored values rather than from the item's current ones, so its path
  // depends on elapsed time alone.
  item.liftX = item.x;
  item.liftY = item.y;
  item.liftRot = wrapAngle(item.rot);
  item.liftZoom = item.zoom * (1 + 0.12 * item.press);  // from its highlighted size
}

QPointF SheetKind::_prepPos(const Char& sender, const Item& item, double width, double height) const {
  const double k = item.prepScale;
  const double sw = item.sheet ? item.sheet->w * k : 0, sh = item.sheet ? item.sheet->h * k : 0;
  const double half = sw / 2;
  double x = sender.x + sender.dir * (0.5 * sender.lookW() + half + 5);
  x = x < half + 4 ? half + 4 : std::min(x, width - half - 4);
  const double y = std::max(height - sender.y - 0.55 * sender.lookH() - sh / 2, sh / 2 + 4);
  return {x, y};
}

QPointF SheetKind::_openCenter(double width, double height) {
  return {width / 2, 0.46 * height};
}

void SheetKind::_prep(Item& item, Items& items) const {
  Char* sender = items.cast().find(item.src.from);
  // With the sender gone there is no hand to fold in, so the item takes off at once.
  if (!sender) {
    items.startFlight(item);
    return;
  }
  const double t = item.t;
  const QPointF at = _prepPos(*sender, item, items.ctx().width(), items.ctx().height());
  item.x = at.x();
  item.y = at.y();
  item.showSheet = true;
  SheetPose pose = freshPose(at.x(), at.y(), 1);
  // gt covers the pop-up in the first 0.3 s. h counts from 0.7 s; until then it is negative, which
  // the clamps turn into 0, so the sheet stays unbent.
  const double gt = t / 0.3, h = t - 0.7;
  pose.scale = item.prepScale * smath::easeOutBack(gt);
  pose.tilt = 0.5 * (1 - smath::smoothstep(gt));
  double windupAt = 0;
  if (_drawing) {
    // Crumpled into a ball and shaken while it is crumpled.
    const double k = smath::clamp01(h / 0.75);
    pose.crumple = k;
    // The sine of k fades the shake in and out, so the angle is 0 when crumpling starts and when
    // it ends.
    if (k > 0 && k < 1) pose.rot = 0.12 * std::sin(30 * t) * std::sin(kPi * k);
    if (t >= 1.45) {
      const double m = smath::easeInOutCubic((t - 1.45) / 0.22);
      item.showSheet = false;
      // The small picture takes over from the mesh at the zoom that gives it the same size, then
      // shrinks to 0.62. For a 300 px note the same ratio is 0.4 / 0.467 = 0.857.
      const double l = item.prepScale / item.foldScale;
      item.zoom = l + (0.62 - l) * m;
      item.rot = 0;
    }
    windupAt = 1.67;
  } else {
    // Folded along the horizontal crease, then the vertical one, then shrunk into the hand.
    pose.y += 2 * std::sin(4 * t);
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
    Items::windUp(*sender, sender->dir);
  }
}

// Phases that change here set item.t back to 0, and the new phase first runs on the next call. The
// local t keeps the old time for the rest of the current one. False means that this kind does not
// move the item in its present phase.
bool SheetKind::step(Item& item, double dt, Items& items) const {
  const double t = item.t;
  const double width = items.ctx().width(), height = items.ctx().height();
  switch (item.ph) {
    case Ph::prep:
      _prep(item, items);
      return true;
    case Ph::flight: {
      const double k = smath::clamp01(t / item.dur);
      // Target and floor are asked for on every step, so the flight still ends in the right place
      // if they move meanwhile.
      const double tx = items.landTarget(item), fy = items.floorY(item);
      // Exponential easing gives the same result for any step length: after 0.1 s about 55% of the
      // gap to 0.5 is left, in one step or in several.
      item.zoom += (0.5 - item.zoom) * (1 - std::exp(-6 * dt));
      item.x = item.fromX + (tx - item.fromX) * k;
      // 4k(1 − k) is 0 at both ends and 1 halfway, so arc is the greatest height in px above the
      // straight line.
      item.y = item.fromY + (fy - item.fromY) * k - item.arc * 4 * k * (1 - k);
      item.rot += item.spin * dt;
      if (t >= item.dur) {
        item.x = tx;
        // Set before the floor height is read, since a sheet's resting height depends on its zoom.
        item.zoom = 0.5;
        item.y = items.floorY(item);
        item.ph = Ph::land;
        item.t = 0;
        // Reused as the angle from which a note turns to its rest angle while landing.
        item.liftRot = wrapAngle(item.rot);
        if (_drawing) item.roll = 100 * item.dir;
        items.particles().dust(item.x, height, 380);
      }
      return true;
    }
    case Ph::land: {
      const double d = _drawing ? 0.8 : 0.45;
      // Two hops, the first nearly 6 px high and over at 0.3 s, the second 2.5 px and over at 0.45
      // s. Both start and end at 0, so the item doesn't jump between them.
      const double k = smath::clamp01(t / d), w = std::min(t / 0.3, 1.0);
      const double bounce = t <= 0.3 ? 10 * std::abs(std::sin(kPi * w)) * (1 - w)
                                     : 2.5 * std::abs(std::sin(kPi * std::min((t - 0.3) / 0.15, 1.0)));
      item.y = items.floorY(item) - bounce;
      if (_drawing) {
        // The ball rolls on.
        item.x = smath::clampD(item.x + item.roll * dt, 18, width - 18);
        // Turns the ball as if it rolled without slipping: 12 px is close to its radius at zoom
        // 0.5, 50 × 0.5 / 2 = 12.5.
        item.rot += item.roll * dt / 12;
        // Starting at 100 px/s, this decay carries the ball about 22 px.
        item.roll *= std::exp(-4.5 * dt);
        item.restRot = item.rot;
      } else {
        // The factor 1.3 brings the note to its rest angle after about 0.35 s, before the phase
        // ends at 0.45 s.
        item.rot = item.liftRot + (item.restRot - item.liftRot) * smath::easeOutCubic(1.3 * k);
      }
      if (t < d) return true;
      if (item.pileId != 0) {
        items.landing().intoPile(item);
        return true;
      }
      item.ph = Ph::floor;
      item.t = 0;
      item.y = items.floorY(item);
      if (item.src.mine) {
        items.landing().mineLanded();
        items.particles().sparkles(5, item.x, item.y);
      }
      if (item.spectateOnLand) items.startSpectate(item);
      return true;
    }
    case Ph::lift: {
      const double e = smath::easeInOutCubic(t / 0.55);
      const QPointF c = _openCenter(width, height);
      item.x = item.liftX + (c.x() - item.liftX) * e;
      item.y = item.liftY + (c.y() - item.liftY) * e - 26 * std::sin(kPi * e);
      item.rot = item.liftRot * (1 - e) + 2 * kPi * smath::easeOutCubic(t / 0.55);  // one turn on the way up
      // Ends at the zoom where the small picture is as large as the folded mesh at openScale, so
      // the swap in the unfold phase doesn't show.
      item.zoom = item.liftZoom + (item.openScale / item.foldScale - item.liftZoom) * e;
      if (t >= 0.55) {
        item.ph = Ph::unfold;
        item.t = 0;
        // The lift ends on a full turn, which looks the same as 0.
        item.rot = 0;
        item.x = c.x();
        item.y = c.y();
      }
      return true;
    }
    case Ph::unfold: {
      const QPointF c = _openCenter(width, height);
      item.showSheet = true;
      SheetPose pose = freshPose(c.x(), c.y(), item.openScale);
      pose.shadow = 1;
      if (_drawing) {
        const double e = smath::easeOutCubic(t / 0.9);
        pose.crumple = 1 - e;
        // Falls from 1 to 0.3, the value the open pose keeps, so the paper doesn't jump at the
        // change of phase.
        pose.wrinkle = 0.7 * (1 - e) + 0.3;
        pose.rot = 0.08 * std::sin(16 * t) * (1 - e);
        pose.shadow = e;
      } else {
        // Unfolds in the reverse order of folding: the right half by 0.38 s, then the lower half
        // by 0.9 s. Both stop just short of flat until the fresh pose below sets them to 0.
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
        pose.wrinkle = _drawing ? 0.3 : 0;
      }
      item.pose = pose;
      return true;
    }
    case Ph::open: {
      // Centred and fitted, also after a resize.
      const QPointF c = _openCenter(width, height);
      item.pose.x = c.x();
      item.pose.y = c.y();
      item.pose.scale = item.openScale;
      return true;
    }
    case Ph::refold: {
      const QPointF c = _openCenter(width, height);
      item.showSheet = true;
      // Keeps what the open pose had, such as a drawing's wrinkle. Position, scale and alpha are
      // set anew on each step, so nothing adds up over the steps.
      SheetPose pose = item.pose.copy();
      pose.x = c.x();
      pose.y = c.y();
      double b = 0;
      if (_drawing) {
        pose.crumple = smath::easeInOutCubic(t / 0.3);
        b = (t - 0.3) / 0.2;
      } else {
        pose.foldUp = std::max(smath::easeInOutCubic(t / 0.17), 0.025);
        pose.foldLeft = std::max(smath::easeInOutCubic((t - 0.17) / 0.15), 0.02);
        // The shrinking and fading start at 0.32 s here and at 0.3 s for a ball; both finish at
        // 0.5 s, when the item is done.
        b = (t - 0.32) / 0.18;
      }
      const double k = smath::clamp01(b);
      pose.scale = item.openScale * (1 - 0.75 * smath::easeInCubic(k));
      pose.alpha = 1 - smath::easeInCubic(k);
      pose.y -= 40 * k;
      pose.shadow = 1 - smath::clamp01(t / 0.2);
      item.pose = pose;
      if (t >= 0.5) item.done = true;  // a closed item leaves the floor
      return true;
    }
    case Ph::spectate:
      _spectate(item, items);
      return true;
    case Ph::wait:
    case Ph::windup:
    case Ph::floor:
      break;
  }
  return false;
}

// Up to 0.4 s the small picture rises from the floor; then the sheet unfolds until 1 s, is held
// until 1.6 s, closes by 2 s and fades by 2.4 s. Without a sheet only the time passes.
void SheetKind::_spectate(Item& item, Items& items) const {
  if (!item.sheet) {
    if (item.t >= 2.4) item.done = true;
    return;
  }
  const double t = item.t, width = items.ctx().width(), height = items.ctx().height();
  const double s = item.peekScale, sw = item.sheet->w * s, sh = item.sheet->h * s;
  // Aims 64 px above the starting point, kept 4 px inside the canvas. The lower limit is applied
  // last and wins when the sheet is too tall for both.
  const double ty = std::min(std::max(item.liftY - 64, sh / 2 + 4), height - sh / 2 - 4);
  const double tx = item.liftX < sw / 2 + 4 ? sw / 2 + 4 : std::min(item.liftX, width - sw / 2 - 4);
  if (t < 0.4) {
    const double m = smath::easeInOutCubic(t / 0.4);
    item.showSheet = false;
    item.x = item.liftX + (tx - item.liftX) * m;
    item.y = item.liftY + (ty - item.liftY) * m;
    item.rot = item.liftRot * (1 - m);
    // Starts from the landed zoom of 0.5 and ends where the picture is as large as the peeked
    // sheet, 0.32 / 0.467 = 0.686 for a note.
    item.zoom = 0.5 + (item.peekScale / item.foldScale - 0.5) * m;
  } else {
    item.showSheet = true;
    SheetPose pose = freshPose(tx, ty + 2 * std::sin(3 * t), s);
    if (_drawing) {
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
        // A peeked item goes back instead of leaving: the return skips both the fade and the done
        // flag below.
        items.peekReturn(item, tx, ty, t - 2);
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
