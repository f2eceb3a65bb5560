// The scene's operations on characters: they come, go, change look, name and status, report positions,
// speak, share their screen, and may be ghosts.
#include "app/core/bidi.h"
#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"

using namespace floor_scene;

void FloorScene::setLocal(int userId, std::shared_ptr<const SpriteImages> sprite) {
  if (userId == 0) return;  // 0 means "no local character"
  if (localId != 0 && localId != userId) removeChar(localId);
  localId = userId;
  Floor& f = *_floor;
  if (Char* c = f.cast.find(userId)) {
    // A character first made as a remote one becomes ours: it walks by itself and reports from now on.
    if (!c->isLocal) {
      c->isLocal = true;
      c->remote.samples.clear();
    }
    c->look = f.cast.look(sprite);
    c->squashV -= 2;
    return;
  }
  Char& c = f.cast.add(f.cast.make(userId, true, sprite));
  f.cast.report(c);
  f.ctx.reports().flush();
}

void FloorScene::setRemote(int userId, std::shared_ptr<const SpriteImages> sprite) {
  Floor& f = *_floor;
  if (Char* c = f.cast.find(userId)) {
    c->look = f.cast.look(sprite);
    return;
  }
  auto made = f.cast.make(userId, false, sprite);
  if (f.ghostPending.value(userId)) {
    made->ghost = true;
    made->ghostAmt = 1;
  }
  f.door.adopt(f.cast.add(std::move(made)));
}

void FloorScene::setName(int userId, const QString& name) {
  // The tag shows one line of 90 px: a name of any length is laid out, and keyed frame after frame, as its
  // first graphemes.
  if (Char* c = _floor->cast.find(userId)) c->name = bidi::shortName(name);
}

void FloorScene::setStatus(int userId, ::Status status, bool online) {
  if (Char* c = _floor->cast.find(userId)) c->status = floor_scene::statusFrom(status, online);
}

void FloorScene::updateRemote(int userId, const ScenePos& pos) {
  Floor& f = *_floor;
  Char* c = f.cast.find(userId);
  if (!c || c->isLocal) return;  // echoes of our own position
  const double fx = smath::clamp01(pos.x), fy = smath::clamp01(pos.y);
  const int d = pos.dir == 0 ? 0 : (pos.dir > 0 ? 1 : -1);
  Char::Remote& r = c->remote;
  r.fx = fx;
  r.x = fx * width;
  r.y = fy * height;
  if (d != 0) r.dir = d;
  r.samples.push_back(Sample{f.ctx.nowMs(), fx, fy, stateFrom(pos.state), d});
  while (r.samples.size() > Char::kMaxSamples)
    r.samples.erase(r.samples.begin());
  if (!r.placed) {
    c->x = r.x;
    c->y = r.y;
    if (r.dir != 0) c->dir = r.dir;
    r.placed = true;
  }
}

void FloorScene::removeChar(int userId) {
  Floor& f = *_floor;
  f.bubbles.remove(userId);
  f.door.forget(userId);
  Press& press = f.press;
  if (press.say == userId) press.say = 0;
  if (!f.cast.remove(userId)) return;
  if (press.drag == userId) press.drag = 0;
  if (press.charId == userId) press.charId = 0;
  if (press.share == userId) press.share = 0;
  if (localId == userId) localId = 0;
}

void FloorScene::clearRemotes() {
  for (int id : _floor->cast.ids())
    if (id != localId) removeChar(id);
}

void FloorScene::setCharGhost(int userId) {
  Floor& f = *_floor;
  f.ghostPending.remove(userId);
  Char* c = f.cast.find(userId);
  if (!c) return;
  if (c->status == Mark::offline && !c->door.want && !c->door.inside) c->status = Mark::online;
  if (c->ghost) {
    const Pile* pile = f.piles.find(userId);
    if (pile && !pile->entries.empty())
      c->ghostEnd = 3;
    else
      c->ghost = false;
  }
}

bool FloorScene::charGhost(int userId) const {
  if (const Char* c = _floor->cast.find(userId)) return c->ghost;
  return _floor->ghostPending.value(userId);
}

void FloorScene::showGhostTip(int userId) {
  Char* c = _floor->cast.find(userId);
  if (c && c->ghost) c->ghostTip = 2.6;
}

bool FloorScene::say(int userId, const QString& text) {
  return _floor->bubbles.say(userId, text);
}

void FloorScene::setShare(int userId, const QImage& frame) {
  Char* c = _floor->cast.find(userId);
  if (!c) return;
  c->shareImage = frame;
  c->shareAt = c->t;
}

void FloorScene::clearShare(int userId) {
  Char* c = _floor->cast.find(userId);
  if (c && !c->shareImage.isNull()) c->shareImage = QImage();
}

std::optional<QPointF> FloorScene::charHead(int userId) const {
  const Char* c = _floor->cast.find(userId);
  // Behind the door a character is neither drawn nor tapped: nothing floats above where it stood.
  if (!c || c->door.inside) return std::nullopt;
  return QPointF(c->headX, c->headY);
}

void FloorScene::setVideoRect(int userId, const QRectF& rect) {
  if (Char* c = _floor->cast.find(userId)) c->videoRect = rect;
}
