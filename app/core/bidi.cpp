#include "app/core/bidi.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>

namespace {

constexpr char32_t kFsi = 0x2068;
constexpr char32_t kPdi = 0x2069;
constexpr char32_t kPdf = 0x202C;

bool reordersNeighbours(QChar::Direction d) {
  switch (d) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
      return true;
    default:
      return false;
  }
}

// The code point at i, and i moved past it; a lone surrogate reads as itself.
char32_t next(const QString& text, qsizetype& i) {
  const QChar c = text.at(i++);
  if (c.isHighSurrogate() && i < text.size() && text.at(i).isLowSurrogate())
    return QChar::surrogateToUcs4(c, text.at(i++));
  return c.unicode();
}

void append(QString& out, char32_t c) {
  if (QChar::requiresSurrogates(c)) {
    out += QChar(QChar::highSurrogate(c));
    out += QChar(QChar::lowSurrogate(c));
  } else {
    out += QChar(char16_t(c));
  }
}

// The name within the bounds, with "…" for what is left out.
QString shortened(const QString& text) {
  if (text.size() <= bidi::kNameGraphemes) return text;  // no more graphemes than units
  // Whether a boundary falls at p depends on the code point at p and on what comes before, never after
  // it: the finder reads one code point past the last place a cut may fall, and no further.
  const QString head = text.left(bidi::kNameUnits + 2);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
  qsizetype kept = 0;
  qsizetype count = 0;
  for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
    if (at > bidi::kNameUnits || count == bidi::kNameGraphemes) break;
    kept = at;
    ++count;
  }
  if (kept == text.size()) return text;
  return text.left(kept) + QStringLiteral("…");
}

}  // namespace

QString bidi::shortName(const QString& text) {
  return shortened(text);
}

QString bidi::name(const QString& text) {
  return isolate(shortened(text));
}

QString bidi::isolate(const QString& text) {
  bool needed = false;
  for (qsizetype i = 0; i < text.size() && !needed;)
    needed = reordersNeighbours(QChar::direction(next(text, i)));
  if (!needed) return text;

  // What is open inside: an embedding or override (closed by PDF) or an isolate (closed by PDI).
  QVarLengthArray<bool, 16> isolates;  // true for an isolate
  int openIsolates = 0;
  QString out;
  out.reserve(text.size() + 8);
  append(out, kFsi);
  for (qsizetype i = 0; i < text.size();) {
    const char32_t c = next(text, i);
    switch (QChar::direction(c)) {
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirRLE:
      case QChar::DirRLO:
        isolates.append(false);
        break;
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
        isolates.append(true);
        ++openIsolates;
        break;
      case QChar::DirPDF:
        // A PDF closes an embedding only inside the isolate it stands in.
        if (isolates.isEmpty() || isolates.last()) continue;
        isolates.removeLast();
        break;
      case QChar::DirPDI:
        // A PDI closes the innermost isolate and every embedding inside it.
        if (openIsolates == 0) continue;
        while (!isolates.last())
          isolates.removeLast();
        isolates.removeLast();
        --openIsolates;
        break;
      default:
        break;
    }
    append(out, c);
  }
  while (!isolates.isEmpty()) {
    append(out, isolates.last() ? kPdi : kPdf);
    isolates.removeLast();
  }
  append(out, kPdi);
  return out;
}
