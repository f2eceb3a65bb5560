// Still pictures that a frame puts down one right after another, made into one picture: where something
// moves over a run of them (the glow of my stack's items around a breathing character, the one that
// wiggles), the tiles painted afresh put down one picture instead of each of them.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QTransform>
#include <array>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

namespace floor_scene {

class StillRuns {
 public:
  // What one member shows, as its picture's key.
  using Key = std::array<double, 14>;
  struct Member {
    int handle = 0;
    Key key{};
  };
  struct Run {
    QImage image;
    QPoint at;
  };

  // A frame begins: the runs of the frames before stay until they have gone unasked a while.
  void begin();
  // Two or more members painted in their order as one picture on the painter's device grid, made once and
  // kept while they show the same. bounds: what member i covers; paint: paints it (painter coordinates).
  Run run(const QPainter& p, const std::vector<Member>& members, const std::function<QRectF(size_t)>& bounds,
          const std::function<void(QPainter&, size_t)>& paint);
  // Lets every run go (a new pixel ratio or floor).
  void clear() { _runs.clear(); }
  // How many device pixels the kept runs hold (tests and benchmarks read it).
  qint64 heldPixels() const;

 private:
  // A run that has gone unasked this many frames is let go, and of those unasked this frame only a few stay:
  // one asked again meanwhile (the whole stack once a wiggle is over) is not made again.
  static constexpr int kKeptFrames = 60;
  static constexpr long kMostIdle = 3;
  struct Kept {
    std::vector<Member> members;
    QTransform device;
    Run run;
    int idle = 0;  // frames since last asked
  };
  std::vector<Kept> _runs;
};

}  // namespace floor_scene
