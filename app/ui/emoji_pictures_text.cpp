#include "app/ui/emoji_pictures_text.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/gfx/text_layout.h"

namespace emoji_pictures {

namespace {

// Round has it; like an emoji it is neutral in direction, and a line may break on either side of it.
constexpr char16_t kStandIn = u'\u3013';
// The ranges below U+10000 must match those in mayHoldEmoji: the constructor of Text looks for
// emoji only where that quick test passes, so a range added here alone would have no effect there.
bool emojiCodePoint(char32_t c) {
  return (c >= 0x1F000 && c < 0x20000) || c == 0xFE0F || c == 0x20E3 || (c >= 0x2300 && c < 0x2400) ||
         (c >= 0x2600 && c < 0x27C0) || (c >= 0x2B00 && c < 0x2C00);
}

// A font set in points reports no pixel size, so its size is converted at 96 dpi: 10.5 pt gives 14
// px.
double pixelsOf(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

// The placeholder's own advance in a font, measured once per font.
double standInWidth(const QFont& font) {
  // The cache is a plain static with no lock, so calls have to stay on one thread.
  static QHash<QString, double> widths;
  const QString key = font.key();
  auto it = widths.constFind(key);
  if (it == widths.constEnd()) {
    QTextLayout layout(QString(QChar(kStandIn)) + QChar(0x2003), font, TextLayout::reference());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    // Measured as the distance between the cursor positions on either side of the character, on
    // the same reference device as the real layout, so that the spacing computed from it comes out
    // exact there.
    it = widths.insert(key, line.cursorToX(1) - line.cursorToX(0));
  }
  return *it;
}

}  // namespace

// Works on UTF-16 units, so a surrogate counts as a possible emoji whatever it encodes. An
// ideograph past U+FFFF therefore answers true here, and isEmoji rejects it later.
bool mayHoldEmoji(QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (c.isSurrogate() || u == 0xFE0F || u == 0x20E3 || (u >= 0x2300 && u < 0x2400) ||
        (u >= 0x2600 && u < 0x27C0) || (u >= 0x2B00 && u < 0x2C00))
      return true;
  }
  return false;
}

// Counts code points, not UTF-16 units, and never cuts a surrogate pair in two. A grapheme of 40
// code points gives pieces of 16, 16 and 8; one of exactly 16 gives a single piece, with no empty
// one after it.
void pieces(QStringView grapheme, QStringList& out) {
  qsizetype from = 0, points = 0;
  for (qsizetype i = 0; i < grapheme.size(); ++i) {
    if (grapheme.at(i).isHighSurrogate() && i + 1 < grapheme.size() && grapheme.at(i + 1).isLowSurrogate())
      ++i;
    if (++points == kMaxCodePoints) {
      out.append(grapheme.mid(from, i + 1 - from).toString());
      from = i + 1;
      points = 0;
    }
  }
  if (from < grapheme.size()) out.append(grapheme.mid(from).toString());
}

// One matching code point makes the whole grapheme an emoji, so the digit 1 followed by U+FE0F and
// U+20E3 is drawn as one picture although it starts with a plain digit.
bool isEmoji(QStringView grapheme) {
  for (const char32_t c : grapheme.toUcs4())
    if (emojiCodePoint(c)) return true;
  return false;
}

// Positions in _emoji are offsets into _laid, not into the original text, and they rise because
// both grow together. shown and paintOnLine depend on that order.
Text::Text(const QString& text, const QFont& font, QRgb colour)
    : _text(text), _font(font), _colour(colour), _px(pixelsOf(font)) {
  const QString shown = TextLayout::lineSeparated(text);
  if (!mayHoldEmoji(shown)) {
    _laid = shown;
    return;
  }
  _laid.reserve(shown.size());
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
  QStringList parts;
  // toNextBoundary answers -1 after the last boundary, which ends the loop; an empty text ends it
  // at once.
  for (qsizetype from = 0, to = graphemes.toNextBoundary(); to > from;
       from = to, to = graphemes.toNextBoundary()) {
    const QStringView g = QStringView(shown).mid(from, to - from);
    if (!isEmoji(g)) {
      _laid += g;
      continue;
    }
    parts.clear();
    pieces(g, parts);
    for (const QString& piece : parts) {
      _emoji.emplace_back(int(_laid.size()), piece);
      _graphemes.insert(piece);
      _laid += QChar(kStandIn);
    }
  }
}

// `emoji` must be in rising order of position, since each entry is compared only with the end of
// the one before it to decide whether they can share a format.
QList<QTextLayout::FormatRange> placeholderFormats(const QString& laid,
                                                   const std::vector<std::pair<int, QString>>& emoji,
                                                   double px, double standIn, QStringList& unmeasured) {
  QList<QTextLayout::FormatRange> stands;
  double lastWidth = -1;
  int lastEnd = -1;
  QSet<QString> asked;
  for (const auto& [pos, grapheme] : emoji) {
    const std::optional<double> known = width(grapheme, px);
    if (!known && !asked.contains(grapheme)) {
      asked.insert(grapheme);
      unmeasured.append(grapheme);
    }
    const double w = known ? *known : nominalWidth(px);
    // Placeholders of one width, alone or a space apart, share one format: each change of format costs
    // the layout a font of its own.
    if (!stands.isEmpty() && w == lastWidth &&
        (lastEnd == pos || (lastEnd + 1 == pos && laid.at(pos - 1) == u' '))) {
      // Stretches the range to include this placeholder and any space before it: with emoji at 3
      // and 5 and a space at 4, the range starting at 3 goes from length 1 to length 3.
      stands.last().length = pos + 1 - stands.last().start;
    } else {
      // The placeholder takes the emoji's width through its letter spacing, taken back from a space
      // between two of them, and is not drawn itself.
      QTextCharFormat f;
      f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      f.setFontLetterSpacing(w - standIn);
      f.setFontWordSpacing(standIn - w);
      f.setForeground(Qt::transparent);
      stands.append({pos, 1, f});
    }
    lastWidth = w;
    lastEnd = pos + 1;
  }
  return stands;
}

// Leaves the layout open: the caller creates the lines and then calls endLayout. The formats have
// to be set before the first line is created, because the widths they carry decide where lines
// break.
void Text::_begin(bool wrap) {
  QList<QTextLayout::FormatRange> stands;
  _guessed.clear();
  if (!_emoji.empty()) {
    stands = placeholderFormats(_laid, _emoji, _px, standInWidth(_font), _guessed);
    want(_guessed, {_px, _colour, likelyDpr()});
  }
  _layout = std::make_shared<QTextLayout>(_laid, _font, TextLayout::reference());
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  _layout->setTextOption(option);
  _layout->setFormats(stands);
  _layout->setCacheEnabled(true);
  _widest = _height = 0;
  _cut = -1;
  _layout->beginLayout();
}

// A single line is first laid out with practically no limit, so that its natural width shows
// whether it has to be cut. An unbounded width gets the same 1e6, as a line needs a finite one.
void Text::layOut(double width, bool oneLine) {
  _begin(!oneLine);
  for (QTextLine line = _layout->createLine(); line.isValid(); line = _layout->createLine()) {
    line.setLineWidth(oneLine || !std::isfinite(width) ? 1e6 : std::max(1.0, width));
    line.setPosition(QPointF(0, _height));
    _height += line.height();
    _widest = std::max(_widest, line.naturalTextWidth());
    if (oneLine) break;
  }
  _layout->endLayout();
  if (oneLine && _widest > width && _layout->lineCount() > 0) {
    const QTextLine line = _layout->lineAt(0);
    _widest = 0;
    _cutAt(line, line.textStart() + line.textLength(), width, false);
  }
}

// Keeps room for the "…" first: at a width of 100 with an ellipsis of 12, the text may reach 88.
// If even the first character is wider than that, the cut falls at the line's start and only the
// "…" shows.
void Text::_cutAt(const QTextLine& line, int end, double width, bool trim) {
  const double ellipsis = QFontMetricsF(_font, TextLayout::reference()).horizontalAdvance(u'…');
  const double room = std::max(0.0, width - ellipsis);
  // xToCursor picks the nearest position between characters, which may lie just past the room, so
  // the loop below steps back by whole cursor positions, never into the middle of a character.
  int at = std::min(end, line.xToCursor(room, QTextLine::CursorBetweenCharacters));
  while (at > line.textStart() && line.cursorToX(at) > room)
    at = _layout->previousCursorPosition(at);
  // Blanks before the "…" would only push it away.
  while (trim && at > line.textStart() && _laid.at(at - 1).isSpace())
    --at;
  _cut = at;
  _cutLine = line.lineNumber();
  // Kept relative to the line's own start, because centring moves the line afterwards and paint
  // adds line.x() again.
  _cutX = line.cursorToX(at) - line.x();
  _widest = std::max(_widest, std::min(width, _cutX + ellipsis));
}

// Works in three passes: break the lines, cut the last one if the limit was reached and text is
// left over, then place each line. Placing comes last because centring needs the final widest
// line, which the cut can change.
void Text::layOut(double width, const Lines& lines) {
  const double lineWidth = std::isfinite(width) ? std::max(1.0, width) : 1e6;
  _begin(true);
  for (QTextLine line = _layout->createLine(); line.isValid(); line = _layout->createLine()) {
    // The last line shown takes the rest of its paragraph, to be cut where it no longer fits.
    const bool last = lines.most > 0 && line.lineNumber() + 1 == lines.most;
    line.setLineWidth(last ? 1e6 : lineWidth);
    if (last) break;
  }
  _layout->endLayout();

  const int count = _layout->lineCount();
  for (int i = 0; i < count; ++i)
    _widest = std::max(_widest, std::min(lineWidth, _layout->lineAt(i).naturalTextWidth()));
  if (count > 0 && lines.most > 0 && count == lines.most) {
    const QTextLine line = _layout->lineAt(count - 1);
    int end = line.textStart() + line.textLength();
    // Taken before the line break is trimmed from the end, so a last line that fits still gets its
    // "…" when another paragraph follows.
    const bool more = end < _laid.size();  // paragraphs after it
    while (end > line.textStart() && TextLayout::isLineBreak(_laid.at(end - 1)))
      --end;
    if (line.naturalTextWidth() > lineWidth || more) {
      // The first measure counted the last line uncut, so the widest is worked out again from the
      // lines above it, and _cutAt then adds the cut line with its ellipsis.
      _widest = 0;
      for (int i = 0; i + 1 < count; ++i)
        _widest = std::max(_widest, _layout->lineAt(i).naturalTextWidth());
      _cutAt(line, end, lineWidth, true);
    }
  }

  const QFontMetricsF fm(_font, TextLayout::reference());
  // Shares out the fixed height in the ratio of ascent to descent: with an ascent of 12, a descent
  // of 4 and a height of 24, the baseline is at 18. Subtracting each line's own ascent below puts
  // its baseline there even if a fallback font made that line taller.
  const double baseline = lines.height > 0 ? fm.ascent() * lines.height / (fm.ascent() + fm.descent()) : 0;
  for (int i = 0; i < count; ++i) {
    QTextLine line = _layout->lineAt(i);
    const double shown = i == _cutLine && _cut >= 0 ? std::min(_widest, _cutX + fm.horizontalAdvance(u'…'))
                                                    : line.naturalTextWidth();
    const double x = lines.align & Qt::AlignHCenter ? std::max(0.0, (_widest - shown) / 2) : 0;
    const double h = lines.height > 0 ? lines.height : line.height();
    line.setPosition(QPointF(x, _height + (lines.height > 0 ? baseline - line.ascent() : 0)));
    _height += h;
  }
}

QString Text::shown() const {
  if (_emoji.empty() && _cut < 0) return _text;
  const int end = _cut < 0 ? int(_laid.size()) : _cut;
  QString out;
  auto e = _emoji.begin();
  for (int i = 0; i < end; ++i) {
    if (e != _emoji.end() && e->first == i)
      out += (e++)->second;
    else
      out += _laid.at(i);
  }
  return _cut < 0 ? out : out + u'…';
}

// Only the emoji guessed at the last layout are checked, so the answer stays false for a layout
// made entirely from known widths. The qualified name is needed because the member width() hides
// the free function.
bool Text::widthsCame() const {
  return std::any_of(_guessed.cbegin(), _guessed.cend(),
                     [this](const QString& g) { return emoji_pictures::width(g, _px).has_value(); });
}

// Each different emoji adds up to 2, one for its width and one for its picture, so a text with
// three of them counts from 0 to 6.
int Text::made(double dpr) const {
  const Look look{_px, _colour, dpr};
  int n = 0;
  for (const QString& g : _graphemes)
    n += int(emoji_pictures::width(g, _px).has_value()) + int(picture(g, look) != nullptr);
  return n;
}

Placeholders::const_iterator paintOnLine(QPainter& p, const QTextLine& line, const QPointF& at,
                                         Placeholders::const_iterator from, Placeholders::const_iterator last,
                                         int end, const Look& look, QStringList& missing) {
  // Searching from the line's start, rather than going on at `from`, skips emoji left behind by a
  // cut on an earlier line.
  auto e = std::lower_bound(from, last, line.textStart(),
                            [](const std::pair<int, QString>& x, int pos) { return x.first < pos; });
  for (; e != last && e->first < end; ++e) {
    const Picture* pic = picture(e->second, look);
    if (!pic) {
      missing.append(e->second);
      continue;
    }
    // In right-to-left text the position after a character lies to its left, so the smaller of the
    // two is the left edge in either direction.
    const double x = std::min(line.cursorToX(e->first), line.cursorToX(e->first + 1));
    p.drawImage(QPointF(at.x() + x - pic->left, at.y() + line.y() + line.ascent() - pic->baseline),
                pic->image);
  }
  return e;
}

// layOut has to come first; before it there is no layout and nothing is drawn.
void Text::paint(QPainter& p, const QPointF& at) const {
  if (!_layout) return;
  const Look look{_px, _colour, p.device() ? p.device()->devicePixelRatioF() : 1.0};
  if (!_emoji.empty()) notePainted(look.dpr);
  QStringList missing;
  p.save();
  p.setPen(QColor::fromRgba(_colour));
  p.setFont(_font);
  auto e = _emoji.begin();
  for (int i = 0; i < _layout->lineCount(); ++i) {
    const QTextLine line = _layout->lineAt(i);
    const int start = line.textStart();
    int end = start + line.textLength();
    if (_cut >= 0 && i == _cutLine) {
      end = std::min(end, _cut);
      p.save();
      // line.draw paints the whole line, including what lies past the cut, so it is clipped at
      // _cutX. The clip is lifted before the "…" is drawn, which stands just beyond it.
      p.setClipRect(QRectF(at.x() + line.x(), at.y() + line.y(), _cutX, line.height()), Qt::IntersectClip);
      line.draw(&p, at);
      p.restore();
      p.drawText(QPointF(at.x() + line.x() + _cutX, at.y() + line.y() + line.ascent()), QStringLiteral("…"));
    } else {
      line.draw(&p, at);
    }
    e = paintOnLine(p, line, at, e, _emoji.cend(), end, look, missing);
  }
  p.restore();
  want(missing, look);
}

// The text goes to TextLayout when the quick test fails, and also when it passes but no grapheme
// proves to be an emoji.
StyledText::StyledText(const QString& text, const TextStyle& style, const TextOptions& options) {
  if (mayHoldEmoji(text)) {
    // The font TextLayout makes of the style.
    QFont font(style.family);
    // Text turns the points back into pixels, so a style size of 14 becomes 10.5 pt here and 14 px
    // again there. The floor of 0.1 keeps the point size above zero, as Qt requires.
    font.setPointSizeF(std::max(style.size, 0.1) * 72.0 / 96.0);
    font.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    font.setHintingPreference(QFont::PreferNoHinting);
    auto laid = std::make_shared<Text>(text, font, style.colour.rgba());
    if (laid->hasEmoji()) {
      Text::Lines shape;
      shape.height = style.height > 0 ? style.size * style.height : 0;
      shape.most = options.maxLines;
      shape.align = options.align;
      laid->layOut(options.maxWidth, shape);
      _emoji = std::move(laid);
      return;
    }
  }
  _plain = TextLayout(text, style, options);
}

void StyledText::paint(QPainter& p, const QPointF& at) const {
  if (_emoji)
    _emoji->paint(p, at);
  else
    _plain.paint(p, at);
}

}  // namespace emoji_pictures

