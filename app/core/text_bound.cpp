#include "app/core/text_bound.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

constexpr qsizetype kCodePoints = text_bound::kGraphemeCodePoints;

// Code points of which a grapheme holds at most one (CR LF aside): below U+0300 nothing extends, prepends
// to or joins a grapheme (but © and ®, which emoji sequences join), and two Hangul syllables or two CJK
// ideographs never join each other.
bool plain(QChar c) {
  const char16_t u = c.unicode();
  return (u < 0x300 && u != 0xA9 && u != 0xAE) || (u >= 0xAC00 && u <= 0xD7A3) ||
         (u >= 0x4E00 && u <= 0x9FFF);
}

// Whether a grapheme of text may hold more than kCodePoints code points: one that does holds at most one
// plain code point, so kCodePoints / 2 of the others stand together somewhere in it. Most texts are
// answered by this scan alone, without finding their graphemes.
bool mayHoldLongGrapheme(QStringView text) {
  qsizetype run = 0;
  for (const QChar c : text) {
    run = plain(c) ? 0 : run + 1;
    if (run >= kCodePoints / 2) return true;
  }
  return false;
}

// The end of the first kCodePoints code points of text[from, to); a lone surrogate counts as one.
qsizetype codePointsEnd(QStringView text, qsizetype from, qsizetype to) {
  qsizetype i = from;
  for (qsizetype n = 0; n < kCodePoints && i < to; ++n)
    i += text[i].isHighSurrogate() && i + 1 < to && text[i + 1].isLowSurrogate() ? 2 : 1;
  return i;
}

// The first `graphemes` graphemes of text's first headUnits units, each cut to kCodePoints code points,
// and "…" when any of the text was left out.
QString bounded(const QString& text, qsizetype graphemes, qsizetype headUnits) {
  // Whether a boundary falls at p depends on the code point at p and on what comes before, never after
  // it: the boundaries of the head are the text's up to one code point before the head's end.
  const qsizetype size = std::min(text.size(), headUnits + 2);
  const qsizetype known = size == text.size() ? size : size - 2;
  const QStringView head(text.constData(), size);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
  QString out;
  bool changed = false, leftOut = false;
  qsizetype start = 0;
  for (qsizetype count = 0; start < text.size(); ++count) {
    if (count == graphemes || start >= known) {
      leftOut = true;
      break;
    }
    qsizetype end = finder.toNextBoundary();
    if (end < 0 || end > known) {
      // The grapheme may go on past the head, where nothing is read.
      end = known;
      leftOut = true;
    }
    const qsizetype kept = codePointsEnd(head, start, end);
    if ((kept < end || leftOut) && !changed) {
      out = text.left(start);
      changed = true;
    }
    if (changed) out.append(head.sliced(start, kept - start));
    if (leftOut) break;
    start = end;
  }
  if (!changed && !leftOut) return text;
  if (!changed) out = text.left(start);
  if (leftOut) out += QStringLiteral("…");
  return out;
}

}  // namespace

QString text_bound::cut(const QString& text, qsizetype graphemes) {
  if (text.size() <= graphemes && !mayHoldLongGrapheme(text)) return text;
  return bounded(text, graphemes, graphemes * kCodePoints * 2);
}

QString text_bound::cutUtf8(std::string_view utf8, qsizetype graphemes) {
  // Three bytes or more to a UTF-16 unit: a head this long decodes past what the bound reads, so the
  // bound still sees that the text goes on.
  const size_t headUnits = size_t(graphemes * kCodePoints * 2);
  size_t size = std::min(utf8.size(), 3 * (headUnits + 4));
  if (size < utf8.size())
    while (size > 0 && (static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80)
      --size;  // never inside a character
  return cut(QString::fromUtf8(utf8.data(), qsizetype(size)), graphemes);
}

QString text_bound::eachGrapheme(const QString& text) {
  if (!mayHoldLongGrapheme(text)) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  QString out;
  bool changed = false;
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
    const qsizetype kept = codePointsEnd(text, start, end);
    if (kept < end && !changed) {
      out = text.left(start);
      out.reserve(text.size());
      changed = true;
    }
    if (changed) out.append(QStringView(text).sliced(start, kept - start));
    start = end;
  }
  return changed ? out : text;
}
