/*
 * Moves positions along the floor clear of one another, with plain arithmetic on x values and no
 * state between calls.
 */
#include "app/scene/spacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/scene/smath.h"

double floor_scene::spaceOut(double x, const std::vector<double>& others, double width) {
  const double lo = 20.8, hi = width - 20.8;
  double v = x;
  // Leaving one anchor can bring v too near another, so the list is gone through again; the limit
  // ends a back-and-forth between two anchors.
  for (int pass = 0; pass < 4; ++pass) {
    const double before = v;
    for (double p : others) {
      if (std::abs(v - p) >= kSpacing) continue;
      const bool right = v >= p;
      v = right ? p + kSpacing : p - kSpacing;
      if (v < lo || v > hi) v = right ? p - kSpacing : p + kSpacing;  // the other side of it
      v = smath::clampD(v, lo, std::max(lo, hi));
    }
    if (std::abs(v - before) < 0.01) break;
  }
  return v;
}

int floor_scene::sideAway(double x, double g, const std::vector<double>& chars,
                          const std::vector<double>& anchors, double width) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto crowding = [&](double side) {
    const double b = x + side * g;
    // Infinity marks a side without room, and it loses to any real distance.
    if (b < 22.4 || b > width - 22.4) return inf;
    double nearest = inf;
    for (double c : chars)
      if (std::abs(c - x) >= 1) nearest = std::min(nearest, std::abs(b - c));
    for (double a : anchors)
      if (std::abs(a - x) > 1) nearest = std::min(nearest, std::abs(b - a));
    // Negated so that less means roomier: 50 px gives −50 and beats −30. With nobody near it is
    // −infinity.
    return -nearest;
  };
  return crowding(-1) < crowding(1) ? -1 : 1;
}

double floor_scene::pushOff(double x, const std::vector<double>& anchors, double lo, double hi) {
  for (double v : anchors) {
    if (std::abs(x - v) >= kSpacing) continue;
    double d = x >= v ? v + kSpacing : v - kSpacing;
    if (d < lo || d > hi) d = x >= v ? v - kSpacing : v + kSpacing;
    x = smath::clampD(d, lo, hi);
  }
  return x;
}
