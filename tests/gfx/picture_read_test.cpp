#include <gtest/gtest.h>

#include <QImageWriter>
#include <QPainter>

#include "app/gfx/picture_read.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/pictures.h"

namespace {

constexpr bounds::PictureBound kSmallBound{100, 100 * 80};
constexpr bounds::PictureBound kJpegBound{100, 100 * 80, true};

}  // namespace

// What passes the bound arrives at the size it is shown (scaled down, never up, its shape kept); what
// does not is refused with the reason, in the format the bound takes.
TEST(PictureRead, ReadsWithinTheBoundAtTheShownSizeAndRefusesTheRest) {
  const struct {
    const char* name;
    QByteArray bytes;
    bounds::PictureBound bound;
    QSize shown;
    QSize size;           // invalid: refused
    const char* refusal;  // the start of the reason
  } cases[] = {
      {"png within", pictures::png(80, 60, qRgb(200, 0, 0)), kSmallBound, QSize(40, 40), QSize(40, 30), ""},
      {"jpeg within", pictures::jpeg(80, 60, qRgb(200, 0, 0)), kSmallBound, QSize(40, 40), QSize(40, 30), ""},
      {"never larger", pictures::png(30, 20, qRgb(0, 0, 200)), kSmallBound, QSize(90, 90), QSize(30, 20), ""},
      {"own size", pictures::png(100, 80, qRgb(0, 0, 200)), kSmallBound, QSize(), QSize(100, 80), ""},
      {"tall", pictures::png(10, 100, qRgb(0, 0, 200)), kSmallBound, QSize(50, 20), QSize(2, 20), ""},
      {"thin but too many",
       pictures::png(100, 90, qRgb(0, 0, 200)),
       kSmallBound,
       QSize(50, 50),
       {},
       "too large 100x90"},
      {"side past",
       pictures::png(101, 10, qRgb(0, 0, 200)),
       kSmallBound,
       QSize(50, 50),
       {},
       "too large 101x10"},
      {"png claim",
       pictures::bigPng(30000, 30000, qRgb(1, 2, 3), false),
       kSmallBound,
       QSize(50, 50),
       {},
       "too large 30000x30000"},
      {"jpeg claim",
       pictures::jpegClaiming(4096, 3072),
       kSmallBound,
       QSize(50, 50),
       {},
       "too large 4096x3072"},
      {"png where jpeg",
       pictures::png(8, 8, qRgb(0, 0, 200)),
       kJpegBound,
       QSize(50, 50),
       {},
       "not a JPEG: png"},
      {"webp",
       pictures::encoded(pictures::filled(8, 8, qRgb(9, 9, 9)), "WEBP"),
       kSmallBound,
       QSize(50, 50),
       {},
       "not PNG or JPEG: webp"},
      {"bmp",
       pictures::encoded(pictures::filled(8, 8, qRgb(9, 9, 9)), "BMP"),
       kJpegBound,
       QSize(50, 50),
       {},
       "not a JPEG: bmp"},
      {"garbage", QByteArray("not a picture at all"), kSmallBound, QSize(50, 50), {}, "not a picture"},
      {"nothing", QByteArray(), kSmallBound, QSize(50, 50), {}, "not a picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const picture_read::Read r = picture_read::read(c.bytes, c.bound, c.shown);
    if (c.size.isValid()) {
      ASSERT_TRUE(r) << r.refusal.toStdString();
      EXPECT_EQ(r.image.size(), c.size);
      EXPECT_EQ(r.image.format(), QImage::Format_ARGB32_Premultiplied);
      EXPECT_TRUE(r.refusal.isEmpty());
    } else {
      EXPECT_FALSE(r);
      EXPECT_TRUE(r.refusal.startsWith(QString::fromLatin1(c.refusal))) << r.refusal.toStdString();
    }
  }
}

// A header's claim is all that is read of a picture past the bound: its pixels are never allocated,
// whether the data behind the claim is there or not.
TEST(PictureRead, AClaimPastTheBoundAllocatesNoPixels) {
  const QByteArray& huge = pictures::hugePng();
  const QByteArray claims[] = {huge, pictures::bigPng(30000, 30000, qRgb(1, 2, 3), false),
                               pictures::jpegClaiming(10000, 10000)};
  for (const QByteArray& bytes : claims) {
    AllocWatch watch(1 << 20);
    if (!watch.available()) GTEST_SKIP() << "the allocator's hooks come with the sanitizers";
    const picture_read::Read r = picture_read::read(bytes, bounds::kCharSprite, QSize(320, 320));
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.refusal.startsWith(QStringLiteral("too large"))) << r.refusal.toStdString();
    EXPECT_LT(watch.largest(), std::size_t(1) << 20);
  }
  // A large picture that a bound takes is decoded, and the watch sees its pixels.
  AllocWatch watch(1 << 20);
  const picture_read::Read taken =
      picture_read::read(pictures::bigPng(2048, 2048, qRgb(1, 2, 3)),
                         bounds::PictureBound{2048, qint64(2048) * 2048}, QSize(64, 64));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken.image.size(), QSize(64, 64));
  EXPECT_EQ(taken.claimed, QSize(2048, 2048));
  EXPECT_GT(watch.largest(), std::size_t(8) << 20);
}

// A photo turned by its camera data is bounded, fitted and shown upright.
TEST(PictureRead, ATurnedPhotoIsMeasuredAndFittedUpright) {
  QImage stored(120, 40, QImage::Format_RGB32);
  stored.fill(Qt::white);
  QPainter(&stored).fillRect(0, 0, 20, 20, Qt::red);  // the stored top left
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  writer.setQuality(95);
  ASSERT_TRUE(writer.write(stored));

  const picture_read::Read r = picture_read::read(bytes, bounds::PictureBound{200, 200 * 200}, QSize(20, 60));
  ASSERT_TRUE(r) << r.refusal.toStdString();
  EXPECT_EQ(r.claimed, QSize(40, 120));
  EXPECT_EQ(r.image.size(), QSize(20, 60));
  // Upright, the stored top left lies at the top right.
  EXPECT_GT(qRed(r.image.pixel(16, 3)), 200);
  EXPECT_LT(qGreen(r.image.pixel(16, 3)), 60);
  EXPECT_GT(qGreen(r.image.pixel(3, 3)), 200) << "the top left is the stored bottom left, white";
  // Turned, it is 120 high: past a bound of 100 a side whichever way it lies.
  EXPECT_FALSE(picture_read::read(pictures::encoded(stored.transformed(QTransform().rotate(90)), "PNG"),
                                  bounds::PictureBound{100, 100 * 100}, QSize()));
}

// Straight RGBA keeps a nearly clear pixel's colour, which premultiplying would round away.
TEST(PictureRead, StraightAlphaKeepsEveryValue) {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(10, 200, 30, 3));
  const picture_read::Read r =
      picture_read::read(pictures::encoded(image, "PNG"), kSmallBound, QSize(), QImage::Format_RGBA8888);
  ASSERT_TRUE(r);
  const uchar* px = r.image.constScanLine(0);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(px), 4), QByteArray("\x0a\xc8\x1e\x03", 4));
}
