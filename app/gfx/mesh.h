// Textured triangle lists with per-vertex colours, drawn through an image shader.
#pragma once

#include <QRgb>
#include <vector>

#include "app/gfx/image_shader.h"

class QPainter;

// Three corners per triangle, packed: positions in painter coordinates, texture coordinates in the
// shader's coordinates (its image's pixels under its matrix), and straight ARGB colours (all opaque white
// when empty).
struct Vertices {
  std::vector<float> positions;  // x, y per corner
  std::vector<float> texCoords;  // u, v per corner
  std::vector<QRgb> colors;      // one per corner, or none

  int corners() const { return int(positions.size() / 2); }
  void clear();
  void add(float x, float y, float u, float v, QRgb colour);
};

class Mesh {
 public:
  // Draws the triangles in list order, back faces included: each pixel is the shader's texel (affine
  // mapping, bilinear or nearest by the shader's filter) times the interpolated corner colour, alpha
  // included, composed source-over (or through the painter's composition mode, clip and opacity). Edges
  // that triangles share leave no seam and cover no pixel twice; the outline of the mesh is anti-aliased.
  // Inconsistent arrays draw nothing.
  static void draw(QPainter& p, const Vertices& vertices, const ImageShader& shader);
};
