// Coverage masks: capsules, quadratic curves and whole strokes sampled 4 x 4 per pixel.
//
// A capsule is the set of points within w/2 of a segment, a convex set, so on each row of
// samples the samples inside form one run. Each run is found exactly in integers (the two round
// ends from a per-width table of half-chords, the straight part from its linear bounds), and a
// pixel's count is the overlap of its 4 x 4 samples with the runs of its four sample rows, and
// its byte the largest count any one capsule gives it. The capsules of a segment, curve or stroke
// are swept together, two pixel rows at a time: where they overlap, each row's whole pixels are
// filled once and only the pixels at the edges are counted.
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

// floor(n / d) as a multiply and a shift, with m = ceil(2^41 / d): exact while (|n| + d) d < 2^41,
// which holds for every division of a step's bounds (d <= 512, |n| < 2^28) and of a curve's points
// (d = 2 n^2 <= 1152, |n| < 2^29). A division would cost tens of cycles per capsule.
constexpr int kMagicShift = 41;
constexpr std::uint64_t magicOf(std::uint64_t d) {
  return ((std::uint64_t(1) << kMagicShift) + d - 1) / d;
}
inline i64 floorDivMagic(i64 n, i64 d, std::uint64_t magic) {
  const bool negative = n < 0;
  const auto t = std::uint64_t(negative ? d - 1 - n : n);
  const auto q = i64((t * magic) >> kMagicShift);
  return negative ? -q : q;
}
// For a step's bounds: alpha is 4 |dx| or 8 |dy| with |dx|, |dy| <= 64.
constexpr std::array<std::uint64_t, 513> kAlphaMagic = [] {
  std::array<std::uint64_t, 513> t{};
  for (std::uint64_t d = 1; d < t.size(); ++d)
    t[d] = magicOf(d);
  return t;
}();
// For a curve of n pieces: the divisor 2 n^2, n <= 24.
constexpr std::array<std::uint64_t, 25> kCurveMagic = [] {
  std::array<std::uint64_t, 25> t{};
  for (std::uint64_t n = 1; n < t.size(); ++n)
    t[n] = magicOf(2 * n * n);
  return t;
}();

// Sample rows side by side: four (one pixel row) or eight (two). Every value a capsule's rows hold
// stays far inside 32 bits: the coordinates are clamped to 2^18 and a step is at most 64 units
// long, so columns, chords and quotients stay below 2^27 and the sentinel 2^29 never overflows.
using V4 = std::int32_t __attribute__((vector_size(16)));
// Eight lanes are passed only between helpers that are always inlined (an AVX clone and a plain
// function disagree on how such a value is passed), so the note about that concerns no real call.
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = std::int32_t __attribute__((vector_size(32)));
constexpr std::int32_t kNone32 = std::int32_t(1) << 29;

