// End to end: a note card built and laid on the sheet mesh flat and folded, drawing and photo cards, the
// start-up grains and doll, and the cached envelope and seal pictures.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>

#include "app/gfx/image_shader.h"
#include "app/gfx/picture.h"
#include "app/scene/envelope.h"
#include "app/scene/floor_scene.h"
#include "app/scene/scene_assets.h"
#include "app/scene/sheet.h"
#include "app/scene/smath.h"
#include "app/scene/textures.h"
#include "tests/scene/scene_testing.h"

using namespace floor_scene;

namespace {

using scenetest::at;
using scenetest::shows;

constexpr QRgb kPaper = 0xFFFFF4C2;

QImage canvas(int w, int h) {
  QImage c(w, h, QImage::Format_ARGB32_Premultiplied);
  c.fill(Qt::transparent);
  return c;
}

std::string sha1(const QImage& image) {
  return QCryptographicHash::hash(RgbaBytes::read(image), QCryptographicHash::Sha1).toHex().toStdString();
}

}  // namespace

TEST(ItemArtE2e, NoteSheetCardsAssetsAndPictures) {
  std::optional<scenetest::NoGrains> plain(std::in_place);  // grains unloaded until step 7
  // 1. An eight-line note is one line taller than the minimum card, and the same every time.
  const QString eight = QStringLiteral("하나\n둘\n셋\n넷\n다섯\n여섯\n일곱\n여덟");
  const SheetArt card = textures::makeNoteArt(kPaper, eight, false, 7919, std::nullopt, 460, 1);
  EXPECT_EQ(card.width, 300);
  EXPECT_EQ(card.height, 238);
  EXPECT_EQ(card.image.size(), QSize(600, 238));
  EXPECT_EQ(textures::makeNoteArt(kPaper, eight, false, 7919, std::nullopt, 460, 1).image, card.image);

  // 2. Flat at rest: the face undistorted, no seam, the texels as they are.
  const Sheet sheet(card.image, 8, 6, 7919, 300, 238);
  SheetPose rest;
  rest.x = 200;
  rest.y = 200;
  {
    QImage c = canvas(400, 400);
    QPainter p(&c);
    const QRectF drawn = sheet.render(p, rest);
    p.end();
    EXPECT_EQ(drawn, QRectF(QPointF(48, 79), QPointF(353, 322)));
    int holes = 0;
    for (int y = 82; y <= 317; ++y)
      for (int x = 51; x <= 348; ++x)
        holes += qAlpha(c.pixel(x, y)) != 255;
    EXPECT_EQ(holes, 0) << "seams or holes inside the sheet";
    // The first ruled line is card row 48; screen row 129 is on it. The mesh maps texel centres
    // 0.5..299.5 across the 300 px, so compare with the card sampled where the mesh samples it.
    const ImageShader texels(card.image, TileMode::clamp, TileMode::clamp);
    const double sx = 250.5, sy = 129.5;
    const double u = 0.5 + (sx - 50) / 300 * 299, v = 0.5 + (sy - 81) / 238 * 237;
    const QRgb expected = texels.sample(u, v);
    EXPECT_TRUE(shows(at(c, sx, sy), expected, 2)) << std::hex << at(c, sx, sy) << " vs " << expected;
    EXPECT_FALSE(shows(at(c, sx, sy), kPaper, 6)) << "the ruled line is missing";
    EXPECT_TRUE(shows(at(c, sx, sy + 10), kPaper, 1)) << "plain paper between the lines";
  }

  // 3. Folded both ways the envelope face lies on top with the heart seal at the flap tip.
  {
    SheetPose folded = rest;
    folded.foldUp = 1;
    folded.foldLeft = 1;
    QImage c = canvas(400, 400);
    QPainter p(&c);
    const QRectF drawn = sheet.render(p, folded);
    p.end();
    EXPECT_NEAR(drawn.width(), 150 + 5, 2);
    EXPECT_NEAR(drawn.height(), 119 + 5, 2);
    EXPECT_TRUE(shows(at(c, 200, 200 + 0.03 * 238), 0xFFF46078, 8)) << std::hex << at(c, 200, 207.14);
    // The envelope body beside the flap: the basic style's paper toned 0.95.
    EXPECT_TRUE(shows(at(c, 140, 250), 0xFFF2E8B8, 3)) << std::hex << at(c, 140, 250);
  }

  // 4. A small picture of a pose is its size times the ratio, rounded up.
  SheetPose small;
  small.scale = 70.0 / 150;
  small.foldUp = small.foldLeft = 1;
  EXPECT_EQ(sheet.renderSmall(small, 70.4, 50, 2).size(), QSize(141, 100));

  // 5. Width and height swapped: the debug build stops at the sheet's making.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(Sheet(card.image, 8, 6, 7919, 238, 300), "does not match");

  // 6. Drawing and photo cards.
  QImage drawing(100, 50, QImage::Format_ARGB32_Premultiplied);
  drawing.fill(Qt::red);
  const SheetArt drawn = textures::makeDrawingArt(0xFFFFFFFF, drawing, 7919, 300, 1);
  EXPECT_EQ(QSizeF(drawn.width, drawn.height), QSizeF(186, 106));
  const PhotoArt photo = textures::makePhotoArt(QString(), true, QImage(), 7919, 220, 180, 1);
  EXPECT_FALSE(photo.canDevelop);
  EXPECT_EQ(photo.photoRect.size(), QSizeF(180, 180));
  EXPECT_EQ(photo.developed.cacheKey(), photo.film.cacheKey());

  // 7. The grains: built once for every caller, always the same pixels; the noise meets the hash.
  plain.reset();
  EXPECT_LE(scene_assets::grainBuilds(), 1);
  const QFuture<void> first = SceneAssets::load(), second = SceneAssets::load();
  EXPECT_TRUE(first.isFinished());
  EXPECT_TRUE(second.isFinished());
  EXPECT_EQ(scene_assets::grainBuilds(), 1);
  const QImage paper = SceneAssets::paperGrain(), film = SceneAssets::filmGrain();
  EXPECT_EQ(paper.size(), QSize(128, 128));
  EXPECT_EQ(film.size(), QSize(64, 64));
  // Recorded from the formulas worked out apart from this code; the paper's again once its soft noise
  // repeated over the tile.
  EXPECT_EQ(sha1(paper), "534dce7e4850e8a94a0a287785635fa668c830ca");
  EXPECT_EQ(sha1(film), "8de7669fcac1c86caca0a6b8e96dbade85a1b990");
  for (const auto& [i, j, seed] : {std::tuple{0, 0, 14}, {3, -2, 5}, {-7, 11, 9}, {127, 64, 11}})
    EXPECT_DOUBLE_EQ(smath::valueNoise(seed, i, j), smath::hash24(i, j, seed));

  // 8. Envelope and seal pictures, and the default doll.
  const Envelope kraft{QStringLiteral("kraft"), QStringLiteral("star")};
  const Envelope basic{QStringLiteral("basic"), QStringLiteral("heart")};
  const QImage k1 = envelope::envelopeImage(kraft, 0xFFFFF4C2, 120, 2);
  EXPECT_EQ(k1.size(), QSize(240, 170));
  EXPECT_EQ(envelope::envelopeImage(kraft, 0xFFC2E0F4, 120, 2).cacheKey(), k1.cacheKey());
  const QImage b1 = envelope::envelopeImage(basic, 0xFFFFF4C2, 120, 2);
  const QImage b2 = envelope::envelopeImage(basic, 0xFFC2E0F4, 120, 2);
  EXPECT_NE(b1.cacheKey(), b2.cacheKey());
  EXPECT_EQ(envelope::envelopeImage(std::nullopt, 0xFFC2E0F4, 120, 2).cacheKey(), b2.cacheKey());

  const QImage none = envelope::sealImage(QStringLiteral("none"), 3);
  EXPECT_EQ(none.size(), QSize(78, 78));
  // Arc 0 spans 0..0.28 rad clockwise from the right; the gap before arc 1 stays empty.
  auto onRing = [](double angle) {
    return QPointF(3 * (13 + 8.06 * std::cos(angle)), 3 * (13 + 8.06 * std::sin(angle)));
  };
  const QPointF dash = onRing(0.14), gap = onRing(0.4);
  EXPECT_TRUE(shows(at(none, dash.x(), dash.y()), 0xDC968C7D, 2)) << std::hex << at(none, dash.x(), dash.y());
  EXPECT_EQ(qAlpha(at(none, gap.x(), gap.y())), 0);

  const QString stand = scene_assets::dollStandFile(), walk = scene_assets::dollWalkFile();
  scene_assets::setDollFiles(QStringLiteral(":/missing/doll-stand.png"),
                             QStringLiteral(":/missing/doll-walk.png"));
  EXPECT_EQ(DefaultSprite::load().result(), nullptr);
  EXPECT_EQ(DefaultSprite::cached(), nullptr);
  scene_assets::setDollFiles(stand, walk);  // the files are back: the next call makes the doll
  const std::shared_ptr<const SpriteImages> doll = DefaultSprite::load().result();
  ASSERT_NE(doll, nullptr);
  EXPECT_TRUE(doll->isDefault);
  EXPECT_FALSE(doll->stand.isNull());
  EXPECT_FALSE(doll->walk.isNull());
  EXPECT_EQ(DefaultSprite::cached(), doll);
  EXPECT_EQ(DefaultSprite::load().result(), doll);
}
