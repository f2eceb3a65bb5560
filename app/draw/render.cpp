// Integer helpers, colour parsing, the stroke cost estimate and straight-alpha blending.
#include "app/draw/render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

void DirtyRect::add(const DirtyRect& r) {
  if (r.empty()) return;
  x0 = std::min(x0, r.x0);
  y0 = std::min(y0, r.y0);
  x1 = std::max(x1, r.x1);
  y1 = std::max(y1, r.y1);
}

namespace render {

namespace {

// Exact division by d = a * 255 (a in 1..255) of every numerator below 2^25, as a multiply and
// a shift: with m = ceil(2^42 / d) the error term n * (m * d - 2^42) stays below 2^41.
constexpr int kMagicShift = 42;

constexpr std::array<std::uint64_t, 256> makeMagic() {
  std::array<std::uint64_t, 256> m{};
  for (std::uint64_t a = 1; a < 256; ++a) {
    const std::uint64_t d = a * 255;
    m[a] = ((std::uint64_t(1) << kMagicShift) + d - 1) / d;
  }
  return m;
}

constexpr std::array<std::uint64_t, 256> kMagic = makeMagic();

inline int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return 0;
}

// The blend of one pixel. Exact for every alpha and coverage (a transparent pixel takes the
// source colour with alpha cov, full coverage the source colour with alpha 255), so the edge
// pixels of a stroke go through it without a branch on what lies below.
inline void blendMixed(std::uint8_t* px, int r, int g, int b, int cov) {
  const unsigned a = px[3];
  const unsigned inv = 255u - unsigned(cov);
  const unsigned out =
      unsigned(div255(int(a * inv))) + unsigned(cov);  // >= cov >= 1 (cov 0 never comes here)
  const unsigned half = out * 255u / 2u;
  const std::uint64_t magic = kMagic[out];
  const unsigned src = unsigned(cov) * 255u;
  const unsigned dst = a * inv;
  const auto channel = [&](unsigned s, unsigned o) {
    const std::uint64_t n = std::uint64_t(s * src + o * dst + half);
    const unsigned q = unsigned((n * magic) >> kMagicShift);
    return std::uint8_t(std::min(q, 255u));
  };
  px[0] = channel(unsigned(r), px[0]);
  px[1] = channel(unsigned(g), px[1]);
  px[2] = channel(unsigned(b), px[2]);
  px[3] = std::uint8_t(out);
}

inline void blendPx(std::uint8_t* px, int r, int g, int b, int cov) {
  if (px[3] == 0 || cov == 255) {
    // A transparent pixel takes the source with alpha cov; full coverage replaces it outright.
    px[0] = std::uint8_t(r);
    px[1] = std::uint8_t(g);
    px[2] = std::uint8_t(b);
    px[3] = std::uint8_t(cov);
    return;
  }
  blendMixed(px, r, g, b, cov);
}

inline bool zero8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v == 0;
}

inline bool full8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v == ~std::uint64_t(0);
}

inline i64 saturatingMul(i64 a, i64 b) {
  if (a != 0 && b > std::numeric_limits<i64>::max() / a) return std::numeric_limits<i64>::max();
  return a * b;
}

}  // namespace

std::array<int, 3> hexRGB(std::string_view text) {
  if (text.size() != 7) return {0, 0, 0};
  std::array<int, 3> rgb{};
  for (int i = 0; i < 3; ++i)
    rgb[i] = hexDigit(text[1 + 2 * i]) * 16 + hexDigit(text[2 + 2 * i]);
  return rgb;
}

i64 strokeWork(const RStroke& s) {
  const i64 side = clampWidth(s.w) / 16 + 7;
  i64 steps = 1;
  const int n = s.pointCount();
  for (int i = 1; i < n; ++i) {
    const i64 dx = std::abs(clampCoord(s.p[2 * i]) - clampCoord(s.p[2 * i - 2]));
    const i64 dy = std::abs(clampCoord(s.p[2 * i + 1]) - clampCoord(s.p[2 * i - 1]));
    steps += 2 * (std::max(dx, dy) / 64 + 1);
  }
  return saturatingMul(side * side, steps);
}

void blend(std::uint8_t* buf, std::size_t off, int r, int g, int b, int cov) {
  if (cov == 0) return;
  blendPx(buf + off, r, g, b, cov);
}

void applyStroke(std::uint8_t* buf, int bw, const Mask& mask, const RStroke& s) {
  if (mask.empty()) return;
  const bool eraser = s.t == 1;
  const auto [r, g, b] = hexRGB(s.c);
  const std::uint8_t solidPx[4] = {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255};
  std::uint32_t solid;
  std::memcpy(&solid, solidPx, 4);
  const std::uint64_t solid2 = solid | std::uint64_t(solid) << 32;
  for (int y = mask.y0; y < mask.y1; ++y) {
    const std::uint8_t* c = mask.cov.data() + std::size_t(y) * std::size_t(mask.w);
    std::uint8_t* row = buf + std::size_t(y) * std::size_t(bw) * 4;
    int x, end;
    mask.rowSpan(y, x, end);
    while (x < end) {
      // A stroke's box is mostly empty: step over untouched stretches eight at a time.
      while (x + 8 <= end && zero8(c + x))
        x += 8;
      if (x >= end) break;
      const int cv = c[x];
      if (cv == 0) {
        ++x;
      } else if (eraser) {
        erase(row + 4 * x, cv);
        ++x;
      } else if (cv == 255) {
        // Full coverage replaces the pixel whatever it held: fill the whole run at once, eight
        // pixels a step where eight mask bytes are full.
        do {
          if (x + 8 <= end && full8(c + x)) {
            for (int k = 0; k < 8; k += 2)
              std::memcpy(row + 4 * (x + k), &solid2, 8);
            x += 8;
          } else {
            std::memcpy(row + 4 * x, &solid, 4);
            ++x;
          }
        } while (x < end && c[x] == 255);
      } else {
        blendPx(row + 4 * x, r, g, b, cv);  // most edges lie over transparent pixels
        ++x;
      }
    }
  }
}

namespace {

inline void overPx(std::uint8_t* d, const std::uint8_t* s, int k) {
  const int a = s[3];
  if (a == 0) return;
  const int cov = k == 255 ? a : div255(k * a);
  if (cov == 0) return;
  blendPx(d, s[0], s[1], s[2], cov);
}

}  // namespace

void over(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels, int pct) {
  const int k = int(divRound(i64(std::clamp(pct, 0, 100)) * 255, 100));
  if (k <= 0) return;
  for (std::size_t i = 0; i < pixels; ++i)
    overPx(dst + 4 * i, src + 4 * i, k);
}

void overRect(std::uint8_t* dst, const std::uint8_t* src, int bw, const DirtyRect& r, int pct) {
  if (r.empty()) return;
  const int k = int(divRound(i64(std::clamp(pct, 0, 100)) * 255, 100));
  if (k <= 0) return;
  for (int y = r.y0; y < r.y1; ++y) {
    const std::size_t at = (std::size_t(y) * std::size_t(bw) + std::size_t(r.x0)) * 4;
    for (int x = r.x0; x < r.x1; ++x)
      overPx(dst + at + 4 * std::size_t(x - r.x0), src + at + 4 * std::size_t(x - r.x0), k);
  }
}

}  // namespace render
