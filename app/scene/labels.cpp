/*
 * Draws the small rounded labels of the floor and keeps their laid-out text between paints. Shapes
 * are filled paths and rounded rectangles, and their bounds are announced to `PaintWatch` before
 * the drawing, so that a listener can restore what lies beneath first. `stampPill()` joins the
 * pill and its text into one stamp drawn around its own centre. `Labels` holds one layout per
 * place and makes a new one only when its inputs differ.
 */
#include "app/scene/labels.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/gfx/opacity_layer.h"
#include "app/gfx/paint_watch.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

// Scales the colour's own alpha rather than replacing it; `fromRgba` is needed because a QColor
// built straight from a QRgb ignores alpha.
QColor at(QRgb colour, double opacity) {
  QColor c = QColor::fromRgba(colour);
  c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

}  // namespace

// The outer edge lies half the width outside `rect` and the inner edge half inside, and the
// odd-even rule leaves the middle empty. Radius 10 and width 4 give corner radii of 12 and 8.
void floor_scene::strokeRoundedRect(QPainter& p, const QRectF& rect, double radius, const QColor& colour,
                                    double width) {
  const double h = width / 2;
  PaintWatch::touch(p, rect.adjusted(-h, -h, h, h));
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  ring.addRoundedRect(rect.adjusted(-h, -h, h, h), radius + h, radius + h);
  const QRectF inner = rect.adjusted(h, h, -h, -h);
  // A stroke as wide as the rectangle leaves no hole, and the shape is filled solid.
  if (inner.width() > 0 && inner.height() > 0) {
    const double r = std::max(radius - h, 0.0);
    ring.addRoundedRect(inner, r, r);
  }
  p.fillPath(ring, colour);
}

TextLayout floor_scene::pillText(const QString& text, QRgb colour, double size) {
  return TextLayout(text, TextStyle{QStringLiteral("Round"), size, 700, QColor::fromRgba(colour)});
}

// Only the fill's area is announced here; the outline reaches further out and announces its own.
// At an opacity of 0.5 the fill gets 0.48 and the outline 0.4.
void floor_scene::drawPill(QPainter& p, const QRectF& rect, double opacity, double outlineWidth, QRgb fill) {
  const double radius = rect.height() / 2;
  PaintWatch::touch(p, rect);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(at(fill, 0.96 * opacity));
  p.drawRoundedRect(rect, radius, radius);
  p.restore();
  strokeRoundedRect(p, rect, radius, at(0xFF4A3A36, 0.8 * opacity), outlineWidth);
}

void floor_scene::drawPillText(QPainter& p, const TextLayout& layout, const QPointF& offset, double opacity) {
  if (opacity >= 0.995) {
    // Glyphs may reach a little past the line box.
    PaintWatch::touch(p, QRectF(offset, QSizeF(layout.width(), layout.height())).adjusted(-4, -4, 4, 4));
    layout.paint(p, offset);
    return;
  }
  const QRectF bounds = QRectF(offset, QSizeF(layout.width(), layout.height())).adjusted(-1, -1, 1, 1);
  // The text is painted into the layer at its full strength, and the opacity is handed to the
  // layer for the text as a whole.
  OpacityLayer::draw(p, bounds, std::clamp(opacity, 0.0, 1.0),
                     [&](QPainter& layer) { layout.paint(layer, offset); });
}

void floor_scene::drawChip(QPainter& p, const QRectF& rect, const TextLayout& layout) {
  const double radius = rect.height() / 2;
  const QRectF rim = rect.adjusted(-1.52, -1.52, 1.52, 1.52);
  const QPointF textAt = rect.center() - QPointF(layout.width() / 2, layout.height() / 2);
  // Text wider than the chip sticks out past the rim, so the announced area joins both.
  PaintWatch::touch(p, rim | QRectF(textAt, QSizeF(layout.width(), layout.height())).adjusted(-4, -4, 4, 4));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xFD, 0xF6));
  // The rim is a larger pill painted first; the chip then covers all but 1.52 units around the
  // edge.
  p.drawRoundedRect(rim, rim.height() / 2, rim.height() / 2);
  p.setBrush(QColor(0xE4, 0x57, 0x2E));
  p.drawRoundedRect(rect, radius, radius);
  p.restore();
  layout.paint(p, textAt);
}

void floor_scene::stampPill(QPainter& p, const QRectF& rect, const TextLayout& layout, const QPointF& textAt,
                            double ratio) {
  // Everything is measured from the centre, so the key holds no position and a pill that merely
  // moves keeps the same one.
  const QPointF centre = rect.center();
  const QRectF box(rect.topLeft() - centre, rect.size());
  const QPointF text = textAt - centre;
  const QString key = QStringLiteral("pill|%1|%2x%3|%4,%5")
                          .arg(layout.text())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(text.x())
                          .arg(text.y());
  // The outline reaches 0.72 past the box, half of 1.44, which the margin of 2 holds.
  drawStamp(p, key, box.adjusted(-2, -2, 2, 2), ratio, centre, [&](QPainter& sp) {
    drawPill(sp, box, 0.96, 1.44);
    drawPillText(sp, layout, text, 0.96);
  });
}

// The returned reference survives other places being added, as the map never moves its elements,
// but laying out this place anew replaces what it refers to.
const TextLayout& Labels::pill(const QString& place, const QString& text, QRgb colour, double size) {
  auto it = _kept.find(place);
  if (it != _kept.end() && it->second.text == text && it->second.colour == colour && it->second.size == size)
    return it->second.layout;
  Kept kept{text, size, 0, colour, pillText(text, colour, size)};
  return (_kept.insert_or_assign(place, std::move(kept)).first)->second.layout;
}

// Only the text and the width limit are compared, so a place has to stay with one style. It shares
// the map with `pill()`, so the two need place names of their own.
const TextLayout& Labels::layout(const QString& place, const QString& text, const TextStyle& style,
                                 const TextOptions& options) {
  auto it = _kept.find(place);
  if (it != _kept.end() && it->second.text == text && it->second.maxWidth == options.maxWidth)
    return it->second.layout;
  Kept kept{text, style.size, options.maxWidth, 0, TextLayout(text, style, options)};
  return (_kept.insert_or_assign(place, std::move(kept)).first)->second.layout;
}
