/*
 * Makes and looks up the floor's characters, turns points into sprite coordinates for hit tests,
 * and decides when a position report is queued. make draws a newcomer's start values from the
 * scene's random source but leaves it outside the cast until add is called. Hit tests go back
 * through the transform of the last layout, so they answer for the place where the sprite was last
 * laid out.
 */
#include "app/scene/cast.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/kinds.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

// Six steps of 1/60 s add up to a hair under 0.1 s; they count as 0.1 s.
constexpr double kStepSlack = 1e-9;

// These states repeat their report every 0.1 s; idle and sit are reported only when the state or
// facing changes.
bool reportsWhileMoving(CharState state) {
  return state == CharState::walk || state == CharState::drag || state == CharState::fall ||
         state == CharState::throwing;
}

}  // namespace

QString floor_scene::stateName(CharState state) {
  switch (state) {
    case CharState::idle:
      break;
    case CharState::walk:
      return QStringLiteral("walk");
    case CharState::sit:
      return QStringLiteral("sit");
    case CharState::fall:
      return QStringLiteral("fall");
    case CharState::drag:
      return QStringLiteral("drag");
    case CharState::throwing:
      return QStringLiteral("throw");
  }
  return QStringLiteral("idle");
}

CharState floor_scene::stateFrom(const QString& text) {
  // Compares through stateName, so both directions share one spelling. A new state has to join
  // this list, or its text reads as idle.
  for (CharState s : {CharState::walk, CharState::sit, CharState::fall, CharState::drag, CharState::throwing})
    if (text == stateName(s)) return s;
  return CharState::idle;
}

QString floor_scene::statusName(Mark status) {
  switch (status) {
    case Mark::online:
      break;
    case Mark::away:
      return QStringLiteral("away");
    case Mark::busy:
      return QStringLiteral("busy");
    case Mark::dnd:
      return QStringLiteral("dnd");
    case Mark::invisible:
      return QStringLiteral("invisible");
    case Mark::offline:
      return QStringLiteral("offline");
  }
  return QStringLiteral("online");
}

Mark floor_scene::statusFrom(::Status status, bool online) {
  // An away user with online false still reads as away: the flag decides only for Status::online.
  switch (status) {
    case ::Status::online:
      break;
    case ::Status::away:
      return Mark::away;
    case ::Status::busy:
      return Mark::busy;
    case ::Status::dnd:
      return Mark::dnd;
    case ::Status::invisible:
      return Mark::invisible;
  }
  return online ? Mark::online : Mark::offline;
}

Aff Aff::pivot(double px, double py, double x, double y, double angle, double sx, double sy) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  Aff m;
  m.a = cs * sx;
  m.b = -sn * sy;
  m.c = sn * sx;
  m.d = cs * sy;
  // Solves for the shift that lands the pivot on its target: at angle 0 and scale 2, pivot (25,
  // 69) and target (100, 200) give tx = 100 - 50 = 50 and ty = 200 - 138 = 62.
  m.tx = x - m.a * px - m.b * py;
  m.ty = y - m.c * px - m.d * py;
  return m;
}

std::optional<Aff> Aff::inverse() const {
  const double det = a * d - b * c;
  // A scale of zero flattens the sprite and leaves nothing to divide by; hit treats the missing
  // inverse as a miss.
  if (det == 0 || std::abs(det) < 1e-12) return std::nullopt;
  Aff m;
  m.a = d / det;
  m.b = -b / det;
  m.c = -c / det;
  m.d = a / det;
  m.tx = -(m.a * tx + m.b * ty);
  m.ty = -(m.c * tx + m.d * ty);
  return m;
}

// One and a half swings in 1.4 s. The first tenth eases in, the swing shrinks to 70 %, and the
// sine is back at zero at the end, so the body finishes upright.
double floor_scene::waveSway(double e, double dir) {
  if (e <= 0 || e >= 1.4) return 0;
  const double u = e / 1.4;
  return dir * 0.19 * smath::smoothstep(u / 0.1) * (1 - 0.3 * u) * std::sin(3 * std::numbers::pi * u);
}

