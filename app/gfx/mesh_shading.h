// Texture sampling and the shading of pixel runs behind the mesh rasteriser (internal to it).
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/gfx/mesh_raster.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define POND_MESH_SSE2 1
#include <immintrin.h>
#endif

namespace meshraster {

constexpr int kSubBits = 8;  // positions snap to 1/256 px
constexpr int64_t kOne = int64_t(1) << kSubBits;
constexpr int64_t kHalf = kOne / 2;

struct Fixed {
  int32_t x, y;
  bool operator<(const Fixed& o) const { return x != o.x ? x < o.x : y < o.y; }
  bool operator==(const Fixed& o) const { return x == o.x && y == o.y; }
};

// --- Pixel arithmetic on premultiplied ARGB -------------------------------------------------------

inline uint32_t byteMul(uint32_t x, uint32_t a) {  // a in 0..255
  uint32_t t = (x & 0xFF00FFu) * a;
  t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
  x = ((x >> 8) & 0xFF00FFu) * a;
  x = (x + ((x >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
  return x | t;
}

inline void blendOver(uint32_t& dst, uint32_t src) {
  const uint32_t sa = src >> 24;
  if (sa == 255) {
    dst = src;
  } else if (src != 0) {
    dst = src + byteMul(dst, 255 - sa);
  }
}

// Multiplies each channel by a factor in 0..65536 (65536 keeps it).
inline uint32_t scaleChannels(uint32_t px, const uint32_t k[4]) {
  const uint32_t a = ((px >> 24) * k[0] + 32768) >> 16;
  const uint32_t r = (((px >> 16) & 255) * k[1] + 32768) >> 16;
  const uint32_t g = (((px >> 8) & 255) * k[2] + 32768) >> 16;
  const uint32_t b = ((px & 255) * k[3] + 32768) >> 16;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Texture positions step in 32.32 fixed point: whole texels above bit 32, the bilinear weight in bits
// 24..31. Kept within these bounds no sum over a row can overflow.
constexpr double kFix = 4294967296.0;
constexpr double kMaxTexel = double(1 << 28), kMaxStep = double(1 << 12);

inline int64_t fixedOf(double v, double bound) {
  return int64_t(std::clamp(v, -bound, bound) * kFix);
}

class Sampler {
 public:
  explicit Sampler(const RasterTexture& t) : _t(t) {}
  bool bilinear() const { return _t.bilinear; }
  int width() const { return _t.width; }
  bool clamps() const { return _t.tileX == TileMode::clamp && _t.tileY == TileMode::clamp; }
  int height() const { return _t.height; }

  // u, v: 32.32 fixed texture pixels, less half a texel when bilinear.
  Q_ALWAYS_INLINE uint32_t operator()(int64_t u, int64_t v) const {
    const int i = int(u >> 32), j = int(v >> 32);
    if (!_t.bilinear) {
      if (unsigned(i) < unsigned(_t.width) && unsigned(j) < unsigned(_t.height))
        return _t.bits[size_t(j) * size_t(_t.stride) + size_t(i)];
      return _texel(i, j);
    }
    const uint32_t fx = uint32_t(u >> 24) & 255u, fy = uint32_t(v >> 24) & 255u;
    if (unsigned(i) < unsigned(_t.width - 1) && unsigned(j) < unsigned(_t.height - 1)) {
      const uint32_t* r0 = _t.bits + size_t(j) * size_t(_t.stride) + size_t(i);
#if defined(POND_MESH_SSE2)
      return pairs(r0, r0 + _t.stride, fx, fy);
#else
      const uint32_t* r1 = r0 + _t.stride;
      return bilinear(r0[0], r0[1], r1[0], r1[1], fx, fy);
#endif
    }
    return _tiled(i, j, fx, fy);
  }

  // Whether n samples from (u, v) on in steps of (du, dv) all find their four texels inside the image.
  bool inside(int64_t u, int64_t v, int64_t du, int64_t dv, int64_t n) const {
    const int64_t u1 = u + du * (n - 1), v1 = v + dv * (n - 1);
    const auto in = [](int64_t a, int size) { return a >= 0 && (a >> 32) < int64_t(size) - 1; };
    return in(u, _t.width) && in(u1, _t.width) && in(v, _t.height) && in(v1, _t.height);
  }

#if defined(POND_MESH_SSE2)
  const uint32_t* bits() const {
    return _t.bits;
  }
  size_t stride() const {
    return size_t(_t.stride);
  }

  // Bilinear samples at two positions known to lie inside (64-bit lanes of u and v, the first low), as
  // 16-bit lanes b, g, r, a: the arithmetic of lerp16, both at once.
  static Q_ALWAYS_INLINE __m128i two16(const uint32_t* bits, __m128i stride, __m128i u, __m128i v) {
    const __m128i at = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), stride), _mm_srli_epi64(u, 32));
    const uint32_t* a = bits + _mm_cvtsi128_si64(at);
    const uint32_t* b = bits + _mm_cvtsi128_si64(_mm_unpackhi_epi64(at, at));
    const size_t down = size_t(_mm_cvtsi128_si64(stride));
    const auto load = [](const uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    // Top-left of both, then top-right of both; the same below.
    const __m128i top = _mm_unpacklo_epi32(load(a), load(b));
    const __m128i bottom = _mm_unpacklo_epi32(load(a + down), load(b + down));
    // The weights, bits 24..31, spread over each pixel's four lanes.
    const __m128i byte = _mm_set1_epi64x(255);
    const __m128i fx = _mm_and_si128(_mm_srli_epi64(u, 24), byte),
                  fy = _mm_and_si128(_mm_srli_epi64(v, 24), byte);
    const __m128i wx = _mm_shufflehi_epi16(_mm_shufflelo_epi16(fx, 0), 0);
    const __m128i wy = _mm_shufflehi_epi16(_mm_shufflelo_epi16(fy, 0), 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = lerp(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero), wy);
    const __m128i right = lerp(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero), wy);
    return lerp(left, right, wx);
  }

  // a · (256 − w) + b · w per 16-bit lane, over 256: a · 256 + (b − a) · w is at most 255 · 256, so the
  // lanes hold it exactly even where the difference's product wraps.
  static Q_ALWAYS_INLINE __m128i lerp(__m128i a, __m128i b, __m128i w) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), w)), 8);
  }

  // The same as bilinear() for two texels side by side in each of two rows, read as one load per row.
  static Q_ALWAYS_INLINE uint32_t pairs(const uint32_t* r0, const uint32_t* r1, uint32_t fx, uint32_t fy) {
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(pairs16(r0, r1, fx, fy), _mm_setzero_si128())));
  }
  static Q_ALWAYS_INLINE __m128i pairs16(const uint32_t* r0, const uint32_t* r1, uint32_t fx, uint32_t fy) {
    const __m128i zero = _mm_setzero_si128();
    return lerp16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)), zero),
                  _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)), zero), fx, fy);
  }

  // Two rows of a left and a right texel in 16-bit lanes (left in lanes 0..3).
  static Q_ALWAYS_INLINE __m128i lerp16(__m128i top, __m128i bottom, uint32_t fx, uint32_t fy) {
    const __m128i col = lerp(top, bottom, _mm_set1_epi16(short(fy)));
    return lerp(col, _mm_srli_si128(col, 8), _mm_set1_epi16(short(fx)));
  }
