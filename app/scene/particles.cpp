/*
 * Creates, moves and draws short-lived effects. The spawning methods append particles with varied
 * starts, step ages them and drops the finished ones, and paint draws those whose delay is over.
 * Particles::paint tries a kept picture first and otherwise calls Particle::paint in pieces over
 * the shape that outline gives. The size and fade formulas stand in Particle::paint, outline and
 * the stamped functions alike, so a change to one has to be carried over to the others.
 */
#include "app/scene/particles.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/device_space.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"
#include "app/scene/textures.h"

using namespace floor_scene;

namespace {

// A four-pointed sparkle of radius s.
QPainterPath starPath(double x, double y, double s) {
  QPainterPath star;
  star.moveTo(x, y - s);
  star.quadTo(x, y, x + s, y);
  star.quadTo(x, y, x, y + s);
  star.quadTo(x, y, x - s, y);
  star.quadTo(x, y, x, y - s);
  star.closeSubpath();
  return star;
}

QColor tint(QRgb colour, double opacity) {
  QColor c = QColor::fromRgba(colour);
  c.setAlphaF(float(smath::clamp01(opacity)));
  return c;
}

}  // namespace

bool Particle::update(double dt) {
  if (delay > 0) {
    // The frame that uses up the delay does not age the particle, and the remainder is dropped:
    // with a delay of 0.06 and steps of 0.05, ageing begins in the third step.
    delay -= dt;
    return true;
  }
  age += dt;
  if (age >= life) return false;
  switch (kind) {
    case PKind::dust:
      x += vx * dt;
      y += vy * dt;
      // Exponential drag takes the same share per second at any frame rate: after 1 s about 1.8 %
      // of vx is left.
      vx *= std::exp(-4 * dt);
      vy += 30 * dt;
      break;
    case PKind::sparkle:
      y += vy * dt;
      vy *= std::exp(-2 * dt);
      break;
    case PKind::heart:
      y += vy * dt;
      x += 12 * std::sin(5 * age + phase) * dt;
      break;
  }
  return true;
}

void Particle::paint(QPainter& p) const {
  if (delay > 0) return;
  const double q = life > 0 ? age / life : 1;
  switch (kind) {
    case PKind::heart: {
      // Fades in over the first 15 % of its life and out from 60 % on; for a life of 1.7 s that
      // means until 0.255 s and from 1.02 s.
      const double h = q < 0.15 ? q / 0.15 : 1 - smath::smoothstep((q - 0.6) / 0.4);
      const double g = size * smath::easeOutBack(std::min(age / 0.25, 1.0));
      p.fillPath(textures::heartPath(x, y, 1.15 * g), tint(0xFFFFFFFF, 0.9 * h));
      p.fillPath(textures::heartPath(x, y, g), tint(0xFFF46078, h));
      break;
    }
    case PKind::sparkle: {
      const double h = std::sin(std::numbers::pi * q);
      if (h <= 0) break;
      p.fillPath(starPath(x, y, size * (0.6 + 0.4 * h)), tint(0xFFFFD65A, h));
      break;
    }
    case PKind::dust: {
      const double r = size * (0.6 + 0.8 * q);
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(tint(0xFFAA9678, 0.45 * (1 - q)));
      p.drawEllipse(QPointF(x, y), r, r);
      p.restore();
      break;
    }
  }
}

QPainterPath Particle::outline() const {
  const double q = life > 0 ? age / life : 1;
  QPainterPath edge;
  switch (kind) {
    case PKind::heart:
      // The 1.15 is that of the white rim, the outer of the two layers that paint fills.
      return textures::heartPath(x, y, 1.15 * size * smath::easeOutBack(std::min(age / 0.25, 1.0)));
    case PKind::sparkle:
      return starPath(x, y, size * (0.6 + 0.4 * std::max(std::sin(std::numbers::pi * q), 0.0)));
    case PKind::dust: {
      const double r = size * (0.6 + 0.8 * q);
      edge.addEllipse(QPointF(x, y), r, r);
      break;
    }
  }
  return edge;
}

void Particles::sparkles(int count, double x0, double y0) {
  for (int i = 0; i < count; ++i) {
    Particle p;
    p.kind = PKind::sparkle;
    p.x = x0 + 36 * (_ctx.rand() - 0.5);
    p.y = y0 - 6 - 18 * _ctx.rand();
    p.vy = -(10 + 16 * _ctx.rand());
    p.life = 0.6 + 0.4 * _ctx.rand();
    p.size = 3.5 + 3 * _ctx.rand();
    p.delay = 0.06 * i;
    _particles.push_back(p);
  }
}

