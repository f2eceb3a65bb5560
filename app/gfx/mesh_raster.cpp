#include "app/gfx/mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "app/gfx/mesh_shading.h"

using namespace meshraster;

namespace {

constexpr float kGuard = float(1 << 20);  // px; beyond this a triangle is dropped (no overflow below)

// Twice the signed area of a triangle: positive for one winding, negative for the other, 0 when flat.
inline int64_t twiceArea(const Fixed* p) {
  return (int64_t(p[1].x) - p[0].x) * (int64_t(p[2].y) - p[0].y) -
         (int64_t(p[2].x) - p[0].x) * (int64_t(p[1].y) - p[0].y);
}

// A position in 1/256 px, halves away from zero (exact: the float times 256 is exact in a double).
inline int32_t snap(float v) {
  const double d = double(v) * double(kOne);
  return int32_t(d >= 0 ? d + 0.5 : d - 0.5);
}

inline int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t ceilDiv(int64_t a, int64_t b) {
  return -floorDiv(-a, b);
}

// --- Edges -------------------------------------------------------------------------------------------

// Numbers the edges that only one (non-degenerate) triangle uses, the outline, which gets anti-aliasing,
// in slot order (triangle * 3 + the corner opposite); -1 for the others. An open-addressed table counts
// each edge by its two ends, whichever way round; it holds only slots, so that it stays in the cache.
std::vector<int32_t> outlineEdges(const std::vector<Fixed>& pts, const std::vector<uint8_t>& live) {
  const int tris = int(live.size());
  struct Cell {
    int32_t slot;    // of the edge's first use; -1: empty
    int32_t shared;  // a second triangle uses it
  };
  size_t cap = 16;
  while (cap < size_t(tris) * 9 / 2)  // three edges a triangle, at most two thirds full
    cap *= 2;
  std::vector<Cell> table(cap, Cell{-1, 0});
  std::vector<int32_t> cellOf(size_t(tris) * 3, -1);  // where a slot is its edge's first use
  const size_t mask = cap - 1;
  const auto ends = [&](int32_t slot, Fixed* a, Fixed* b) {
    const int t = slot / 3, e = slot % 3;
    *a = pts[size_t(t * 3 + (e + 1) % 3)];
    *b = pts[size_t(t * 3 + (e + 2) % 3)];
    if (*b < *a) std::swap(*a, *b);
  };
  for (int t = 0; t < tris; ++t) {
    if (!live[size_t(t)]) continue;
    for (int e = 0; e < 3; ++e) {
      const int32_t slot = t * 3 + e;
      Fixed a, b;
      ends(slot, &a, &b);
      uint64_t h = (uint64_t(uint32_t(a.x)) << 32 | uint32_t(a.y)) * 0x9E3779B97F4A7C15ull;
      h ^= (uint64_t(uint32_t(b.x)) << 32 | uint32_t(b.y)) * 0xC2B2AE3D27D4EB4Full;
      size_t i = size_t(h ^ (h >> 29)) & mask;
      for (; table[i].slot >= 0; i = (i + 1) & mask) {
        Fixed ca, cb;
        ends(table[i].slot, &ca, &cb);
        if (ca == a && cb == b) break;
      }
      // Without branches: whether an edge is new or shared follows no pattern.
      Cell& c = table[i];
      const bool fresh = c.slot < 0;
      c.shared |= int32_t(!fresh);
      c.slot = fresh ? slot : c.slot;
      cellOf[size_t(slot)] = fresh ? int32_t(i) : -1;
    }
  }
  std::vector<int32_t> outline(size_t(tris) * 3);
  int32_t n = 0;
  for (size_t s = 0; s < outline.size(); ++s) {
    const int32_t c = cellOf[s];
    const bool alone = c >= 0 && !table[size_t(std::max(c, 0))].shared;
    outline[s] = alone ? n : -1;
    n += int32_t(alone);
  }
  return outline;
}

// Where the anti-aliased fringes of two outline edges meet at a vertex of the outline, the line through
// it that halves the angle between them gives each pixel to exactly one fringe. Edge s keeps the pixels p
// with side · ((p − at) · w) > 0, and those on the line when it owns ties.
struct Divider {
  double atX = 0, atY = 0, wx = 0, wy = 0;
  double side = 1;
  bool ties = true;
  inline bool keeps(double x, double y) const {
    const double g = side * ((x - atX) * wx + (y - atY) * wy);
    return g > 0 || (g == 0 && ties);
  }
};

struct OutlineEnd {
  Fixed at;
  int slot;
};

// Two dividers per outline edge, by its number: at the edge's first end (index 0) and its second (index 1).
std::vector<Divider> outlineDividers(const std::vector<Fixed>& pts, const std::vector<int32_t>& outline) {
  std::vector<OutlineEnd> ends;
  for (size_t s = 0; s < outline.size(); ++s) {
    if (outline[s] < 0) continue;
    const int t = int(s) / 3, e = int(s) % 3;
    ends.push_back({pts[size_t(t * 3 + (e + 1) % 3)], int(s)});
    ends.push_back({pts[size_t(t * 3 + (e + 2) % 3)], int(s)});
  }
  std::sort(ends.begin(), ends.end(), [](const OutlineEnd& l, const OutlineEnd& r) {
    return l.at == r.at ? l.slot < r.slot : l.at < r.at;
  });
  auto other = [&](int s, Fixed at) {  // the far end of edge s seen from `at`
    const int t = s / 3, e = s % 3;
    const Fixed a = pts[size_t(t * 3 + (e + 1) % 3)];
    return a == at ? pts[size_t(t * 3 + (e + 2) % 3)] : a;
  };
  auto direction = [](Fixed from, Fixed to, double* dx, double* dy) {
    const double x = double(to.x) - from.x, y = double(to.y) - from.y, len = std::sqrt(x * x + y * y);
    *dx = x / len;
    *dy = y / len;
  };
  std::vector<Divider> dividers(ends.size());
  for (size_t i = 0; i < ends.size();) {
    size_t j = i + 1;
    while (j < ends.size() && ends[j].at == ends[i].at)
      ++j;
    const Fixed at = ends[i].at;
    for (size_t k = i; k < j; ++k) {
      const int s = ends[k].slot;
      const int t = s / 3, e = s % 3;
      const int which = pts[size_t(t * 3 + (e + 1) % 3)] == at ? 0 : 1;
      Divider& d = dividers[size_t(outline[size_t(s)]) * 2 + size_t(which)];
      d.atX = at.x / double(kOne);
      d.atY = at.y / double(kOne);
      double tx, ty;
      direction(at, other(s, at), &tx, &ty);
      if (j - i == 2) {
        // The neighbour along the outline; both edges work the line out from the lower slot's view.
        const int n = ends[k == i ? i + 1 : i].slot;
        double nx, ny;
        direction(at, other(n, at), &nx, &ny);
        const bool low = s < n;
        d.wx = low ? tx - nx : nx - tx;
        d.wy = low ? ty - ny : ny - ty;
        d.side = low ? 1 : -1;
        d.ties = low;
      } else {
        // No single neighbour (a pinched outline): cut square to the edge.
        d.wx = tx;
        d.wy = ty;
      }
    }
    i = j;
  }
  return dividers;
}

struct Edge {
  int64_t ax, ay, A, B;  // E(p) = A (px − ax) + B (py − ay), positive inside
  int64_t threshold;     // inside: E >= threshold (0 on top-left edges, else 1)
  bool outline;
  double len;  // |(A, B)|
  inline int64_t at(int64_t x, int64_t cy) const { return A * (x * kOne + kHalf - ax) + B * (cy - ay); }
  // Signed distance inside, in pixels, plus a half: the coverage ramp of an outline edge.
  inline double ramp(int64_t E) const { return double(E) / (len * double(kOne)) + 0.5; }
};

// The columns x of one row where E0 + step · x >= t, kept up to date row after row without a division:
// the bound is a quotient q and remainder r (0 <= r < div) that move by fixed amounts per row. step != 0.
struct EdgeWalk {
  int64_t q = 0, r = 0, div = 1, dq = 0, dr = 0;

