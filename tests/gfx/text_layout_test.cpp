/*
 * Checks how TextLayout breaks, cuts, aligns and paints text, and when TextCache builds a layout
 * anew. Most tests build a layout from a string, a style and options, then read its line metrics.
 * Where metrics alone could mislead, the layout is painted on a blank image and the inked pixels
 * are measured. Expected sizes come from the style or the options where these fix them, and from
 * loose bounds where the font decides.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <cmath>

#include "app/gfx/text_layout.h"
#include "tests/gfx/gfx_testing.h"

namespace {

// Has to stay long enough to wrap at widths 248 and 176, since tests count on its extra lines.
const QString kLong = QStringLiteral(
    "오늘은 바람이 많이 불어서 종이가 자꾸 날아가요. 그래도 편지는 꼭 전해 줄게요, 기다려 줘!");

// Line height and letter spacing keep TextStyle's defaults; a test that needs others sets them on
// the returned copy.
TextStyle roundStyle(double size, int weight = 400) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.colour = QColor(0x3B, 0x3A, 0x36);
  return s;
}

// The rows of an image that hold any ink.
std::pair<int, int> inkRows(const QImage& i) {
  // An image without ink gives {-1, -1}.
  int top = -1, bottom = -1;
  for (int y = 0; y < i.height(); ++y)
    for (int x = 0; x < i.width(); ++x)
      if (qAlpha(i.pixel(x, y)) > 0) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return {top, bottom};
}

// Scans each row to its end, because the rightmost ink may lie in any of them; -1 means no ink.
int inkRight(const QImage& i) {
  int right = -1;
  for (int y = 0; y < i.height(); ++y)
    for (int x = 0; x < i.width(); ++x)
      if (qAlpha(i.pixel(x, y)) > 0) right = std::max(right, x);
  return right;
}

}  // namespace

TEST(TextLayout, ForcedStrutPutsEveryLineAtTheFixedHeight) {
  TextOptions o;
  o.maxWidth = 248;
  // The height is a multiple of the size, so 14.5 * (23 / 14.5) gives lines of 23.
  o.strut = Strut{QStringLiteral("Round"), 14.5, 23 / 14.5, 400};
  for (double size : {14.5, 22.0, 9.0}) {  // the strut wins over the text's own size
    SCOPED_TRACE(size);
    TextStyle style = roundStyle(size);
    style.height = 1.0;
    const TextLayout t(kLong + QStringLiteral("\n둘째 줄\n\n넷째"), style, o);
    // The text has four paragraphs, one of them empty, so five lines means kLong wrapped at least
    // once, even at size 9.
    ASSERT_GE(t.lineCount(), 5);
    for (int i = 0; i < t.lineCount(); ++i) {
      const TextLayout::Line& l = t.lines()[size_t(i)];
      EXPECT_DOUBLE_EQ(l.top, 23.0 * i);
      EXPECT_DOUBLE_EQ(l.height, 23.0);
      // The first line's top is 0, so its baseline is also the offset expected within every other
      // line.
      EXPECT_DOUBLE_EQ(l.baseline - l.top, t.lines()[0].baseline);
      EXPECT_LE(l.width, 248);
    }
    EXPECT_DOUBLE_EQ(t.height(), 23.0 * t.lineCount());
  }
  // Painted, the second line's ink sits one strut below the first's.
  TextStyle style = roundStyle(14.5);
  const TextLayout two(QStringLiteral("가나다\n가나다"), style, o);
  QImage first = gfxtest::blank(100, 60), both = gfxtest::blank(100, 60);
  {
    // The block ends the painter before the image is read.
    QPainter p(&both);
    two.paint(p, QPointF(0, 0));
  }
  {
    QPainter p(&first);
    TextLayout(QStringLiteral("가나다"), style, o).paint(p, QPointF(0, 23));
  }
  // Only the bottom rows can agree: the two-line image also has the first line's ink above.
  EXPECT_EQ(inkRows(first).second, inkRows(both).second);
}

TEST(TextLayout, LineHeightMultipleAndNaturalLines) {
  TextStyle style = roundStyle(12.5);
  style.height = 1.25;
  TextOptions o;
  o.maxWidth = 176;
  const TextLayout t(kLong, style, o);
  ASSERT_GE(t.lineCount(), 2);
  // 12.5 * 1.25 = 15.625 for each line, whatever the font's own metrics.
  EXPECT_DOUBLE_EQ(t.lines()[1].top, 12.5 * 1.25);
  EXPECT_DOUBLE_EQ(t.height(), 12.5 * 1.25 * t.lineCount());
  // Wrapped text is as wide as the limit; a short line as wide as itself.
  EXPECT_DOUBLE_EQ(t.width(), 176);
  const TextLayout shortLine(QStringLiteral("안녕"), roundStyle(12.5), o);
  EXPECT_EQ(shortLine.lineCount(), 1);
  EXPECT_LT(shortLine.width(), 60);
  EXPECT_DOUBLE_EQ(shortLine.width(), shortLine.lines()[0].width);
  EXPECT_GT(shortLine.height(), 12);
  EXPECT_GT(shortLine.lines()[0].ascent, shortLine.lines()[0].descent);
}

TEST(TextLayout, MaxLinesEndsTheCutWithAnEllipsis) {
  TextOptions o;
  o.maxWidth = 176;
  o.maxLines = 2;
  const TextLayout cut(kLong, roundStyle(12.5), o);
  EXPECT_EQ(cut.lineCount(), 2);
  EXPECT_TRUE(cut.didExceedMaxLines());
  EXPECT_TRUE(cut.shownText().endsWith(QStringLiteral("…")));
  // Without the ellipsis, and any space left before it, the rest must be an unchanged start of the
  // text.
  EXPECT_TRUE(kLong.startsWith(cut.shownText().chopped(1).trimmed()));
  EXPECT_GT(cut.shownText().size(), 20);  // the lines are still filled
  for (const TextLayout::Line& l : cut.lines())
    EXPECT_LE(l.width, 176.01);

  // A hard break before the cut: the last kept line ends in the ellipsis.
  const TextLayout broken(QStringLiteral("하나\n둘\n셋"), roundStyle(12.5), o);
  EXPECT_EQ(broken.lineCount(), 2);
  // The second line would fit as it is; it gets the ellipsis because a third was dropped.
  EXPECT_EQ(broken.shownText(), QStringLiteral("하나\n둘…"));

  // One line, no width limit needed to cut a second paragraph.
  TextOptions one;
  one.maxLines = 1;
  EXPECT_EQ(TextLayout(QStringLiteral("위\n아래"), roundStyle(10), one).shownText(), QStringLiteral("위…"));

  // Text that fits is left alone.
  const TextLayout fits(QStringLiteral("짧은 말"), roundStyle(12.5), o);
  EXPECT_FALSE(fits.didExceedMaxLines());
  EXPECT_EQ(fits.shownText(), QStringLiteral("짧은 말"));

  // A single word too long for one line is cut mid-word.
  TextOptions narrow = o;
  narrow.maxWidth = 40;
  narrow.maxLines = 1;
  const TextLayout word(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), roundStyle(12.5), narrow);
  EXPECT_EQ(word.lineCount(), 1);
  EXPECT_TRUE(word.shownText().endsWith(QStringLiteral("…")));
  EXPECT_LE(word.lines()[0].width, 40.01);
}

TEST(TextLayout, MarkupIsShownLiterally) {
  const QString text = QStringLiteral("<b>x</b>");
  const TextLayout t(text, roundStyle(14));
  EXPECT_EQ(t.shownText(), text);
  QImage literal = gfxtest::blank(120, 30), plainX = gfxtest::blank(120, 30);
  {
    QPainter p(&literal);
    t.paint(p, QPointF(2, 2));
  }
  {
    QPainter p(&plainX);
    TextLayout(QStringLiteral("x"), roundStyle(14)).paint(p, QPointF(2, 2));
  }
  // Both start at x = 2, so 4 * right - 6 is that start plus four widths of "x": ink ending at 9
  // asks for more than 30. Markup taken as formatting would leave a single letter, far short of
  // it.
  EXPECT_GT(inkRight(literal), 4 * inkRight(plainX) - 6);
  EXPECT_NEAR(t.width(), TextLayout(QStringLiteral("<b>x<") + QStringLiteral("/b>"), roundStyle(14)).width(),
              0.01);
}

TEST(TextLayout, AlignmentAndWeight) {
  TextOptions o;
  o.maxWidth = 120;
  o.align = Qt::AlignHCenter;
  const TextLayout centred(QStringLiteral("가운데 정렬은 이렇게 줄마다 가운데"), roundStyle(12), o);
  ASSERT_GE(centred.lineCount(), 2);
  for (const TextLayout::Line& l : centred.lines())
    EXPECT_NEAR(l.left, (centred.width() - l.width) / 2, 1e-9);
  // "Round" at 700 is the bold face: wider than at 400.
  EXPECT_GT(TextLayout(QStringLiteral("3통 기다리는 중"), roundStyle(10, 700)).width(),
            TextLayout(QStringLiteral("3통 기다리는 중"), roundStyle(10, 400)).width());
}

TEST(TextLayout, LetterSpacingWidensEveryLetterAndShowsInTheInk) {
  TextStyle spaced = roundStyle(7.2, 900);
  spaced.letterSpacing = 0.5;
  const TextLayout plain(QStringLiteral("LIVE"), roundStyle(7.2, 900));
  const TextLayout wide(QStringLiteral("LIVE"), spaced);
  // Spacing follows the last letter too: four times 0.5 is 2, and the tolerance of 0.3 rules out
  // the 1.5 of three gaps.
  EXPECT_NEAR(wide.width() - plain.width(), 4 * 0.5, 0.3);
  auto ink = [](const TextLayout& t) {
    QImage i = gfxtest::blank(60, 20);
    QPainter p(&i);
    t.paint(p, QPointF(2, 2));
    // The painter is still in scope at the return, so it is ended by hand before the pixels are
    // read.
    p.end();
    return inkRight(i);
  };
  EXPECT_GT(ink(wide), ink(plain));
}

TEST(TextLayout, CacheRebuildsOnlyWhenTheTextChanges) {
  TextCache cache;
  const TextStyle style = roundStyle(10, 700);
  const TextLayout* first = &cache.get(QStringLiteral("3통 기다리는 중"), style);
  // The same address shows that the stored layout was handed back, not an equal copy.
  EXPECT_EQ(&cache.get(QStringLiteral("3통 기다리는 중"), style), first);
  EXPECT_EQ(cache.builds(), 1);
  cache.get(QStringLiteral("4통 기다리는 중"), style);
  EXPECT_EQ(cache.builds(), 2);
  EXPECT_EQ(cache.get(QStringLiteral("4통 기다리는 중"), style).text(), QStringLiteral("4통 기다리는 중"));
  TextStyle white = style;
  white.colour = Qt::white;
  // The text is unchanged here; a new colour alone must also cause a build.
  cache.get(QStringLiteral("4통 기다리는 중"), white);
  EXPECT_EQ(cache.builds(), 3);
}
