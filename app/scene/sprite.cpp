// Character sprites: decoding, opaque bounds, and sizing to the floor.
#include "app/scene/floor_scene.h"

CharLook SpriteImages::look(double) const {
  return {};
}
QImage sprite::decodePng(QByteArrayView) {
  return {};
}
QRect sprite::alphaBounds(const QImage&) {
  return {};
}
std::shared_ptr<const SpriteImages> sprite::spriteFromPng(QByteArrayView, std::optional<QByteArrayView>,
                                                          bool) {
  return nullptr;
}
