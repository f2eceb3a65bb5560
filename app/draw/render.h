// The integer stroke rasteriser: stroke type, coverage masks, blending and the incremental painter.
// Plain C++ (no Qt) so the same stroke gives the same pixels everywhere.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One recorded stroke; fields carry the names of their JSON keys.
struct RStroke {
  int t = 0;                    // 0 pen, 1 eraser
  std::string c = "#1f1f1f";    // "#" and six lower-case hex digits
  std::int32_t w = 1;           // diameter in 1/16 pixel
  std::vector<std::int32_t> p;  // x0, y0, x1, y1, ... in 1/16 pixel
  std::vector<std::int32_t> d;  // ms before each point after the first (not drawn)
  std::int64_t s = 0;           // ms since the document's first stroke (not drawn)

  int pointCount() const { return int(p.size() / 2); }
  bool operator==(const RStroke&) const = default;
};

// Straight-alpha RGBA, four bytes per pixel, rows top to bottom.
using Rgba = std::vector<std::uint8_t>;

// An integer rectangle, x0/y0 inclusive, x1/y1 exclusive.
struct DirtyRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // The empty rectangle of a w x h canvas, ready to be widened.
  static DirtyRect none(int w, int h) { return {w, h, 0, 0}; }
  bool empty() const { return !(x0 < x1 && y0 < y1); }
  void add(const DirtyRect& r);
  bool operator==(const DirtyRect&) const = default;
};

namespace render {

using i64 = std::int64_t;

// Inputs beyond these are clamped before any arithmetic, which keeps every product far inside
// 64 bits. A pointer that leaves the canvas stays well inside them.
inline constexpr i64 kMaxCoord = i64(1) << 18;  // 16384 pixels
inline constexpr i64 kMaxWidth = i64(1) << 14;  // 1024 pixels

inline i64 floorDiv(i64 a, i64 b) {
  const i64 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline i64 midOf(i64 a, i64 b) {
  return floorDiv(a + b, 2);
}
inline i64 divRound(i64 a, i64 b) {
  return floorDiv(2 * a + b, 2 * b);
}
// x / 255 rounded to nearest, for x in 0..65025.
inline int div255(int x) {
  return ((x + 128) + ((x + 128) >> 8)) >> 8;
}

inline i64 clampCoord(i64 v) {
  return v < -kMaxCoord ? -kMaxCoord : v > kMaxCoord ? kMaxCoord : v;
}
inline i64 clampWidth(i64 w) {
  return w < 1 ? 1 : w > kMaxWidth ? kMaxWidth : w;
}

std::array<int, 3> hexRGB(std::string_view text);
i64 strokeWork(const RStroke& s);

// Straight-alpha source-over of one colour into the pixel at byte offset off.
void blend(std::uint8_t* buf, std::size_t off, int r, int g, int b, int cov);
// The eraser's alpha reduction of one pixel.
inline void erase(std::uint8_t* px, int cov) {
  const int z = px[3] * (255 - cov) + 128;
  px[3] = std::uint8_t((z + (z >> 8)) >> 8);
}

}  // namespace render

// Coverage of one stroke, 0..255 per pixel, with the box of pixels touched since it was emptied.
class Mask {
 public:
  Mask(int w, int h);

  int w, h;
  std::vector<std::uint8_t> cov;
  int x0, y0, x1, y1;

  bool empty() const { return !(x0 < x1 && y0 < y1); }
  DirtyRect box() const { return {x0, y0, x1, y1}; }
  // Zeroes the bytes inside the box and empties it.
  void reset();
  // Empties the box and keeps the bytes.
  void forget();
  // The columns [from, to) of row y inside the box that may hold coverage; every other byte of the
  // row inside the box is 0. Empty when from >= to.
  void rowSpan(int y, int& from, int& to) const {
    from = std::max(x0, _rowLo[std::size_t(y)]);
    to = std::min(x1, _rowHi[std::size_t(y)]);
  }

  void stroke(const RStroke& s);
  void capsule(render::i64 ax, render::i64 ay, render::i64 bx, render::i64 by, render::i64 wd);
  void quad(render::i64 ax, render::i64 ay, render::i64 cx, render::i64 cy, render::i64 bx, render::i64 by,
            render::i64 wd);

