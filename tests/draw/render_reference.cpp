// The rasteriser's rules followed word for word: every sample tested, every division done.
#include "tests/draw/render_reference.h"

#include <algorithm>
#include <cstdlib>

namespace ref {

i64 floorDiv(i64 a, i64 b) {
  i64 q = a / b;
  // C++ division cuts towards zero, so an inexact quotient with unlike signs goes one lower: -7 /
  // 2 gives -3, then -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) q -= 1;
  return q;
}

static i64 midOf(i64 a, i64 b) {
  return floorDiv(a + b, 2);
}
// Nearest whole number for a positive b, ties going up: 5 over 10 gives 1, -5 over 10 gives 0.
static i64 divRound(i64 a, i64 b) {
  return floorDiv(2 * a + b, 2 * b);
}

// Division by 255 to the nearest for 0 to 65025, without dividing: 127 gives 0, 128 gives 1.
int div255(int x) {
  return ((x + 128) + ((x + 128) >> 8)) >> 8;
}

// The first character is not checked, and a digit outside 0-9 and a-f, capitals included, counts
// as 0.
std::array<int, 3> hexRGB(const std::string& text) {
  if (text.size() != 7) return {0, 0, 0};
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  return {digit(text[1]) * 16 + digit(text[2]), digit(text[3]) * 16 + digit(text[4]),
          digit(text[5]) * 16 + digit(text[6])};
}

// The box starts inside out, so it reads as empty and the first covered pixel sets all four sides
// through min and max.
Mask::Mask(int w_, int h_) : w(w_), h(h_), cov(std::size_t(w_ * h_), 0), x0(w_), y0(h_), x1(0), y1(0) {}

// Clears just the box, which is enough only while every nonzero coverage lies inside it; capsule1
// keeps that rule.
void Mask::reset() {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      cov[std::size_t(y * w + x)] = 0;
  x0 = w;
  y0 = h;
  x1 = 0;
  y1 = 0;
}

// Coordinates and width are in sixteenths of a pixel. Each pixel counts how many of its 16 samples
// lie within w / 2 of the segment.
void capsule1(Mask& m, i64 x0, i64 y0, i64 x1, i64 y1, i64 w) {
  const i64 f = w / 2 + 16;
  const i64 bx0 = std::max<i64>(floorDiv(std::min(x0, x1) - f, 16), 0);
  const i64 bx1 = std::min<i64>(floorDiv(std::max(x0, x1) + f, 16) + 1, m.w);
  const i64 by0 = std::max<i64>(floorDiv(std::min(y0, y1) - f, 16), 0);
  const i64 by1 = std::min<i64>(floorDiv(std::max(y0, y1) + f, 16) + 1, m.h);
  if (bx0 >= bx1 || by0 >= by1) return;
  const i64 L = (x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1);
  const i64 T = w * w * L;
  const i64 dx = x1 - x0, dy = y1 - y0;
  for (i64 py = by0; py < by1; ++py) {
    for (i64 px = bx0; px < bx1; ++px) {
      int k = 0;
      for (int l = 0; l < 4; ++l) {
        for (int mm = 0; mm < 4; ++mm) {
          // Samples sit at 2, 6, 10 and 14 sixteenths along each axis.
          const i64 sx = 16 * px + 2 + 4 * mm, sy = 16 * py + 2 + 4 * l;
          const i64 ax = sx - x0, ay = sy - y0;
          const i64 B = ax * dx + ay * dy;
          bool inside;
          if (L == 0 || B <= 0) {
            inside = 4 * (ax * ax + ay * ay) <= w * w;
          } else if (B >= L) {
            inside = 4 * ((sx - x1) * (sx - x1) + (sy - y1) * (sy - y1)) <= w * w;
          } else {
            const i64 c = ax * dy - ay * dx;
            // The distance to the line is |c| / sqrt(L); squaring both sides keeps the test in
            // exact integers.
            inside = 4 * c * c <= T;
          }
          if (inside) ++k;
        }
      }
      if (k > 0) {
        const int c = k * 255 / 16;
        std::uint8_t& b = m.cov[std::size_t(py * m.w + px)];
        // The larger coverage wins instead of adding up, so overlapping pieces of one stroke do
        // not darken their joints.
        if (c > b) b = std::uint8_t(c);
        m.x0 = std::min<int>(m.x0, int(px));
        m.y0 = std::min<int>(m.y0, int(py));
        m.x1 = std::max<int>(m.x1, int(px + 1));
        m.y1 = std::max<int>(m.y1, int(py + 1));
      }
    }
  }
}

// Cuts the segment into pieces of at most 64 units along the longer axis: a span of 253 gives 4.
// Joints are rounded to whole units, and the last one lands exactly on the end point.
void capsule(Mask& m, i64 x0, i64 y0, i64 x1, i64 y1, i64 w) {
  const i64 n = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 64 + 1;
  i64 px = x0, py = y0;
  for (i64 i = 1; i <= n; ++i) {
    const i64 nx = x0 + floorDiv(2 * (x1 - x0) * i + n, 2 * n);
    const i64 ny = y0 + floorDiv(2 * (y1 - y0) * i + n, 2 * n);
    capsule1(m, px, py, nx, ny, w);
    px = nx;
    py = ny;
  }
}

// Flattens a quadratic Bezier curve into chords, with the weights kept over n * n so that each
// point is rounded once. The longest control arm sets the count: 48 gives 3 chords, 552 or more
// gives 24.
void quad(Mask& m, i64 x0, i64 y0, i64 cx, i64 cy, i64 x1, i64 y1, i64 w) {
  const i64 h = std::max({std::abs(x0 - cx), std::abs(y0 - cy), std::abs(cx - x1), std::abs(cy - y1)});
  const i64 n = std::min<i64>(h / 24 + 1, 24);
  i64 px = x0, py = y0;
  for (i64 j = 1; j <= n; ++j) {
    const i64 nx =
        floorDiv(2 * ((n - j) * (n - j) * x0 + 2 * (n - j) * j * cx + j * j * x1) + n * n, 2 * n * n);
    const i64 ny =
        floorDiv(2 * ((n - j) * (n - j) * y0 + 2 * (n - j) * j * cy + j * j * y1) + n * n, 2 * n * n);
    capsule(m, px, py, nx, ny, w);
    px = nx;
    py = ny;
  }
}

void stroke(Mask& m, const RStroke& s) {
  const int n = s.pointCount();
  const i64 w = s.w;
  const auto P = [&](int i) {
    return std::pair<i64, i64>{s.p[std::size_t(2 * i)], s.p[std::size_t(2 * i + 1)]};
  };
  const auto M = [&](int i) {
    return std::pair<i64, i64>{midOf(P(i - 1).first, P(i).first), midOf(P(i - 1).second, P(i).second)};
  };
  if (n == 0) return;
  if (n == 1) {
    capsule(m, P(0).first, P(0).second, P(0).first, P(0).second, w);
    return;
  }
  capsule(m, P(0).first, P(0).second, P(0).first, P(0).second, w);
  capsule(m, P(0).first, P(0).second, P(1).first, P(1).second, w);
  // Inner points are control points and the curves meet at segment midpoints, which keeps the
  // joins smooth. With two points this loop does not run, and the last capsule redraws the second
  // half of the segment.
  for (int i = 2; i <= n - 1; ++i)
    quad(m, M(i - 1).first, M(i - 1).second, P(i - 1).first, P(i - 1).second, M(i).first, M(i).second, w);
  capsule(m, M(n - 1).first, M(n - 1).second, P(n - 1).first, P(n - 1).second, w);
}

// Source-over on straight alpha: old colour is weighted by its own alpha, and the sum is divided
// by the new one.
void blend(std::uint8_t* buf, std::size_t off, int r, int g, int b, int cov) {
  if (cov == 0) return;
  const int R = buf[off], G = buf[off + 1], B = buf[off + 2], A = buf[off + 3];
  const int A2 = div255(A * (255 - cov)) + cov;
  if (A2 == 0) {
    buf[off] = buf[off + 1] = buf[off + 2] = buf[off + 3] = 0;
    return;
  }
  const i64 D = i64(A2) * 255;
  const auto ch = [&](int src, int old) {
    // A2 was rounded separately, so the quotient can pass 255: white over white with A 1 and
    // coverage 128 gives 256 before the clamp.
    return std::uint8_t(std::min<i64>(255, (i64(src) * cov * 255 + i64(old) * A * (255 - cov) + D / 2) / D));
  };
  buf[off] = ch(r, R);
  buf[off + 1] = ch(g, G);
  buf[off + 2] = ch(b, B);
  buf[off + 3] = std::uint8_t(A2);
}

void applyStroke(std::uint8_t* buf, int bw, const Mask& m, const RStroke& s) {
  if (m.empty()) return;
  const auto rgb = hexRGB(s.c);
  for (int y = m.y0; y < m.y1; ++y) {
    for (int x = m.x0; x < m.x1; ++x) {
      const int c = m.cov[std::size_t(y * m.w + x)];
      if (c == 0) continue;
      const std::size_t off = std::size_t(4 * (y * bw + x));
      if (s.t == 1) {
        // Erasing scales alpha alone, rounded as in div255, and keeps the colour bytes: alpha 200
        // under coverage 127 becomes 100.
        const int z = buf[off + 3] * (255 - c) + 128;
        buf[off + 3] = std::uint8_t((z + (z >> 8)) >> 8);
      } else {
        blend(buf, off, rgb[0], rgb[1], rgb[2], c);
      }
    }
  }
}

void over(std::vector<std::uint8_t>& dst, const std::vector<std::uint8_t>& src, int pct) {
  // Opacity in percent becomes a 0 to 255 factor: 50 gives 127.5, rounded up to 128.
  const i64 k = divRound(i64(pct) * 255, 100);
  if (k <= 0) return;
  for (std::size_t i = 0; i + 3 < src.size(); i += 4) {
    const int a = src[i + 3];
    if (a == 0) continue;
    const int cov = k == 255 ? a : div255(int(k) * a);
    blend(dst.data(), i, src[i], src[i + 1], src[i + 2], cov);
  }
}

std::vector<std::uint8_t> rasterise(int w, int h, const std::vector<RStroke>& strokes,
                                    const std::vector<std::uint8_t>* base) {
  std::vector<std::uint8_t> buf = base ? *base : std::vector<std::uint8_t>(std::size_t(w * h * 4), 0);
  Mask m(w, h);
  for (const RStroke& s : strokes) {
    // Each stroke needs an empty mask, or the previous stroke's coverage would be painted again in
    // this one's colour.
    m.reset();
    stroke(m, s);
    applyStroke(buf.data(), w, m, s);
  }
  return buf;
}

}  // namespace ref
