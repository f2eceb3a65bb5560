/*
 * Checks the built-in character presets: the id rule, the list parser and the bundled PNG frames.
 * Each frame is examined twice, first by its raw header bytes and then as a decoded image, because
 * the conversion to ARGB32 would hide the file's own depth and colour type. The list and the
 * resource folder are compared both ways, so neither an entry without pictures nor a picture
 * without an entry gets through.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QtEndian>
#include <stdexcept>

#include "assets/presets.h"

namespace {

// What the PNG header says: the size, bits per channel and colour type (6 = RGBA).
struct PngHeader {
  quint32 width = 0, height = 0;
  int depth = 0, colourType = -1;
};

// The offsets follow the PNG layout: 8 signature bytes, 4 length bytes, "IHDR" at 12, then width,
// height, depth and colour type, which ends at byte 26. Anything shorter or different gives the
// default header, which fails the caller's checks.
PngHeader header(const QByteArray& png) {
  PngHeader h;
  if (png.size() < 26 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR") return h;
  const auto* bytes = reinterpret_cast<const uchar*>(png.constData());
  h.width = qFromBigEndian<quint32>(bytes + 16);
  h.height = qFromBigEndian<quint32>(bytes + 20);
  h.depth = bytes[24];
  h.colourType = bytes[25];
  return h;
}

// The rows and columns of pixels the floor counts as opaque (alpha above 16), and how many there are.
struct Opaque {
  // The edges stay -1 when no pixel is opaque, so bottom - top is then 0.
  int pixels = 0, top = -1, bottom = -1, left = -1, right = -1;
};

Opaque opaque(const QImage& image) {
  Opaque o;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) <= 16) continue;
      // Rows are scanned downwards, so the first hit fixes top. It must also seed left, since a
      // minimum taken with -1 would stay -1.
      if (o.pixels++ == 0) o.top = y, o.left = x, o.right = x;
      o.bottom = y;
      o.left = std::min(o.left, x);
      o.right = std::max(o.right, x);
    }
  return o;
}

// One index walks all four edges, so the image must be square; the caller asserts 160 by 160
// first.
bool clearBorder(const QImage& image) {
  for (int i = 0; i < image.width(); ++i)
    if (qAlpha(image.pixel(i, 0)) || qAlpha(image.pixel(i, image.height() - 1)) ||
        qAlpha(image.pixel(0, i)) || qAlpha(image.pixel(image.width() - 1, i)))
      return false;
  return true;
}

}  // namespace

TEST(Presets, ListHasUniqueIdsAndShortKoreanNames) {
  const std::vector<presets::Entry> list = presets::list();
  ASSERT_FALSE(list.empty());
  QSet<QString> seen;
  for (const presets::Entry& e : list) {
    SCOPED_TRACE(e.id.toStdString());
    EXPECT_TRUE(presets::isId(e.id));
    EXPECT_FALSE(seen.contains(e.id)) << "listed twice";
    seen.insert(e.id);
    // Short enough for one line under a small tile, and Korean.
    EXPECT_EQ(e.name, e.name.trimmed());
    EXPECT_GE(e.name.size(), 1);
    EXPECT_LE(e.name.size(), 6);
    // One precomposed Hangul syllable is enough.
    EXPECT_TRUE(std::any_of(e.name.begin(), e.name.end(), [](QChar c) { return c >= u'가' && c <= u'힣'; }));
  }
  EXPECT_EQ(presets::ids().size(), qsizetype(list.size()));
  EXPECT_TRUE(seen.contains(QStringLiteral("doll"))) << "the default doll can be chosen too";
}

TEST(Presets, EveryPresetHasTwoTransparentFramesOfOneStandingCharacter) {
  for (const QString& id : presets::ids()) {
    SCOPED_TRACE(id.toStdString());
    QImage frames[2];
    Opaque boxes[2];
    for (int i = 0; i < 2; ++i) {
      QFile file(presets::picturePath(id, i == 0 ? QStringLiteral("stand") : QStringLiteral("walk")));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
      const QByteArray png = file.readAll();
      const PngHeader h = header(png);
      EXPECT_EQ(h.width, 160u);
      EXPECT_EQ(h.height, 160u);
      EXPECT_EQ(h.depth, 8);
      EXPECT_EQ(h.colourType, 6) << "RGBA";
      frames[i] = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
      // Undecodable data gives a null image, which stops the test here before pixels are read.
      ASSERT_EQ(frames[i].size(), QSize(160, 160));
      EXPECT_TRUE(clearBorder(frames[i])) << "the edge must stay transparent";
      boxes[i] = opaque(frames[i]);
      // More than 2560 of the 25600 pixels.
      EXPECT_GT(boxes[i].pixels, 160 * 160 / 10) << "a body, not a speck";
      EXPECT_GT(boxes[i].bottom - boxes[i].top, 100) << "drawn to the frame's size";
    }
    EXPECT_NE(frames[0], frames[1]) << "the walking frame is a step, not a copy";
    // The floor stands a character on the lowest opaque row of its two frames together: both reach it, so
    // that neither frame hovers above the ground while walking.
    EXPECT_EQ(boxes[0].bottom, boxes[1].bottom);
  }
}

TEST(Presets, NoPictureIsLeftOutOfTheList) {
  const QStringList ids = presets::ids();
  const QStringList files = QDir(QStringLiteral(":/pondlark/presets")).entryList(QDir::Files);
  for (const QString& file : files) {
    if (file == QLatin1String("presets.json")) continue;
    // The last dash is the separator, because an id may hold dashes itself: "a-b-walk.png" belongs
    // to "a-b".
    const qsizetype dash = file.lastIndexOf(u'-');
    EXPECT_TRUE(dash > 0 && ids.contains(file.left(dash))) << file.toStdString();
    EXPECT_TRUE(file.endsWith(QLatin1String("-stand.png")) || file.endsWith(QLatin1String("-walk.png")))
        << file.toStdString();
  }
  // Two frames for each id plus presets.json. With the name checks above, this count also catches
  // a missing frame.
  EXPECT_EQ(files.size(), 2 * ids.size() + 1);
}

TEST(Presets, IdsAreOneShortLowerCaseWord) {
  // Sixteen characters pass and seventeen fail. "cat\n" catches a pattern whose end anchor accepts
  // a final line break.
  const std::pair<const char*, bool> cases[] = {
      {"a", true},
      {"doll", true},
      {"a-b_c9", true},
      {"abcdefghijklmnop", true},
      {"abcdefghijklmnopq", false},
      {"", false},
      {"1cat", false},
      {"Cat", false},
      {"-cat", false},
      {"../cat", false},
      {"cat\n", false},
      {"cat dog", false},
      {"고양이", false},
  };
  for (const auto& [text, ok] : cases)
    EXPECT_EQ(presets::isId(QString::fromUtf8(text)), ok) << text;
}

TEST(Presets, ParseKeepsFileOrderAndRefusesMalformedLists) {
  // "zeta" before "alpha" shows that nothing is sorted, and the extra key "x" is ignored.
  const auto list =
      presets::parse(R"([{"id": "zeta", "name": "제타"}, {"id": "alpha", "name": "알파", "x": 1}])");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, QStringLiteral("zeta"));
  EXPECT_EQ(list[0].name, QStringLiteral("제타"));
  EXPECT_EQ(list[1].id, QStringLiteral("alpha"));
  EXPECT_TRUE(presets::parse("[]").empty());

  // A bad entry makes the parser throw instead of being skipped.
  const char* bad[] = {
      "",
      "not json",
      R"({"id": "cat", "name": "고양이"})",
      R"([1])",
      R"([{"id": "cat"}])",
      R"([{"name": "고양이"}])",
      R"([{"id": 5, "name": "고양이"}])",
      R"([{"id": "cat", "name": null}])",
      R"([{"id": "Cat", "name": "고양이"}])",
      R"([{"id": "../cat", "name": "고양이"}])",
  };
  for (const char* text : bad)
    EXPECT_THROW(presets::parse(text), std::runtime_error) << text;
}
