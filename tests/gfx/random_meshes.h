// Seeded random meshes, triangle soups, textures and targets that reach every path of the mesh
// rasteriser. Only mt19937's own output is drawn on (no library distribution), so a seed gives the same
// case wherever the standard maths library rounds alike.
#pragma once

#include <QRect>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "app/gfx/mesh_raster.h"

namespace meshcases {

struct Case {
  int width = 0, height = 0;
  QRect bounds;
  std::vector<uint32_t> canvas;  // premultiplied, width × height
  int texWidth = 0, texHeight = 0;
  std::vector<uint32_t> texels;
  TileMode tileX = TileMode::clamp, tileY = TileMode::clamp;
  bool bilinear = true;
  std::vector<RasterCorner> corners;
};

class Dice {
 public:
  explicit Dice(uint32_t seed) : _rng(seed) {}
  uint32_t below(uint32_t n) { return uint32_t(_rng() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  double real(double lo, double hi) { return lo + (hi - lo) * (double(_rng()) / 4294967296.0); }
  uint32_t premultiplied() {
    const uint32_t a = chance(60) ? 255 : below(256);
    const auto ch = [&] { return a == 0 ? 0 : below(a + 1); };
    return a << 24 | ch() << 16 | ch() << 8 | ch();
  }

 private:
  std::mt19937 _rng;
};

// Corner colours as Mesh hands them over: premultiplied.
inline uint32_t cornerColour(Dice& d, int mode, uint32_t flat) {
  switch (mode) {
    case 0:
      return 0xFFFFFFFFu;
    case 1:
      return flat;
    case 2: {
      const uint32_t l = 200 + d.below(56);
      return 0xFF000000u | l << 16 | l << 8 | l;
    }
    default:
      return d.premultiplied();
  }
}

inline Case randomCase(uint32_t seed) {
  Dice d(seed * 2654435761u + 1);
  Case c;
  c.width = 16 + int(d.below(150));
  c.height = 16 + int(d.below(150));
  c.bounds = QRect(0, 0, c.width, c.height);
  if (d.chance(25)) {
    const int x = int(d.below(uint32_t(c.width / 2))), y = int(d.below(uint32_t(c.height / 2)));
    c.bounds = QRect(x, y, 1 + int(d.below(uint32_t(c.width - x))), 1 + int(d.below(uint32_t(c.height - y))));
  }
  c.canvas.assign(size_t(c.width) * size_t(c.height), 0);
  if (d.chance(50)) {
    const bool noisy = d.chance(50);
    const uint32_t fill = d.premultiplied();
    for (uint32_t& px : c.canvas)
      px = noisy ? d.premultiplied() : fill;
  }
  static const int sizes[][2] = {{1, 1}, {2, 2}, {3, 7}, {16, 16}, {37, 23}, {64, 48}, {120, 90}};
  const auto& size = sizes[d.below(7)];
  c.texWidth = size[0];
  c.texHeight = size[1];
  c.texels.resize(size_t(c.texWidth) * size_t(c.texHeight));
  const bool opaqueTexture = d.chance(60);
  for (uint32_t& px : c.texels)
    px = opaqueTexture ? (d.premultiplied() | 0xFF000000u) : d.premultiplied();
  static const TileMode modes[] = {TileMode::clamp, TileMode::repeat, TileMode::mirror};
  c.tileX = d.chance(60) ? TileMode::clamp : modes[d.below(3)];
  c.tileY = d.chance(60) ? TileMode::clamp : modes[d.below(3)];
  c.bilinear = d.chance(80);

  const int colourMode = int(d.below(4));
  const uint32_t flat = d.premultiplied() | (d.chance(50) ? 0xFF000000u : 0);
  // Positions on a coarse grid give horizontal and vertical edges and ties at pixel centres.
  const double grid = d.chance(25) ? (d.chance(50) ? 1.0 : 0.5) : 0.0;
  const auto snap = [&](double v) { return grid > 0 ? std::round(v / grid) * grid : v; };
  const auto corner = [&](double x, double y, double u, double v) {
    c.corners.push_back(
        {float(snap(x)), float(snap(y)), float(u), float(v), cornerColour(d, colourMode, flat)});
  };
  // Texture positions mostly inside, sometimes past the edges (the tiling) or stretched thin (steep planes).
  const double spread = d.chance(70) ? 1.0 : d.real(0.2, 3.0);
  const double uOff = d.chance(70) ? 0.0 : d.real(-1.0, 1.0) * c.texWidth;
  const double vOff = d.chance(70) ? 0.0 : d.real(-1.0, 1.0) * c.texHeight;

  if (d.chance(60)) {
    // A sheet: cols × rows cells, turned and bent; a strong jitter folds it over itself.
    const int cols = 1 + int(d.below(12)), rows = 1 + int(d.below(12));
    const double cw = d.real(1.5, 30.0), ch = d.real(1.5, 30.0);
    const double angle = d.chance(30) ? 0.0 : d.real(-3.2, 3.2);
    const double jitter = d.chance(20) ? d.real(0.5, 1.2) : d.real(0.0, 0.35);
    const double ox = d.real(-40, c.width + 10), oy = d.real(-40, c.height + 10);
    std::vector<double> jx(size_t((cols + 1) * (rows + 1))), jy(jx.size());
    for (size_t i = 0; i < jx.size(); ++i) {
      jx[i] = d.real(-jitter, jitter) * cw;
      jy[i] = d.real(-jitter, jitter) * ch;
    }
    std::vector<uint32_t> shade(jx.size());
    for (uint32_t& s : shade)
      s = cornerColour(d, colourMode, flat);
    const auto at = [&](int i, int j, double* x, double* y, double* u, double* v, uint32_t* k) {
      const bool inner = i > 0 && i < cols && j > 0 && j < rows;
      const size_t n = size_t(j * (cols + 1) + i);
      const double lx = i * cw + (inner ? jx[n] : 0), ly = j * ch + (inner ? jy[n] : 0);
      *x = ox + lx * std::cos(angle) - ly * std::sin(angle);
      *y = oy + lx * std::sin(angle) + ly * std::cos(angle);
      *u = uOff + spread * c.texWidth * i / cols;
      *v = vOff + spread * c.texHeight * j / rows;
      *k = shade[n];
    };
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < cols; ++i) {
        const int quad[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}},
                                   {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
        for (const auto& tri : quad)
          for (const auto& k : tri) {
            double x, y, u, v;
            uint32_t colour;
            at(k[0], k[1], &x, &y, &u, &v, &colour);
            c.corners.push_back({float(snap(x)), float(snap(y)), float(u), float(v), colour});
          }
      }
  } else {
    // A soup: any size from a sliver to past the target, a few out of range or not numbers at all.
    const int tris = 1 + int(d.below(40));
    for (int t = 0; t < tris; ++t) {
      const double size = d.chance(20) ? d.real(100, 400) : d.real(0.3, 40);
      const double cx = d.real(-20, c.width + 20), cy = d.real(-20, c.height + 20);
      const bool sliver = d.chance(15);
      const double sx = d.real(-size, size), sy = d.real(-size, size);
      for (int k = 0; k < 3; ++k) {
        const double f = sliver ? d.real(-1, 1) : 0;
        double x = sliver ? cx + sx * f + d.real(-0.2, 0.2) : cx + d.real(-size, size);
        double y = sliver ? cy + sy * f + d.real(-0.2, 0.2) : cy + d.real(-size, size);
        if (d.chance(1)) x = d.chance(50) ? 3e6 : std::nan("");
        corner(x, y, uOff + spread * d.real(0, c.texWidth), vOff + spread * d.real(0, c.texHeight));
      }
    }
  }
  return c;
}

}  // namespace meshcases
