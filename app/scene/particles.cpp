// Particles: dust, sparkles and hearts, their motion and the makers of dust and sparkles.
#include "app/scene/scene_internal.h"

bool Particle::update(double) {
  return false;
}
void FloorScene::_sparkles(int, double, double) {}
void FloorScene::_dust(double, double, double) {}
