// Particles: dust where things hit the floor, sparkles over my items and the piles, hearts from an emote.
#pragma once

#include <vector>

class QPainter;
class QPainterPath;

namespace floor_scene {

class SceneContext;

enum class PKind { dust, sparkle, heart };

struct Particle {
  PKind kind = PKind::dust;
  double x = 0, y = 0;
  double vx = 0, vy = 0;  // px/s, y downwards
  double life = 1;
  double age = 0;
  double size = 1;
  double delay = 0;
  double phase = 0;

  bool update(double dt);  // false: its life is over
  void paint(QPainter& p) const;
  // The outer edge of what paint draws now.
  QPainterPath outline() const;
};

class Particles {
 public:
  explicit Particles(SceneContext& ctx) : _ctx(ctx) {}

  void sparkles(int count, double x, double y);
  // A puff of dust, more of it the harder the hit.
  void dust(double x, double y, double speed);
  // Three hearts rising from a head.
  void hearts(double headX, double headY);
  void step(double dt);
  void paint(QPainter& p) const;

  const std::vector<Particle>& all() const { return _particles; }

 private:
  SceneContext& _ctx;
  std::vector<Particle> _particles;
};

}  // namespace floor_scene
