/*
 * Breaks plain text into lines, cuts it to a line limit with an ellipsis, and places each line's
 * box and baseline. The constructor does all of this: it measures the text unwrapped, wraps it at
 * the maximum width, rebuilds the layout if lines must go, then records the metrics of the lines
 * it keeps. paint only draws those recorded lines, so the QTextLayout and _lines must agree on
 * index and position. TextCache holds one such layout and builds a new one when an input differs.
 */
#include "app/gfx/text_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/gfx/device_space.h"

namespace {

constexpr double kUnlimited = 1e6;

QFont fontOf(const QString& family, double size, int weight, double letterSpacing = 0) {
  QFont f(family);
  // Pixels become points at the reference device's resolution: 14 pixels at 96 dpi are 14 × 72 /
  // 96 = 10.5 points. The floor of 0.1 is there because Qt rejects a point size of zero or less.
  f.setPointSizeF(std::max(size, 0.1) * 72.0 / TextLayout::reference()->logicalDpiY());
  f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Lays out text at a line width; the first lines may be given their exact character counts.
std::shared_ptr<QTextLayout> build(const QString& text, const QFont& font, double lineWidth,
                                   const std::vector<int>& columns = {}) {
  auto layout = std::make_shared<QTextLayout>(text, font, TextLayout::reference());
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  o.setTextDirection(Qt::LeftToRight);
  o.setAlignment(Qt::AlignLeft);
  o.setUseDesignMetrics(true);
  layout->setTextOption(o);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  for (size_t i = 0;; ++i) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    // Lines with a given count break exactly there whatever follows them, so changing the end of
    // the text cannot move the earlier breaks.
    if (i < columns.size())
      line.setNumColumns(columns[i], lineWidth);
    else
      line.setLineWidth(lineWidth);
  }
  layout->endLayout();
  return layout;
}

QString trimmedRight(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1).isSpace())
    --n;
  return s.left(n);
}

// The longest start of `rest` (whole graphemes) that fits with the ellipsis after it.
QString ellipsized(const QString& rest, const QString& ellipsis, const QFontMetricsF& fm, double maxWidth) {
  auto fits = [&](const QString& s) { return fm.horizontalAdvance(s) <= maxWidth; };
  const QString whole = trimmedRight(rest) + ellipsis;
  if (fits(whole)) return whole;
  std::vector<qsizetype> cuts;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
    cuts.push_back(at);
  size_t lo = 0, hi = cuts.size();  // cuts[0, lo) fit; find the last that does
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (fits(trimmedRight(rest.left(cuts[mid])) + ellipsis))
      lo = mid + 1;
    else
      hi = mid;
  }
  // When not even one grapheme fits, the ellipsis stands alone, even if it is itself wider than
  // maxWidth.
  return lo == 0 ? ellipsis : trimmedRight(rest.left(cuts[lo - 1])) + ellipsis;
}

}  // namespace

const QPaintDevice* TextLayout::reference() {
  // Each thread builds its own device on first use, and the pointer returned is valid only while
  // that thread lives. 3780 dots per metre × 0.0254 rounds to 96 dpi.
  thread_local QImage device = [] {
    QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
    i.setDotsPerMeterX(3780);
    i.setDotsPerMeterY(3780);
    return i;
  }();
  return &device;
}

QString TextLayout::lineSeparated(const QString& text) {
  QString s = text;
  // The pair must go first: replaced one by one, the two characters of "\r\n" would become two
  // separators and leave an empty line between.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  s.replace(QLatin1Char('\n'), QChar::LineSeparator);
  s.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
  return s;
}

bool TextLayout::isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