// ---- EmojiLabel ----

namespace {

// Narrow enough that no text sets the width of what holds it.
constexpr int kMinLabelWidth = 24;

}  // namespace

// Holding the shared Maker keeps its worker alive for as long as the label exists, so what its
// layouts ask for can be made.
EmojiLabel::EmojiLabel(const QFont& font, QRgb colour, QWidget* parent)
    : QLabel(parent), _maker(emoji_pictures::Maker::shared()), _colour(colour) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  setPalette(p);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  connect(_maker.get(), &emoji_pictures::Maker::arrived, this, [this](const QSet<QString>& came) {
    // All kept layouts are of the same text and hold the same emoji, so the first match settles
    // it. The return is also needed because clear() ends the life of the entry the loop stands on.
    for (const auto& [w, t] : _kept) {
      if (!t.graphemes().intersects(came)) continue;
      // Widths that came move what follows them; pictures only fill their places.
      if (t.widthsCame()) {
        _kept.clear();
        updateGeometry();
      }
      update();
      return;
    }
  });
}

// The reference points into _kept, and the next call may drop or move entries, so it must be used
// before _at is called again.
const emoji_pictures::Text& EmojiLabel::_at(int width) const {
  if (_keptText != text()) {
    _kept.clear();
    _keptText = text();
  }
  const QMargins m = contentsMargins();
  // INT_MAX stands for no limit and is passed on untouched; taking the margins off would make it
  // an ordinary width. A width of 200 with margins of 5 on each side and margin() of 2 leaves 186.
  const int room = width == INT_MAX ? INT_MAX : std::max(1, width - m.left() - m.right() - 2 * margin());
  for (const auto& [w, t] : _kept)
    if (w == room) return t;
  // At most four widths are kept, and a fifth pushes out the one laid out first, however recently
  // it was used.
  if (_kept.size() >= 4) _kept.erase(_kept.begin());
  emoji_pictures::Text t(text(), font(), _colour);
  t.layOut(room == INT_MAX ? emoji_pictures::Text::kUnbounded : double(room));
  _kept.emplace_back(room, std::move(t));
  return _kept.back().second;
}

