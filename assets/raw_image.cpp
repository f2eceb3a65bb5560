// raw_image <picture> <out>: a picture as the raster engine holds it, for the app to show without decoding
// it at start-up: two 32-bit words (width, height) in this machine's byte order, then the rows of
// premultiplied ARGB32 pixels, also in this machine's byte order.
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdint>

int main(int argc, char** argv) {
  if (argc != 3) {
    QTextStream(stderr) << "usage: raw_image <picture> <out>" << Qt::endl;
    return 2;
  }
  const QImage picture =
      QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) {
    QTextStream(stderr) << "raw_image: cannot read " << argv[1] << Qt::endl;
    return 1;
  }
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  const uint32_t size[2] = {uint32_t(picture.width()), uint32_t(picture.height())};
  out.write(reinterpret_cast<const char*>(size), sizeof size);
  for (int y = 0; y < picture.height(); ++y)
    out.write(reinterpret_cast<const char*>(picture.constScanLine(y)), qsizetype(picture.width()) * 4);
  return out.flush() ? 0 : 1;
}