  EdgeWalk() = default;
  // E0 at the first row, its change per row, and step = A · kOne.
  EdgeWalk(int64_t E0, int64_t perRow, int64_t step, int64_t threshold) {
    // step > 0: x >= ceil((t − E0) / step); step < 0: x <= floor((E0 − t) / −step).
    div = step > 0 ? step : -step;
    const int64_t n = step > 0 ? threshold - E0 : E0 - threshold;
    const int64_t d = step > 0 ? -perRow : perRow;
    const double inverse = 1 / double(div);
    q = quotient(n, div, inverse, &r);
    dq = quotient(d, div, inverse, &dr);
  }
  // floor(a / b) and its remainder, b > 0 and |a| < 2^62: a double's estimate (within one of it for
  // these sizes) put right, since a 64-bit division costs as much as a row.
  static int64_t quotient(int64_t a, int64_t b, double inverse, int64_t* rem) {
    int64_t q = int64_t(double(a) * inverse);
    int64_t r = a - q * b;
    // The estimate truncates, so it is one over for about half the negative quotients: put right
    // without a branch, which would follow no pattern.
    const int64_t under = r < 0;
    q -= under;
    r += b & -under;
    const int64_t over = r >= b;
    q += over;
    r -= b & -over;
    while (r < 0) {
      --q;
      r += b;
    }
    while (r >= b) {
      ++q;
      r -= b;
    }
    *rem = r;
    return q;
  }
  // A walk that never binds, so that every triangle walks two lower and two upper bounds.
  static EdgeWalk never(int64_t q) {
    EdgeWalk w;
    w.q = q;
    return w;
  }
  inline int64_t low() const { return q + (r > 0); }
  inline int64_t high() const { return q; }
  // Branch-free: the carry is data-dependent and would mispredict.
  inline void step() {
    r += dr;
    const int64_t carry = r >= div;
    r -= div & -carry;
    q += dq + carry;
  }
};

struct TriangleSetup {
  Fixed p[3];
  const RasterCorner* c[3];
  bool outline[3];
  const Divider* dividers[3];  // two per outline edge
};

inline uint32_t coverOf(double c) {
  return uint32_t(std::clamp(c, 0.0, 1.0) * 256.0 + 0.5);
}

// Narrows [lo, hi] to the columns x where E(x) = E0 + step · x >= t.
inline void atLeast(int64_t E0, int64_t step, int64_t t, int64_t& lo, int64_t& hi) {
  if (step > 0)
    lo = std::max(lo, ceilDiv(t - E0, step));
  else if (step < 0)
    hi = std::min(hi, floorDiv(E0 - t, -step));
  else if (E0 < t)
    hi = lo - 1;
}

// Narrows [lo, hi] to a superset of the columns x where f0 + step · x > 0 (the exact test follows).
inline void aboveZero(double f0, double step, int64_t& lo, int64_t& hi) {
  if (step != 0) {
    const double at = std::clamp(-f0 / step, -1e12, 1e12);
    if (step > 0)
      lo = std::max<int64_t>(lo, int64_t(std::floor(at)));
    else
      hi = std::min<int64_t>(hi, int64_t(std::ceil(at)));
  } else if (f0 < 0) {
    hi = lo - 1;
  }
}

struct RowSpan {
  int64_t x0, x1, y0, y1;
};

#if defined(POND_MESH_SSE2)
// The column bounds of `count` rows on from where the walks stand, apart from the shading so that the
// walks stay in registers.
template <int Lows, int Highs>
Q_ALWAYS_INLINE void walkBounds(EdgeWalk (&lows)[Lows], EdgeWalk (&highs)[Highs], const RowSpan& span,
                                int count, int32_t* lo, int32_t* hi) {
  EdgeWalk l[Lows], h[Highs];
  std::copy_n(lows, Lows, l);
  std::copy_n(highs, Highs, h);
  for (int i = 0; i < count; ++i) {
    int64_t a = span.x0, b = span.x1;
    for (EdgeWalk& w : l) {
      a = std::max(a, w.low());
      w.step();
    }
    for (EdgeWalk& w : h) {
      b = std::min(b, w.high());
      w.step();
    }
    // Within the target's columns, or an empty row: a bound alone may lie far beyond 32 bits.
    const bool empty = a > b;
    lo[i] = empty ? 1 : int32_t(a);
    hi[i] = empty ? 0 : int32_t(b);
  }
  std::copy_n(l, Lows, lows);
  std::copy_n(h, Highs, highs);
}

// Four rows' walks of one edge side by side, a row to a 64-bit lane, stepped four rows at a time: the
// quotient and remainder of four single steps, so the same bounds.
struct WalkLanes {
  __m256i q, r, div, dq, dr;
};

__attribute__((target("avx2"))) inline WalkLanes lanesOf(EdgeWalk w) {
  int64_t q[4], r[4];
  for (int i = 0; i < 4; ++i) {
    q[i] = w.q;
    r[i] = w.r;
    w.step();
  }
  int64_t dq = 4 * w.dq, dr = 4 * w.dr;  // dr < 4 · div: a few subtractions, not a division
  while (dr >= w.div) {
    dr -= w.div;
    ++dq;
  }
  return {_mm256_set_epi64x(q[3], q[2], q[1], q[0]), _mm256_set_epi64x(r[3], r[2], r[1], r[0]),
          _mm256_set1_epi64x(w.div), _mm256_set1_epi64x(dq), _mm256_set1_epi64x(dr)};
}

__attribute__((target("avx2"))) Q_ALWAYS_INLINE void stepLanes(WalkLanes& w) {
  w.r = _mm256_add_epi64(w.r, w.dr);
  const __m256i carry = _mm256_xor_si256(_mm256_cmpgt_epi64(w.div, w.r), _mm256_set1_epi64x(-1));
  w.r = _mm256_sub_epi64(w.r, _mm256_and_si256(carry, w.div));
  w.q = _mm256_sub_epi64(_mm256_add_epi64(w.q, w.dq), carry);
}

// walkBounds for four rows at a time; `count` rounded up to four (the rows past it are walked but unused).
template <int Lows, int Highs>
__attribute__((target("avx2"))) void walkBoundsWide(WalkLanes (&lows)[Lows], WalkLanes (&highs)[Highs],
                                                    const RowSpan& span, int count, int32_t* lo,
                                                    int32_t* hi) {
  const __m256i x0 = _mm256_set1_epi64x(span.x0), x1 = _mm256_set1_epi64x(span.x1),
                zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi64x(1), low32 = _mm256_set_epi32(0, 0, 0, 0, 6, 4, 2, 0);
  for (int i = 0; i < count; i += 4) {
    __m256i a = x0, b = x1;
    for (WalkLanes& w : lows) {
      const __m256i bound = _mm256_sub_epi64(w.q, _mm256_cmpgt_epi64(w.r, zero));
      a = _mm256_blendv_epi8(a, bound, _mm256_cmpgt_epi64(bound, a));
      stepLanes(w);
    }
    for (WalkLanes& w : highs) {
      b = _mm256_blendv_epi8(b, w.q, _mm256_cmpgt_epi64(b, w.q));
      stepLanes(w);
    }
    const __m256i empty = _mm256_cmpgt_epi64(a, b);
    a = _mm256_blendv_epi8(a, one, empty);
    b = _mm256_andnot_si256(empty, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + i),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(a, low32)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + i),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(b, low32)));
  }
}

