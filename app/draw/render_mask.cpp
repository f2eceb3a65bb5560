// Coverage masks: capsules, quadratic curves and whole strokes sampled 4 x 4 per pixel.
//
// A capsule is the set of points within w/2 of a segment, a convex set, so on each row of
// samples the samples inside form one run. Each run is found exactly in integers (the two round
// ends from a per-width table of half-chords, the straight part from its linear bounds), and a
// pixel's count is the overlap of its 4 x 4 samples with the runs of its four sample rows.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/draw/render.h"

using render::floorDiv;
using render::i64;

namespace {

// 16 samples give 255, 8 give 127, 1 gives 15.
constexpr std::array<std::uint8_t, 17> kCoverage = [] {
  std::array<std::uint8_t, 17> t{};
  for (int k = 0; k <= 16; ++k)
    t[std::size_t(k)] = std::uint8_t(k * 255 / 16);
  return t;
}();

// floor(sqrt(n)) for 0 <= n < 2^52: the double's root is within one of it, then corrected.
i64 isqrt(i64 n) {
  i64 x = i64(std::sqrt(double(n)));
  while (x * x > n)
    --x;
  while ((x + 1) * (x + 1) <= n)
    ++x;
  return x;
}

inline i64 ceilDiv(i64 a, i64 b) {
  return -floorDiv(-a, b);
}

constexpr i64 kNone = i64(1) << 40;

// The sample columns j (at x = 4j + 2) allowed by a RowBound, row after row of samples. One
// division up front; after that each row costs a few additions (a Bresenham-style quotient and
// remainder): beta - lo = q * alpha + r with 0 <= r < alpha.
struct Bound {
  // The shape's numbers are copied in: the runs written between steps could otherwise alias them.
  bool fixed = true;
  i64 alpha = 1, delta = 0, lo = 0, hi = 0, dq = 0, dr = 0, spanQ = 0, spanR = 0;
  i64 beta = 0, q = 0, r = 0;

  Bound() = default;
  Bound(const Mask::RowBound& shape, i64 beta0)
      : fixed(shape.fixed),
        alpha(shape.alpha),
        delta(shape.delta),
        lo(shape.lo),
        hi(shape.hi),
        dq(shape.dq),
        dr(shape.dr),
        spanQ(shape.spanQ),
        spanR(shape.spanR) {
    if (fixed) {
      beta = beta0;
      return;
    }
    if (shape.flip) beta0 = -beta0;
    q = floorDiv(beta0 - lo, alpha);
    r = beta0 - lo - q * alpha;
  }

  // j >= ceil((lo - beta) / alpha) = -q and j <= floor((hi - beta) / alpha) = spanQ - q - (r > spanR).
  void clip(i64& a, i64& b) const {
    if (fixed) {
      if (beta < lo || beta > hi) {
        a = kNone;
        b = -kNone;
      }
      return;
    }
    a = std::max(a, -q);
    b = std::min(b, spanQ - q - i64(r > spanR));
  }

