// The triangle-list scanline rasteriser behind Mesh: fixed point, top-left fill rule, affine texture mapping.
#pragma once

#include <QRect>
#include <cstdint>

#include "app/gfx/image_shader.h"

// One corner in target pixels, with its texture position in texture pixels (texel centres at +0.5) and
// its colour as premultiplied ARGB.
struct RasterCorner {
  float x = 0, y = 0, u = 0, v = 0;
  uint32_t colour = 0xFFFFFFFFu;
};

struct RasterTexture {
  const uint32_t* bits = nullptr;         // premultiplied ARGB
  int width = 0, height = 0, stride = 0;  // stride in pixels
  TileMode tileX = TileMode::clamp, tileY = TileMode::clamp;
  bool bilinear = true;
};

struct RasterTarget {
  uint32_t* bits = nullptr;  // premultiplied ARGB, blended source-over
  int stride = 0;            // in pixels
  QRect bounds;              // the pixels that may change
  // When set, counts the writes to each pixel (same layout as bits): the fill rule's check.
  uint16_t* hits = nullptr;
};

// Draws count / 3 triangles in order. Edges that two triangles share are filled exactly once by the
// top-left rule; edges of the outline (used by one triangle only) are anti-aliased over one pixel.
void rasterTriangles(const RasterTarget& target, const RasterTexture& texture, const RasterCorner* corners,
                     int count);