// The rows of a triangle without outline edges: most rows hold a few pixels, so a row's start costs
// as much as its pixels, and the bounds that do not exist are not walked.
// Always inlined: the wide form passes 256-bit values to the wide helpers, which it may only do from
// inside plainRowsWide's AVX2 code; flatten alone is not honoured by every build (ThreadSanitizer's).
template <bool White, int Lows, int Highs, bool Wide>
Q_ALWAYS_INLINE void plainRowsOf(const RasterTarget& target, Shader& shade, const RowSpan& span,
                                 const EdgeWalk* lowWalks, const EdgeWalk* highWalks) {
  EdgeWalk lows[Lows], highs[Highs];
  std::copy_n(lowWalks, Lows, lows);
  std::copy_n(highWalks, Highs, highs);
  const Shader::Steps steps = shade.steps();
  // Set before use and not zeroed first: per triangle that would cost a fill of a kilobyte.
  std::conditional_t<Wide, Shader::WideSteps, char> wide;
  const bool allInside = shade.allInside(), clamps = Wide && shade.clamps();
  constexpr int kChunk = 32;  // a multiple of four
  int32_t los[kChunk], his[kChunk];
  std::conditional_t<Wide, WalkLanes[Lows], char> lowLanes;
  std::conditional_t<Wide, WalkLanes[Highs], char> highLanes;
  std::conditional_t<Wide, Shader::RowStarts, char> starts;
  if constexpr (Wide) {
    wide = Shader::wideSteps(steps);
    starts = shade.rowStarts();
    for (int i = 0; i < Lows; ++i)
      lowLanes[i] = lanesOf(lows[i]);
    for (int i = 0; i < Highs; ++i)
      highLanes[i] = lanesOf(highs[i]);
  }
  for (int64_t first = span.y0; first <= span.y1; first += kChunk) {
    const int count = int(std::min<int64_t>(kChunk, span.y1 - first + 1));
    if constexpr (Wide)
      walkBoundsWide(lowLanes, highLanes, span, count, los, his);
    else
      walkBounds(lows, highs, span, count, los, his);
    // The runs' starts, four rows at a time where the processor has 256-bit lanes.
    int64_t us[Wide ? kChunk : 1], vs[Wide ? kChunk : 1];
    alignas(16) int32_t ks[Wide ? kChunk * 4 : 1];
    if constexpr (Wide)
      for (int i = 0; i < count; i += 4)
        shade.at4(starts, los + i, first + i, us + i, vs + i, ks + 4 * i);
    for (int i = 0; i < count; ++i) {
      const int64_t lo = los[i], hi = his[i], y = first + i;
      if (lo > hi) continue;
      uint32_t* row = target.bits + size_t(y) * size_t(target.stride);
      int64_t u, v;
      __m128i k;
      if constexpr (Wide) {
        u = us[i];
        v = vs[i];
        k = _mm_load_si128(reinterpret_cast<const __m128i*>(ks + 4 * i));
      } else {
        shade.at(lo, y, &u, &v, &k);
      }
      const int64_t n = hi - lo + 1;
      if (allInside || shade.inside(u, v, n)) {
        Q_ASSERT(shade.inside(u, v, n));
        if constexpr (Wide)
          Shader::runInsideWide<White>(wide, row + lo, n, u, v, k);
        else
          Shader::runInside<White>(steps, row + lo, n, u, v, k);
      } else if (clamps) {
        if constexpr (Wide) Shader::runInsideWide<White, true>(wide, row + lo, n, u, v, k);
      } else {
        shade.start(lo, y);
        shade.fill(row + lo, n);
      }
      if (target.hits) {
        uint16_t* hitRow = target.hits + size_t(y) * size_t(target.stride);
        for (int64_t x = lo; x <= hi; ++x)
          ++hitRow[x];
      }
    }
  }
}