#endif

  static Q_ALWAYS_INLINE uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t fx,
                                           uint32_t fy) {
#if defined(POND_MESH_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i top =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tl)), _mm_cvtsi32_si128(int(tr))), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bl)), _mm_cvtsi32_si128(int(br))), zero);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lerp16(top, bottom, fx, fy), zero)));
#else
    return lerpPixel(lerpPixel(tl, tr, fx), lerpPixel(bl, br, fx), fy);
#endif
  }

 private:
  uint32_t _texel(int i, int j) const {
    return _t.bits[size_t(tileIndex(j, _t.height, _t.tileY)) * size_t(_t.stride) +
                   size_t(tileIndex(i, _t.width, _t.tileX))];
  }
  Q_NEVER_INLINE uint32_t _tiled(int i, int j, uint32_t fx, uint32_t fy) const {
    return bilinear(_texel(i, j), _texel(i + 1, j), _texel(i, j + 1), _texel(i + 1, j + 1), fx, fy);
  }
  const RasterTexture& _t;
};

// A value that varies linearly over the triangle: f = f0 + dx · x + dy · y at the centre of pixel (x, y).
struct Plane {
  double f0, dx, dy;
};
// Shades runs of pixels: texture, corner colours and coverage.
class Shader {
 public:
  // The triangle's corners in 1/256 px, and their texture positions and colours.
  Shader(const Sampler& sample, const Fixed* p, const RasterCorner* const* c) : _sample(sample) {
    const double x0 = p[0].x / double(kOne), y0 = p[0].y / double(kOne);
    const double ex1 = p[1].x / double(kOne) - x0, ey1 = p[1].y / double(kOne) - y0;
    const double ex2 = p[2].x / double(kOne) - x0, ey2 = p[2].y / double(kOne) - y0;
    const double inv = 1 / (ex1 * ey2 - ex2 * ey1);
    const double half = sample.bilinear() ? 0.5 : 0.0;
    const uint32_t k0 = c[0]->colour, k1 = c[1]->colour, k2 = c[2]->colour;
    _flat = k0 == k1 && k1 == k2;
    _white = _flat && k0 == 0xFFFFFFFFu;
#if defined(POND_MESH_SSE2)
    // Each plane is kept as its value at the centre of pixel (0, 0) and its steps, two at a time.
    const __m128d ex1s = _mm_set1_pd(ex1), ey1s = _mm_set1_pd(ey1), ex2s = _mm_set1_pd(ex2),
                  ey2s = _mm_set1_pd(ey2), invs = _mm_set1_pd(inv), halfX = _mm_set1_pd(0.5 - x0),
                  halfY = _mm_set1_pd(0.5 - y0);
    const auto planes = [&](__m128d f0, __m128d f1, __m128d f2, __m128d* at0, __m128d* dx, __m128d* dy) {
      const __m128d d1 = _mm_sub_pd(f1, f0), d2 = _mm_sub_pd(f2, f0);
      *dx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, ey2s), _mm_mul_pd(d2, ey1s)), invs);
      *dy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, ex1s), _mm_mul_pd(d1, ex2s)), invs);
      *at0 = _mm_add_pd(_mm_add_pd(f0, _mm_mul_pd(*dx, halfX)), _mm_mul_pd(*dy, halfY));
    };
    const auto uv = [&](int i) { return _mm_set_pd(c[i]->v - half, c[i]->u - half); };
    planes(uv(0), uv(1), uv(2), &_uv0, &_uvX, &_uvY);
    const auto lanes = [](__m128d v, double* lo, double* hi) {
      *lo = _mm_cvtsd_f64(v);
      *hi = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    };
    lanes(_uv0, &_u.f0, &_v.f0);
    lanes(_uvX, &_u.dx, &_v.dx);
    lanes(_uvY, &_u.dy, &_v.dy);
    if (!_flat) {
      // Channel factors 0..65536 (255 keeps a channel whole), stepped with 8 more bits: b, g | r, a.
      const __m128i zero = _mm_setzero_si128();
      const __m128d scale = _mm_set1_pd(65536.0 / 255.0 * 256.0);
      const auto channels = [&](uint32_t k, int half) {
        __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(k)), zero), zero);
        if (half) bytes = _mm_srli_si128(bytes, 8);
        return _mm_mul_pd(_mm_cvtepi32_pd(bytes), scale);
      };
      for (int h = 0; h < 2; ++h)
        planes(channels(k0, h), channels(k1, h), channels(k2, h), &_k0[h], &_kX[h], &_kY[h]);
      const __m128d bound = _mm_set1_pd(1e9);
      const auto steps = [&](__m128d dx) {
        return _mm_cvttpd_epi32(_mm_min_pd(bound, _mm_max_pd(_mm_sub_pd(_mm_setzero_pd(), bound), dx)));
      };
      _dkv = _mm_unpacklo_epi64(steps(_kX[0]), steps(_kX[1]));
      alignas(16) int32_t dk[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(dk), _dkv);
      for (int ch = 0; ch < 4; ++ch)
        _dk[ch] = dk[3 - ch];
    } else {
      _dkv = _mm_setzero_si128();
    }