std::pair<double, double> Char::xBounds(double sceneWidth) const {
  const double m = margin();
  // Without a look the margin is 31, so a floor of 400 gives 31 to 369 and a floor of 50 gives 25
  // to 25.
  if (sceneWidth >= 2 * m) return {m, sceneWidth - m};
  return {sceneWidth / 2, sceneWidth / 2};
}

std::optional<QPointF> Char::inverse(double px, double py) const {
  const std::optional<Aff> inv = aff.inverse();
  if (!inv) return std::nullopt;
  return inv->transformPoint(px, py);
}

bool Char::hit(double px, double py) const {
  // Without a look nothing is drawn, so nothing can be hit (clicks pass through on the desktop).
  if (!look || door.inside) return false;
  const std::optional<QPointF> p = inverse(px, py);
  if (!p) return false;
  // The margins are in the sprite's own units, so they turn and scale with the body.
  return p->x() >= -10 && p->x() <= look->width + 10 && p->y() >= -10 && p->y() <= look->height + 5;
}

Char* Cast::local() const {
  for (const auto& [id, c] : _chars)
    if (c->isLocal) return c.get();
  return nullptr;
}

std::vector<Char*> Cast::order() const {
  std::vector<Char*> order;
  order.reserve(_chars.size());
  for (const auto& [id, c] : _chars)
    order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(), [](const Char* a, const Char* b) {
    // If just one of the two is local it sorts last, and so is painted over the others.
    if (a->isLocal != b->isLocal) return b->isLocal;
    return a->id < b->id;
  });
  return order;
}

std::optional<CharLook> Cast::look(const std::shared_ptr<const SpriteImages>& sprite) const {
  std::shared_ptr<const SpriteImages> s = sprite ? sprite : DefaultSprite::cached();
  // A sprite without opaque bounds cannot be sized; it shows like no sprite at all.
  if (!s || s->stand.isNull() || s->bounds.isEmpty()) return std::nullopt;
  return s->look(FloorScene::targetH);
}

std::unique_ptr<Char> Cast::make(int id, bool isLocal, const std::shared_ptr<const SpriteImages>& sprite) {
  auto c = std::make_unique<Char>(id, isLocal, look(sprite));
  // Seeded floors depend on the order of these draws.
  c->idleT = 0.5 + 1.5 * _ctx.rand();
  c->t = 10 * _ctx.rand();
  const auto [lo, hi] = c->xBounds(_ctx.width());
  // On a floor too narrow to choose from, lo equals hi, yet the draw is still made and the later
  // ones keep their place in the sequence.
  c->x = lo + _ctx.rand() * (hi - lo);
  if (_ctx.rand() < 0.5) c->dir = -1;
  c->blinkIn = 1 + 3 * _ctx.rand();
  return c;
}

void Cast::report(Char& c) {
  ScenePos pos;
  // Sent as fractions of the floor, so a floor of another size can place the character.
  pos.x = smath::clamp01(c.x / _ctx.width());
  pos.y = smath::clamp01(c.y / _ctx.height());
  pos.dir = c.dir >= 0 ? 1 : -1;
  pos.state = stateName(c.state);
  c.report = {true, 0, pos};
  _ctx.reports().localPos(pos);
}

void Cast::reportIfChanged(Char& c, double dt) {
  c.report.since += dt;
  // Reduced to the sign that report stores; the raw dir could differ from it without a change of
  // facing.
  const int dir = c.dir >= 0 ? 1 : -1;
  if (!c.report.made || stateName(c.state) != c.report.last.state || dir != c.report.last.dir)
    report(c);
  else if (reportsWhileMoving(c.state) && c.report.since >= 0.1 - kStepSlack)
    report(c);
}