// Flattened, so that a row's runs are inlined, each with the instructions it may use.
template <bool White, int Lows, int Highs>
__attribute__((flatten)) void plainRowsNarrow(const RasterTarget& target, Shader& shade, const RowSpan& span,
                                              const EdgeWalk* lows, const EdgeWalk* highs) {
  plainRowsOf<White, Lows, Highs, false>(target, shade, span, lows, highs);
}

template <bool White, int Lows, int Highs>
__attribute__((target("avx2"), flatten)) void plainRowsWide(const RasterTarget& target, Shader& shade,
                                                            const RowSpan& span, const EdgeWalk* lows,
                                                            const EdgeWalk* highs) {
  plainRowsOf<White, Lows, Highs, true>(target, shade, span, lows, highs);
}

template <int Lows, int Highs>
void plainRows(const RasterTarget& target, Shader& shade, const RowSpan& span, const EdgeWalk* lows,
               const EdgeWalk* highs) {
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide)
    (shade.white() ? plainRowsWide<true, Lows, Highs> : plainRowsWide<false, Lows, Highs>)(target, shade,
                                                                                           span, lows, highs);
  else
    (shade.white() ? plainRowsNarrow<true, Lows, Highs>
                   : plainRowsNarrow<false, Lows, Highs>)(target, shade, span, lows, highs);
}
#endif