#else
    // Each plane is kept as its value at the centre of pixel (0, 0) and its steps.
    auto plane = [&](double f0, double f1, double f2) {
      const double d1 = f1 - f0, d2 = f2 - f0;
      const double dx = (d1 * ey2 - d2 * ey1) * inv, dy = (d2 * ex1 - d1 * ex2) * inv;
      return Plane{f0 + dx * (0.5 - x0) + dy * (0.5 - y0), dx, dy};
    };
    _u = plane(c[0]->u - half, c[1]->u - half, c[2]->u - half);
    _v = plane(c[0]->v - half, c[1]->v - half, c[2]->v - half);
    for (int ch = 0; ch < 4 && !_flat; ++ch) {
      const int shift = 24 - 8 * ch;  // a, r, g, b
      // Channel factors 0..65536 (255 keeps a channel whole), stepped with 8 more bits.
      auto f = [&](uint32_t k) { return double((k >> shift) & 255) * (65536.0 / 255.0 * 256.0); };
      _k[ch] = plane(f(k0), f(k1), f(k2));
      _dk[ch] = int64_t(std::clamp(_k[ch].dx, -1e9, 1e9));
    }
#endif
    for (int ch = 0; ch < 4; ++ch) {
      const uint32_t v = (k0 >> (24 - 8 * ch)) & 255;
      _flatK[ch] = (v * 65793u + 128) >> 8;  // v / 255 in 16-bit fixed point, 255 → 65536
    }
    _du = fixedOf(_u.dx, kMaxStep);
    _dv = fixedOf(_v.dx, kMaxStep);
    // Pixel centres drawn lie in the triangle, so their texture positions lie within the corners' range
    // but for rounding, far below the margin while the planes are nowhere steep: no run needs a check.
    {
      constexpr double margin = 1.0 / 64, steep = kMaxStep / 2;
      const auto within = [&](double a, double b, double c, int size) {
        return std::min({a, b, c}) >= margin && std::max({a, b, c}) <= size - 1 - margin;
      };
      _allInside = sample.bilinear() && std::abs(_u.dx) < steep && std::abs(_u.dy) < steep &&
                   std::abs(_v.dx) < steep && std::abs(_v.dy) < steep &&
                   within(c[0]->u - half, c[1]->u - half, c[2]->u - half, sample.width()) &&
                   within(c[0]->v - half, c[1]->v - half, c[2]->v - half, sample.height());
    }
