#include "app/gfx/gradients.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>

namespace {

void setStops(QGradient& g, const std::vector<GradientStop>& stops) {
  QGradientStops list;
  for (const GradientStop& s : stops)
    list.append({std::clamp(s.at, 0.0, 1.0), s.colour});
  // Qt wants the stops in order; equal positions keep their given order (a hard edge).
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  g.setStops(list);
  g.setSpread(QGradient::PadSpread);
  // Colours blend as written (straight), not premultiplied.
  g.setInterpolationMode(QGradient::ComponentInterpolation);
}

}  // namespace

QBrush Gradients::linear(QPointF from, QPointF to, const std::vector<GradientStop>& stops) {
  QLinearGradient g(from, to);
  setStops(g, stops);
  return QBrush(g);
}

QBrush Gradients::radial(QPointF centre, double radius, const std::vector<GradientStop>& stops) {
  QRadialGradient g(centre, radius);
  setStops(g, stops);
  return QBrush(g);
}
