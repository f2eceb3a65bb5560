#include "app/ui/hover_row.h"

#include <QPainter>

#include "app/ui/tokens.h"

void ui::paintHoverWash(QPainter& p, const QAbstractButton& row) {
  if (!row.underMouse() && !row.isDown()) return;
  p.setPen(Qt::NoPen);
  p.setBrush(pal::a(pal::ink, row.isDown() ? 0.08 : 0.04));
  p.drawRoundedRect(QRectF(row.rect()), 10, 10);
}

HoverRow::HoverRow(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
}

void HoverRow::paintEvent(QPaintEvent*) {
  // An idle row paints nothing, so no painter is opened for it.
  if (!underMouse() && !isDown()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  ui::paintHoverWash(p, *this);
}
