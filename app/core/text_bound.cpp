#include "app/core/text_bound.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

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

// A word joiner: a grapheme of its own whatever stands around it, it shows nothing and lets no line
// break in. It goes between a cut grapheme and what would join its cut end (a run of leading jamo, a
// ZWJ before an emoji, a prepended mark, half a flag), which the whole grapheme's end kept apart.
constexpr QChar kStop(char16_t(0x2060));
const QString kMore = QStringLiteral("…");

// Whether a grapheme ends between last, one whole grapheme, and a text that begins with next. What
// comes before a grapheme never joins across its start, so last alone is context enough.
bool endsBefore(QStringView last, QStringView next) {
  if (last.isEmpty() || next.isEmpty()) return true;
  QString both;
  both.reserve(last.size() + 2);
  both.append(last);
  both.append(next.first(next.size() > 1 && next[0].isHighSurrogate() ? 2 : 1));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, both);
  finder.setPosition(last.size());
  return finder.isAtBoundary();
}

// The first `graphemes` graphemes of text's first headUnits units, each cut to kCodePoints code points
// and kept apart from the next where the cut would join them, and "…" when any of the text was left out.
// Every grapheme of the result, a word joiner between two counted as one, holds the bound.
QString bounded(const QString& text, qsizetype graphemes, qsizetype headUnits, bool markCut) {
  // Whether a boundary falls at p depends on the code point at p and on what comes before, never after
  // it: the boundaries of the head are the text's up to one code point before the head's end.
  const qsizetype size = std::min(text.size(), headUnits + 2);
  const qsizetype known = size == text.size() ? size : size - 2;
  const QStringView head(text.constData(), size);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
  QString out;
  bool changed = false, leftOut = false;
  qsizetype count = 0;   // graphemes kept, word joiners included
  qsizetype lastAt = 0;  // where the last kept grapheme begins: in out once changed, else in text
  bool lastCut = false;  // whether that grapheme was cut
  qsizetype start = 0;
  auto change = [&] {
    if (changed) return;
    out = text.left(start);
    out.reserve(std::min(text.size(), headUnits) + 8);
    changed = true;
  };
  while (start < text.size()) {
    if (count == graphemes || start >= known) {
      leftOut = true;
      break;
    }
    qsizetype end = finder.toNextBoundary();
    const bool partial = end < 0 || end > known;  // the grapheme may go on past the head, unread
    if (partial) end = known;
    const qsizetype kept = codePointsEnd(head, start, end);
    const QStringView piece = head.sliced(start, kept - start);
    const bool stop = lastCut && !endsBefore(QStringView(out).sliced(lastAt), piece);
    if (stop && count + 2 > graphemes) {
      leftOut = true;
      break;
    }
    const bool cut = kept < end || partial;
    if (cut || stop) change();
    if (stop) {
      out += kStop;
      ++count;
    }
    lastAt = changed ? out.size() : start;
    lastCut = cut;
    if (changed) out.append(piece);
    ++count;
    if (partial) {
      leftOut = true;
      break;
    }
    start = end;
  }
  if (!leftOut) return changed ? out : text;
  if (!changed) {
    out = text.left(start);
    lastAt = std::min(lastAt, out.size());
  }
  if (!markCut) return out;
  // Even a whole grapheme may join what follows it (one that ends in a prepended mark).
  if (!endsBefore(QStringView(out).sliced(lastAt), kMore)) out += kStop;
  return out + kMore;
}

}  // namespace

QString text_bound::cut(const QString& text, qsizetype graphemes) {
  if (text.size() <= graphemes && !mayHoldLongGrapheme(text)) return text;
  return bounded(text, graphemes, graphemes * kCodePoints * 2, true);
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
  return bounded(text, std::numeric_limits<qsizetype>::max() / 2, text.size(), false);
}
