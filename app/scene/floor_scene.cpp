// The scene object: construction, resize, the frame step, the callback queue and the paint order.
#include "app/scene/floor_scene.h"

#include "app/scene/scene_internal.h"

FloorScene::FloorScene(int seed) : _seed(seed), _rng(std::make_unique<SceneRandom>(uint64_t(seed))) {}

FloorScene::~FloorScene() = default;

uint64_t SceneRandom::next() {
  uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SceneRandom::next01() {
  return double(next() >> 11) * 0x1.0p-53;
}

void FloorScene::resize(double, double, double) {}
void FloorScene::update(double) {}
void FloorScene::paint(QPainter&) {}
void FloorScene::setWallClock(std::function<qint64()> nowMs) {
  _wallClock = std::move(nowMs);
}
void FloorScene::setRandomSource(std::unique_ptr<RandomSource> source) {
  _rng = std::move(source);
}
void FloorScene::_step(double) {}
std::vector<Char*> FloorScene::_charOrder() const {
  return {};
}
void FloorScene::_flush() {}
double FloorScene::_rand() {
  return _rng->next01();
}
qint64 FloorScene::_nowMs() const {
  return 0;
}
double FloorScene::_dimFactor() const {
  return 0;
}
void ScenePainter::paint(QPainter&, const QSizeF&) const {}
