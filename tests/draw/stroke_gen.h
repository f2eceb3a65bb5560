// Seeded random strokes for the rasteriser's tests and benchmark.
#pragma once

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/draw/render.h"

// Makes repeatable pseudo-random strokes for a canvas whose w and h the caller must set. Each
// stroke gets a width, a colour and a walk of points whose velocity drifts from step to step. All
// draws come from one engine in a fixed order, so adding, removing or moving a draw changes what
// the same seed gives from there on. Turning wild off also skips its draws, so the two modes share
// no sequence.
struct StrokeGen {
  int w, h;          // canvas in pixels
  int minWidth = 1;  // width range in 1/16 pixel
  int maxWidth = 320;
  int maxPoints = 24;
  int minPoints = 1;
  int speed = 120;   // largest step between points, 1/16 pixel
  bool wild = true;  // off-canvas starts, long jumps, odd colours, erasers

  std::vector<RStroke> make(std::uint64_t seed, int count) const {
    std::mt19937_64 rng(seed);
    const auto range = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    std::vector<RStroke> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
      RStroke s;
      s.w = std::int32_t(range(minWidth, maxWidth));
      if (wild && range(0, 9) == 0) s.w = std::int32_t(range(1, 15));
      // Holds the hash sign, six digits and the closing zero; the range below stops at 0xffffff so
      // the text never needs a seventh digit.
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%06lx", static_cast<unsigned long>(range(0, 0xffffff)));
      s.c = hex;
      if (wild && range(0, 19) == 0) s.c = "#FF8000";
      if (wild && range(0, 29) == 0) s.c = "#f80";
      if (wild && range(0, 7) == 0) s.t = 1;
      const int n = int(range(minPoints, maxPoints));
      const long W = 16L * w, H = 16L * h;
      // For w = 100, W is 1600: a usual start lies in 0 to 1600, a wild one in -800 to 2400.
      long x = wild && range(0, 5) == 0 ? range(-W / 2, W + W / 2) : range(0, W);
      long y = wild && range(0, 5) == 0 ? range(-H / 2, H + H / 2) : range(0, H);
      long vx = range(-speed / 2, speed / 2), vy = range(-speed / 2, speed / 2);
      for (int k = 0; k < n; ++k) {
        s.p.push_back(std::int32_t(x));
        s.p.push_back(std::int32_t(y));
        // One gap for each point after the first, so n points give n - 1 gaps.
        if (k > 0) s.d.push_back(std::int32_t(range(0, 40)));
        if (wild && range(0, 15) == 0) {
          x += range(-W, W);  // a fast flick, often leaving the canvas
          y += range(-H, H);
        } else {
          vx = std::clamp(vx + range(-speed / 5, speed / 5), -long(speed), long(speed));
          vy = std::clamp(vy + range(-speed / 5, speed / 5), -long(speed), long(speed));
          x += vx;
          y += vy;
          // Tame strokes bounce: the velocity turns round and the point is pulled back to the
          // edge, so none leaves the canvas.
          if (!wild && (x < 0 || x > W)) vx = -vx, x = std::clamp(x, 0L, W);
          if (!wild && (y < 0 || y > H)) vy = -vy, y = std::clamp(y, 0L, H);
        }
      }
      out.push_back(std::move(s));
    }
    return out;
  }
};
