// Photo preparation: the keep of a small upright JPEG against re-encoding the same picture, and a
// 12-megapixel photo prepared whole against decoding it alone.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

#include "app/services/photo_prep.h"
#include "bench/support/times_reporter.h"

namespace {

// A photo-like picture: gradients with some detail, so the encoder has real work.
QByteArray photoJpeg(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // Format_RGB32 keeps each pixel as one 32-bit QRgb, so a scan line can be written as an array.
  // The modulo terms lay fine detail over the ramps, and the mask wraps a sum past 255: 254 + 16 =
  // 270 becomes 14.
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 255 / w + (x * y) % 17) & 0xFF, (y * 255 / h + x % 13) & 0xFF, ((x + y) / 7) & 0xFF);
  }
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(85);
  writer.write(image);
  return out.data();
}

// The same JPEG marked as turned half a circle: same size, but it must be re-encoded.
QByteArray turnedHalf(const QByteArray& jpeg) {
  // The explicit sizes here and below matter: the literals hold zero bytes, at which a constructor
  // without a length would stop.
  QByteArray tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x03\0\0\0\0\0\0\0", 26);
  QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 bytes of payload
  // give 34, written high byte first as 0x00 0x22.
  const quint16 length = quint16(payload.size() + 2);
  QByteArray segment("\xFF\xE1", 2);
  segment.append(char(length >> 8)).append(char(length & 0xFF));
  // The segment goes right behind the two-byte start marker; the compressed picture after it stays
  // byte for byte the same.
  return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

const QByteArray& upright() {
  static const QByteArray bytes = photoJpeg(1600, 1200);
  return bytes;
}

const QByteArray& large() {
  static const QByteArray bytes = photoJpeg(4000, 3000);
  return bytes;
}

void BM_KeepUprightJpeg(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(photo_prep::normalizePhoto(upright()));
}

void BM_ReencodeTurnedJpeg(benchmark::State& state) {
  // Spliced before the loop, so only the preparation is timed.
  const QByteArray turned = turnedHalf(upright());
  for (auto _ : state)
    benchmark::DoNotOptimize(photo_prep::normalizePhoto(turned));
}

void BM_Prepare12Megapixels(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(photo_prep::normalizePhoto(large()));
}

void BM_Decode12Megapixels(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh buffer for each pass, since reading moves its position to the end. The data is set
    // before opening because QBuffer refuses setData while open.
    QBuffer in;
    in.setData(large());
    in.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(QImageReader(&in).read());
  }
}

BENCHMARK(BM_KeepUprightJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReencodeTurnedJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prepare12Megapixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode12Megapixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QGuiApplication, which loads its platform plugin as it is constructed; a
  // platform the caller has set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  runBenchmarks(&argc, argv, [](const TimesReporter& t) {
    const double keep = t.real("BM_KeepUprightJpeg"), reencode = t.real("BM_ReencodeTurnedJpeg");
    // Both times must be above zero, which also keeps the ratio's divisor from being zero.
    if (keep > 0 && reencode > 0)
      std::printf("1600x1200 JPEG: kept %.2f ms, re-encoded %.2f ms, the keep %.1fx cheaper\n", keep,
                  reencode, reencode / keep);
    const double prepare = t.real("BM_Prepare12Megapixels"), decode = t.real("BM_Decode12Megapixels");
    if (prepare > 0 && decode > 0)
      std::printf("4000x3000 JPEG: prepared %.1f ms, decoding alone %.1f ms, %.2fx the decode\n", prepare,
                  decode, prepare / decode);
  });
}
