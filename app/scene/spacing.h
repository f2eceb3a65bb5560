// Keeping my stack and the piles apart on the floor, and my character off them.
#pragma once

#include <optional>
#include <vector>

namespace floor_scene {

// The stack and the piles keep this far apart, and my character this far off them.
inline constexpr double kSpacing = 36.8;

// An anchor at x pushed off each of the others in turn, to the far side of it unless that lies beyond
// 20.8 px of the floor's edges; up to four passes, until it stays.
double spaceOut(double x, const std::vector<double>& others, double width);
// The side of x (-1 or 1) with more room at distance g: the side whose point x ± g lies farther from the
// nearest character and anchor. A side beyond 22.4 px of the edges has none; a tie goes right. Characters
// less than 1 px from x, and anchors 1 px or less from it, are x's own.
int sideAway(double x, double g, const std::vector<double>& chars, const std::vector<double>& anchors,
             double width);
// x pushed off each anchor in turn, to the far side of it unless that side is beyond lo..hi.
double pushOff(double x, const std::vector<double>& anchors, double lo, double hi);

// Where the stack and the piles stand, for keeping them apart.
class FloorPlaces {
 public:
  virtual ~FloorPlaces() = default;
  // The places of the piles that hold cards, but the pile of `except`.
  virtual std::vector<double> pileAnchors(int except) const = 0;
  // My stack's place while it holds items.
  virtual std::optional<double> stackAnchor() const = 0;
};

}  // namespace floor_scene
