// Small generated pictures for the photo tests: encodings, EXIF with an orientation and a location, XMP,
// comment padding to an exact size.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QtEndian>

namespace photo_fixtures {

// A soft gradient with a red block in the top-left corner, so that turns can be seen.
inline QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb(40 + 160 * x / w, 60 + 120 * y / h, 150);
  }
  QPainter(&image).fillRect(0, 0, std::max(8, w / 10), std::max(8, h / 10), QColor(230, 20, 20));
  return image;
}

inline QByteArray encode(const QImage& image, const char* format, int quality = 90,
                         bool progressive = false) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) return {};
  return buffer.data();
}

inline QImage decode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  return reader.read();
}

inline QByteArray segment(quint8 marker, const QByteArray& payload) {
  QByteArray out("\xFF", 1);
  out.append(char(marker));
  const quint16 length = quint16(payload.size() + 2);
  out.append(char(length >> 8)).append(char(length & 0xFF));
  return out + payload;
}

// An EXIF segment (little-endian TIFF) with the camera's make, the orientation and a GPS position.
inline QByteArray exif(int orientation) {
  QByteArray t;
  auto u16 = [&](quint16 v) { t.append(char(v & 0xFF)).append(char(v >> 8)); };
  auto u32 = [&](quint32 v) {
    u16(quint16(v & 0xFFFF));
    u16(quint16(v >> 16));
  };
  auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  t.append("II", 2);
  u16(42);
  u32(8);
  u16(3);  // IFD0 at 8: make, orientation, GPS pointer; then the make's text at 50, the GPS IFD at 58
  entry(0x010F, 2, 8, 50);
  entry(0x0112, 3, 1, quint32(orientation));
  entry(0x8825, 4, 1, 58);
  u32(0);
  t.append("Pondcam", 8);
  u16(2);  // GPS IFD: latitude reference and latitude (three rationals at 88)
  entry(0x0001, 2, 2, quint32('N'));
  entry(0x0002, 5, 3, 88);
  u32(0);
  for (quint32 v : {37u, 1u, 33u, 1u, 123457u, 10000u})
    u32(v);
  return segment(0xE1, QByteArray("Exif\0\0", 6) + t);
}

inline QByteArray xmp() {
  return segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                           "<x:xmpmeta><rdf:Description exif:GPSLatitude=\"37,33.1234N\"/></x:xmpmeta>");
}

// The segments right after the start-of-image marker.
inline QByteArray withSegments(const QByteArray& jpeg, const QList<QByteArray>& segments) {
  QByteArray out = jpeg.left(2);
  for (const QByteArray& s : segments)
    out += s;
  return out + jpeg.mid(2);
}

// Comment segments after the start-of-image marker until the file has exactly size bytes.
inline QByteArray paddedTo(const QByteArray& jpeg, qsizetype size) {
  QList<QByteArray> comments;
  qsizetype rest = size - jpeg.size();
  while (rest > 0) {
    qsizetype take = std::min<qsizetype>(rest, 65537);
    if (rest - take > 0 && rest - take < 4) take -= 4;
    comments << segment(0xFE, QByteArray(take - 4, 'c'));
    rest -= take;
  }
  return withSegments(jpeg, comments);
}

// The quantisation tables (they follow from the quality) and whether the frame is baseline.
inline QByteArray quantTables(const QByteArray& jpeg) {
  QByteArray out;
  qsizetype i = 2;
  while (i + 4 <= jpeg.size() && quint8(jpeg[i]) == 0xFF) {
    const quint8 marker = quint8(jpeg[i + 1]);
    if (marker == 0xDA) break;
    const qsizetype length = (qsizetype(quint8(jpeg[i + 2])) << 8) | quint8(jpeg[i + 3]);
    if (marker == 0xDB) out += jpeg.mid(i + 4, length - 2);
    i += 2 + length;
  }
  return out;
}

inline bool hasSegment(const QByteArray& jpeg, quint8 wanted) {
  qsizetype i = 2;
  while (i + 4 <= jpeg.size() && quint8(jpeg[i]) == 0xFF) {
    const quint8 marker = quint8(jpeg[i + 1]);
    if (marker == wanted) return true;
    if (marker == 0xDA) break;
    i += 2 + ((qsizetype(quint8(jpeg[i + 2])) << 8) | quint8(jpeg[i + 3]));
  }
  return false;
}

}  // namespace photo_fixtures