// covers: scratch for one row of the target.
void fillTriangle(const RasterTarget& target, const Sampler& sample, const TriangleSetup& s,
                  uint16_t* covers) {
  Edge edges[3];
  bool anyOutline = false;
  for (int e = 0; e < 3; ++e) {
    const Fixed a = s.p[(e + 1) % 3], b = s.p[(e + 2) % 3];
    Edge& ed = edges[e];
    ed.ax = a.x;
    ed.ay = a.y;
    ed.A = -(int64_t(b.y) - a.y);
    ed.B = int64_t(b.x) - a.x;
    ed.threshold = (ed.A > 0 || (ed.A == 0 && ed.B > 0)) ? 0 : 1;
    ed.outline = s.outline[e];
    ed.len = ed.outline ? std::sqrt(double(ed.A) * double(ed.A) + double(ed.B) * double(ed.B)) : 1;
    anyOutline = anyOutline || ed.outline;
  }
  const QRect& bounds = target.bounds;
  Shader shade(sample, s.p, s.c);
  auto columns = [&](int64_t minX, int64_t maxX, int64_t* x0, int64_t* x1) {
    *x0 = std::max<int64_t>(bounds.left(), ceilDiv(minX - kHalf, kOne));
    *x1 = std::min<int64_t>(bounds.right(), floorDiv(maxX - kHalf, kOne));
  };
  auto rows = [&](int64_t minY, int64_t maxY, int64_t* y0, int64_t* y1) {
    *y0 = std::max<int64_t>(bounds.top(), ceilDiv(minY - kHalf, kOne));
    *y1 = std::min<int64_t>(bounds.bottom(), floorDiv(maxY - kHalf, kOne));
  };

  // The triangle itself: every edge exact with the top-left rule; outline edges ramp the coverage down
  // to a half on the pixels closest to them.
  {
    int64_t x0, x1, y0, y1;
    columns(std::min({s.p[0].x, s.p[1].x, s.p[2].x}), std::max({s.p[0].x, s.p[1].x, s.p[2].x}), &x0, &x1);
    rows(std::min({s.p[0].y, s.p[1].y, s.p[2].y}), std::max({s.p[0].y, s.p[1].y, s.p[2].y}), &y0, &y1);
    // A horizontal edge bounds rows, not columns: E0 + perRow · (y − first row) >= t.
    const int64_t first = y0;
    for (const Edge& ed : edges) {
      if (ed.A != 0) continue;
      const int64_t E0 = ed.at(0, first * kOne + kHalf), perRow = ed.B * kOne;
      if (perRow > 0)
        y0 = std::max(y0, first + ceilDiv(ed.threshold - E0, perRow));
      else
        y1 = std::min(y1, first + floorDiv(E0 - ed.threshold, -perRow));
    }
    // Two lower and two upper bounds per row; a triangle has at most two of each.
    EdgeWalk lows[2] = {EdgeWalk::never(INT64_MIN / 4), EdgeWalk::never(INT64_MIN / 4)};
    EdgeWalk highs[2] = {EdgeWalk::never(INT64_MAX / 4), EdgeWalk::never(INT64_MAX / 4)};
    int nLow = 0, nHigh = 0;
    for (const Edge& ed : edges) {
      if (ed.A == 0) continue;
      // Which side an edge bounds follows no pattern a branch could learn.
      const bool low = ed.A > 0;
      *(low ? &lows[nLow] : &highs[nHigh]) =
          EdgeWalk(ed.at(0, y0 * kOne + kHalf), ed.B * kOne, ed.A * kOne, ed.threshold);
      nLow += low;
      nHigh += !low;
    }
    // Calls run(y, lo, hi) for each row that has pixels.
    const auto rowsOf = [&](auto&& run) {
      for (int64_t y = y0; y <= y1; ++y) {
        const int64_t lo = std::max({x0, lows[0].low(), lows[1].low()});
        const int64_t hi = std::min({x1, highs[0].high(), highs[1].high()});
        for (EdgeWalk* w : {&lows[0], &lows[1], &highs[0], &highs[1]})
          w->step();
        if (lo > hi) continue;
        run(y, lo, hi, target.bits + size_t(y) * size_t(target.stride));
        if (target.hits) {
          uint16_t* hitRow = target.hits + size_t(y) * size_t(target.stride);
          for (int64_t x = lo; x <= hi; ++x)
            ++hitRow[x];
        }
      }
    };
    if (!anyOutline) {
#if defined(POND_MESH_SSE2)
      const RowSpan span{x0, x1, y0, y1};
      if (nLow == 1 && nHigh == 1)
        plainRows<1, 1>(target, shade, span, lows, highs);
      else if (nLow == 1)
        plainRows<1, 2>(target, shade, span, lows, highs);
      else
        plainRows<2, 1>(target, shade, span, lows, highs);
#else
      rowsOf([&](int64_t y, int64_t lo, int64_t hi, uint32_t* row) {
        shade.start(lo, y);
        shade.fill(row + lo, hi - lo + 1);
      });
#endif
    } else {
      rowsOf([&](int64_t y, int64_t lo, int64_t hi, uint32_t* row) {
        // Coverage first, then the fully covered runs shade as every inner pixel does.
        const int64_t cy = y * kOne + kHalf;
        double r[3] = {1, 1, 1}, dr[3] = {0, 0, 0};
        for (int e = 0; e < 3; ++e) {
          if (!edges[e].outline) continue;
          r[e] = edges[e].ramp(edges[e].at(lo, cy));
          dr[e] = double(edges[e].A) / edges[e].len;
        }
        for (int64_t x = lo; x <= hi; ++x) {
          covers[x - lo] = uint16_t(coverOf(std::min(r[0], 1.0) * std::min(r[1], 1.0) * std::min(r[2], 1.0)));
          for (int e = 0; e < 3; ++e)
            r[e] += dr[e];
        }
        shade.start(lo, y);
        for (int64_t x = lo; x <= hi;) {
          int64_t end = x;
          if (covers[x - lo] == 256) {
            while (end <= hi && covers[end - lo] == 256)
              ++end;
            shade.fill(row + x, end - x);
          } else {
            for (; end <= hi && covers[end - lo] != 256; ++end)
              shade.put(row[end], covers[end - lo]);
          }
          x = end;
        }
      });
    }
  }

  // Fringes: half a pixel outside each outline edge, cut at its ends by the dividers.
  for (int e = 0; e < 3; ++e) {
    const Edge& ed = edges[e];
    if (!ed.outline) continue;
    const Fixed a = s.p[(e + 1) % 3], b = s.p[(e + 2) % 3];
    const int64_t reach = kOne;  // the band lies within a pixel of the edge's box
    int64_t x0, x1, y0, y1;
    columns(std::min(a.x, b.x) - reach, std::max(a.x, b.x) + reach, &x0, &x1);
    rows(std::min(a.y, b.y) - reach, std::max(a.y, b.y) + reach, &y0, &y1);
    const Divider& d0 = s.dividers[e][0];
    const Divider& d1 = s.dividers[e][1];
    const double rampStep = double(ed.A) / ed.len;
    for (int64_t y = y0; y <= y1; ++y) {
      const int64_t cy = y * kOne + kHalf;
      const double py = double(y) + 0.5;
      int64_t lo = x0, hi = x1;
      // Outside the edge: E <= threshold − 1, i.e. −E >= 1 − threshold.
      atLeast(-ed.at(0, cy), -ed.A * kOne, 1 - ed.threshold, lo, hi);
      aboveZero(ed.ramp(ed.at(0, cy)), rampStep, lo, hi);
      for (const Divider* d : {&d0, &d1}) {
        const double g0 = d->side * ((0.5 - d->atX) * d->wx + (py - d->atY) * d->wy);
        aboveZero(g0 + 1e-9, d->side * d->wx, lo, hi);
      }
      if (lo > hi) continue;
      uint32_t* row = target.bits + size_t(y) * size_t(target.stride);
      uint16_t* hitRow = target.hits ? target.hits + size_t(y) * size_t(target.stride) : nullptr;
      shade.start(lo, y);
      for (int64_t x = lo; x <= hi; ++x) {
        const int64_t E = ed.at(x, cy);
        const double px = double(x) + 0.5;
        const uint32_t cover =
            E < ed.threshold && d0.keeps(px, py) && d1.keeps(px, py) ? coverOf(ed.ramp(E)) : 0;
        if (cover > 0 && hitRow) ++hitRow[x];
        shade.put(row[x], cover);
      }
    }
  }
}

}  // namespace

