#include "app/ui/plain_text.h"

#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>

namespace {

// Blanks and line breaks kept as written, and long lines wrapped: a tooltip never runs off the screen.
const QString kOpen = QStringLiteral("<p style='white-space:pre-wrap'>");
const QString kClose = QStringLiteral("</p>");

// Qt wraps a tooltip only at blanks, and not between Hangul syllables: a long run without a blank gets a
// zero-width break every kRunGraphemes characters, never inside one.
constexpr int kRunGraphemes = 24;
constexpr char16_t kBreak = 0x200B;

QString breakable(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / kRunGraphemes + 1);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int run = 0;
  qsizetype from = 0;
  for (qsizetype at = graphemes.toNextBoundary(); at > from; at = graphemes.toNextBoundary()) {
    const QStringView g = QStringView(text).mid(from, at - from);
    if (g.front().isSpace()) {
      run = 0;
    } else if (++run > kRunGraphemes) {
      out += QChar(kBreak);
      run = 1;
    }
    out += g;
    from = at;
  }
  return out;
}

}  // namespace

QString plain_text::cut(const QString& text, qsizetype max) {
  if (text.size() <= max) return text;
  if (max <= 0) return QStringLiteral("…");
  qsizetype n = max;
  if (text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n) + QStringLiteral("…");
}

QString plain_text::oneLine(const QString& text, qsizetype max) {
  QString line = cut(text, max);
  for (QChar& c : line) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x2028 || u == 0x2029 || u == 0x85)
      c = u' ';
  }
  return line;
}

QString plain_text::tip(const QString& text) {
  if (text.isEmpty()) return {};
  return kOpen + breakable(cut(text, kTipChars)).toHtmlEscaped() + kClose;
}

QString plain_text::fromTip(const QString& tooltip) {
  if (!tooltip.startsWith(kOpen)) return tooltip;
  return QTextDocumentFragment::fromHtml(tooltip).toPlainText().remove(QChar(kBreak));
}