inline V4 splat(i64 v) {
  const auto x = std::int32_t(v);
  return V4{x, x, x, x};
}
[[gnu::always_inline]] inline V8 splat8(std::int32_t x) {
  return V8{x, x, x, x, x, x, x, x};
}
template <class V>
[[gnu::always_inline]] inline V vmin(const V& a, const V& b) {
  return a < b ? a : b;
}
template <class V>
[[gnu::always_inline]] inline V vmax(const V& a, const V& b) {
  return a > b ? a : b;
}
// Per pixel row (each half of the lanes): the least and the greatest lane, in lanes 0 and 4.
[[gnu::always_inline]] inline V8 rowMin(const V8& x) {
  V8 v = x;
  v = vmin(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  return vmin(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
}
[[gnu::always_inline]] inline V8 rowMax(const V8& x) {
  V8 v = x;
  v = vmax(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  return vmax(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
}
inline std::int32_t hsum(V4 v) {
  v += __builtin_shufflevector(v, v, 2, 3, 0, 1);
  return (v + __builtin_shufflevector(v, v, 1, 0, 3, 2))[0];
}
[[gnu::always_inline]] inline V4 low(const V8& v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline V4 high(const V8& v) {
  return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
inline V4 load4(const std::int32_t* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(std::int32_t* p, V4 v) {
  std::memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline V8 load8(const std::int32_t* p) {
  V8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store8(std::int32_t* p, const V8& v) {
  std::memcpy(p, &v, sizeof v);
}

// What a capsule's straight part is made of: a dot has none, an axis-parallel step has a bound
// that does not depend on the column.
constexpr int kAlongFixed = 1, kAcrossFixed = 2, kDot = 4;

// The lanes of one bound of a capsule's straight part: the sample columns it allows on each of
// the eight sample rows, then a step to the next two pixel rows (a Bresenham-style carry per lane).
template <bool Fixed>
[[gnu::always_inline]] inline void bound(Mask::SweepCap& c, int k, V8& a, V8& b) {
  V8 q = load8(c.q[k]);
  if constexpr (Fixed) {
    const V8 in = (q >= load8(c.spanQ[k])) & (q <= load8(c.spanR[k]));
    a = in ? splat8(-kNone32) : splat8(kNone32);
    b = in ? splat8(kNone32) : splat8(-kNone32);
    store8(c.q[k], q + load8(c.dq[k]));
    return;
  }
  V8 r = load8(c.r[k]);
  const V8 alpha = load8(c.alpha[k]);
  a = -q;
  b = load8(c.spanQ[k]) - q + (r > load8(c.spanR[k]));  // a true comparison is -1
  q += load8(c.dq[k]);
  r += load8(c.dr[k]);
  const V8 carry = r >= alpha;
  r -= alpha & carry;
  q -= carry;
  store8(c.q[k], q);
  store8(c.r[k], r);
}

// The sample runs [a, b] of one capsule on the eight sample rows of the current two pixel rows
// (a > b where a row holds none), and a step to the next two. A round end whose chord holds no
// sample column gives a run inside the capsule's own, so only the straight part needs a test.
template <int Kind>
[[gnu::always_inline]] inline void runs(Mask::SweepCap& c, const std::int32_t* disc8, V8& a, V8& b) {
  const V8 tA = load8(disc8 + 8 * std::size_t(c.endA));
  c.endA += 32;
  a = (load8(c.endX[0]) - tA) >> 2;  // ceil((xA - t - 2) / 4)
  b = (load8(c.endX[1]) + tA) >> 2;  // floor((xA + t - 2) / 4)
  if constexpr (Kind == kDot) return;
  const V8 tB = load8(disc8 + 8 * std::size_t(c.endB));
  c.endB += 32;
  a = vmin(a, (load8(c.endX[2]) - tB) >> 2);
  b = vmax(b, (load8(c.endX[3]) + tB) >> 2);
  V8 sa, sb, ca, cb;
  bound<(Kind & kAlongFixed) != 0>(c, 0, sa, sb);
  bound<(Kind & kAcrossFixed) != 0>(c, 1, ca, cb);
  sa = vmax(sa, ca);
  sb = vmin(sb, cb);
  const V8 none = sa > sb;
  a = vmin(a, none ? splat8(kNone32) : sa);
  b = vmax(b, none ? splat8(-kNone32) : sb);
}

// row[0 .. n) = 255, n >= 1, in a few overlapping stores.
inline void fillFull(std::uint8_t* row, std::int32_t n) {
  if (n >= 16) {
    const V4 full = splat(-1);
    for (std::int32_t i = 0; i + 16 <= n; i += 16)
      std::memcpy(row + i, &full, 16);
    std::memcpy(row + n - 16, &full, 16);
  } else if (n >= 8) {
    constexpr std::uint64_t kFull = ~std::uint64_t(0);
    std::memcpy(row, &kFull, 8);
    std::memcpy(row + n - 8, &kFull, 8);
  } else if (n >= 4) {
    constexpr std::uint32_t kFull = ~std::uint32_t(0);
    std::memcpy(row, &kFull, 4);
    std::memcpy(row + n - 4, &kFull, 4);
  } else {
    row[0] = row[n / 2] = row[n - 1] = 255;
  }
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
  // _disc8[8 k + l] = the chord at row distance |k - pad + 4 l|: the eight sample rows of two
  // pixel rows whose first lies k - pad units below an end. The sweep reads a capsule's rows from
  // one before its first to one after its last, all within wd / 2 + 92 units of its ends (the
  // segment is at most 64 units long), so pad = wd / 2 + 100 needs no range check.
  const i64 pad = emax + 100;
  _disc8.assign(std::size_t(8 * (2 * pad + 1)), -kNone32);
  for (i64 k = 0; k <= 2 * pad; ++k)
    for (i64 l = 0; l < 8; ++l) {
      const i64 e = std::abs(k - pad + 4 * l);
      if (e <= emax) _disc8[std::size_t(8 * k + l)] = std::int32_t(_disc[std::size_t(e)]);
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
  const std::uint64_t magic = kAlphaMagic[std::size_t(alpha)];
  dq = floorDivMagic(delta, alpha, magic);
  dr = delta - dq * alpha;
  spanQ = floorDivMagic(hi - lo, alpha, magic);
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

namespace {

inline void spread(std::int32_t* lanes, i64 v) {
  const V4 x = splat(v);
  store4(lanes, x);
  store4(lanes + 4, x);
}

// Puts a bound's lanes for the eight sample rows starting at beta0 into slot k of a capsule.
void startBound(Mask::SweepCap& c, int k, const Mask::RowBound& shape, i64 beta0) {
  const i64 delta = 8 * shape.delta;  // two pixel rows are eight sample rows
  if (shape.fixed) {
    for (int l = 0; l < 8; ++l)
      c.q[k][l] = std::int32_t(beta0 + l * shape.delta);
    spread(c.dq[k], delta);
    spread(c.spanQ[k], std::clamp<i64>(shape.lo, -kNone32, kNone32));
    spread(c.spanR[k], std::clamp<i64>(shape.hi, -kNone32, kNone32));
    return;
  }
  const i64 alpha = shape.alpha;
  const std::uint64_t magic = kAlphaMagic[std::size_t(alpha)];
  if (shape.flip) beta0 = -beta0;
  i64 q = floorDivMagic(beta0 - shape.lo, alpha, magic);
  i64 r = beta0 - shape.lo - q * alpha;
  for (int l = 0; l < 8; ++l) {
    c.q[k][l] = std::int32_t(q);
    c.r[k][l] = std::int32_t(r);
    q += shape.dq;
    r += shape.dr;
    const i64 carry = r >= alpha;
    r -= carry * alpha;
    q += carry;
  }
  const i64 q8 = floorDivMagic(delta, alpha, magic);
  spread(c.alpha[k], alpha);
  spread(c.dq[k], q8);
  spread(c.dr[k], delta - q8 * alpha);
  spread(c.spanQ[k], shape.spanQ);
  spread(c.spanR[k], shape.spanR);
}

}  // namespace

void Mask::_capsule1(i64 ax, i64 ay, i64 bx, i64 by, i64 wd) {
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

  SweepCap& c = _caps[_capCount++];
  // The sweep takes rows two at a time from an even one.
  const i64 sy = 16 * (py0 & ~i64(1)) + 2, pad = wd / 2 + 100;
  c.endA = std::int32_t(sy - ay + pad);
  c.endB = std::int32_t(sy - by + pad);
  spread(c.endX[0], ax + 1);
  spread(c.endX[1], ax - 2);
  spread(c.endX[2], bx + 1);
  spread(c.endX[3], bx - 2);
  c.row0 = std::int32_t(py0);
  c.row1 = std::int32_t(py1);
  c.xLo = std::int32_t(std::min(ax, bx));
  c.xHi = std::int32_t(std::max(ax, bx));
  c.yLo = std::int32_t(std::min(ay, by));
  c.yHi = std::int32_t(std::max(ay, by));
  c.lead = true;
  const i64 dx = bx - ax, dy = by - ay;
  if (dx == 0 && dy == 0) {
    c.kind = kDot;
    return;
  }
  // Between the ends: 0 <= B <= len2 along the segment and |2C| <= s across it, with
  // B = u dx + v dy and C = u dy - v dx for the sample at u = 4j + 2 - ax, v = sy - ay.
  _slabFor(dx, dy, wd);
  const i64 u0 = 2 - ax, v0 = sy - ay;
  startBound(c, 0, _along, u0 * dx + v0 * dy);
  startBound(c, 1, _across, 2 * (u0 * dy - v0 * dx));
  c.kind = (_along.fixed ? kAlongFixed : 0) | (_across.fixed ? kAcrossFixed : 0);
}

namespace {

// One pixel row of the sweep: the box of what it touched, its whole pixels (merged where they
// overlap, filled when the row is done), and the capsules whose edge pixels are left to count.
struct RowWork {
  static constexpr int kFills = 4;
  std::uint8_t* row;
  Mask::SweepEdge* edges;
  std::size_t edgeCount = 0;
  std::int32_t touchA = kNone32, touchB = -kNone32;
  std::int32_t fillA[kFills] = {}, fillB[kFills] = {};
  int fills = 0;

  // Whether the pixels from..to will all be 255.
  bool whole(std::int32_t from, std::int32_t to) const {
    for (int f = 0; f < fills; ++f)
      if (fillA[f] <= from && to <= fillB[f]) return true;
    return false;
  }

  // A capsule's runs on the row's four sample rows, with the touched pixels pa..pb and the whole
  // ones fullA..fullB (none when fullA > fullB).
  void add(V4 a, V4 b, std::int32_t pa, std::int32_t pb, std::int32_t fullA, std::int32_t fullB) {
    if (pa > pb) return;
    touchA = std::min(touchA, pa);
    touchB = std::max(touchB, pb);
    if (fullA <= fullB) {
      int f = 0;
      while (f < fills && (fullA > fillB[f] + 1 || fullB < fillA[f] - 1))
        ++f;
      if (f < fills) {
        fillA[f] = std::min(fillA[f], fullA);
        fillB[f] = std::max(fillB[f], fullB);
      } else {
        if (fills == kFills) {  // many crossings: the oldest is filled now and forgotten
          fillFull(row + fillA[0], fillB[0] - fillA[0] + 1);
          f = 0;
        } else {
          f = fills++;
        }
        fillA[f] = fullA;
        fillB[f] = fullB;
      }
      if (pa == fullA && pb == fullB) return;
    }
    Mask::SweepEdge& e = edges[edgeCount++];
    store4(e.a, a);
    store4(e.b, b);
    e.pa = pa;
    e.pb = pb;
    e.fullA = fullA;
    e.fullB = fullB;
  }

  // With every whole pixel filled, the edge pixels still short of 255 take the largest count.
  void finish() {
    for (int f = 0; f < fills; ++f)
      fillFull(row + fillA[f], fillB[f] - fillA[f] + 1);
    for (std::size_t k = 0; k < edgeCount; ++k) {
      const Mask::SweepEdge& e = edges[k];
      const V4 a = load4(e.a), b = load4(e.b);
      const auto partial = [&](std::int32_t from, std::int32_t to) {
        if (from > to || whole(from, to)) return;  // most edge pixels lie inside another's whole ones
        for (std::int32_t px = from; px <= to; ++px) {
          if (row[px] == 255) continue;
          const V4 left = splat(4 * i64(px));
          const std::int32_t count = hsum(vmax(vmin(b, left + 3) - vmax(a, left) + 1, splat(0)));
          row[px] = std::max(row[px], kCoverage[std::size_t(count)]);
        }
      };
      if (e.fullA <= e.fullB) {
        partial(e.pa, e.fullA - 1);
        partial(e.fullB + 1, e.pb);
      } else {
        partial(e.pa, e.pb);
      }
    }
  }
};

// Moves a capsule's lanes on to the next two pixel rows without computing its runs.
template <int Kind>
[[gnu::always_inline]] inline void skip(Mask::SweepCap& c) {
  c.endA += 32;
  if constexpr (Kind == kDot) return;
  c.endB += 32;
  for (int k = 0; k < 2; ++k) {
    V8 q = load8(c.q[k]);
    if ((k == 0 && (Kind & kAlongFixed) != 0) || (k == 1 && (Kind & kAcrossFixed) != 0)) {
      store8(c.q[k], q + load8(c.dq[k]));
      continue;
    }
    V8 r = load8(c.r[k]);
    const V8 alpha = load8(c.alpha[k]);
    q += load8(c.dq[k]);
    r += load8(c.dr[k]);
    const V8 carry = r >= alpha;
    r -= alpha & carry;
    q -= carry;
    store8(c.q[k], q);
    store8(c.r[k], r);
  }
}

}  // namespace

// The chain's capsules swept two rows at a time. A pixel's byte is the largest count any one
// capsule gives it, and a capsule holding all 16 samples gives 255 whatever the others give; so
// each row first fills every capsule's whole pixels, and only then counts, capsule by capsule, the
// pixels at their edges that are still short of 255. A capsule that is not a lead is left out of
// two rows when all it could reach there is already whole.
__attribute__((target_clones("avx2", "default"))) void Mask::_sweep(i64 wd) {
  const std::size_t n = _capCount;
  if (n == 0) return;
  SweepCap* const caps = _caps.data();
  // The capsules in order of the pair of rows they start in.
  std::int32_t r0 = h, r1 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    r0 = std::min(r0, caps[i].row0 >> 1);
    r1 = std::max(r1, caps[i].row1);
  }
  const std::int32_t pairs = (r1 + 1) / 2 - r0;
  _rowStart.assign(std::size_t(pairs + 1), 0);
  int* const start = _rowStart.data();
  for (std::size_t i = 0; i < n; ++i)
    ++start[(caps[i].row0 >> 1) - r0 + 1];
  for (std::int32_t i = 1; i <= pairs; ++i)
    start[i] += start[i - 1];
  _order.resize(n);
  int* const order = _order.data();
  for (std::size_t i = 0; i < n; ++i)
    order[start[(caps[i].row0 >> 1) - r0]++] = int(i);

  _lead.resize(n);
  _rest.resize(n);
  _edges[0].resize(n);
  _edges[1].resize(n);
  int* const lead = _lead.data();
  int* const rest = _rest.data();
  const std::int32_t* const disc8 = _disc8.data();
  const std::int64_t* const disc = _disc.data();
  const i64 emax = wd / 2;
  std::uint8_t* const bytes = cov.data();
  int* const rowLo = _rowLo.data();
  int* const rowHi = _rowHi.data();
  const std::size_t stride = std::size_t(w);
  const V8 jmax = splat8(std::int32_t(4 * i64(w) - 1));
  // The box grows in registers and is written back once.
  int bx0 = x0, bx1 = x1, by0 = y0, by1 = y1;
  std::size_t next = 0, leads = 0, rests = 0;
  for (std::int32_t pair = r0; pair < r0 + pairs; ++pair) {
    if (leads + rests == 0) {
      if (next == n) break;
      pair = caps[order[next]].row0 >> 1;
    }
    while (next < n && (caps[order[next]].row0 >> 1) == pair) {
      const int i = order[next++];
      if (caps[i].lead)
        lead[leads++] = i;
      else
        rest[rests++] = i;
    }
    const std::int32_t py = 2 * pair;
    const bool second = py + 1 < h;
    RowWork top{bytes + std::size_t(py) * stride, _edges[0].data()};
    RowWork bottom{bytes + std::size_t(py + 1) * stride, _edges[1].data()};
    // Inlined so that it is built for the clone's processor too.
    const auto count = [&](SweepCap & c) __attribute__((always_inline)) {
      V8 a, b;
      switch (c.kind) {
        case 0:
          runs<0>(c, disc8, a, b);
          break;
        case kAlongFixed:
          runs<kAlongFixed>(c, disc8, a, b);
          break;
        case kAcrossFixed:
          runs<kAcrossFixed>(c, disc8, a, b);
          break;
        default:
          runs<kDot>(c, disc8, a, b);
          break;
      }
      a = vmax(a, splat8(0));
      b = vmin(b, jmax);
      const V8 hit = a <= b;
      // Per pixel row, the pixels touched and the pixels covered whole over its four sample rows.
      const V8 pa = rowMin(hit ? a : splat8(kNone32)) >> 2;
      const V8 pb = rowMax(hit ? b : splat8(-kNone32)) >> 2;
      const V8 fullA = vmax(rowMax(a + 3) >> 2, pa);
      const V8 fullB = vmin(((rowMin(b) + 1) >> 2) - 1, pb);
      top.add(low(a), low(b), pa[0], pb[0], fullA[0], fullB[0]);
      if (second) bottom.add(high(a), high(b), pa[4], pb[4], fullA[4], fullB[4]);
    };
    std::size_t keep = 0;
    for (std::size_t k = 0; k < leads; ++k) {
      SweepCap& c = caps[lead[k]];
      count(c);
      if (c.row1 > py + 2) lead[keep++] = lead[k];
    }
    leads = keep;
    // What a capsule could reach in these rows: its segment's columns widened by the chord at
    // the rows' nearest distance to it, a superset of its samples there.
    const i64 bandTop = 16 * i64(py) + 2, bandBottom = bandTop + (second ? 28 : 12);
    keep = 0;
    for (std::size_t k = 0; k < rests; ++k) {
      SweepCap& c = caps[rest[k]];
      const i64 e = std::max<i64>({0, c.yLo - bandBottom, bandTop - c.yHi});
      bool settled = e > emax;
      if (!settled) {
        const i64 t = disc[e];
        const auto from = std::int32_t(std::max<i64>((c.xLo - t + 1) >> 4, 0));
        const auto to = std::int32_t(std::min<i64>((c.xHi + t - 2) >> 4, w - 1));
        settled = from > to || (top.whole(from, to) && (!second || bottom.whole(from, to)));
      }
      if (!settled) {
        count(c);
      } else {
        switch (c.kind) {
          case 0:
            skip<0>(c);
            break;
          case kAlongFixed:
            skip<kAlongFixed>(c);
            break;
          case kAcrossFixed:
            skip<kAcrossFixed>(c);
            break;
          default:
            skip<kDot>(c);
            break;
        }
      }
      if (c.row1 > py + 2) rest[keep++] = rest[k];
    }
    rests = keep;
    for (RowWork* r : {&top, &bottom}) {
      if (r->touchA > r->touchB) continue;
      r->finish();
      const std::int32_t y = r == &top ? py : py + 1;
      rowLo[y] = std::min(rowLo[y], int(r->touchA));
      rowHi[y] = std::max(rowHi[y], int(r->touchB + 1));
      bx0 = std::min(bx0, int(r->touchA));
      bx1 = std::max(bx1, int(r->touchB + 1));
      by0 = std::min(by0, int(y));
      by1 = std::max(by1, int(y + 1));
    }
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
  const std::uint64_t magic = kCurveMagic[std::size_t(n)];
  i64 px = ax, py = ay;
  for (i64 j = 1; j <= n; ++j) {
    const i64 m = n - j;
    const i64 nx = floorDivMagic(2 * (m * m * ax + 2 * m * j * cx + j * j * bx) + nn, 2 * nn, magic);
    const i64 ny = floorDivMagic(2 * (m * m * ay + 2 * m * j * cy + j * j * by) + nn, 2 * nn, magic);
    _segmentSteps(px, py, nx, ny);
    px = nx;
    py = ny;
  }
}

void Mask::_drawChain(i64 wd) {
  wd = render::clampWidth(wd);
  if (_caps.size() < _chain.size()) _caps.resize(_chain.size());
  _capCount = 0;
  i64 length = 0;
  for (const Step& c : _chain) {
    _capsule1(c.ax, c.ay, c.bx, c.by, wd);
    length += std::max(std::abs(c.bx - c.ax), std::abs(c.by - c.ay));
  }
  const i64 steps = i64(_chain.size());
  _chain.clear();
  // Every stride-th capsule leads: between two leads a step apart lies one of length L whose
  // reach (L plus a half-width either side) they cover as long as the steps between them stay
  // within that half-width, so in most of its rows the others need not be counted.
  const std::size_t n = _capCount;
  if (n == 0) return;
  const i64 mean = std::max<i64>(1, length / steps);
  const std::size_t stride = std::size_t(std::clamp<i64>(wd / 2 / mean + 1, 1, 16));
  // Thin strokes settle few rows: there every capsule is counted, without the test.
  for (std::size_t i = 0; i < n; ++i)
    _caps[i].lead = stride < 3 || i % stride == 0 || i + 1 == n;
  _sweep(wd);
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
