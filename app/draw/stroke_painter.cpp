// The painter of the stroke in progress: settled curve pieces accumulate, the last half-segment is
// redrawn, and only the rectangle they touch is repainted from the pristine layer.
#include <algorithm>
#include <cstring>

#include "app/draw/render.h"

using render::i64;
using render::midOf;

// Each update() adds the points that arrived since the last call to a lasting coverage mask,
// rebuilds a second mask for the unfinished end, then recomposes the touched rectangle of live.
// The count in done carries over between calls, so the same stroke must be passed each time, only
// longer.
StrokePainter::StrokePainter(int w_, int h_) : w(w_), h(h_), body(w_, h_), tail(w_, h_) {}

std::optional<DirtyRect> StrokePainter::update(std::uint8_t* live, const std::uint8_t* pristine,
                                               const RStroke& s) {
  const int n = s.pointCount();
  if (n == 0) return std::nullopt;
  const i64 wd = s.w;
  const auto X = [&](int i) { return i64(s.p[std::size_t(2 * i)]); };
  const auto Y = [&](int i) { return i64(s.p[std::size_t(2 * i + 1)]); };

  DirtyRect r = DirtyRect::none(w, h);
  // The old tail's box joins before the reset, so pixels only the former tail covered are still
  // restored.
  r.add(tail.box());
  tail.reset();
  body.forget();

  if (done < 1) {
    body.capsule(X(0), Y(0), X(0), Y(0), wd);
    done = 1;
  }
  if (n >= 2 && done < 2) {
    body.capsule(X(0), Y(0), X(1), Y(1), wd);
    done = 2;
  }
  // With done = 3 and n = 5 this adds i = 3 and 4; the second curve starts at the midpoint where
  // the first ended.
  for (int i = std::max(done, 2); i < n; ++i)
    body.quad(midOf(X(i - 2), X(i - 1)), midOf(Y(i - 2), Y(i - 1)), X(i - 1), Y(i - 1), midOf(X(i - 1), X(i)),
              midOf(Y(i - 1), Y(i)), wd);
  done = std::max(done, n);
  r.add(body.box());

  if (n >= 2) {
    tail.capsule(midOf(X(n - 2), X(n - 1)), midOf(Y(n - 2), Y(n - 1)), X(n - 1), Y(n - 1), wd);
    r.add(tail.box());
  }
  if (r.empty()) return std::nullopt;

  const bool eraser = s.t == 1;
  const auto [cr, cg, cb] = render::hexRGB(s.c);
  for (int y = r.y0; y < r.y1; ++y) {
    const std::size_t row = std::size_t(y) * std::size_t(w);
    const std::size_t at = (row + std::size_t(r.x0)) * 4;
    std::memcpy(live + at, pristine + at, std::size_t(r.x1 - r.x0) * 4);
    const std::uint8_t* bm = body.cov.data() + row;
    const std::uint8_t* tm = tail.cov.data() + row;
    for (int x = r.x0; x < r.x1; ++x) {
      // The larger coverage, not the sum, keeps the overlap of body and tail from being painted
      // twice.
      const int c = std::max(bm[x], tm[x]);
      if (c == 0) continue;
      if (eraser)
        render::erase(live + (row + std::size_t(x)) * 4, c);
      else
        render::blend(live, (row + std::size_t(x)) * 4, cr, cg, cb, c);
    }
  }
  return r;
}
