// Whether a text that joins other people's texts with our own reads in order on screen: laid out as one
// left-to-right line, our letters keep their order and each other person's text stays one block in its
// place, whatever direction marks it holds (and however long it came: a name may stand shortened).
#pragma once

#include <gtest/gtest.h>

#include <QTextLayout>
#include <algorithm>
#include <vector>

#include "app/core/bidi.h"

inline testing::AssertionResult readsInOrder(const QString& text, const QStringList& others) {
  QTextLayout layout(text);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  const auto x = [&line](qsizetype pos) { return line.cursorToX(int(pos)); };

  // Each other's text where it stands: as a name is set, as isolated, or as written.
  struct Span {
    qsizetype from, to;
    double left, right;
  };
  std::vector<Span> spans;
  qsizetype at = 0;
  for (const QString& other : others) {
    qsizetype found = -1, size = 0;
    for (const QString& form : {bidi::name(other), bidi::isolate(other), other}) {
      found = text.indexOf(form, at);
      size = form.size();
      if (found >= 0) break;
    }
    if (found < 0) return testing::AssertionFailure() << "not in the text: " << other.left(80).toStdString();
    Span s{found, found + size, 1e9, -1e9};
    for (qsizetype p = s.from; p <= s.to; ++p) {
      s.left = std::min(s.left, x(p));
      s.right = std::max(s.right, x(p));
    }
    spans.push_back(s);
    at = s.to;
  }

  double last = -1e9;
  size_t next = 0;  // the first span not yet passed
  for (qsizetype p = 0; p < text.size(); ++p) {
    if (next < spans.size() && p == spans[next].from) {
      if (spans[next].left + 0.5 < last)
        return testing::AssertionFailure()
               << "another's text at " << p << " shows before what precedes it in \"" << text.toStdString()
               << "\"";
      last = spans[next].right;
      p = spans[next].to - 1;
      ++next;
      continue;
    }
    if (!text.at(p).isLetterOrNumber()) continue;
    const double here = x(p);
    if (here + 0.5 < last)
      return testing::AssertionFailure() << "out of order at " << p << " in \"" << text.toStdString() << "\"";
    last = here;
  }
  return testing::AssertionSuccess();
}

// Names that turn text around them: an override left open, isolates and embeddings opened and closed
// out of turn, and right-to-left letters.
inline const QStringList kTurningNames{
    QStringLiteral("\u202E하늘"),     QStringLiteral("\u2067벌 \u202B별"),
    QStringLiteral("\u2069\u202E눈"), QStringLiteral("\u202C\u2066a\u202Eb"),
    QStringLiteral("علي 12"),         QStringLiteral("שלום\u200F"),
};
// Names far past any bound: a long run of one letter, an override left open before a long run, and a
// long right-to-left one.
inline const QStringList kLongNames{
    QString(100'000, u'가'),
    QStringLiteral("\u202E") + QString(100'000, u'a'),
    QString(100'000, QChar(0x05D0)),
};