void rasterTriangles(const RasterTarget& target, const RasterTexture& texture, const RasterCorner* corners,
                     int count) {
  const int tris = count / 3;
  if (tris <= 0 || !target.bits || !texture.bits || texture.width <= 0 || texture.height <= 0 ||
      target.bounds.isEmpty())
    return;
  std::vector<Fixed> pts(size_t(tris) * 3);
  std::vector<uint8_t> live(size_t(tris), 1);
  for (int t = 0; t < tris; ++t) {
    for (int k = 0; k < 3; ++k) {
      const RasterCorner& c = corners[t * 3 + k];
      if (!(std::abs(c.x) < kGuard && std::abs(c.y) < kGuard)) live[size_t(t)] = 0;  // also NaN
    }
    if (!live[size_t(t)]) continue;
    for (int k = 0; k < 3; ++k) {
      const RasterCorner& c = corners[t * 3 + k];
      pts[size_t(t * 3 + k)] = {snap(c.x), snap(c.y)};
    }
    if (twiceArea(&pts[size_t(t * 3)]) == 0) live[size_t(t)] = 0;
  }
  const std::vector<int32_t> outline = outlineEdges(pts, live);
  const std::vector<Divider> dividers = outlineDividers(pts, outline);
  const Sampler sampler(texture);
  std::vector<uint16_t> covers(size_t(target.bounds.width()));
  for (int t = 0; t < tris; ++t) {
    if (!live[size_t(t)]) continue;
    TriangleSetup s;
    for (int k = 0; k < 3; ++k) {
      s.p[k] = pts[size_t(t * 3 + k)];
      s.c[k] = &corners[t * 3 + k];
      const int32_t edge = outline[size_t(t * 3 + k)];
      s.outline[k] = edge >= 0;
      s.dividers[k] = edge >= 0 ? &dividers[size_t(edge) * 2] : nullptr;
    }
    if (twiceArea(s.p) < 0) {
      // One winding for all, so that E > 0 inside; the edge opposite corner k stays with it.
      std::swap(s.p[1], s.p[2]);
      std::swap(s.c[1], s.c[2]);
      std::swap(s.outline[1], s.outline[2]);
      std::swap(s.dividers[1], s.dividers[2]);
    }
    fillTriangle(target, sampler, s, covers.data());
  }
}
