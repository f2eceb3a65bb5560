// Small helpers shared by the scene's tests: block sprites and pixel comparisons.
#pragma once

#include <QColor>
#include <QImage>
#include <QRgb>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/scene/floor_scene.h"
#include "app/scene/scene_assets.h"

namespace scenetest {

// An opaque block of one colour, w × h, its bounds the whole image.
inline std::shared_ptr<const SpriteImages> block(QRgb colour, int w = 50, int h = 140) {
  auto s = std::make_shared<SpriteImages>();
  s->stand = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  s->stand.fill(QColor::fromRgba(colour));
  s->bounds = QRect(0, 0, w, h);
  return s;
}

// The straight colour of a premultiplied pixel.
inline QColor straight(QRgb premultiplied) {
  return QColor::fromRgba(qUnpremultiply(premultiplied));
}

inline QRgb at(const QImage& image, double x, double y) {
  return image.pixel(int(std::floor(x)), int(std::floor(y)));
}

// Whether a pixel shows the colour within tol on each channel (alpha compared too).
inline bool shows(QRgb pixel, QRgb colour, int tol = 3) {
  const QColor c = straight(pixel), e = QColor::fromRgba(colour);
  return std::abs(c.red() - e.red()) <= tol && std::abs(c.green() - e.green()) <= tol &&
         std::abs(c.blue() - e.blue()) <= tol && std::abs(c.alpha() - e.alpha()) <= tol;
}

// Art made while one lives paints plain paper and film, whether or not another test loaded the grains.
class NoGrains {
 public:
  NoGrains() : _was(scene_assets::grainsHidden()) { scene_assets::setGrainsHidden(true); }
  ~NoGrains() { scene_assets::setGrainsHidden(_was); }
  NoGrains(const NoGrains&) = delete;
  NoGrains& operator=(const NoGrains&) = delete;

 private:
  bool _was;
};

}  // namespace scenetest
