// The scene's model operations: characters come, go, change look, name, status and share frames.
#include "app/scene/scene_internal.h"

void FloorScene::setLocal(int, std::shared_ptr<const SpriteImages>) {}
void FloorScene::setRemote(int, std::shared_ptr<const SpriteImages>) {}
void FloorScene::setName(int, const QString&) {}
void FloorScene::setStatus(int, const QString&) {}
void FloorScene::updateRemote(int, const ScenePos&) {}
void FloorScene::removeChar(int) {}
void FloorScene::clearRemotes() {}
void FloorScene::setCharGhost(int) {}
bool FloorScene::charGhost(int) const {
  return false;
}
void FloorScene::showGhostTip(int) {}
void FloorScene::setShare(int, const QImage&) {}
void FloorScene::clearShare(int) {}
std::optional<QPointF> FloorScene::charHead(int) const {
  return std::nullopt;
}
void FloorScene::setVideoRect(int, const QRectF&) {}
std::unique_ptr<Char> FloorScene::_newChar(int id, bool isLocal, const std::shared_ptr<const SpriteImages>&) {
  return std::make_unique<Char>(id, isLocal, std::nullopt);
}
std::optional<CharLook> FloorScene::_look(const std::shared_ptr<const SpriteImages>&) const {
  return std::nullopt;
}
Char* FloorScene::_findChar(int id) const {
  return chars.find(id);
}
void FloorScene::_emitLocalPos(Char&) {}
void FloorScene::_reportLocalPos(Char&, double) {}
