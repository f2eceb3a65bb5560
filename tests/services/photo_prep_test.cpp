/*
 * Feeds generated pictures to photo_prep::normalizePhoto and judges the returned bytes by decoding
 * them or scanning their JPEG segments. One table separates files that keep their encoded picture,
 * less metadata, from those encoded anew; the other tests look at single pixels for rotation,
 * averaging and transparency. The fixtures' decode leaves orientation tags unapplied, so a size or
 * pixel read here is what is really stored.
 */
#include "app/services/photo_prep.h"
#include "app/services/jpeg_meta.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tests/services/photo_fixtures.h"

namespace {

using namespace photo_fixtures;

// What a newly encoded photo must be: baseline JPEG at quality 85 with nothing of the camera.
void expectFreshJpeg(const QByteArray& bytes, const std::string& name) {
  // The tables follow from the quality and not from the picture, so one tiny image encoded at 85
  // serves as the reference for photos of any size.
  static const QByteArray q85 = quantTables(encode(picture(16, 16), "jpeg", 85));
  EXPECT_TRUE(jpeg_meta::isJpeg(bytes)) << name;
  // 0xC0 starts a baseline frame and 0xC2 a progressive one.
  EXPECT_TRUE(hasSegment(bytes, 0xC0) && !hasSegment(bytes, 0xC2)) << name << ": baseline";
  EXPECT_EQ(quantTables(bytes), q85) << name << ": quality 85";
  EXPECT_FALSE(hasSegment(bytes, 0xE1)) << name << ": no EXIF or XMP";
  EXPECT_FALSE(hasSegment(bytes, 0xFE)) << name << ": no comments";
}

TEST(PhotoPrep, KeepsSmallUprightJpegsAndReencodesTheRest) {
  const QByteArray upright = encode(picture(1600, 1200), "jpeg");
  // Orientation 1 means already upright, so EXIF as such must not force a new encoding.
  const QList<QByteArray> camera = {exif(1), xmp()};
  // Sizes show the longer side brought down to 1600 and the shorter rounded to nearest: 900 * 1600
  // / 1601 = 899.4 gives 899, 100 * 1600 / 2400 = 66.7 gives 67. The 2 MiB limit is inclusive and
  // applies to the file as picked, padding included.
  const struct {
    std::string name;
    QByteArray bytes;
    bool kept;
    QSize size;
  } cases[] = {
      {"upright 1600x1200 at 2,000,000 bytes",
       paddedTo(withSegments(upright, camera), 2'000'000),
       true,
       {1600, 1200}},
      {"upright at exactly 2 MiB", paddedTo(withSegments(upright, camera), 2'097'152), true, {1600, 1200}},
      {"upright at 2,100,000 bytes", paddedTo(withSegments(upright, camera), 2'100'000), false, {1600, 1200}},
      {"1601x900", encode(picture(1601, 900), "jpeg"), false, {1600, 899}},
      {"2000x2000", encode(picture(2000, 2000), "jpeg"), false, {1600, 1600}},
      {"portrait 1000x3000", encode(picture(1000, 3000), "jpeg"), false, {533, 1600}},
      {"small, orientation 6", withSegments(encode(picture(300, 200), "jpeg"), {exif(6)}), false, {200, 300}},
      {"PNG 800x600", encode(picture(800, 600), "png"), false, {800, 600}},
      {"WebP 640x480", encode(picture(640, 480), "webp"), false, {640, 480}},
      {"TIFF 640x480", encode(picture(640, 480), "tiff"), false, {640, 480}},
      {"BMP 2400x100", encode(picture(2400, 100), "bmp"), false, {1600, 67}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.isEmpty()) << c.name << ": no encoder for the fixture";
    const std::optional<PickedPhoto> photo = photo_prep::normalizePhoto(c.bytes);
    ASSERT_TRUE(photo.has_value()) << c.name;
    EXPECT_EQ(QSize(photo->width, photo->height), c.size) << c.name;
    EXPECT_EQ(decode(photo->bytes).size(), c.size) << c.name << ": the bytes hold what the sizes say";
    if (c.kept) {
      EXPECT_EQ(photo->bytes, upright) << c.name << ": the picked file less its camera data, byte for byte";
    } else {
      expectFreshJpeg(photo->bytes, c.name);
    }
    // A search of the raw bytes also finds remains that hasSegment would miss, since that stops at
    // the scan data.
    for (const char* gone : {"Exif", "Pondcam", "GPSLatitude", "xap/1.0"})
      EXPECT_FALSE(photo->bytes.contains(gone)) << c.name << ": " << gone;
  }
}

TEST(PhotoPrep, AnOrientationIsBakedIntoThePixels) {
  // Orientation 6: the stored picture is shown turned a quarter clockwise, so its top-left red block
  // ends up top right.
  const QByteArray turned = withSegments(encode(picture(300, 200), "jpeg"), {exif(6)});
  const std::optional<PickedPhoto> photo = photo_prep::normalizePhoto(turned);
  ASSERT_TRUE(photo.has_value());
  const QImage upright = decode(photo->bytes);
  ASSERT_EQ(upright.size(), QSize(200, 300));
  // The red block is 30x20 in the stored 300x200 picture; turned clockwise it covers x 180 to 199
  // and y 0 to 29, which holds (195, 5).
  EXPECT_GT(qRed(upright.pixel(195, 5)), 200);
  EXPECT_LT(qGreen(upright.pixel(195, 5)), 60);
  EXPECT_LT(qRed(upright.pixel(5, 5)), 120) << "the old corner is no longer red";
}

TEST(PhotoPrep, ShrinkingAveragesEverySourcePixel) {
  // Black and white columns, halved: area averaging gives grey everywhere, sampling would not.
  QImage stripes(3200, 100, QImage::Format_RGB32);
  // 3200 halves exactly to 1600, so each output column covers one black and one white column,
  // averaging 127.5. Sampling would give pure black or white.
  for (int x = 0; x < stripes.width(); ++x)
    for (int y = 0; y < stripes.height(); ++y)
      stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const std::optional<PickedPhoto> photo = photo_prep::normalizePhoto(encode(stripes, "png"));
  ASSERT_TRUE(photo.has_value());
  const QImage out = decode(photo->bytes);
  ASSERT_EQ(out.size(), QSize(1600, 50));
  // The odd step visits even and odd columns alike; the tolerance leaves room for JPEG loss.
  for (int x = 2; x < out.width() - 2; x += 97)
    EXPECT_NEAR(qGray(out.pixel(x, 25)), 128, 10) << x;
}

TEST(PhotoPrep, SeeThroughPartsTurnWhiteAndNoImageGivesNone) {
  QImage clear(40, 30, QImage::Format_ARGB32);
  // Qt::transparent is black with zero alpha, so merely dropping the alpha would give a black
  // photo.
  clear.fill(Qt::transparent);
  const std::optional<PickedPhoto> photo = photo_prep::normalizePhoto(encode(clear, "png"));
  ASSERT_TRUE(photo.has_value());
  EXPECT_GT(qGray(decode(photo->bytes).pixel(20, 15)), 245);

  // The last input opens with genuine JPEG markers, so a look at the signature is not enough to
  // turn it down.
  for (const QByteArray& bytes :
       {QByteArray(), QByteArray("not a picture at all"), QByteArray("\xFF\xD8\xFF\xE0 cut")})
    EXPECT_FALSE(photo_prep::normalizePhoto(bytes).has_value()) << bytes.toStdString();
}

}  // namespace
