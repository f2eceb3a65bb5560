// The floor's small labels: one-line label text, pills, pill text at an opacity, count chips.
#include "app/scene/scene_internal.h"

TextLayout floor_scene::pillText(const QString& text, QRgb colour, double size) {
  return TextLayout(text, TextStyle{QStringLiteral("Round"), size, 700, QColor::fromRgba(colour)});
}
void FloorScene::_drawPill(QPainter&, const QRectF&, double, double, QRgb) {}
void FloorScene::_drawPillText(QPainter&, const TextLayout&, const QPointF&, double) {}
void FloorScene::_drawChip(QPainter&, const QRectF&, const TextLayout&) {}
