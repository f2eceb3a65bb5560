/*
 * Checks that stripping a JPEG removes descriptive segments and trailing bytes but keeps the coded
 * picture and what showing it needs, and that malformed input gives no result. The expected file
 * is built with the same helpers as the input, so the two are compared byte for byte.
 */
#include "app/services/jpeg_meta.h"

#include <gtest/gtest.h>

#include <QColorSpace>

#include "tests/services/photo_fixtures.h"

namespace {

using namespace photo_fixtures;

TEST(JpegMeta, KeepsWhatShowingNeedsAndDropsTheRest) {
  for (bool progressive : {false, true}) {
    QImage image = picture(120, 80);
    image.setColorSpace(QColorSpace::DisplayP3);
    const QByteArray base = encode(image, "jpeg", 90, progressive);
    ASSERT_TRUE(hasSegment(base, 0xE2)) << "the encoder wrote the colour profile";
    // The length is explicit because the payload contains zero bytes: 5 letters, then 1 + 1 + 4 +
    // 1 bytes, make 12.
    const QByteArray adobe = segment(0xEE, QByteArray("Adobe\0\x64\0\0\0\0\1", 12));
    // MPF uses the same marker, 0xE2, as the colour profile, so the marker alone can't decide what
    // goes.
    const QByteArray dressed =
        withSegments(base, {exif(1), xmp(), segment(0xED, "Photoshop 3.0\0IPTC"), segment(0xE2, "MPF\0xx"),
                            segment(0xFE, "a comment"), adobe}) +
        QByteArray("\xFF\xD8\xFF\xE1 a second picture after the end");

    const std::optional<QByteArray> out = jpeg_meta::stripped(dressed);
    ASSERT_TRUE(out.has_value()) << progressive;
    EXPECT_EQ(*out, withSegments(base, {adobe})) << "the profile, the JFIF header and Adobe's segment stay";
    EXPECT_EQ(decode(*out), decode(base)) << "the coded picture is untouched";
    for (const char* gone :
         {"Exif", "Pondcam", "xap/1.0", "GPSLatitude", "Photoshop", "MPF", "comment", "second"})
      EXPECT_FALSE(out->contains(gone)) << gone;
  }
}

TEST(JpegMeta, MalformedBytesAreRefused) {
  const QByteArray base = encode(picture(64, 64), "jpeg");
  // A segment's length counts its own two bytes, hence the minimum of 2. Five bytes reach only
  // halfway into the first length.
  const QByteArray cases[] = {
      base.left(base.size() - 2),                 // no end of image
      base.left(base.size() / 2),                 // cut inside the coded data
      base.left(5),                               // cut inside a segment's length
      QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6),  // a length below 2
      QByteArray("\x89PNG\r\n\x1a\n", 8),         // no JPEG
      QByteArray("\xFF\xD8\xFF\xD8\xFF\xD9", 6),  // a second start of image
  };
  for (const QByteArray& bytes : cases)
    EXPECT_FALSE(jpeg_meta::stripped(bytes).has_value()) << bytes.size();
  EXPECT_TRUE(jpeg_meta::isJpeg(base));
  EXPECT_FALSE(jpeg_meta::isJpeg(QByteArray("\xFF\xD8\xFF", 3))) << "needs more than 3 bytes";
}

}  // namespace