TextLayout::TextLayout(const QString& text, const TextStyle& style, const TextOptions& options)
    : _text(text), _colour(style.colour) {
  const QFont font = fontOf(style.family, style.size, style.weight, style.letterSpacing);
  const QFontMetricsF fm(font, TextLayout::reference());
  // An infinite or NaN width counts as no limit, and a negative one becomes 0.
  const bool bounded = std::isfinite(options.maxWidth);
  const double maxWidth = bounded ? std::max(options.maxWidth, 0.0) : kUnlimited;
  QString shown = lineSeparated(text);

  // Unwrapped width first: the layout's width is that, capped at the maximum.
  const auto oneLine = build(shown, font, kUnlimited);
  for (int i = 0; i < oneLine->lineCount(); ++i)
    _longest = std::max(_longest, oneLine->lineAt(i).naturalTextWidth());
  _width = std::min(_longest, maxWidth);

  auto layout = bounded ? build(shown, font, maxWidth) : oneLine;
  int keep = layout->lineCount();
  if (options.maxLines > 0 && keep > options.maxLines) {
    keep = options.maxLines;
    _cut = true;
    std::vector<int> columns;
    for (int i = 0; i + 1 < keep; ++i)
      columns.push_back(layout->lineAt(i).textLength());
    const int lastStart = layout->lineAt(keep - 1).textStart();
    // Takes everything from the last kept line's start, not just what wrapped onto it, so part of
    // a word that had moved to the next line can fill the room before the ellipsis. It stops at
    // the next separator, since text beyond a forced break must not be pulled up.
    QString rest = shown.mid(lastStart);
    if (const qsizetype br = rest.indexOf(QChar::LineSeparator); br >= 0) rest.truncate(br);
    const QString last = options.ellipsis.isEmpty()
                             ? layout->lineAt(keep - 1).textLength() > 0
                                   ? shown.mid(lastStart, layout->lineAt(keep - 1).textLength())
                                   : QString()
                             : ellipsized(rest, options.ellipsis, fm, maxWidth);
    shown = shown.left(lastStart) + last;
    layout = build(shown, font, maxWidth, columns);
  }
  _shown = shown;
  _shown.replace(QChar::LineSeparator, QLatin1Char('\n'));

  // Line boxes: a forced strut, a height multiple of the size, or the font's own.
  double lineHeight = 0, baseline = 0;
  if (options.strut) {
    const QFontMetricsF sm(fontOf(options.strut->family, options.strut->size, options.strut->weight),
                           TextLayout::reference());
    lineHeight = options.strut->size * options.strut->height;
    // The font's ascent and descent share the line height in proportion: ascent 12 and descent 4
    // in a height of 20 put the baseline at 15, leaving 5 below.
    baseline = sm.ascent() * lineHeight / (sm.ascent() + sm.descent());
  } else if (style.height > 0) {
    lineHeight = style.size * style.height;
    baseline = fm.ascent() * lineHeight / (fm.ascent() + fm.descent());
  }
  // The rebuilt layout can have another number of lines, for instance when an ellipsis wider than
  // maxWidth wraps. Lines past keep get no entry in _lines and so are not drawn.
  keep = std::min(keep, layout->lineCount());
  double top = 0;
  for (int i = 0; i < keep; ++i) {
    QTextLine line = layout->lineAt(i);
    Line m;
    m.width = line.naturalTextWidth();
    m.top = top;
    m.height = lineHeight > 0 ? lineHeight : line.ascent() + line.descent();
    m.ascent = lineHeight > 0 ? baseline : line.ascent();
    m.descent = m.height - m.ascent;
    m.baseline = top + m.ascent;
    if (options.align & Qt::AlignHCenter)
      m.left = (_width - m.width) / 2;
    else if (options.align & Qt::AlignRight)
      m.left = _width - m.width;
    // QTextLine is positioned by its top, so its own ascent is taken off: for a baseline at 15 and
    // an ascent of 12 the line goes to y 3. This puts its glyphs on the recorded baseline however
    // tall the box is.
    line.setPosition(QPointF(m.left, m.baseline - line.ascent()));
    _lines.push_back(m);
    top += m.height;
  }
  _height = top;
  _layout = std::move(layout);
}

void TextLayout::paint(QPainter& p, const QPointF& offset) const {
  if (!_layout) return;
  // Lines wholly outside the pixels the painter may change are not even positioned: a picture painted a band
  // of rows at a time would otherwise lay out every glyph once per band.
  bool invertible = false;
  // The writable device pixels are mapped back into painter coordinates, where the line boxes are.
  // A transform with no inverse gives no such area, so nothing is skipped then.
  const QTransform back = DeviceSpace::transform(p).inverted(&invertible);
  const QRectF reach = invertible ? back.mapRect(QRectF(DeviceSpace::writable(p))) : QRectF();
  p.save();
  p.setPen(_colour);
  for (int i = 0; i < lineCount(); ++i) {
    const Line& m = _lines[size_t(i)];
    const double margin = 2 * m.height + 8;  // ink may reach past the line's box
    if (invertible && (offset.y() + m.top + m.height + margin < reach.top() ||
                       offset.y() + m.top - margin > reach.bottom()))
      continue;
    _layout->lineAt(i).draw(&p, offset);
  }
  p.restore();
}

const TextLayout& TextCache::get(const QString& text, const TextStyle& style, const TextOptions& options) {
  // Compares with the text as given, not the shown one, which may be cut or have its breaks
  // replaced. The reference returned is to the cached layout, so a later call with other inputs
  // replaces what it refers to.
  if (!_layout || _layout->text() != text || !(_style == style) || !(_options == options)) {
    _layout.emplace(text, style, options);
    _style = style;
    _options = options;
    ++_builds;
  }
  return *_layout;
}