#if defined(POND_MESH_SSE2)
    _kFlat =
        _mm_set_epi32(int(_flatK[0]) << 8, int(_flatK[1]) << 8, int(_flatK[2]) << 8, int(_flatK[3]) << 8);
#endif
  }

#if defined(POND_MESH_SSE2)
  // A run's start at pixel (x, y): the same sums, in the same order, as f0 + dx · x + dy · y per plane;
  // the factors (unless flat) as 32-bit lanes b, g, r, a.
  Q_ALWAYS_INLINE void at(int64_t x, int64_t y, int64_t* u, int64_t* v, __m128i* k) const {
    const __m128d X = _mm_set1_pd(double(x)), Y = _mm_set1_pd(double(y));
    auto plane = [&](__m128d f0, __m128d dx, __m128d dy, double bound) {
      // Operands in this order keep a NaN as std::clamp does.
      const __m128d f = _mm_add_pd(_mm_add_pd(f0, _mm_mul_pd(dx, X)), _mm_mul_pd(dy, Y));
      return _mm_min_pd(_mm_set1_pd(bound), _mm_max_pd(_mm_set1_pd(-bound), f));
    };
    const __m128d uv = _mm_mul_pd(plane(_uv0, _uvX, _uvY, kMaxTexel), _mm_set1_pd(kFix));
    *u = int64_t(_mm_cvtsd_f64(uv));
    *v = int64_t(_mm_cvtsd_f64(_mm_unpackhi_pd(uv, uv)));
    *k = _flat ? _kFlat
               : _mm_unpacklo_epi64(_mm_cvttpd_epi32(plane(_k0[0], _kX[0], _kY[0], 1e9)),
                                    _mm_cvttpd_epi32(plane(_k0[1], _kX[1], _kY[1], 1e9)));
  }

  // The planes at() evaluates, each broadcast over four lanes: u, v, then the factors b, g, r, a.
  struct RowStarts {
    __m256d f0[6], dx[6], dy[6];
  };
  __attribute__((target("avx2"))) RowStarts rowStarts() const {
    RowStarts rs;
    const auto lane = [](__m128d v, int i) {
      return i ? _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)) : _mm_cvtsd_f64(v);
    };
    for (int p = 0; p < 6; ++p) {
      const __m128d f0 = p < 2 ? _uv0 : _k0[(p - 2) / 2], dx = p < 2 ? _uvX : _kX[(p - 2) / 2],
                    dy = p < 2 ? _uvY : _kY[(p - 2) / 2];
      const int i = p % 2;
      rs.f0[p] = _mm256_set1_pd(lane(f0, i));
      rs.dx[p] = _mm256_set1_pd(lane(dx, i));
      rs.dy[p] = _mm256_set1_pd(lane(dy, i));
    }
    return rs;
  }

  // at() for rows y to y + 3 at columns x[0..3], a row to a lane: the same operations in the same order.
  // The factors go to k, four 32-bit lanes a row.
  __attribute__((target("avx2"))) void at4(const RowStarts& rs, const int32_t* x, int64_t y, int64_t* u,
                                           int64_t* v, int32_t* k) const {
    const __m256d X = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
    const __m256d Y = _mm256_set_pd(double(y + 3), double(y + 2), double(y + 1), double(y));
    alignas(32) double us[4], vs[4];
    _mm256_store_pd(us, _mm256_mul_pd(_plane4(rs, 0, X, Y, kMaxTexel), _mm256_set1_pd(kFix)));
    _mm256_store_pd(vs, _mm256_mul_pd(_plane4(rs, 1, X, Y, kMaxTexel), _mm256_set1_pd(kFix)));
    for (int i = 0; i < 4; ++i) {
      u[i] = int64_t(us[i]);
      v[i] = int64_t(vs[i]);
    }
    __m128i* rows = reinterpret_cast<__m128i*>(k);
    if (_flat) {
      for (int i = 0; i < 4; ++i)
        _mm_storeu_si128(rows + i, _kFlat);
      return;
    }
    // Rows of b, g, r, a turned into each row's b, g, r, a.
    const __m128i b = _mm256_cvttpd_epi32(_plane4(rs, 2, X, Y, 1e9)),
                  g = _mm256_cvttpd_epi32(_plane4(rs, 3, X, Y, 1e9)),
                  r = _mm256_cvttpd_epi32(_plane4(rs, 4, X, Y, 1e9)),
                  a = _mm256_cvttpd_epi32(_plane4(rs, 5, X, Y, 1e9));
    const __m128i bg01 = _mm_unpacklo_epi32(b, g), ra01 = _mm_unpacklo_epi32(r, a);
    const __m128i bg23 = _mm_unpackhi_epi32(b, g), ra23 = _mm_unpackhi_epi32(r, a);
    _mm_storeu_si128(rows, _mm_unpacklo_epi64(bg01, ra01));
    _mm_storeu_si128(rows + 1, _mm_unpackhi_epi64(bg01, ra01));
    _mm_storeu_si128(rows + 2, _mm_unpacklo_epi64(bg23, ra23));
    _mm_storeu_si128(rows + 3, _mm_unpackhi_epi64(bg23, ra23));
  }

  bool inside(int64_t u, int64_t v, int64_t n) const {
    return _sample.bilinear() && _sample.inside(u, v, _du, _dv, n);
  }
  // Whether every run of the triangle lies inside.
  bool allInside() const {
    return _allInside;
  }
  // Whether a run may reach past the image in the clamped 256-bit runs.
  bool clamps() const {
    return _sample.bilinear() && _sample.clamps() && _sample.width() >= 2 && _sample.height() >= 2;
  }

  // What every run of the triangle steps by, gathered once.
  struct Steps {
    const uint32_t* bits;
    size_t stride;
    int width, height;
    __m128i strides, du2, dv2, dk, dk2;  // 64-bit lanes for the texture, 32-bit for the factors
    int64_t du, dv;
  };
  Steps steps() const {
    return {_sample.bits(),
            _sample.stride(),
            _sample.width(),
            _sample.height(),
            _mm_set1_epi64x(int64_t(_sample.stride())),
            _mm_set1_epi64x(2 * _du),
            _mm_set1_epi64x(2 * _dv),
            _dkv,
            _mm_add_epi32(_dkv, _dkv),
            _du,
            _dv};
  }

  // A run at full coverage whose samples all lie inside the image, two pixels an iteration.
  template <bool White>
  static Q_ALWAYS_INLINE void runInside(const Steps& st, uint32_t* dst, int64_t n, int64_t u, int64_t v,
                                        __m128i k) {
    const __m128i zero = _mm_setzero_si128();
    __m128i U = _mm_set_epi64x(u + st.du, u), V = _mm_set_epi64x(v + st.dv, v);
    __m128i k0 = k, k1 = _mm_add_epi32(k, st.dk);
    int64_t i = 0;
    for (; i + 1 < n; i += 2) {
      __m128i px = Sampler::two16(st.bits, st.strides, U, V);
      if (!White) {
        px = _modulate(px, _factors(k0, k1));
        k0 = _mm_add_epi32(k0, st.dk2);
        k1 = _mm_add_epi32(k1, st.dk2);
      }
      __m128i* to = reinterpret_cast<__m128i*>(dst + i);
      if (!_opaque(px)) px = _over(px, _mm_unpacklo_epi8(_mm_loadl_epi64(to), zero));
      _mm_storel_epi64(to, _mm_packus_epi16(px, zero));
      U = _mm_add_epi64(U, st.du2);
      V = _mm_add_epi64(V, st.dv2);
    }
    if (i < n) {
      const int64_t ul = _mm_cvtsi128_si64(U), vl = _mm_cvtsi128_si64(V);
      const uint32_t* r0 = st.bits + size_t(vl >> 32) * st.stride + size_t(ul >> 32);
      __m128i px = Sampler::pairs16(r0, r0 + st.stride, uint32_t(ul >> 24) & 255u, uint32_t(vl >> 24) & 255u);
      if (!White) px = _modulate(px, _factors(k0, k0));
      const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(dst[i])), zero);
      dst[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_over(px, d), zero)));
    }
  }

  // A byte shuffle, the same in both 128-bit halves: bytes a, b repeated over the low eight bytes, c, d
  // over the high eight.
  __attribute__((target("avx2"))) static Q_ALWAYS_INLINE __m256i byteLanes(char a, char b, char c, char d) {
    return _mm256_setr_epi8(a, b, a, b, a, b, a, b, c, d, c, d, c, d, c, d, a, b, a, b, a, b, a, b, c, d, c,
                            d, c, d, c, d);
  }

  // lerp in 256 bits.
  __attribute__((target("avx2"))) static Q_ALWAYS_INLINE __m256i lerpWide(__m256i a, __m256i b, __m256i w) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), w)), 8);
  }

  // What every run of the triangle steps by in 256-bit lanes, gathered once.
  struct WideSteps {
    __m256i strides, du4, dv4, dk4;
    __m256i u, v, kEven, kOdd;  // the offsets of four pixels from the first
    const long long *texels, *below;
    __m256i uLast, vLast, uPair, vPair;  // where clamping starts, and the last pair of texels
  };
  __attribute__((target("avx2"))) static WideSteps wideSteps(const Steps& st) {
    const __m128i k1 = st.dk, k2 = st.dk2, k3 = _mm_add_epi32(st.dk2, st.dk);
    return {_mm256_set1_epi64x(int64_t(st.stride)),
            _mm256_set1_epi64x(4 * st.du),
            _mm256_set1_epi64x(4 * st.dv),
            _mm256_broadcastsi128_si256(_mm_add_epi32(st.dk2, st.dk2)),
            _mm256_set_epi64x(3 * st.du, 2 * st.du, st.du, 0),
            _mm256_set_epi64x(3 * st.dv, 2 * st.dv, st.dv, 0),
            _mm256_set_m128i(k2, _mm_setzero_si128()),
            _mm256_set_m128i(k3, k1),
            reinterpret_cast<const long long*>(st.bits),
            reinterpret_cast<const long long*>(st.bits + st.stride),
            _mm256_set1_epi64x((int64_t(st.width - 1) << 32) - 1),
            _mm256_set1_epi64x((int64_t(st.height - 1) << 32) - 1),
            _mm256_set1_epi64x(st.width - 2),
            _mm256_set1_epi64x(st.height - 2)};
  }

  // The same run, four pixels an iteration in 256-bit lanes, where the processor has them. Clamped,
  // the run may reach past the image of a bilinear, clamped texture of at least 2 x 2 texels.
  template <bool White, bool Clamp = false>
  __attribute__((target("avx2"))) static void runInsideWide(const WideSteps& st, uint32_t* dst, int64_t n,
                                                            int64_t u, int64_t v, __m128i k) {
    const __m256i zero = _mm256_setzero_si256(), byte = _mm256_set1_epi64x(255);
    const __m256i strides = st.strides, du4 = st.du4, dv4 = st.dv4, dk4 = st.dk4;
    __m256i U = _mm256_add_epi64(_mm256_set1_epi64x(u), st.u);
    __m256i V = _mm256_add_epi64(_mm256_set1_epi64x(v), st.v);
    // Factors of pixels 0 and 2, and of 1 and 3: packing them pairs 0 with 1 and 2 with 3.
    const __m256i k4 = _mm256_broadcastsi128_si256(k);
    __m256i kEven = _mm256_add_epi32(k4, st.kEven), kOdd = _mm256_add_epi32(k4, st.kOdd);
    const long long *texels = st.texels, *below = st.below;
    // The last iteration may hold fewer than four: its spare lanes sample the first pixel's texels and
    // leave the target alone.
    const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
    for (int64_t i = 0; i < n; i += 4) {
      const bool whole = n - i >= 4;
      __m256i u4 = U, v4 = V, keep = _mm256_set1_epi64x(-1);
      if (!whole) {
        keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - i), lane);
        u4 = _mm256_blendv_epi8(_mm256_permute4x64_epi64(U, 0), U, keep);
        v4 = _mm256_blendv_epi8(_mm256_permute4x64_epi64(V, 0), V, keep);
      }
      // The weights spread over each pixel's four 16-bit lanes, each row's weight for the pixels that
      // unpack low (0 and 2) and high (1 and 3): byte shuffles of where they lie, which are fewer
      // instructions than shifts, masks and word shuffles.
      __m256i iu, iv, wx, wyLow, wyHigh;
      if (Clamp) {
        // As the tiling samples: before the first texel the first; from the last on the last, as the
        // right of the last pair at full weight.
        const __m256i u0 = _mm256_andnot_si256(_mm256_cmpgt_epi64(zero, u4), u4);
        const __m256i v0 = _mm256_andnot_si256(_mm256_cmpgt_epi64(zero, v4), v4);
        const __m256i uEnd = _mm256_cmpgt_epi64(u0, st.uLast), vEnd = _mm256_cmpgt_epi64(v0, st.vLast);
        const __m256i full = _mm256_set1_epi64x(256);
        iu = _mm256_blendv_epi8(_mm256_srli_epi64(u0, 32), st.uPair, uEnd);
        iv = _mm256_blendv_epi8(_mm256_srli_epi64(v0, 32), st.vPair, vEnd);
        const __m256i fx = _mm256_blendv_epi8(_mm256_and_si256(_mm256_srli_epi64(u0, 24), byte), full, uEnd);
        const __m256i fy = _mm256_blendv_epi8(_mm256_and_si256(_mm256_srli_epi64(v0, 24), byte), full, vEnd);
        wx = _mm256_shuffle_epi8(fx, byteLanes(0, 1, 8, 9));
        wyLow = _mm256_shuffle_epi8(fy, byteLanes(0, 1, 0, 1));
        wyHigh = _mm256_shuffle_epi8(fy, byteLanes(8, 9, 8, 9));
      } else {
        iu = _mm256_srli_epi64(u4, 32);
        iv = _mm256_srli_epi64(v4, 32);
        const char none = char(0x80);  // a zero byte
        wx = _mm256_shuffle_epi8(u4, byteLanes(3, none, 11, none));
        wyLow = _mm256_shuffle_epi8(v4, byteLanes(3, none, 3, none));
        wyHigh = _mm256_shuffle_epi8(v4, byteLanes(11, none, 11, none));
      }
      const __m256i at = _mm256_add_epi64(_mm256_mul_epu32(iv, strides), iu);
      // Per pixel, its left and right texel: pixels 0 and 2 unpack low, 1 and 3 high.
      const __m256i top = _mm256_i64gather_epi64(texels, at, 4);
      const __m256i bottom = _mm256_i64gather_epi64(below, at, 4);
      const __m256i even =
          lerpWide(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero), wyLow);
      const __m256i odd =
          lerpWide(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero), wyHigh);
      // Lanes of pixels 0, 1 | 2, 3.
      __m256i px = lerpWide(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd), wx);
      if (!White) {
        const __m256i f = _mm256_packs_epi32(_mm256_srai_epi32(kEven, 16), _mm256_srai_epi32(kOdd, 16));
        const __m256i clamped = _mm256_min_epi16(_mm256_max_epi16(f, zero), _mm256_set1_epi16(256));
        px = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(px, clamped), _mm256_set1_epi16(128)), 8);
        kEven = _mm256_add_epi32(kEven, dk4);
        kOdd = _mm256_add_epi32(kOdd, dk4);
      }
      // One 32-bit lane per pixel.
      const __m128i mask =
          _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(keep, _mm256_set_epi32(0, 0, 0, 0, 6, 4, 2, 0)));
      int* to = reinterpret_cast<int*>(dst + i);
      const __m256i a = _mm256_shuffle_epi8(px, byteLanes(6, 7, 14, 15));
      const __m256i opaque = _mm256_set1_epi16(255);
      // Opaque pixels keep nothing of the target (the sum below adds 0), so it is not read.
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, opaque)) != -1) {
        const __m128i before =
            whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(to)) : _mm_maskload_epi32(to, mask);
        const __m256i t = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(before), _mm256_sub_epi16(opaque, a));
        px = _mm256_add_epi16(
            px,
            _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(128)), 8));
      }
      const __m256i out = _mm256_packus_epi16(px, zero);
      const __m128i after = _mm256_castsi256_si128(_mm256_permute4x64_epi64(out, 0x08));
      if (whole)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), after);
      else
        _mm_maskstore_epi32(to, mask, after);
      U = _mm256_add_epi64(U, du4);
      V = _mm256_add_epi64(V, dv4);
    }
  }

  bool white() const {
    return _white;
  }
