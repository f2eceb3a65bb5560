#include "app/scene/smath.h"

#include <algorithm>
#include <cmath>

namespace smath {

double clamp01(double x) {
  if (x < 0) return 0;
  if (x > 1) return 1;
  return x;
}

double clampD(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

double smoothstep(double t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}

double easeInCubic(double t) {
  t = clamp01(t);
  return t * t * t;
}

double easeOutCubic(double t) {
  const double u = 1 - clamp01(t);
  return 1 - u * u * u;
}

double easeInOutCubic(double t) {
  t = clamp01(t);
  if (t < 0.5) return 4 * t * t * t;
  const double u = 2 - 2 * t;
  return 1 - u * u * u / 2;
}

double easeOutBack(double t) {
  t = clamp01(t);
  if (t <= 0) return 0;  // exactly; the rounded constants would leave 2e-16
  const double u = t - 1;
  return 1 + 2.70158 * u * u * u + 1.70158 * u * u;
}

const Mat4& identity4() {
  static const Mat4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return m;
}

Mat4 scaleTranslate(double sx, double sy, double tx, double ty) {
  return Mat4{sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1};
}

namespace {

uint32_t lattice(uint32_t i, uint32_t j, uint32_t k, uint32_t mult3) {
  uint32_t u = i * 374761393u + j * 668265263u + k * mult3;
  u ^= u >> 13;
  u *= 1274126177u;
  u ^= u >> 16;
  return u & 0xFFFFFFu;
}

// The lattice cell of a coordinate, kept inside 32 bits (a NaN lands on the lowest cell).
uint32_t cell(double f) {
  if (!(f >= -2147483648.0)) f = -2147483648.0;
  if (f > 2147483647.0) f = 2147483647.0;
  return static_cast<uint32_t>(static_cast<int32_t>(f));
}

}  // namespace

double hash24(int32_t i, int32_t j, int32_t k, uint32_t mult3) {
  return lattice(static_cast<uint32_t>(i), static_cast<uint32_t>(j), static_cast<uint32_t>(k), mult3) /
         16777215.0;
}

namespace {

// Bilinear over the smoothstepped fractions, the corners' cells mapped by `wrap`.
template <typename Wrap>
double noiseAt(int seed, double x, double y, Wrap wrap) {
  const double fi = std::floor(x), fj = std::floor(y);
  const uint32_t i = cell(fi), j = cell(fj), k = static_cast<uint32_t>(seed);
  const double sx = smoothstep(x - fi), sy = smoothstep(y - fj);
  auto h = [&](uint32_t a, uint32_t b) { return lattice(wrap(a), wrap(b), k, 2147483647u) / 16777215.0; };
  const double h00 = h(i, j), h10 = h(i + 1, j), h01 = h(i, j + 1), h11 = h(i + 1, j + 1);
  const double a = h00 + (h10 - h00) * sx;
  const double b = h01 + (h11 - h01) * sx;
  return a + (b - a) * sy;
}

}  // namespace

double valueNoise(int seed, double x, double y) {
  return noiseAt(seed, x, y, [](uint32_t c) { return c; });
}

double valueNoise(int seed, double x, double y, int period) {
  const int64_t n = std::max(period, 1);
  // The cell as a signed number brought into 0..n−1, so that negative cells wrap the same way.
  return noiseAt(seed, x, y, [n](uint32_t c) {
    const int64_t r = int64_t(static_cast<int32_t>(c)) % n;
    return static_cast<uint32_t>(r < 0 ? r + n : r);
  });
}

}  // namespace smath
