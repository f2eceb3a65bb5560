// Particles: dust, sparkles and hearts, their motion and the makers of dust and sparkles.
#include <cmath>

#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

bool Particle::update(double dt) {
  if (delay > 0) {
    delay -= dt;
    return true;
  }
  age += dt;
  if (age >= life) return false;
  switch (kind) {
    case PKind::dust:
      x += vx * dt;
      y += vy * dt;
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

void FloorScene::_sparkles(int count, double x0, double y0) {
  for (int i = 0; i < count; ++i) {
    Particle p;
    p.kind = PKind::sparkle;
    p.x = x0 + 36 * (_rand() - 0.5);
    p.y = y0 - 6 - 18 * _rand();
    p.vy = -(10 + 16 * _rand());
    p.life = 0.6 + 0.4 * _rand();
    p.size = 3.5 + 3 * _rand();
    p.delay = 0.06 * i;
    _particles.push_back(p);
  }
}

void FloorScene::_dust(double x0, double y0, double speed) {
  // Halves round up.
  const int n = int(std::floor(smath::clampD(speed / 120 + 3, 3, 9) + 0.5));
  for (int i = 0; i < n; ++i) {
    const double side = i % 2 == 0 ? 1 : -1;
    const double u = side * (_rand() + 0.4);
    Particle p;
    p.kind = PKind::dust;
    p.x = x0 + 4 * u;
    p.y = y0 - 2;
    p.vx = u * (0.12 * speed + 30);
    p.vy = -(8 + 18 * _rand());
    p.life = 0.45 + 0.25 * _rand();
    p.size = 2 + 2.2 * _rand();
    _particles.push_back(p);
  }
}