#endif

  // Starts a run at pixel (x, y).
  void start(int64_t x, int64_t y) {
#if defined(POND_MESH_SSE2)
    __m128i k;
    at(x, y, &_cu, &_cv, &k);
    if (!_flat) {
      alignas(16) int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), k);
      for (int ch = 0; ch < 4; ++ch)
        _ck[ch] = lanes[3 - ch];
    }
#else
    const double X = double(x), Y = double(y);
    _cu = fixedOf(_u.f0 + _u.dx * X + _u.dy * Y, kMaxTexel);
    _cv = fixedOf(_v.f0 + _v.dx * X + _v.dy * Y, kMaxTexel);
    if (!_flat)
      for (int ch = 0; ch < 4; ++ch)
        _ck[ch] = int64_t(std::clamp(_k[ch].f0 + _k[ch].dx * X + _k[ch].dy * Y, -1e9, 1e9));
#endif
  }

  // A whole run at full coverage from where the run stands; leaves its end as the next pixel.
  void fill(uint32_t* dst, int64_t n) {
#if defined(POND_MESH_SSE2)
    // 32-bit lanes wrap as a step at a time would.
    const __m128i k = _flat ? _kFlat : _mm_set_epi32(int(_ck[0]), int(_ck[1]), int(_ck[2]), int(_ck[3]));
    if (!inside(_cu, _cv, n))
      _fillAny(dst, n, k);
    else if (_white)
      runInside<true>(steps(), dst, n, _cu, _cv, k);
    else
      runInside<false>(steps(), dst, n, _cu, _cv, k);
    _advance(n);
#else
    for (int64_t i = 0; i < n; ++i)
      put(dst[i], 256);
#endif
  }

  // Shades one pixel at a coverage in 0..256 onto dst, then moves one pixel right.
  Q_ALWAYS_INLINE void put(uint32_t& dst, uint32_t cover) {
    if (cover > 0) {
      uint32_t px = _sample(_cu, _cv);
      if (!_white || cover < 256) {
        uint32_t k[4];
        for (int ch = 0; ch < 4; ++ch) {
          const uint32_t base = _flat ? _flatK[ch] : uint32_t(std::clamp<int64_t>(_ck[ch] >> 8, 0, 65536));
          k[ch] = (base * cover) >> 8;
        }
        px = scaleChannels(px, k);
      }
      blendOver(dst, px);
    }
    _advance(1);
  }

 private:
