/*
 * Shows a one-line name through a single kept layout that both the size hints and painting draw
 * on. Each asks _at() for a width, and _at() lays the text out anew when the width, colour, font
 * or text differs from last time. The picture maker's signal drops that layout when new widths
 * change its measure, or just repaints it.
 */
#include "app/ui/name_label.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui/plain_text.h"

NameLabel::NameLabel(QWidget* parent) : QLabel(parent), _maker(emoji_pictures::Maker::shared()) {
  setTextFormat(Qt::PlainText);
  connect(_maker.get(), &emoji_pictures::Maker::arrived, this, [this](const QSet<QString>& came) {
    if (!_kept || !_kept->graphemes().intersects(came)) return;
    // Widths that came move what follows them; pictures only fill their places.
    if (_kept->widthsCame()) {
      _kept.reset();
      updateGeometry();
    }
    update();
  });
}

NameLabel::NameLabel(const QFont& font, QRgb colour, QWidget* parent) : NameLabel(parent) {
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  setPalette(p);
}

const emoji_pictures::Text& NameLabel::_at(double width) const {
  const QRgb colour = palette().color(QPalette::WindowText).rgba();
  // The text is joined on last and not through arg(), so a name holding "|" or "%1" cannot blur
  // the fields before it.
  const QString key = QStringLiteral("%1|%2|%3|").arg(width).arg(colour).arg(font().key()) + text();
  if (!_kept || key != _keptKey) {
    _kept.emplace(plain_text::oneLine(text()), font(), colour);
    _kept->layOut(width, true);
    _keptKey = key;
  }
  return *_kept;
}

QSize NameLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const double natural = _at(emoji_pictures::Text::kUnbounded).width();
  // Rounded up, as a fraction too little would cut the name: 80.2 asks for 81.
  return {int(std::ceil(natural)) + m.left() + m.right() + 2 * margin(),
          fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

QSize NameLabel::minimumSizeHint() const {
  const QSize full = sizeHint();
  return {std::min(40, full.width()), full.height()};
}

QString NameLabel::shown() const {
  return _at(contentsRect().width()).shown();
}

void NameLabel::paintEvent(QPaintEvent*) {
  const QRect area = contentsRect();
  const emoji_pictures::Text& t = _at(area.width());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setClipRect(area);
  t.paint(p, QPointF(area.left(), area.top() + (area.height() - t.height()) / 2));
}
