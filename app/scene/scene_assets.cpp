// The scene's start-up assets: the paper and film grains and the default doll.
#include <QFuture>

#include "app/scene/floor_scene.h"

namespace {

std::shared_ptr<const SpriteImages>& defaultDoll() {
  static std::shared_ptr<const SpriteImages> doll;
  return doll;
}

}  // namespace

// Not built yet: nothing is loaded and the art paints without grain.
QFuture<void> SceneAssets::load() {
  return QtFuture::makeReadyFuture();
}

QImage SceneAssets::paperGrain() {
  return {};
}

QImage SceneAssets::filmGrain() {
  return {};
}

QFuture<std::shared_ptr<const SpriteImages>> DefaultSprite::load() {
  return QtFuture::makeReadyFuture(defaultDoll());
}

std::shared_ptr<const SpriteImages> DefaultSprite::cached() {
  return defaultDoll();
}
