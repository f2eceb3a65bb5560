#include "app/ui/wrap_label.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Narrow enough that no text sets the width of what holds it.
constexpr int kMinWidth = 24;

}  // namespace

WrapLabel::WrapLabel(const QString& text, const textstyle::FontToken& style, QRgb colour, QWidget* parent)
    : QLabel(parent), _style(ui::roundStyle(style, QColor::fromRgba(colour))) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setFont(ui::roundFont(style));
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  setPalette(p);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setText(text);
}

void WrapLabel::setMaxLines(int maxLines) {
  if (maxLines == _maxLines) return;
  _maxLines = maxLines;
  updateGeometry();
  update();
}

int WrapLabel::_margins() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right() + 2 * margin();
}

TextLayout WrapLabel::_layout(int width) const {
  TextStyle style = _style;
  // The palette may have changed since: it keeps the colour, as a QLabel's does.
  style.colour = palette().color(QPalette::WindowText);
  TextOptions o;
  o.maxWidth = std::max(1, width - _margins());
  o.maxLines = _maxLines;
  o.align = alignment() & Qt::AlignHorizontal_Mask;
  return TextLayout(text(), style, o);
}

QString WrapLabel::shownText() const {
  return _layout(width()).shownText();
}

int WrapLabel::shownLines() const {
  return _layout(width()).lineCount();
}

int WrapLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return int(std::ceil(_layout(width).height())) + m.top() + m.bottom() + 2 * margin();
}

QSize WrapLabel::sizeHint() const {
  const int w = int(std::ceil(TextLayout(text(), _style).width())) + _margins();
  return QSize(w, heightForWidth(std::max(w, 1)));
}

QSize WrapLabel::minimumSizeHint() const {
  // No taller than the text on its widest: layouts give it its height for the width it gets.
  const QSize natural = sizeHint();
  return QSize(std::min(natural.width(), kMinWidth), natural.height());
}

void WrapLabel::paintEvent(QPaintEvent*) {
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const TextLayout t = _layout(width());
  double x = area.left(), y = area.top();
  // The layout lines up its lines within its own width; that width then stands in the label's.
  if (alignment() & Qt::AlignHCenter)
    x += (area.width() - t.width()) / 2;
  else if (alignment() & Qt::AlignRight)
    x += area.width() - t.width();
  if (alignment() & Qt::AlignVCenter)
    y += (area.height() - t.height()) / 2;
  else if (alignment() & Qt::AlignBottom)
    y += area.height() - t.height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  t.paint(p, QPointF(x, y));
}