QString EmojiLabel::laidOut() const {
  return _at(width()).laidOut();
}

// Rounds the text's height up so that the last line is not clipped by a fraction of a pixel, then
// adds back the margins that _at took from the width.
int EmojiLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return int(std::ceil(_at(width).height())) + m.top() + m.bottom() + 2 * margin();
}

QSize EmojiLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const emoji_pictures::Text& natural = _at(INT_MAX);
  return QSize(int(std::ceil(natural.width())) + m.left() + m.right() + 2 * margin(),
               int(std::ceil(natural.height())) + m.top() + m.bottom() + 2 * margin());
}

// A text narrower than the minimum keeps its own width. The height is that of the unwrapped text;
// heightForWidth answers for narrower widths.
QSize EmojiLabel::minimumSizeHint() const {
  const QSize natural = sizeHint();
  return QSize(std::min(natural.width(), kMinLabelWidth), natural.height());
}

// Alignment shifts the text as one block by its widest line, so wrapped lines still start at a
// common left edge. Vertically the text starts at the top of the area.
void EmojiLabel::paintEvent(QPaintEvent*) {
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const emoji_pictures::Text& t = _at(width());
  double x = area.left();
  if (alignment() & Qt::AlignHCenter)
    x += (area.width() - t.width()) / 2;
  else if (alignment() & Qt::AlignRight)
    x += area.width() - t.width();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  t.paint(p, QPointF(x, area.top()));
}
