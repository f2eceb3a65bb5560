#include "app/ui/name_label.h"

#include <QPainter>
#include <algorithm>

NameLabel::NameLabel(const QFont& font, QRgb colour, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  setPalette(p);
}

QSize NameLabel::minimumSizeHint() const {
  const QSize full = QLabel::minimumSizeHint();
  return {std::min(40, full.width()), full.height()};
}

QString NameLabel::shown() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void NameLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown());
}
