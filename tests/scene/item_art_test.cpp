// Item art: paper routines, note, drawing and photo cards, envelope backs, seals and the picture cache.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/scene/envelope.h"
#include "app/scene/textures.h"
#include "tests/scene/scene_testing.h"

using namespace floor_scene;

namespace {

using scenetest::at;
using scenetest::shows;

// Every art test paints without grain.
class PlainArt : public ::testing::Test {
  // Built anew with each test's fixture and gone with it. Without grain a flat area has one
  // colour, which the pixel checks can name.
  scenetest::NoGrains _plain;
};
using Paper = PlainArt;
using NoteArt = PlainArt;
using DrawingArt = PlainArt;
using PhotoArtTest = PlainArt;
using EnvelopeArt = PlainArt;
using EnvelopePictures = PlainArt;

constexpr QRgb kPaper = 0xFFFFF4C2;

// Gives n short numbered lines joined by line breaks; for 0 the text is empty.
QString lines(int n) {
  QStringList l;
  for (int i = 1; i <= n; ++i)
    l << QStringLiteral("줄 %1").arg(i);
  return l.join(u'\n');
}

// Whether a band of the card's front holds dark ink.
bool inkIn(const QImage& card, double top, double bottom) {
  // Rows run from top up to but not including bottom. Columns 26 to 273 stay clear of the margin
  // line at x 19 and of the card's edges. The dark ink 3A3446 has a grey of 56 and a ruled line on
  // this paper about 219, so a limit of 110 tells them apart.
  for (int y = int(top); y < int(bottom); ++y)
    for (int x = 26; x < 274; ++x)
      if (qGray(card.pixel(x, y)) < 110) return true;
  return false;
}

// Paints only the envelope side, 300 px wide; the default height 216 is that of the smallest note
// card.
QImage back(QRgb paper, const std::optional<Envelope>& env, int seed = 7, double h = 216) {
  QImage image(300, int(h), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  envelope::paintEnvelopeBack(p, paper, env, seed, h);
  return image;
}

QImage seal(const QString& name) {
  QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before pictures are compared or
  // tested for being empty.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  envelope::drawSeal(p, name, 30, 30, 40, 1);
  return image;
}

}  // namespace

TEST_F(Paper, ParsingInkToneAndMix) {
  // Spaces around the text, either letter case and a single leading # are accepted, then exactly
  // six hex digits. A sign or 0x is refused even where the length is right. What fails becomes
  // cream for a note and white for the drawings and photos here.
  struct Parse {
    const char* text;
    const char* kind;
    QRgb colour;
  } parses[] = {
      {" #ffF4c2 ", "photo", 0xFFFFF4C2}, {"212d60", "note", 0xFF212D60},
      {"##fff4c2", "photo", 0xFFFFFFFF},  {"", "note", 0xFFFFF4C2},
      {"", "photo", 0xFFFFFFFF},          {"#12345g", "drawing", 0xFFFFFFFF},
      {"+12345", "drawing", 0xFFFFFFFF},  {"0x1234", "drawing", 0xFFFFFFFF},
      {"#1234567", "note", 0xFFFFF4C2},
  };
  for (const Parse& c : parses)
    EXPECT_EQ(textures::parsePaper(QString::fromUtf8(c.text), kinds::itemKind(QString::fromUtf8(c.kind))),
              c.colour)
        << c.text;

  // Light paper gets dark ink and dark paper gets light ink.
  EXPECT_EQ(textures::inkFor(0xFFFFF4C2), 0xFF3A3446u);
  EXPECT_EQ(textures::inkFor(0xFF212D60), 0xFFFAF6ECu);
  // Each channel is multiplied and rounded: 255, 244 and 194 times 0.95 give 242, 232 and 184,
  // which is F2E8B8.
  EXPECT_EQ(textures::tone(0xFFFFF4C2, 0.95), 0xFFF2E8B8u);
  EXPECT_EQ(textures::tone(0xFFFFF4C2, 0.9), 0xFFE6DCAFu);
  EXPECT_EQ(textures::tone(0xFFFFF4C2, 0.8), 0xFFCCC39Bu);
  EXPECT_EQ(textures::tone(0x80FFFFFF, 2), 0xFFFFFFFFu) << "clamped, opaque";
  EXPECT_EQ(textures::mixc(0x00000000, 0xFFFFFFFF, 0), 0x00000000u);
  EXPECT_EQ(textures::mixc(0x00000000, 0xFFFFFFFF, 1), 0xFFFFFFFFu);
  // Alpha is mixed like the colours: C8, 64, 32 and 14 halve to 64, 32, 19 and 0A.
  EXPECT_EQ(textures::mixc(0x00000000, 0xC8643214, 0.5), 0x6432190Au);
  EXPECT_DOUBLE_EQ(textures::luminance(0xFFFFFFFF), 1.0);
}

// Up to seven lines fit the minimum of 216, and the eighth brings the card to 238. The maximum
// cuts ten lines to 220, but the minimum wins over it: a maximum of 200 still gives 216.
TEST_F(NoteArt, HeightFollowsTheTextWithinItsBounds) {
  struct Case {
    int lines;
    double maxHeight, height;
  } cases[] = {{0, 460, 216}, {7, 460, 216}, {8, 460, 238}, {10, 220, 220}, {8, 200, 216}, {30, 460, 460}};
  for (const Case& c : cases) {
    const SheetArt art =
        textures::makeNoteArt(kPaper, lines(c.lines), false, 1, std::nullopt, c.maxHeight, 1.5);
    EXPECT_EQ(art.width, 300);
    EXPECT_EQ(art.height, c.height) << c.lines << " lines, max " << c.maxHeight;
    // The picture holds front and back side by side, so its width is 2 × 300 × 1.5 = 900.
    EXPECT_EQ(art.image.size(), QSize(900, int(std::ceil(c.height * 1.5))));
  }
}

TEST_F(NoteArt, RulesMarginTextAndScribbles) {
  const SheetArt empty = textures::makeNoteArt(kPaper, QString(), false, 1, std::nullopt, 460, 1);
  const QRgb rule = textures::mixc(kPaper, 0xFF7896C8, 0.22);
  for (int row = 0; row < 216; ++row) {
    // Seven rules, 23 px apart, from row 48 to row 186; the other rows must be bare paper.
    const bool ruled = row >= 48 && row <= 186 && (row - 48) % 23 == 0;
    EXPECT_TRUE(shows(at(empty.image, 100, row), ruled ? rule : kPaper, 1)) << "row " << row;
  }
  // The margin line is centred on x = 19, so at scale 1 it lies half on each of two pixels.
  const QRgb margin = textures::mixc(kPaper, textures::mixc(kPaper, 0xFFE66E6E, 0.3), 0.5);
  EXPECT_TRUE(shows(at(empty.image, 18, 5), margin, 2)) << std::hex << at(empty.image, 18, 5);
  EXPECT_TRUE(shows(at(empty.image, 19, 5), margin, 2)) << std::hex << at(empty.image, 19, 5);
  // Rules and margin line are too pale to count as ink, so an empty note must come out clean.
  EXPECT_FALSE(inkIn(empty.image, 28, 216 - 30));

  // Ten lines on a card of at most 220: seven fit, the seventh ends in "…", the eighth band stays empty.
  const SheetArt cut = textures::makeNoteArt(kPaper, lines(10), false, 1, std::nullopt, 220, 1);
  // Text bands start at 28 and are 23 px high, so the seventh runs from 166 to 189. Leaving out 3
  // px at each end keeps strokes of the neighbouring lines from counting.
  EXPECT_TRUE(inkIn(cut.image, 28 + 6 * 23 + 3, 28 + 7 * 23 - 3));
  EXPECT_FALSE(inkIn(cut.image, 28 + 7 * 23 + 3, 220 - 12));

  // Scribbles stand in for a text that is not shown; the seed shapes them.
  const SheetArt scribbled = textures::makeNoteArt(kPaper, QString(), true, 1, std::nullopt, 460, 1);
  // Only the front is compared, the left 300 px, so a difference on the back could not pass for
  // scribbles.
  EXPECT_NE(scribbled.image.copy(0, 0, 300, 216), empty.image.copy(0, 0, 300, 216));
  EXPECT_EQ(scribbled.image, textures::makeNoteArt(kPaper, QString(), true, 1, std::nullopt, 460, 1).image);
  EXPECT_NE(scribbled.image, textures::makeNoteArt(kPaper, QString(), true, 2, std::nullopt, 460, 1).image);
}

TEST_F(DrawingArt, CardSizesAndFaces) {
  // Each card is 26 px larger than its picture where the shape allows: 186 × 106 leaves 160 × 80
  // for a 2:1 drawing, and 300 × 136 leaves 274 × 110 for a 5:2 one held to the maximum width. A
  // size of 0 stands for no drawing, passed as a null image.
  struct Case {
    int iw, ih;
    double w, h;
  } cases[] = {{100, 50, 186, 106}, {50, 50, 200, 170}, {0, 0, 240, 196}, {1000, 400, 300, 136}};
  for (const Case& c : cases) {
    QImage drawing;
    if (c.iw > 0) {
      drawing = QImage(c.iw, c.ih, QImage::Format_ARGB32_Premultiplied);
      drawing.fill(Qt::red);
    }
    const SheetArt art = textures::makeDrawingArt(0xFFE0F0FF, drawing, 3, 300, 2);
    EXPECT_EQ(QSizeF(art.width, art.height), QSizeF(c.w, c.h)) << c.iw << "x" << c.ih;
    // Two faces at scale 2 make the picture 4 w by 2 h, so (w, h) is the centre of the front and x
    // = 3 w the middle of the back.
    EXPECT_EQ(art.image.size(), QSize(int(4 * c.w), int(2 * c.h)));
    if (c.iw > 0) {
      EXPECT_TRUE(shows(art.image.pixel(int(c.w), int(c.h)), 0xFFFF0000, 2)) << "the drawing, centred";
    }
    EXPECT_TRUE(shows(art.image.pixel(int(3 * c.w), 4), textures::tone(0xFFE0F0FF, 0.95), 1)) << "the back";
  }
}

TEST_F(PhotoArtTest, SizesCaptionsAndDevelopment) {
  QImage photo(640, 480, QImage::Format_ARGB32_Premultiplied);
  photo.fill(QColor(40, 160, 220));
  const QString caption = QStringLiteral("바닷가");
  const PhotoArt art = textures::makePhotoArt(caption, true, photo, 5, 300, 260, 1);
  // 640 × 480 into 260 × 300: 260 × 195, border 14, bottom strip 46.
  EXPECT_EQ(art.photoRect, QRectF(22, 22, 260, 195));
  // 260 + 2 × 14 = 288 wide and 14 + 195 + 46 = 255 high. The picture adds 8 px on every side,
  // which is why the photo starts at 8 + 14 = 22.
  EXPECT_EQ(QSizeF(art.cardW, art.cardH), QSizeF(288, 255));
  EXPECT_EQ(QSizeF(art.imageW, art.imageH), QSizeF(304, 271));
  EXPECT_EQ(art.film.size(), QSize(304, 271));
  EXPECT_EQ(art.smallW, 68);
  EXPECT_DOUBLE_EQ(art.smallScale, 68.0 / 288);
  EXPECT_DOUBLE_EQ(art.smallH, 255 * 68.0 / 288);
  // The small front has 4 px to spare on each side: 68 + 8 = 76 wide, and 60.2 + 8 rounded up to
  // 69 high.
  EXPECT_EQ(art.smallFront.size(), QSize(76, int(std::ceil(art.smallH + 8))));
  EXPECT_TRUE(art.canDevelop);
  // Off the gloss band, which crosses the window's diagonal from 0.2 to 0.42.
  EXPECT_TRUE(shows(at(art.developed, 270, 200), qRgb(40, 160, 220), 2)) << "the photo in its window";
  EXPECT_FALSE(shows(at(art.film, 270, 200), qRgb(40, 160, 220), 30)) << "film, not the photo";

  // Other members see neither the photo nor the caption.
  const PhotoArt theirs = textures::makePhotoArt(caption, false, photo, 5, 300, 260, 1);
  EXPECT_FALSE(theirs.canDevelop);
  // Equal cache keys mean that both are the same image, not merely two alike.
  EXPECT_EQ(theirs.developed.cacheKey(), theirs.film.cacheKey());
  EXPECT_EQ(theirs.film, textures::makePhotoArt(QString(), true, photo, 5, 300, 260, 1).film);
  EXPECT_NE(theirs.film, art.film) << "the caption shows only to the viewer";
  // The seed fixes the tape and the tilts.
  EXPECT_EQ(textures::makePhotoArt(caption, true, photo, 5, 300, 260, 1).developed, art.developed);
}

TEST_F(EnvelopeArt, StylesSealsAndPaper) {
  // None is basic with a heart; unknown names fall back; basic follows the paper, the others do not.
  const QImage basic = back(kPaper, Envelope{});
  EXPECT_EQ(back(kPaper, std::nullopt), basic);
  EXPECT_EQ(back(kPaper, Envelope{QStringLiteral("bogus"), QStringLiteral("heart")}), basic);
  EXPECT_EQ(back(kPaper, Envelope{QStringLiteral("basic"), QStringLiteral("bogus")}), basic);
  EXPECT_EQ(back(kPaper, Envelope{QStringLiteral("bogus"), QStringLiteral("star")}),
            back(kPaper, Envelope{QStringLiteral("basic"), QStringLiteral("star")}));
  EXPECT_TRUE(shows(at(basic, 50, 180), 0xFFF2E8B8, 1)) << "body";
  EXPECT_TRUE(shows(at(basic, 225, 20), 0xFFE6DCAF, 1)) << "flap";
  // 60.48 is 0.28 of the height 216, and x 225 is the middle of the right half.
  EXPECT_TRUE(shows(at(basic, 225, 60.48), 0xFFF46078, 1)) << "the heart at the flap tip";
  EXPECT_NE(back(0xFFC2E0F4, Envelope{}), basic);
  for (const QString& style : Envelope::styles()) {
    if (style == u"basic") continue;
    const Envelope e{style, QStringLiteral("wax")};
    // Two different papers must give the same picture, as these styles bring their own colours.
    EXPECT_EQ(back(kPaper, e), back(0xFFC2E0F4, e)) << qPrintable(style);
    EXPECT_EQ(back(kPaper, e, 7), back(kPaper, e, 7)) << qPrintable(style);
  }
  // The seal none leaves the twine bare where the other seals sit.
  const QImage bare = back(kPaper, Envelope{QStringLiteral("kraft"), QStringLiteral("none")});
  EXPECT_TRUE(shows(at(back(kPaper, Envelope{QStringLiteral("kraft"), QStringLiteral("heart")}), 235, 60.48),
                    0xFFF46078, 2));
  // The same pixel that was heart red above shows the twine once no seal covers it.
  EXPECT_TRUE(shows(at(bare, 235, 60.48), 0xFFF4EAD2, 2)) << std::hex << at(bare, 235, 60.48);

  struct Seal {
    const char* name;
    double dx, dy;  // from the centre, in seal sizes of 40
    QRgb colour;
  } seals[] = {{"heart", 0, 0, 0xFFF46078},
               {"star", 0, 0, 0xFFFFC428},
               {"flower", 0, 0, 0xFFFFCE46},
               {"smile", 0, 0.3, 0xFFFFCE3C},
               {"wax", 0.88 * 24, 0, 0xFFAA1A24}};
  // The offsets are added to the centre as pixels: the wax sample lies at 30 + 21.12 = 51.12, near
  // the seal's rim.
  for (const Seal& s : seals)
    EXPECT_TRUE(shows(at(seal(QString::fromUtf8(s.name)), 30 + s.dx, 30 + s.dy), s.colour, 2)) << s.name;
  const QImage empty(seal(QStringLiteral("none")));
  // Drawn directly, an unknown seal paints nothing; the heart in its place appears only through
  // the envelope back and the cached seal pictures.
  EXPECT_EQ(seal(QStringLiteral("bogus")), empty);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(empty.pixel(x, y), 0u) << "the seal none paints nothing";
}

TEST_F(EnvelopePictures, SealNamesAndTheCacheBound) {
  // An unknown seal draws the heart but is kept under its own name.
  const QImage bogus = envelope::sealImage(QStringLiteral("bogus"), 2);
  const QImage heart = envelope::sealImage(QStringLiteral("heart"), 2);
  EXPECT_EQ(bogus, heart);
  // Equal pixels but different keys: the two pictures were made separately, one for each name.
  EXPECT_NE(bogus.cacheKey(), heart.cacheKey());
  EXPECT_EQ(envelope::sealImage(QStringLiteral("bogus"), 2).cacheKey(), bogus.cacheKey());
  // The scale is part of what a picture is kept under, so another scale gives another picture.
  EXPECT_NE(envelope::sealImage(QStringLiteral("bogus"), 1).cacheKey(), bogus.cacheKey());

  // The cache is emptied whole once it holds more than 160 pictures.
  const qint64 first = envelope::envelopeImage(std::nullopt, kPaper, 10, 0.1).cacheKey();
  EXPECT_EQ(envelope::envelopeImage(std::nullopt, kPaper, 10, 0.1).cacheKey(), first);
  // Sizes 11 to 180 add 170 further pictures, enough to pass the bound; the tiny scale keeps them
  // cheap to paint.
  for (int size = 11; size < 11 + 170; ++size)
    envelope::envelopeImage(std::nullopt, kPaper, size, 0.1);
  // A picture painted again gets a new cache key, so a changed key shows that the first one was
  // dropped.
  EXPECT_NE(envelope::envelopeImage(std::nullopt, kPaper, 10, 0.1).cacheKey(), first);
}
