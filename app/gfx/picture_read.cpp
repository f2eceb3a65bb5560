/*
 * Decodes a JPEG or PNG from memory in steps that each can refuse it: format, claimed size, bound,
 * then the pixels. A refusal returns early with its reason and a null image, which makes the Read
 * false. The size is compared with the bound and with shown as the upright picture has it.
 */
#include "app/gfx/picture_read.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace {

bool turned(const QImageReader& reader) {
  // The flag is part of the quarter turns in both directions, mirrored or not, which are the ones
  // that swap width and height; a half turn does not have it.
  return reader.transformation() & QImageIOHandler::TransformationRotate90;
}

}  // namespace

QSize picture_read::fitted(QSize claimed, QSize shown) {
  if (!shown.isValid() || shown.isEmpty() ||
      (claimed.width() <= shown.width() && claimed.height() <= shown.height()))
    return claimed;
  // Integer scaling can bring a thin side to 0: 4000 x 10 inside 100 x 100 gives 100 x 0, raised
  // here to 100 x 1.
  return claimed.scaled(shown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

picture_read::Read picture_read::read(QByteArrayView bytes, const bounds::PictureBound& bound, QSize shown,
                                      QImage::Format as) {
  Read r;
  // Read in place: the bytes outlive the reader.
  QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);

  const QByteArray format = reader.format();
  const bool jpeg = format == "jpeg" || format == "jpg";
  if (!jpeg && (bound.jpegOnly || format != "png")) {
    r.refusal = format.isEmpty()
                    ? QStringLiteral("not a picture")
                    : QStringLiteral("not %1: %2")
                          .arg(bound.jpegOnly ? QStringLiteral("a JPEG") : QStringLiteral("PNG or JPEG"),
                               QString::fromLatin1(format));
    return r;
  }
  QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    r.refusal = QStringLiteral("no size: ") + reader.errorString();
    return r;
  }
  if (turned(reader)) size.transpose();
  r.claimed = size;
  if (size.width() > bound.side || size.height() > bound.side ||
      qint64(size.width()) * size.height() > bound.pixels) {
    r.refusal = QStringLiteral("too large %1x%2").arg(size.width()).arg(size.height());
    return r;
  }
  QSize want = fitted(size, shown);
  if (want != size) {
    // The reader scales before it turns the picture.
    if (turned(reader)) want.transpose();
    // For a turned picture stored as 4000 x 3000 and shown in 300 x 400, want is 300 x 400
    // upright, so the reader is given 400 x 300.
    reader.setScaledSize(want);
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    r.refusal = reader.errorString();
    return r;
  }
  r.image = std::move(image).convertToFormat(as);
  return r;
}