// A speed of 300 gives 300 / 120 + 3 = 5.5, rounded to 6 puffs; from 720 upwards the count stays
// at 9.
void Particles::dust(double x0, double y0, double speed) {
  // Halves round up.
  const int n = int(std::floor(smath::clampD(speed / 120 + 3, 3, 9) + 0.5));
  for (int i = 0; i < n; ++i) {
    const double side = i % 2 == 0 ? 1 : -1;
    // The 0.4 is added before the sign is applied, which keeps the puffs away from the centre. As
    // u sets both the offset and the speed, those that start further out also fly faster.
    const double u = side * (_ctx.rand() + 0.4);
    Particle p;
    p.kind = PKind::dust;
    p.x = x0 + 4 * u;
    p.y = y0 - 2;
    p.vx = u * (0.12 * speed + 30);
    p.vy = -(8 + 18 * _ctx.rand());
    p.life = 0.45 + 0.25 * _ctx.rand();
    p.size = 2 + 2.2 * _ctx.rand();
    _particles.push_back(p);
  }
}

void Particles::hearts(double headX, double headY) {
  for (int i = 0; i < 3; ++i) {
    // l runs -1, 0, 1 and m is 1, 0, 1: the middle heart has size 20 and starts 5 px above the
    // head point, the outer two have size 15 and start 12 px above it.
    const double l = i - 1, m = std::abs(l);
    const double r1 = _ctx.rand(), r2 = _ctx.rand(), r3 = _ctx.rand();
    Particle h;
    h.kind = PKind::heart;
    h.x = headX + 15 * l + (r1 - 0.5) * 5;
    h.y = headY - (7 * m + 5);
    h.vy = -(32 + 12 * r2);
    h.life = 1.7;
    h.size = 20 - 5 * m;
    h.delay = 0.18 * i;
    h.phase = 6 * r3;
    _particles.push_back(h);
  }
}

void Particles::step(double dt) {
  std::erase_if(_particles, [dt](Particle& p) { return !p.update(dt); });
}

namespace {

// A heart past its pop keeps its size: its two layers are kept pictures, faded by the painter's opacity.
bool stampedHeart(QPainter& p, const Particle& h, double ratio) {
  // Until 0.25 s the heart changes size from frame to frame, so it is left to Particle::paint.
  // True means dealt with, also when there was nothing to draw.
  if (h.kind != PKind::heart || h.age < 0.25) return false;
  const double q = h.life > 0 ? h.age / h.life : 1;
  const double a = q < 0.15 ? q / 0.15 : 1 - smath::smoothstep((q - 0.6) / 0.4);
  if (a <= 0) return true;
  const double g = h.size, reach = 0.75 * g + 2;
  const QRectF bounds(-reach, -reach, 2 * reach, 2 * reach);
  const QPointF at(h.x, h.y);
  const double base = p.opacity();
  p.save();
  p.setOpacity(base * smath::clamp01(0.9 * a));
  // The size is part of the key. The hearts method makes sizes 20 and 15, so the two layers come
  // to four pictures at a given ratio.
  drawStamp(p, QStringLiteral("heart|rim|%1").arg(g), bounds, ratio, at,
            [g](QPainter& sp) { sp.fillPath(textures::heartPath(0, 0, 1.15 * g), QColor(Qt::white)); });
  p.setOpacity(base * smath::clamp01(a));
  drawStamp(p, QStringLiteral("heart|%1").arg(g), bounds, ratio, at,
            [g](QPainter& sp) { sp.fillPath(textures::heartPath(0, 0, g), QColor::fromRgba(0xFFF46078)); });
  p.restore();
  return true;
}

// A sparkle is a kept picture too, at its size to a quarter pixel and faded by the painter's opacity: my
// stack's items sparkle by turns all day, and a star filled afresh is a path cut into pieces every frame.
bool stampedSparkle(QPainter& p, const Particle& s, double ratio) {
  if (s.kind != PKind::sparkle) return false;
  const double q = s.life > 0 ? s.age / s.life : 1;
  const double h = std::sin(std::numbers::pi * q);
  if (h <= 0) return true;
  // Rounding keeps the number of different pictures small: size 4.3 at h = 0.5 gives 3.44, drawn
  // from the picture for 3.5.
  const double r = std::round(4 * s.size * (0.6 + 0.4 * h)) / 4, reach = r + 1;
  const double base = p.opacity();
  p.save();
  p.setOpacity(base * smath::clamp01(h));
  drawStamp(p, QStringLiteral("sparkle|%1").arg(r), reach, ratio, QPointF(s.x, s.y),
            [r](QPainter& sp) { sp.fillPath(starPath(0, 0, r), QColor::fromRgba(0xFFFFD65A)); });
  p.restore();
  return true;
}

}  // namespace

void Particles::paint(QPainter& p) const {
  for (const Particle& particle : _particles) {
    // The stamped functions do not look at delay themselves, so waiting particles have to be left
    // out here.
    if (particle.delay > 0) continue;
    if (stampedHeart(p, particle, _ctx.ratio()) || stampedSparkle(p, particle, _ctx.ratio())) continue;
    // As few pieces as keep each fill off the raster engine's thread pool: every piece redraws the whole
    // path.
    DeviceSpace::inPieces(p, particle.outline(), [&](QPainter& b) { particle.paint(b); });
  }
}
