// A slow rasteriser written sample by sample, the yardstick the fast one must match bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/draw/render.h"

namespace ref {

using i64 = std::int64_t;

i64 floorDiv(i64 a, i64 b);
int div255(int x);
std::array<int, 3> hexRGB(const std::string& text);

struct Mask {
  Mask(int w, int h);
  int w, h;
  std::vector<std::uint8_t> cov;
  int x0, y0, x1, y1;
  bool empty() const { return !(x0 < x1 && y0 < y1); }
  void reset();
};

void capsule1(Mask& m, i64 x0, i64 y0, i64 x1, i64 y1, i64 w);
void capsule(Mask& m, i64 x0, i64 y0, i64 x1, i64 y1, i64 w);
void quad(Mask& m, i64 x0, i64 y0, i64 cx, i64 cy, i64 x1, i64 y1, i64 w);
void stroke(Mask& m, const RStroke& s);

void blend(std::uint8_t* buf, std::size_t off, int r, int g, int b, int cov);
void applyStroke(std::uint8_t* buf, int bw, const Mask& m, const RStroke& s);
void over(std::vector<std::uint8_t>& dst, const std::vector<std::uint8_t>& src, int pct);

// A w x h buffer (base, or transparent) with the strokes applied in order.
std::vector<std::uint8_t> rasterise(int w, int h, const std::vector<RStroke>& strokes,
                                    const std::vector<std::uint8_t>* base = nullptr);

}  // namespace ref
