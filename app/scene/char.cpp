// One character's step: clocks, local walking, remote playback, falls, hops, springs and layout.
#include "app/scene/scene_internal.h"

std::pair<double, double> Char::xBounds(double) const {
  return {0, 0};
}
void Char::update(FloorScene&, double) {}
double Char::_updateLocal(FloorScene&, double) {
  return 0;
}
std::pair<double, std::optional<double>> Char::_updateRemote(FloorScene&, double) {
  return {0, std::nullopt};
}
void Char::_pickNext(FloorScene&, double, double) {}
void Char::layout(FloorScene&) {}
bool Char::hit(double, double) const {
  return false;
}
std::optional<QPointF> Char::inverse(double, double) const {
  return std::nullopt;
}
void Char::updateGhost(double) {}
Aff Aff::pivot(double, double, double, double, double, double, double) {
  return {};
}
std::optional<Aff> Aff::inverse() const {
  return std::nullopt;
}
double floor_scene::waveSway(double, double) {
  return 0;
}
