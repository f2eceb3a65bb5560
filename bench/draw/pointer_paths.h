// Pointer paths for the drawing benchmarks: a wandering hand, and drawing it into a document as one stroke.
#pragma once

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "app/draw/layer_doc.h"

// n moves across a side x side canvas, 2 to maxStep pixels apart; at an edge the hand turns back when
// `bounce`, else it slides along the edge.
inline std::vector<QPointF> pointerPath(std::mt19937_64& rng, int side, int n, double maxStep, bool bounce) {
  std::uniform_real_distribution<double> pos(0, side), turn(-0.6, 0.6), step(2, maxStep);
  std::vector<QPointF> pts;
  QPointF p(pos(rng), pos(rng));
  double heading = pos(rng);
  for (int i = 0; i < n; ++i) {
    pts.push_back(p);
    heading += turn(rng);
    const double s = step(rng);
    p += QPointF(std::cos(heading) * s, std::sin(heading) * s);
    const bool outside = p.x() < 0 || p.x() > side || p.y() < 0 || p.y() > side;
    if (outside && bounce) heading += 3.14159;
    p = QPointF(std::clamp(p.x(), 0.0, double(side)), std::clamp(p.y(), 0.0, double(side)));
  }
  return pts;
}

inline void drawPath(LayerDoc& doc, const std::vector<QPointF>& pts) {
  doc.begin(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i)
    doc.extend(pts[i]);
  doc.end();
}
