// Speech bubbles: making them and painting them.
#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

double Say::alpha() const {
  return std::min(smath::clamp01(age / 0.25), smath::clamp01((kLife - age) / 0.6));
}

// Not built yet: no bubble is made or painted.
bool FloorScene::say(int, const QString&) {
  return false;
}

void FloorScene::_paintSay(QPainter&, Say&, double) {}

QString floor_scene::sayText(const QString& text) {
  return text;
}
