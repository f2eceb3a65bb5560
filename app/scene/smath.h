// The scene's small maths: clamps, smoothstep, easing curves, shader matrices, lattice hash and value noise.
#pragma once

#include <array>
#include <cstdint>

namespace smath {

// A 4x4 matrix as 16 doubles, column-major (the form image-shader transforms take).
using Mat4 = std::array<double, 16>;

// 0 below 0, 1 above 1, else x; a NaN passes through.
double clamp01(double x);

// lo when v < lo, else hi when v > hi, else v. The lower bound is tested first, so lo > hi is defined
// (std::clamp is not).
double clampD(double v, double lo, double hi);

// The easing curves; each clamps t to 0..1 first.
double smoothstep(double t);      // t²(3 − 2t)
double easeInCubic(double t);     // t³
double easeOutCubic(double t);    // 1 − (1 − t)³
double easeInOutCubic(double t);  // 4t³ below 0.5, else 1 − (2 − 2t)³ / 2
double easeOutBack(double t);     // 1 + 2.70158 u³ + 1.70158 u², u = t − 1; overshoots 1 near t = 0.58

// The identity matrix, made once.
const Mat4& identity4();

// Scale by (sx, sy), then translate by (tx, ty).
Mat4 scaleTranslate(double sx, double sy, double tx = 0, double ty = 0);

// The 24-bit lattice hash in 0..1 behind all of the scene's procedural variation; wraps in 32 bits.
// The third multiplier is 2147483647 for the art and noise, 2246822519 for the envelope desk.
double hash24(int32_t i, int32_t j, int32_t k, uint32_t mult3 = 2147483647u);

// Smooth value noise in 0..1 over the lattice hash of the given seed.
double valueNoise(int seed, double x, double y);
// The same noise repeating every `period` lattice cells in x and in y (period ≥ 1), for tiles without seams.
double valueNoise(int seed, double x, double y, int period);

}  // namespace smath
