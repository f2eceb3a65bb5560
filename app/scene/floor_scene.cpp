// The scene object: construction, resize, the frame step, the callback queue and the paint order.
#include "app/scene/floor_scene.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/launch.h"
#include "app/core/runtime.h"
#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kMaxFrame = 0.25;
constexpr double kMaxStep = 1.0 / 30;
// A remainder this small after the last whole step is rounding, not time.
constexpr double kNoTime = 1e-9;

bool isResting(Ph ph) {
  return ph == Ph::floor || ph == Ph::land;
}

bool isAirborne(Ph ph) {
  return ph == Ph::prep || ph == Ph::windup || ph == Ph::flight || ph == Ph::spectate;
}

bool isOpening(Ph ph) {
  return ph == Ph::lift || ph == Ph::unfold || ph == Ph::open || ph == Ph::refold;
}

}  // namespace

uint64_t SceneRandom::next() {
  uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SceneRandom::next01() {
  return double(next() >> 11) * 0x1.0p-53;
}

FloorScene::FloorScene(Runtime& runtime, int seed)
    : _seed(seed), _rng(std::make_unique<SceneRandom>(uint64_t(uint32_t(seed)))), _clock(runtime.clock) {}

FloorScene::~FloorScene() = default;

void FloorScene::setRandomSource(std::unique_ptr<RandomSource> source) {
  _rng = source ? std::move(source) : std::make_unique<SceneRandom>(uint64_t(uint32_t(_seed)));
}

double FloorScene::_rand() {
  return _rng->next01();
}

qint64 FloorScene::_nowMs() const {
  return _clock.nowMs();
}

void FloorScene::resize(double w, double h, double ratio) {
  if (!(w > 0) || !(h > 0)) return;
  pixelRatio = ratio;
  if (_sized && std::abs(w - width) < 0.5 && std::abs(h - height) < 0.5) return;
  const bool first = !_sized;
  width = w;
  height = h;
  _sized = true;
  for (auto& [id, c] : _chars) {
    const auto [lo, hi] = c->xBounds(width);
    if (!c->isLocal && c->placed) {
      c->x = c->remoteFx * width;
      c->remoteX = c->x;
    } else if (first && c->isLocal) {
      c->x = lo + _rand() * (hi - lo);
    }
    c->x = smath::clampD(c->x, lo, hi);
  }
  for (auto& item : _items) {
    if (item->ph == Ph::floor) item->x = smath::clampD(item->x, 24, width - 24);
    if (item->sheet) _fitOpen(*item);
  }
}

void FloorScene::update(double dt) {
  if (!_sized) return;
  dt = std::isnan(dt) ? 0 : std::clamp(dt, 0.0, kMaxFrame);
  while (dt > kNoTime) {
    const double step = std::min(dt, kMaxStep);
    _step(step);
    dt -= step;
  }
  _flush();
  _changed.publish({});
}

void FloorScene::_step(double dt) {
  _inStep = true;
  _time += dt;
  _layoutStack();
  for (Char* c : _charOrder()) {
    c->update(*this, dt);
    if (c->isLocal) _reportLocalPos(*c, dt);
  }
  for (size_t i = 0; i < _items.size();) {
    _updateItem(*_items[i], dt);
    if (_items[i]->done)
      _dropItem(i);  // the next item moves into this index
    else
      ++i;
  }
  _updateDoor(dt);
  _updatePiles(dt);
  _navStep(dt);
  std::erase_if(_particles, [dt](Particle& p) { return !p.update(dt); });
  _says.eraseIf([&](int speaker, Say& s) {
    s.age += dt;
    if (s.age < Say::kLife) return false;
    if (_pressSay == speaker) _pressSay = 0;
    return true;
  });
  _inStep = false;
}

std::vector<Char*> FloorScene::_charOrder() const {
  std::vector<Char*> order;
  order.reserve(_chars.size());
  for (const auto& [id, c] : _chars)
    order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(), [](const Char* a, const Char* b) {
    if (a->isLocal != b->isLocal) return b->isLocal;
    return a->id < b->id;
  });
  return order;
}

void FloorScene::_flush() {
  if (_queue.empty()) return;
  std::vector<std::function<void()>> batch;
  batch.swap(_queue);
  for (auto& call : batch) {
    // A failing report must not cost the reports after it, nor cross the event loop.
    try {
      call();
    } catch (const std::exception& e) {
      reportPanic(QStringLiteral("scene callback"), QString::fromUtf8(e.what()));
    } catch (...) {
      reportPanic(QStringLiteral("scene callback"), QStringLiteral("unknown error"));
    }
  }
}

double FloorScene::_dimFactor() const {
  double d = 0;
  for (const auto& item : _items) {
    if (!item->src.mine) continue;
    double k = 0;
    switch (item->ph) {
      case Ph::lift:
        k = smath::clamp01(item->t / 0.3);
        break;
      case Ph::unfold:
      case Ph::open:
        k = 1;
        break;
      case Ph::refold:
        k = 1 - smath::clamp01(item->t / 0.35);
        break;
      default:
        break;
    }
    d = std::max(d, k);
  }
  return d;
}

void FloorScene::paint(QPainter& p) {
  if (!_sized) return;
  const std::vector<Char*> order = _charOrder();
  std::vector<Char*> visible;
  visible.reserve(order.size());
  for (Char* c : order)
    if (!c->inDoor) visible.push_back(c);

  _shownLabels.clear();
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  _paintDoor(p);
  for (Char* c : visible)
    c->paintShadow(p, *this);
  for (auto& item : _items)
    _paintItemShadow(p, *item);
  for (Char* c : visible)
    if (!c->held) c->paint(p);
  for (auto& [owner, pile] : _piles)
    _paintPile(p, *pile);
  _paintDoorPileLabel(p);
  for (auto& item : _items)
    if (isResting(item->ph)) {
      _paintItemBody(p, *item);
      _paintMultiMark(p, *item);
      _paintStackBadge(p, *item);
    }
  for (Char* c : visible)
    if (c->held) c->paint(p);
  for (auto& item : _items)
    if (isAirborne(item->ph)) {
      _paintItemBody(p, *item);
      _paintMultiMark(p, *item);
    }
  for (const Particle& particle : _particles)
    particle.paint(p);
  for (Char* c : visible)
    if (c->waveT > 0) c->paintWave(p, *this);
  for (Char* c : visible)
    if (!c->shareImage.isNull()) c->paintShare(p, *this);
  for (Char* c : visible)
    c->paintHideRim(p, *this);
  for (Char* c : visible)
    if (!(c->waveT > 0)) c->paintStatus(p, *this);
  _paintDoorBadge(p);
  for (Char* c : visible)
    c->paintTag(p, *this);
  const double dim = _dimFactor();
  for (auto& [speaker, say] : _says)
    _paintSay(p, *say, smath::clamp01(dim));
  _paintDoorTip(p);
  if (dim > 0.01) {
    const QColor veil(40, 30, 20, int(std::lround(70 * std::min(dim, 1.0))));
    p.fillRect(QRectF(-50, -2000, width + 100, height + 4000), veil);
  }
  for (auto& item : _items)
    if (isOpening(item->ph)) {
      _paintItemBody(p, *item);
      _paintMultiMark(p, *item);
    }
  _paintNav(p);
  p.restore();
}

void ScenePainter::paint(QPainter& p, const QSizeF& size) const {
  p.save();
  p.setClipRect(QRectF(QPointF(0, 0), size));
  _scene->paint(p);
  p.restore();
}
