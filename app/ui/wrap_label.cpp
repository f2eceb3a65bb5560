#include "app/ui/wrap_label.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "app/ui/widgets.h"

namespace {

// Narrow enough that no text sets the width of what holds it.
constexpr int kMinWidth = 24;
// Widths kept at once; a layout pass asks for one or two.
constexpr qsizetype kKeptWidths = 4;

}  // namespace

WrapLabel::WrapLabel(const QString& text, const textstyle::FontToken& style, QRgb colour, QWidget* parent)
    : WrapLabel(text, ui::roundStyle(style, QColor::fromRgba(colour)), parent) {}

WrapLabel::WrapLabel(const QString& text, const TextStyle& style, QWidget* parent)
    : QLabel(parent), _style(style) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setFont(ui::roundFont(style.size, style.weight, style.letterSpacing));
  setColour(style.colour);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setText(text);
}

void WrapLabel::setColour(const QColor& colour) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
  update();
}

void WrapLabel::setMaxLines(int maxLines) {
  if (maxLines == _maxLines) return;
  _maxLines = maxLines;
  updateGeometry();
  update();
}

int WrapLabel::_marginsX() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right() + 2 * margin();
}

int WrapLabel::_marginsY() const {
  const QMargins m = contentsMargins();
  return m.top() + m.bottom() + 2 * margin();
}

const TextLayout& WrapLabel::_layout(int width) const {
  // The palette may have changed since: it keeps the colour, as a QLabel's does.
  const QColor colour = palette().color(QPalette::WindowText);
  const Qt::Alignment align = alignment() & Qt::AlignHorizontal_Mask;
  if (_keptText != text() || _keptMaxLines != _maxLines || _keptAlign != align || _keptColour != colour) {
    _kept.clear();
    _keptText = text();
    _keptMaxLines = _maxLines;
    _keptAlign = align;
    _keptColour = colour;
    ++_keptGeneration;
  }
  const int lineWidth = width == INT_MAX ? INT_MAX : std::max(1, width - _marginsX());
  if (const auto it = _kept.constFind(lineWidth); it != _kept.constEnd()) return *it;
  if (_kept.size() >= kKeptWidths) _kept.clear();
  TextStyle style = _style;
  style.colour = colour;
  TextOptions o;
  o.maxWidth = lineWidth == INT_MAX ? std::numeric_limits<double>::infinity() : lineWidth;
  o.maxLines = _maxLines;
  o.align = align;
  return *_kept.insert(lineWidth, TextLayout(text(), style, o));
}

QString WrapLabel::shownText() const {
  return _layout(width()).shownText();
}

int WrapLabel::shownLines() const {
  return _layout(width()).lineCount();
}

int WrapLabel::heightForWidth(int width) const {
  return int(std::ceil(_layout(_maxLines == 1 ? INT_MAX : width).height())) + _marginsY();
}

QSize WrapLabel::sizeHint() const {
  const TextLayout& natural = _layout(INT_MAX);
  return QSize(int(std::ceil(natural.width())) + _marginsX(), int(std::ceil(natural.height())) + _marginsY());
}

QSize WrapLabel::minimumSizeHint() const {
  // No taller than the text on its widest: layouts give it its height for the width it gets.
  const QSize natural = sizeHint();
  return QSize(std::min(natural.width(), kMinWidth), natural.height());
}

void WrapLabel::paintEvent(QPaintEvent*) {
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const TextLayout& t = _layout(width());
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
  // What is drawn changes with the layouts' generation or where they stand.
  const QString key = QStringLiteral("%1|%2,%3,%4,%5|%6")
                          .arg(_keptGeneration)
                          .arg(area.x())
                          .arg(area.y())
                          .arg(area.width())
                          .arg(area.height())
                          .arg(int(alignment()));
  paper::paintCached(*this, _cache, _cacheKey, key, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    t.paint(p, QPointF(x, y));
  });
}
