// Pictures for tests and benchmarks: encoded small ones, and large single-colour PNGs made by hand (rows
// that repeat the first compress to almost nothing, so a 5,792 x 5,792 one costs a fraction of a second,
// not an encoder's pass over 134 MB of pixels).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>
#include <array>
#include <cstdint>

namespace pictures {

inline QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

inline QImage filled(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(colour));
  return image;
}

inline QByteArray png(int w, int h, QRgb colour) {
  return encoded(filled(w, h, colour), "PNG");
}

inline QByteArray jpeg(int w, int h, QRgb colour, int quality = 80) {
  return encoded(filled(w, h, colour).convertToFormat(QImage::Format_RGB32), "JPEG", quality);
}

inline std::uint32_t crc32(const QByteArray& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes)
    c = table[(c ^ std::uint8_t(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray body = QByteArray(type, 4) + data;
  QByteArray out(4, '\0');
  qToBigEndian(quint32(data.size()), out.data());
  out += body;
  QByteArray crc(4, '\0');
  qToBigEndian(crc32(body), crc.data());
  return out + crc;
}

// A PNG of w x h RGBA pixels of one colour; with pixels false, its header and a few bytes of rows: a
// claim with next to nothing behind it.
inline QByteArray bigPng(int w, int h, QRgb colour, bool pixels = true) {
  QByteArray ihdr(13, '\0');
  qToBigEndian(quint32(w), ihdr.data());
  qToBigEndian(quint32(h), ihdr.data() + 4);
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = 6;  // RGBA
  QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
  if (pixels) {
    const qsizetype row = 1 + qsizetype(w) * 4;
    QByteArray raw(row * h, '\0');  // every row after the first: filter "up", all zero
    for (int x = 0; x < w; ++x) {
      char* p = raw.data() + 1 + qsizetype(x) * 4;
      p[0] = char(qRed(colour));
      p[1] = char(qGreen(colour));
      p[2] = char(qBlue(colour));
      p[3] = char(qAlpha(colour));
    }
    for (int y = 1; y < h; ++y)
      raw[y * row] = 2;
    out += chunk("IDAT", qCompress(raw, 9).mid(4));  // qCompress puts the length before the zlib stream
  } else {
    out += chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4));  // a start of rows, far from all
  }
  return out + chunk("IEND", {});
}

// The 5,792 x 5,792 PNG of the measured stalls (one colour), made once per program.
inline const QByteArray& hugePng() {
  static const QByteArray bytes = bigPng(5792, 5792, qRgba(200, 120, 60, 255));
  return bytes;
}

// A JPEG whose frame header claims w x h over a small picture's data.
inline QByteArray jpegClaiming(int w, int h) {
  QByteArray bytes = jpeg(16, 16, qRgb(0, 0, 0), 90);
  const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
  if (sof < 0) return {};
  qToBigEndian(quint16(h), bytes.data() + sof + 5);
  qToBigEndian(quint16(w), bytes.data() + sof + 7);
  return bytes;
}

}  // namespace pictures
