// A text from outside held to what a conforming sender never reaches: whole graphemes up to a count, each
// of them at most its first code points.
#include <gtest/gtest.h>

#include <QList>
#include <QTextBoundaryFinder>

#include "app/core/text_bound.h"

namespace {

using text_bound::kGraphemeCodePoints;
using text_bound::kNameGraphemes;

const QString kMore = QStringLiteral("…");

QString marks(qsizetype n, char16_t mark = 0x0301) {
  return QString(n, QChar(mark));
}

// The graphemes of text as Qt finds them, each as its number of code points.
QList<qsizetype> graphemeSizes(const QString& text) {
  QList<qsizetype> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
    out.append(QStringView(text).sliced(start, end - start).toUcs4().size());
    start = end;
  }
  return out;
}

TEST(TextBound, ANameKeepsWholeGraphemesUpToItsCountEachOfItsFirstCodePoints) {
  const QString han = QString::fromUcs4(U"\u1112\u1161\u11AB");  // 한, as three jamo
  const QString emoji = QString::fromUcs4(
      U"\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC"  // 10 code points
      U"\U0001F468\U0001F3FB\u200D\U0001F469\U0001F3FB\u200D\U0001F467\U0001F3FB\u200D\U0001F466\U0001F3FB"
      U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"  // England, 14 units
      U"#\uFE0F\u20E3");
  const QString pairMark = QString::fromUcs4(U"\U0001D167");  // a combining mark beyond the BMP
  const QString full = QStringLiteral("a") + marks(kGraphemeCodePoints - 1);
  const QChar high(char16_t(0xD800)), low(char16_t(0xDC00));
  const struct {
    const char* what;
    QString text;
    QString kept;
  } cases[] = {
      {"ASCII", QStringLiteral("mina_01"), QStringLiteral("mina_01")},
      {"Korean", QStringLiteral("하늘 바다"), QStringLiteral("하늘 바다")},
      {"nothing", QString(), QString()},
      {"at the count", QString(kNameGraphemes, u'가'), QString(kNameGraphemes, u'가')},
      {"one past it", QString(kNameGraphemes + 1, u'가'), QString(kNameGraphemes, u'가') + kMore},
      {"a hundred thousand letters", QString(100'000, u'a'), QString(kNameGraphemes, u'a') + kMore},
      {"jamo clusters at the count", han.repeated(kNameGraphemes), han.repeated(kNameGraphemes)},
      {"jamo clusters one past it", han.repeated(kNameGraphemes + 1), han.repeated(kNameGraphemes) + kMore},
      {"emoji sequences whole", emoji.repeated(3), emoji.repeated(3)},
      {"a grapheme of as many code points as it keeps", full.repeated(3), full.repeated(3)},
      {"a grapheme of one more", (full + marks(1)).repeated(3), full.repeated(3)},
      {"a grapheme of many marks among others", QStringLiteral("a") + marks(500) + QStringLiteral("bc"),
       full + QStringLiteral("bc")},
      {"a syllable under many marks", QStringLiteral("가") + marks(40) + QStringLiteral("나다"),
       QStringLiteral("가") + marks(kGraphemeCodePoints - 1) + QStringLiteral("나다")},
      {"marks beyond the BMP are never split", QStringLiteral("a") + pairMark.repeated(40) + u'b',
       QStringLiteral("a") + pairMark.repeated(kGraphemeCodePoints - 1) + u'b'},
      // Only a head is read: a grapheme that runs past it ends the text.
      {"one grapheme of a hundred thousand marks", QStringLiteral("a") + marks(100'000), full + kMore},
      {"a hundred thousand marks alone", marks(100'000), marks(kGraphemeCodePoints) + kMore},
      {"a grapheme past the head, then more", QStringLiteral("a") + marks(5'000) + QStringLiteral("b"),
       full + kMore},
      {"lone surrogates", QString(high) + u'a' + low + u'b', QString(high) + u'a' + low + u'b'},
      {"a hundred thousand lone surrogates", QString(100'000, high), QString(kNameGraphemes, high) + kMore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_bound::name(c.text), c.kept);
    EXPECT_EQ(text_bound::name(c.kept), c.kept) << "bounded again, a kept text stays as it is";
    if (!c.text.contains(high) && !c.text.contains(low)) {
      EXPECT_EQ(text_bound::cutUtf8(c.text.toStdString(), kNameGraphemes), c.kept) << "from UTF-8";
    }
  }
}

TEST(TextBound, ASentenceKeepsMoreGraphemesUnderTheSameRule) {
  const qsizetype n = text_bound::kSentenceGraphemes;
  EXPECT_EQ(text_bound::sentence(QString(n, u'말')), QString(n, u'말'));
  EXPECT_EQ(text_bound::sentence(QString(n + 1, u'말')), QString(n, u'말') + kMore);
  EXPECT_EQ(text_bound::sentence(QString(80'000, u'말')), QString(n, u'말') + kMore);
  EXPECT_EQ(text_bound::sentence(QStringLiteral("a") + marks(80'000)),
            QStringLiteral("a") + marks(kGraphemeCodePoints - 1) + kMore);
}

// A text already held to a count of its own (a chat, a note) keeps all its graphemes, each cut alike.
TEST(TextBound, EachGraphemeOfALongTextIsCutAndNothingElse) {
  const QString full = QStringLiteral("a") + marks(kGraphemeCodePoints - 1);
  const struct {
    const char* what;
    QString text;
    QString kept;
  } cases[] = {
      {"plain", QString(4'000, u'가'), QString(4'000, u'가')},
      {"lines", QStringLiteral("줄\n").repeated(1'000), QStringLiteral("줄\n").repeated(1'000)},
      {"one grapheme of many marks", QStringLiteral("a") + marks(3'999), full},
      {"many such graphemes", (QStringLiteral("a") + marks(40)).repeated(50) + u'z',
       full.repeated(50) + u'z'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_bound::eachGrapheme(c.text), c.kept);
  }
}

// Cut graphemes whose cut ends would join again when set side by side: what comes back, segmented
// afresh, holds both bounds, and keeps a grapheme for each one it took.
TEST(TextBound, CutGraphemesDoNotJoinAgain) {
  const QChar stop(char16_t(0x2060));
  const QString lead(17, QChar(0x1100));  // leading jamo join each other without end
  const QString prepend(20, QChar(0x0600));
  const QString woman = QString::fromUcs4(U"\U0001F469");
  const QString zwj(QChar(0x200D));
  const QString skin = QString::fromUcs4(U"\U0001F3FB");
  const QString flag = QString::fromUcs4(U"\U0001F1F0\U0001F1F7");
  const QString chain = (woman + zwj).repeated(12) + woman;  // cut after a ZWJ, before the next woman
  const struct {
    const char* what;
    QString unit;       // repeated until far past every bound
    qsizetype visible;  // code points a kept unit shows at least
  } cases[] = {
      {"leading jamo runs, each closed by a vowel", lead + QChar(0x1161), 8},
      {"leading jamo runs, each closed by a syllable", lead + QChar(0xAC00), 8},
      {"emoji chains joined by ZWJ", chain, 8},
      {"a ZWJ cut from the emoji after it", woman + skin + marks(13, 0xFE0F) + zwj + woman, 8},
      {"prepended marks before a letter", prepend + u'a', 8},
      {"prepended marks cut in a flag", QString(15, QChar(0x0600)) + flag + marks(3) + flag, 8},
      {"a letter under marks", QStringLiteral("a") + marks(40), 8},
      {"mixed", lead + QChar(0x1161) + chain + prepend + u'b' + flag + QStringLiteral("가") + marks(30), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString text = c.unit.repeated(400);
    const struct {
      const char* how;
      QString got;
      qsizetype graphemes;
    } results[] = {
        {"name", text_bound::name(text), kNameGraphemes},
        {"sentence", text_bound::sentence(text), text_bound::kSentenceGraphemes},
        {"from UTF-8", text_bound::cutUtf8(text.toStdString(), kNameGraphemes), kNameGraphemes},
        {"each grapheme", text_bound::eachGrapheme(text), text.size()},
    };
    for (const auto& r : results) {
      SCOPED_TRACE(r.how);
      QList<qsizetype> sizes = graphemeSizes(r.got);
      if (r.got.endsWith(kMore)) {
        EXPECT_EQ(sizes.takeLast(), 1) << "the mark of the cut stands alone";
        if (r.got.chopped(1).endsWith(stop)) sizes.removeLast();
      }
      EXPECT_LE(sizes.size(), r.graphemes);
      EXPECT_GE(sizes.size(), std::min<qsizetype>(r.graphemes / 2, 400)) << "each unit keeps a grapheme";
      for (qsizetype n : sizes)
        ASSERT_LE(n, kGraphemeCodePoints);
      EXPECT_GE(r.got.toUcs4().size(), std::min<qsizetype>(r.graphemes / 2, 400) * c.visible);
      EXPECT_EQ(text_bound::cut(r.got, text.size()), r.got) << "bounded again, it stays as it is";
    }
  }
}

}  // namespace
