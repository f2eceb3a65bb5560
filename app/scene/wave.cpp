// Emotes (wave, jump, heart), the wave badge and the look of particles.
#include "app/scene/scene_internal.h"

// Not built yet: emotes do nothing and particles and waves are not painted.
void FloorScene::emote(int, const QString&) {}

void Char::paintWave(QPainter&, const FloorScene&) const {}

std::pair<double, double> floor_scene::waveBadge(double) {
  return {0, 0};
}

double floor_scene::waveHand(double, double) {
  return 0;
}

void floor_scene::paintWaveHand(QPainter&, double, double, double) {}

void floor_scene::_capsule(QPainter&, const QLineF&, QRgb, double, double, double) {}

void Particle::paint(QPainter&) const {}
