// The scene's model operations: characters come, go, change look, name, status and share frames.
#include <cmath>

#include "app/core/models.h"
#include "app/scene/scene_internal.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

// Six steps of 1/60 s add up to a hair under 0.1 s; they count as 0.1 s.
constexpr double kStepSlack = 1e-9;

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
  for (CharState s : {CharState::walk, CharState::sit, CharState::fall, CharState::drag, CharState::throwing})
    if (text == stateName(s)) return s;
  return CharState::idle;
}

QString floor_scene::statusName(Status status) {
  switch (status) {
    case Status::online:
      break;
    case Status::away:
      return QStringLiteral("away");
    case Status::busy:
      return QStringLiteral("busy");
    case Status::dnd:
      return QStringLiteral("dnd");
    case Status::invisible:
      return QStringLiteral("invisible");
    case Status::offline:
      return QStringLiteral("offline");
  }
  return QStringLiteral("online");
}

Status floor_scene::statusFrom(const QString& text) {
  const QString norm = text == QStringLiteral("offline") ? text : UserStatus::norm(text);
  for (Status s : {Status::away, Status::busy, Status::dnd, Status::invisible, Status::offline})
    if (norm == statusName(s)) return s;
  return Status::online;
}

std::optional<CharLook> FloorScene::_look(const std::shared_ptr<const SpriteImages>& sprite) const {
  std::shared_ptr<const SpriteImages> s = sprite ? sprite : DefaultSprite::cached();
  // A sprite without opaque bounds cannot be sized; it shows like no sprite at all.
  if (!s || s->stand.isNull() || s->bounds.isEmpty()) return std::nullopt;
  return s->look(targetH);
}

std::unique_ptr<Char> FloorScene::_newChar(int id, bool isLocal,
                                           const std::shared_ptr<const SpriteImages>& sprite) {
  auto c = std::make_unique<Char>(id, isLocal, _look(sprite));
  // Seeded floors depend on the order of these draws.
  c->idleT = 0.5 + 1.5 * _rand();
  c->t = 10 * _rand();
  const auto [lo, hi] = c->xBounds(width);
  c->x = lo + _rand() * (hi - lo);
  if (_rand() < 0.5) c->dir = -1;
  c->blinkIn = 1 + 3 * _rand();
  return c;
}

Char* FloorScene::_findChar(int id) const {
  return _chars.find(id);
}

void FloorScene::setLocal(int userId, std::shared_ptr<const SpriteImages> sprite) {
  if (userId == 0) return;  // 0 means "no local character"
  if (localId != 0 && localId != userId) removeChar(localId);
  localId = userId;
  if (Char* c = _findChar(userId)) {
    // A character first made as a remote one becomes ours: it walks by itself and reports from now on.
    if (!c->isLocal) {
      c->isLocal = true;
      c->samples.clear();
    }
    c->look = _look(sprite);
    c->squashV -= 2;
    return;
  }
  Char& c = _chars.set(userId, _newChar(userId, true, sprite));
  _emitLocalPos(c);
  _flush();
}

void FloorScene::setRemote(int userId, std::shared_ptr<const SpriteImages> sprite) {
  if (Char* c = _findChar(userId)) {
    c->look = _look(sprite);
    return;
  }
  auto made = _newChar(userId, false, sprite);
  if (_ghostPending.value(userId)) {
    made->ghost = true;
    made->ghostAmt = 1;
  }
  Char& c = _chars.set(userId, std::move(made));
  _doorAdopt(c);
}

void FloorScene::setName(int userId, const QString& name) {
  Char* c = _findChar(userId);
  if (!c || c->name == name) return;
  c->name = name;
  c->nameText.reset();
}

void FloorScene::setStatus(int userId, const QString& status) {
  Char* c = _findChar(userId);
  if (!c) return;
  c->status = statusFrom(status);
}

