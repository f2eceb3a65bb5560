// The floor's small labels: pills, chips, their text laid out once per text, and what a paint drew.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <unordered_map>
#include <vector>

#include "app/core/seeded_hash.h"
#include "app/gfx/text_layout.h"

class QPainter;

namespace floor_scene {

// A one-line label in "Round" weight 700, laid out without a width limit.
TextLayout pillText(const QString& text, QRgb colour, double size);
// A rounded rectangle of radius half its height: the fill at 0.96 of the opacity, the ink outline at 0.8.
void drawPill(QPainter& p, const QRectF& rect, double opacity, double outlineWidth, QRgb fill = 0xFFFFF9E8);
// A label's text at an opacity; only below 0.995 through a layer.
void drawPillText(QPainter& p, const TextLayout& layout, const QPointF& offset, double opacity);
// A red-orange count chip with a paper rim, its text centred.
void drawChip(QPainter& p, const QRectF& rect, const TextLayout& layout);
// A pill with its text at 0.96 and an outline of 1.44, put down from a picture kept per text.
void stampPill(QPainter& p, const QRectF& rect, const TextLayout& layout, const QPointF& textAt,
               double ratio);
// Strokes a rounded rectangle as the filled ring it covers: the same pixels as a pen of that width, at a
// fraction of the raster engine's cost for an anti-aliased stroke.
void strokeRoundedRect(QPainter& p, const QRectF& rect, double radius, const QColor& colour, double width);

// The labels of the floor: each place keeps its text laid out until the text changes, and every label a
// paint draws is noted with its box.
class Labels {
 public:
  struct Shown {
    QString text;
    QRectF box;
  };

  // The pill text for a place on the floor (a pile's count, the door's badge, ...).
  const TextLayout& pill(const QString& place, const QString& text, QRgb colour, double size);
  // Any other layout, kept per place as long as its text and width stay.
  const TextLayout& layout(const QString& place, const QString& text, const TextStyle& style,
                           const TextOptions& options);

  void beginPaint() { _shown.clear(); }
  void shown(const QString& text, const QRectF& box) { _shown.push_back({text, box}); }
  const std::vector<Shown>& lastShown() const { return _shown; }

 private:
  struct Kept {
    QString text;
    double size = 0, maxWidth = 0;
    QRgb colour = 0;
    TextLayout layout;
  };
  std::unordered_map<QString, Kept, seeded_hash::Hash> _kept;
  std::vector<Shown> _shown;
};

}  // namespace floor_scene