#if defined(POND_MESH_SSE2)
  // One plane of RowStarts at four pixels, kept within ±bound as at() keeps it.
  __attribute__((target("avx2"))) static Q_ALWAYS_INLINE __m256d _plane4(const RowStarts& rs, int p,
                                                                         __m256d X, __m256d Y, double bound) {
    const __m256d f =
        _mm256_add_pd(_mm256_add_pd(rs.f0[p], _mm256_mul_pd(rs.dx[p], X)), _mm256_mul_pd(rs.dy[p], Y));
    return _mm256_min_pd(_mm256_set1_pd(bound), _mm256_max_pd(_mm256_set1_pd(-bound), f));
  }
#endif

  void _advance(int64_t n) {
    _cu += _du * n;
    _cv += _dv * n;
    if (!_flat)
      for (int ch = 0; ch < 4; ++ch)
        _ck[ch] += _dk[ch] * n;
  }

#if defined(POND_MESH_SSE2)
  // Per-channel factors 0..256 of two pixels' 32-bit lanes, as 16-bit lanes (first pixel low).
  static Q_ALWAYS_INLINE __m128i _factors(__m128i k0, __m128i k1) {
    const __m128i f = _mm_packs_epi32(_mm_srai_epi32(k0, 16), _mm_srai_epi32(k1, 16));
    return _mm_min_epi16(_mm_max_epi16(f, _mm_setzero_si128()), _mm_set1_epi16(256));
  }

  // src · f / 256 per 16-bit lane.
  static Q_ALWAYS_INLINE __m128i _modulate(__m128i src, __m128i f) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(src, f), _mm_set1_epi16(128)), 8);
  }

  // Whether both pixels (16-bit lanes) are opaque: source-over then keeps nothing of the target.
  static Q_ALWAYS_INLINE bool _opaque(__m128i src) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(a, _mm_set1_epi16(255))) == 0xFFFF;
  }

  // Source-over in 16-bit lanes, two pixels at once: the same rounding as blendOver, and no branch.
  static Q_ALWAYS_INLINE __m128i _over(__m128i src, __m128i dst) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
    const __m128i t = _mm_mullo_epi16(dst, _mm_sub_epi16(_mm_set1_epi16(255), a));
    const __m128i scaled =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(128)), 8);
    return _mm_add_epi16(src, scaled);
  }

  // Any run at full coverage: samples may need the tiling, or the nearest texel.
  void _fillAny(uint32_t* dst, int64_t n, __m128i k) const {
    const __m128i zero = _mm_setzero_si128();
    int64_t u = _cu, v = _cv;
    for (int64_t i = 0; i < n; ++i, u += _du, v += _dv) {
      __m128i px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(_sample(u, v))), zero);
      if (!_white) {
        px = _modulate(px, _factors(k, k));
        k = _mm_add_epi32(k, _dkv);
      }
      const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(dst[i])), zero);
      dst[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_over(px, d), zero)));
    }
  }

  __m128d _uv0, _uvX, _uvY, _k0[2], _kX[2], _kY[2];
  __m128i _kFlat, _dkv;  // a flat triangle's factors, and the step per pixel
#endif

  const Sampler& _sample;
  Plane _u{}, _v{};
#if !defined(POND_MESH_SSE2)
  Plane _k[4]{};
#endif
  int64_t _du = 0, _dv = 0, _cu = 0, _cv = 0;
  // 64 bits: across a sliver a factor steps by up to 1e9 a pixel, and a run past its edge leaves 32 bits.
  int64_t _dk[4]{}, _ck[4]{};
  uint32_t _flatK[4]{};
  bool _flat = true, _white = true, _allInside = false;
};

}  // namespace meshraster