  // The columns j with lo <= alpha * j + beta <= hi, where beta moves by delta per sample row;
  // what depends only on a segment's direction and width, kept across the steps of a segment.
  struct RowBound {
    bool fixed = false, flip = false;
    render::i64 alpha = 1, delta = 0, lo = 0, hi = 0, dq = 0, dr = 0, spanQ = 0, spanR = 0;
    void init(render::i64 alpha, render::i64 delta, render::i64 lo, render::i64 hi);
  };

  // One capsule as the row sweep carries it, two pixel rows (eight rows of samples) at a time:
  // the linear bounds of its straight part along and across the segment, and its round ends.
  // Values the eight lanes share are kept spread over them, ready to use.
  struct SweepCap {
    // Along, then across: quotient and remainder per sample row (q holds beta when the bound is
    // fixed, and then spanQ and spanR hold its lo and hi).
    std::int32_t q[2][8], r[2][8];
    std::int32_t alpha[2][8], spanQ[2][8], spanR[2][8], dq[2][8], dr[2][8];
    std::int32_t endX[4][8];  // the ends' x + 1 and x - 2
    std::int32_t endA, endB;  // the ends' rows in the chord table at the current pixel rows
    std::int32_t row0, row1;
    std::int32_t xLo, xHi, yLo, yHi;  // the segment's box
    int kind;
    bool lead;  // counted in every row, before the others, whose rows it may settle
  };
  // What a row's second pass needs of a capsule with pixels it covers only in part.
  struct SweepEdge {
    std::int32_t a[4], b[4];  // its sample runs on the row's four sample rows
    std::int32_t pa, pb, fullA, fullB;
  };

 private:
  // Adds one short capsule to the chain being swept.
  void _capsule1(render::i64 ax, render::i64 ay, render::i64 bx, render::i64 by, render::i64 wd);
  void _segmentSteps(render::i64 ax, render::i64 ay, render::i64 bx, render::i64 by);
  void _quadSteps(render::i64 ax, render::i64 ay, render::i64 cx, render::i64 cy, render::i64 bx,
                  render::i64 by);
  void _drawChain(render::i64 wd);
  void _sweep(render::i64 wd);
  void _discFor(render::i64 wd);
  void _slabFor(render::i64 dx, render::i64 dy, render::i64 wd);

  // Half-chord of the round end at each row distance, for the width last used.
  render::i64 _discW = -1;
  std::vector<std::int64_t> _disc;
  std::vector<std::int32_t> _disc8;
  // The straight part's bounds for the direction and width last used.
  render::i64 _slabDx = 0, _slabDy = 0, _slabW = -1, _slabS = 0;
  RowBound _along, _across;
  // The steps of the segment, curve or stroke being drawn, then their capsules.
  struct Step {
    render::i64 ax, ay, bx, by;
  };
  std::vector<Step> _chain;
  std::vector<SweepCap> _caps;  // room for the chain; the first _capCount are in use
  std::size_t _capCount = 0;
  std::vector<int> _order, _lead, _rest, _rowStart;
  std::vector<SweepEdge> _edges[2];
  // Per row, the columns written since the row was last zeroed whole (a superset of its non-zero bytes).
  std::vector<int> _rowLo, _rowHi;
};

namespace render {

// Applies the mask to a buffer bw pixels wide over the mask's box.
void applyStroke(std::uint8_t* buf, int bw, const Mask& mask, const RStroke& s);
// Composites src over dst at pct percent (0..100), pixel by pixel; both hold `pixels` pixels.
void over(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels, int pct);
// The same inside one rectangle of buffers bw pixels wide.
void overRect(std::uint8_t* dst, const std::uint8_t* src, int bw, const DirtyRect& r, int pct);

}  // namespace render

// Paints the stroke in progress: each update repaints only what the newest point changed.
class StrokePainter {
 public:
  StrokePainter(int w, int h);

  int w, h;
  Mask body;  // the settled part; only grows
  Mask tail;  // the provisional last half-segment
  int done = 0;

  // Brings live (a copy of pristine) up to the stroke so far; answers the rectangle that changed.
  std::optional<DirtyRect> update(std::uint8_t* live, const std::uint8_t* pristine, const RStroke& s);
};
