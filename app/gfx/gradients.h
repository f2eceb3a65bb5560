// Linear and radial gradient brushes from colour stops, padded beyond their ends.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <vector>

struct GradientStop {
  double at;  // 0..1 along the gradient
  QColor colour;
};

class Gradients {
 public:
  static QBrush linear(QPointF from, QPointF to, const std::vector<GradientStop>& stops);
  static QBrush radial(QPointF centre, double radius, const std::vector<GradientStop>& stops);
};
