// The paper sheet mesh: a grid over a two-faced card that folds, crumples, wrinkles, tilts and is lit.
#pragma once

#include <QImage>
#include <QRectF>
#include <array>
#include <vector>

#include "app/gfx/image_shader.h"

class QPainter;

// Where a sheet is and how it is bent. The rest pose has scale 1, alpha 1 and every other value 0.
struct SheetPose {
  double x = 0, y = 0;  // centre on the canvas, px
  double scale = 1;     // px per sheet unit
  double rot = 0;       // rad, in the canvas plane
  double foldUp = 0;    // 0..1: the lower half turns up over the upper half
  double foldLeft = 0;  // 0..1: the right half turns over onto the left half
  double crumple = 0;   // 0..1: a crumpled ball
  double wrinkle = 0;   // depth jitter factor
  double tilt = 0;      // rad, about the horizontal axis
  double alpha = 1;
  double shadow = 0;  // 0..1

  SheetPose copy() const { return *this; }
};
static_assert(sizeof(SheetPose) == 11 * sizeof(double));

class Sheet {
 public:
  // image: front face in the left half, back face in the right half. w × h: the face in sheet units; its
  // aspect must match the texture's (debug builds assert it).
  Sheet(QImage image, int cols, int rows, int seed, double w, double h);

  // Draws the pose in one vertex draw; answers the drawn bounds widened by 2 px left and top and 3 px right
  // and bottom, or QRectF() when nothing was drawn.
  QRectF render(QPainter& canvas, const SheetPose& pose) const;
  // The pose centred in a new image of ceil(width × ratio) × ceil(height × ratio) pixels.
  QImage renderSmall(const SheetPose& pose, double width, double height, double pixelRatio) const;

  double w = 0, h = 0;
  QImage image;
  double faceW = 0, texH = 0;
  int cols = 0, rows = 0;

 private:
  std::vector<std::array<double, 3>> _noise;  // na, nb, nc per vertex, row by row
  ImageShader _shader;
};

namespace sheet {

// One triangle of a render.
struct Tri {
  int a = 0, b = 0, c = 0;
  double depth = 0;
  bool front = true;
  int quad = 0;  // +1 right half, +2 lower half
  double nx = 0, ny = 0, nz = 1;
  std::array<double, 3> light{1, 1, 1};
};

// The light direction, from the upper left toward the viewer.
inline constexpr std::array<double, 3> lightDir{-0.29319773580418684, -0.4607392991208651, 0.837707816583391};
// The light factor of a surface normal: exactly 1 for a sheet facing the viewer.
double lightOf(double nx, double ny, double nz);

}  // namespace sheet