  void step() {
    if (fixed) {
      beta += delta;
      return;
    }
    q += dq;
    r += dr;
    const i64 carry = r >= alpha;
    r -= carry * alpha;
    q += carry;
  }
};

// Four sample rows side by side. Every value a capsule's rows hold stays far inside 32 bits: the
// coordinates are clamped to 2^18 and a step is at most 64 units long, so columns, chords and
// quotients stay below 2^27 and the sentinel 2^29 never overflows.
using V4 = std::int32_t __attribute__((vector_size(16)));
constexpr std::int32_t kNone32 = std::int32_t(1) << 29;

inline V4 splat(i64 v) {
  const auto x = std::int32_t(v);
  return V4{x, x, x, x};
}
inline V4 vmin(V4 a, V4 b) {
  return a < b ? a : b;
}
inline V4 vmax(V4 a, V4 b) {
  return a > b ? a : b;
}
inline std::int32_t hmin(V4 v) {
  v = vmin(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
  return vmin(v, __builtin_shufflevector(v, v, 1, 0, 3, 2))[0];
}
inline std::int32_t hmax(V4 v) {
  v = vmax(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
  return vmax(v, __builtin_shufflevector(v, v, 1, 0, 3, 2))[0];
}
inline std::int32_t hsum(V4 v) {
  v += __builtin_shufflevector(v, v, 2, 3, 0, 1);
  return (v + __builtin_shufflevector(v, v, 1, 0, 3, 2))[0];
}
inline V4 load4(const std::int32_t* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A Bound for the four sample rows of a pixel row, stepped a pixel row at a time.
struct Lanes {
  bool fixed = true;
  V4 q{}, r{};  // beta itself when fixed
  std::int32_t alpha = 1, spanQ = 0, spanR = 0, lo = 0, hi = 0, dq = 0, dr = 0;

  Lanes() = default;
  Lanes(const Mask::RowBound& shape, i64 beta0) : fixed(shape.fixed) {
    Bound b(shape, beta0);
    for (int l = 0; l < 4; ++l, b.step()) {
      q[l] = std::int32_t(fixed ? b.beta : b.q);
      r[l] = std::int32_t(b.r);
    }
    const i64 delta = 4 * shape.delta;
    alpha = std::int32_t(shape.alpha);
    spanQ = std::int32_t(shape.spanQ);
    spanR = std::int32_t(shape.spanR);
    lo = std::int32_t(std::clamp<i64>(shape.lo, -kNone32, kNone32));
    hi = std::int32_t(std::clamp<i64>(shape.hi, -kNone32, kNone32));
    const i64 q4 = fixed ? delta : floorDiv(delta, shape.alpha);
    dq = std::int32_t(q4);
    dr = std::int32_t(fixed ? 0 : delta - q4 * shape.alpha);
  }

  void clip(V4& a, V4& b) const {
    if (fixed) {
      const V4 in = (q >= lo) & (q <= hi);
      a = in ? a : splat(kNone32);
      b = in ? b : splat(-kNone32);
      return;
    }
    a = vmax(a, -q);
    b = vmin(b, spanQ - q + (r > spanR));  // a true comparison is -1
  }

  void step() {
    q += dq;
    if (fixed) return;
    r += dr;
    const V4 carry = r >= alpha;
    r -= alpha & carry;
    q -= carry;
  }
};

inline bool full8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v == ~std::uint64_t(0);
}

// row[0 .. n) = 255 for the short runs of one capsule row, without a library call.
inline void fillFull(std::uint8_t* row, i64 n) {
  constexpr std::uint64_t kFull = ~std::uint64_t(0);
  if (n >= 8) {
    for (i64 i = 0; i + 8 <= n; i += 8)
      std::memcpy(row + i, &kFull, 8);
    std::memcpy(row + n - 8, &kFull, 8);
    return;
  }
  for (i64 i = 0; i < n; ++i)
    row[i] = 255;
}

}  // namespace

Mask::Mask(int w_, int h_)
    : w(w_),
      h(h_),
      cov(std::size_t(w_) * std::size_t(h_), 0),
      x0(w_),
      y0(h_),
      x1(0),
      y1(0),
      _rowLo(std::size_t(std::max(h_, 0)), w_),
      _rowHi(std::size_t(std::max(h_, 0)), 0) {}

void Mask::reset() {
  // Only the written part of each row can be non-zero; a row zeroed whole starts afresh.
  for (int y = y0; y < y1; ++y) {
    int from, to;
    rowSpan(y, from, to);
    if (from < to)
      std::memset(cov.data() + std::size_t(y) * std::size_t(w) + std::size_t(from), 0,
                  std::size_t(to - from));
    if (x0 <= _rowLo[std::size_t(y)] && _rowHi[std::size_t(y)] <= x1) {
      _rowLo[std::size_t(y)] = w;
      _rowHi[std::size_t(y)] = 0;
    }
  }
  forget();
}

void Mask::forget() {
  x0 = w;
  y0 = h;
  x1 = 0;
  y1 = 0;
}

void Mask::_discFor(i64 wd) {
  if (wd == _discW) return;
  // _disc[e] = the largest t with 4 (t^2 + e^2) <= wd^2, for row distances e up to wd / 2.
  const i64 emax = wd / 2;
  const i64 w2 = wd * wd;
  _disc.assign(std::size_t(emax + 2), -kNone);
  i64 t = wd / 2;
  for (i64 e = 0; e <= emax; ++e) {
    while (4 * (t * t + e * e) > w2)
      --t;
    _disc[std::size_t(e)] = t;
  }
  // _disc4[4 k + l] = the chord at row distance |k - emax - 13 + 4 l|: the four sample rows of a
  // pixel row whose first lies k - emax - 13 units below the centre. Both ends hold no chord.
  const i64 rows = 2 * emax + 15;
  _disc4.assign(std::size_t(4 * rows), -kNone32);
  for (i64 k = 1; k + 1 < rows; ++k)
    for (i64 l = 0; l < 4; ++l) {
      const i64 e = std::abs(k - emax - 13 + 4 * l);
      if (e <= emax) _disc4[std::size_t(4 * k + l)] = std::int32_t(_disc[std::size_t(e)]);
    }
  _discW = wd;
}

void Mask::RowBound::init(i64 alpha_, i64 delta_, i64 lo_, i64 hi_) {
  fixed = alpha_ == 0;
  flip = alpha_ < 0;
  if (flip) {  // turn the inequality round so alpha is positive
    alpha_ = -alpha_;
    delta_ = -delta_;
    const i64 nlo = -hi_;
    hi_ = -lo_;
    lo_ = nlo;
  }
  alpha = fixed ? 1 : alpha_;
  delta = delta_;
  lo = lo_;
  hi = hi_;
  dq = floorDiv(delta, alpha);
  dr = delta - dq * alpha;
  spanQ = floorDiv(hi - lo, alpha);
  spanR = hi - lo - spanQ * alpha;
}

void Mask::_slabFor(i64 dx, i64 dy, i64 wd) {
  if (dx == _slabDx && dy == _slabDy && wd == _slabW) return;
  const i64 len2 = dx * dx + dy * dy;
  _slabS = isqrt(wd * wd * len2);
  _along.init(4 * dx, 4 * dy, 0, len2);
  _across.init(8 * dy, -8 * dx, -_slabS, _slabS);
  _slabDx = dx;
  _slabDy = dy;
  _slabW = wd;
}

__attribute__((target_clones("avx2", "default"))) void Mask::_capsule1(i64 ax, i64 ay, i64 bx, i64 by, i64 wd,
                                                                       bool between) {
  const i64 f = wd / 2 + 16;
  const i64 px0 = std::max<i64>(floorDiv(std::min(ax, bx) - f, 16), 0);
  const i64 px1 = std::min<i64>(floorDiv(std::max(ax, bx) + f, 16) + 1, w);
  i64 py0 = std::max<i64>(floorDiv(std::min(ay, by) - f, 16), 0);
  i64 py1 = std::min<i64>(floorDiv(std::max(ay, by) + f, 16) + 1, h);
  if (px0 >= px1 || py0 >= py1) return;
  // Rows whose samples all lie farther than wd / 2 above or below the segment hold nothing.
  py0 = std::max(py0, ceilDiv(std::min(ay, by) - wd / 2 - 14, 16));
  py1 = std::min(py1, floorDiv(std::max(ay, by) + wd / 2 - 2, 16) + 1);
  if (py0 >= py1) return;

  _discFor(wd);
  const std::int64_t* disc = _disc.data();
  const std::int32_t* disc4 = _disc4.data();
  const i64 emax = wd / 2;
  const i64 dx = bx - ax, dy = by - ay;
  const i64 len2 = dx * dx + dy * dy;
  const V4 jmin = splat(4 * px0), jmax = splat(4 * px1 - 1);

  // Between the ends: 0 <= B <= len2 along the segment and |2C| <= s across it, with
  // B = u dx + v dy and C = u dy - v dx for the sample at u = 4j + 2 - ax, v = sy - ay.
  i64 sy = 16 * py0 + 2;
  Lanes along, across;
  if (len2 != 0) {
    _slabFor(dx, dy, wd);
    const i64 v0 = sy - ay, u0 = 2 - ax;
    along = Lanes(_along, u0 * dx + v0 * dy);
    across = Lanes(_across, 2 * (u0 * dy - v0 * dx));
  }
  // The four sample rows of a pixel row as lanes: the round ends' chords come from one load each.
  const auto chord = [&](i64 cx, i64 cy, V4& lo, V4& hi) {
    const V4 t = load4(disc4 + 4 * std::clamp<i64>(sy - cy + emax + 13, 0, 2 * emax + 14));
    const std::int32_t c = std::int32_t(cx);
    const V4 a = (c + 1 - t) >> 2, b = (c - 2 + t) >> 2;  // ceil4(cx - t - 2), floor4(cx + t - 2)
    const V4 hit = a <= b;
    lo = vmin(lo, hit ? a : splat(kNone32));
    hi = vmax(hi, hit ? b : splat(-kNone32));
  };

  // A pixel row can be left alone when it already holds 255 wherever the capsule could reach in
  // it and lies inside the box: then neither a byte nor the box would change. The reach is the
  // segment's box widened by the disc's chord at the band's nearest row distance, a superset of
  // the capsule's samples there.
  const i64 xmin = std::min(ax, bx), xmax = std::max(ax, bx);
  const i64 ymin = std::min(ay, by), ymax = std::max(ay, by);
  // The box grows in registers and is written back once.
  int bx0 = x0, bx1 = x1, by0 = y0, by1 = y1;
  const auto settled = [&](i64 py) {
    if (py < by0 || py >= by1) return false;
    const i64 top = 16 * py + 2, bottom = top + 12;
    const i64 e = std::max<i64>({0, ymin - bottom, top - ymax});
    const i64 t = disc[std::min(e, emax + 1)];
    // Shifts are floor divisions by 16.
    const i64 from = std::max((xmin - t + 1) >> 4, px0), to = std::min((xmax + t - 2) >> 4, px1 - 1);
    if (from > to) return true;  // no sample of the band can be inside
    if (from < bx0 || to >= bx1) return false;
    const std::uint8_t* row = cov.data() + std::size_t(py) * std::size_t(w);
    i64 px = from;
    for (; px + 8 <= to + 1; px += 8)
      if (!full8(row + px)) return false;
    for (; px <= to; ++px)
      if (row[px] != 255) return false;
    return true;
  };

  for (i64 py = py0; py < py1; ++py, sy += 16) {
    if (between && settled(py)) {
      along.step();
      across.step();
      continue;
    }
    V4 lo = splat(kNone32), hi = splat(-kNone32);
    chord(ax, ay, lo, hi);
    if (len2 != 0) {
      chord(bx, by, lo, hi);
      V4 sa = splat(-kNone32), sb = splat(kNone32);
      along.clip(sa, sb);
      across.clip(sa, sb);
      along.step();
      across.step();
      const V4 hit = sa <= sb;
      lo = vmin(lo, hit ? sa : splat(kNone32));
      hi = vmax(hi, hit ? sb : splat(-kNone32));
    }
    const V4 av = vmax(lo, jmin), bv = vmin(hi, jmax);
    const V4 hit = av <= bv;
    // Pixels touched and pixels covered whole, over the four sample rows.
    const std::int32_t pa = hmin(hit ? av >> 2 : splat(kNone32));
    const std::int32_t pb = hmax(hit ? bv >> 2 : splat(-kNone32));
    if (pa > pb) continue;
    const std::int32_t fullA = std::max(hmax((av + 3) >> 2), pa);
    const std::int32_t fullB = std::min(hmin(((bv + 1) >> 2) - 1), pb);
    std::uint8_t* row = cov.data() + std::size_t(py) * std::size_t(w);
    const auto partial = [&](std::int32_t from, std::int32_t to) {
      for (std::int32_t px = from; px <= to; ++px) {
        if (row[px] == 255) continue;  // already full: nothing to count (common where capsules overlap)
        const V4 left = splat(4 * px);
        const std::int32_t k = hsum(vmax(vmin(bv, left + 3) - vmax(av, left) + 1, splat(0)));
        std::uint8_t& m = row[px];
        m = std::max(m, kCoverage[std::size_t(k)]);
      }
    };
    if (fullA <= fullB) {
      partial(pa, fullA - 1);
      fillFull(row + fullA, fullB - fullA + 1);
      partial(fullB + 1, pb);
    } else {
      partial(pa, pb);
    }
    _rowLo[std::size_t(py)] = std::min(_rowLo[std::size_t(py)], int(pa));
    _rowHi[std::size_t(py)] = std::max(_rowHi[std::size_t(py)], int(pb + 1));
    bx0 = std::min(bx0, int(pa));
    bx1 = std::max(bx1, int(pb + 1));
    by0 = std::min(by0, int(py));
    by1 = std::max(by1, int(py + 1));
  }
  x0 = bx0;
  x1 = bx1;
  y0 = by0;
  y1 = by1;
}

// The steps of a segment: at most 64 units each, so every capsule's box stays small.
void Mask::_segmentSteps(i64 ax, i64 ay, i64 bx, i64 by) {
  ax = render::clampCoord(ax);
  ay = render::clampCoord(ay);
  bx = render::clampCoord(bx);
  by = render::clampCoord(by);
  const i64 ddx = bx - ax, ddy = by - ay;
  const i64 n = std::max(std::abs(ddx), std::abs(ddy)) / 64 + 1;
  if (n == 1) {  // most curve pieces: one step, and (2 d + 1) / 2 rounds down to d
    _chain.push_back({ax, ay, bx, by});
    return;
  }
  i64 px = ax, py = ay;
  for (i64 i = 1; i <= n; ++i) {
    const i64 nx = ax + floorDiv(2 * ddx * i + n, 2 * n);
    const i64 ny = ay + floorDiv(2 * ddy * i + n, 2 * n);
    _chain.push_back({px, py, nx, ny});
    px = nx;
    py = ny;
  }
}

void Mask::_quadSteps(i64 ax, i64 ay, i64 cx, i64 cy, i64 bx, i64 by) {
  ax = render::clampCoord(ax);
  ay = render::clampCoord(ay);
  cx = render::clampCoord(cx);
  cy = render::clampCoord(cy);
  bx = render::clampCoord(bx);
  by = render::clampCoord(by);
  const i64 hm = std::max({std::abs(ax - cx), std::abs(ay - cy), std::abs(cx - bx), std::abs(cy - by)});
  const i64 n = std::min<i64>(hm / 24 + 1, 24);
  const i64 nn = n * n;
  i64 px = ax, py = ay;
  for (i64 j = 1; j <= n; ++j) {
    const i64 m = n - j;
    const i64 nx = floorDiv(2 * (m * m * ax + 2 * m * j * cx + j * j * bx) + nn, 2 * nn);
    const i64 ny = floorDiv(2 * (m * m * ay + 2 * m * j * cy + j * j * by) + nn, 2 * nn);
    _segmentSteps(px, py, nx, ny);
    px = nx;
    py = ny;
  }
}

// Draws the collected capsules. Coverage combines by maximum, so the order is free: first every
// stride-th one and the last, then those between, whose inner rows the drawn neighbours have mostly
// settled already (see _capsule1), so they cost little.
void Mask::_drawChain(i64 wd) {
  wd = render::clampWidth(wd);
  const std::size_t n = _chain.size();
  if (n == 0) return;
  i64 length = 0;
  for (const Step& c : _chain)
    length += std::max(std::abs(c.bx - c.ax), std::abs(c.by - c.ay));
  const i64 mean = std::max<i64>(1, length / i64(n));
  // Between two drawn capsules a step apart lies one of length L whose reach (L plus a half-width
  // either side) they cover as long as the steps between them stay within that half-width.
  const std::size_t stride = std::size_t(std::clamp<i64>(wd / 2 / mean + 1, 1, 16));
  const auto draw = [&](std::size_t i, bool between) {
    _capsule1(_chain[i].ax, _chain[i].ay, _chain[i].bx, _chain[i].by, wd, between);
  };
  for (std::size_t i = 0; i < n; i += stride)
    draw(i, false);
  if (stride > 1) {
    if ((n - 1) % stride != 0) draw(n - 1, false);
    for (std::size_t i = 0; i + 1 < n; ++i)
      if (i % stride != 0) draw(i, true);
  }
  _chain.clear();
}

void Mask::capsule(i64 ax, i64 ay, i64 bx, i64 by, i64 wd) {
  _chain.clear();
  _segmentSteps(ax, ay, bx, by);
  _drawChain(wd);
}

void Mask::quad(i64 ax, i64 ay, i64 cx, i64 cy, i64 bx, i64 by, i64 wd) {
  _chain.clear();
  _quadSteps(ax, ay, cx, cy, bx, by);
  _drawChain(wd);
}

void Mask::stroke(const RStroke& s) {
  const int n = s.pointCount();
  if (n == 0) return;
  const i64 wd = s.w;
  const auto X = [&](int i) { return i64(s.p[std::size_t(2 * i)]); };
  const auto Y = [&](int i) { return i64(s.p[std::size_t(2 * i + 1)]); };
  // The whole stroke's capsules as one chain.
  _chain.clear();
  _segmentSteps(X(0), Y(0), X(0), Y(0));
  if (n >= 2) {
    _segmentSteps(X(0), Y(0), X(1), Y(1));
    for (int i = 2; i < n; ++i)
      _quadSteps(render::midOf(X(i - 2), X(i - 1)), render::midOf(Y(i - 2), Y(i - 1)), X(i - 1), Y(i - 1),
                 render::midOf(X(i - 1), X(i)), render::midOf(Y(i - 1), Y(i)));
    _segmentSteps(render::midOf(X(n - 2), X(n - 1)), render::midOf(Y(n - 2), Y(n - 1)), X(n - 1), Y(n - 1));
  }
  _drawChain(wd);
}