void FloorScene::updateRemote(int userId, const ScenePos& pos) {
  Char* c = _findChar(userId);
  if (!c || c->isLocal) return;  // echoes of our own position
  const double fx = smath::clamp01(pos.x), fy = smath::clamp01(pos.y);
  const int d = pos.dir == 0 ? 0 : (pos.dir > 0 ? 1 : -1);
  c->remoteFx = fx;
  c->remoteX = fx * width;
  c->remoteY = fy * height;
  if (d != 0) c->remoteDir = d;
  c->samples.push_back(Sample{_nowMs(), fx, fy, stateFrom(pos.state), d});
  while (c->samples.size() > Char::kMaxSamples)
    c->samples.erase(c->samples.begin());
  if (!c->placed) {
    c->x = c->remoteX;
    c->y = c->remoteY;
    if (c->remoteDir != 0) c->dir = c->remoteDir;
    c->placed = true;
  }
}

void FloorScene::removeChar(int userId) {
  _says.erase(userId);
  _doorIn.remove(userId);
  if (_pressSay == userId) _pressSay = 0;
  if (!_chars.erase(userId)) return;
  if (_dragChar == userId) _dragChar = 0;
  if (_pressChar == userId) _pressChar = 0;
  if (_pressShare == userId) _pressShare = 0;
  if (localId == userId) localId = 0;
}

void FloorScene::clearRemotes() {
  for (int id : _chars.keys())
    if (id != localId) removeChar(id);
}

void FloorScene::setCharGhost(int userId) {
  _ghostPending.remove(userId);
  Char* c = _findChar(userId);
  if (!c) return;
  if (c->status == Status::offline && !c->doorWant && !c->inDoor) c->status = Status::online;
  if (c->ghost) {
    const Pile* pile = _piles.find(userId);
    if (pile && !pile->entries.empty())
      c->ghostEnd = 3;
    else
      c->ghost = false;
  }
}

bool FloorScene::charGhost(int userId) const {
  if (const Char* c = _findChar(userId)) return c->ghost;
  return _ghostPending.value(userId);
}

void FloorScene::showGhostTip(int userId) {
  Char* c = _findChar(userId);
  if (c && c->ghost) c->ghostTip = 2.6;
}

void FloorScene::setShare(int userId, const QImage& frame) {
  Char* c = _findChar(userId);
  if (!c) return;
  c->shareImage = frame;
  c->shareAt = c->t;
}

void FloorScene::clearShare(int userId) {
  Char* c = _findChar(userId);
  if (c && !c->shareImage.isNull()) c->shareImage = QImage();
}

std::optional<QPointF> FloorScene::charHead(int userId) const {
  const Char* c = _findChar(userId);
  if (!c) return std::nullopt;
  return QPointF(c->headX, c->headY);
}

void FloorScene::setVideoRect(int userId, const QRectF& rect) {
  if (Char* c = _findChar(userId)) c->videoRect = rect;
}

void FloorScene::_emitLocalPos(Char& c) {
  ScenePos pos;
  pos.x = smath::clamp01(c.x / width);
  pos.y = smath::clamp01(c.y / height);
  pos.dir = c.dir >= 0 ? 1 : -1;
  pos.state = stateName(c.state);
  c.lastEmit = pos;
  c.emitted = true;
  c.sinceEmit = 0;
  if (auto slot = callbacks.onLocalPos) _queue.push_back([slot = std::move(slot), pos] { slot(pos); });
}

void FloorScene::_reportLocalPos(Char& c, double dt) {
  c.sinceEmit += dt;
  const int dir = c.dir >= 0 ? 1 : -1;
  if (!c.emitted || !c.lastEmit || stateName(c.state) != c.lastEmit->state || dir != c.lastEmit->dir)
    _emitLocalPos(c);
  else if (reportsWhileMoving(c.state) && c.sinceEmit >= 0.1 - kStepSlack)
    _emitLocalPos(c);
}
