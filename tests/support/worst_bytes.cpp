/*
 * Builds texts and pictures that are costly to handle. Texts are made grapheme by grapheme in
 * grapheme(). Pictures are either real ones encoded by Qt or ones with a false size: pngClaiming
 * assembles its own chunks, while jpegClaiming encodes a small picture and overwrites the size in
 * it.
 */
#include "tests/support/worst_bytes.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>

namespace {

// n is the position in the text and varies the first character of marks and jamo. emoji and flags
// ignore both numbers and give the same grapheme each time.
QString grapheme(worst_bytes::Heavy kind, int codePoints, qsizetype n) {
  switch (kind) {
    case worst_bytes::Heavy::emoji:
      return QStringLiteral("👩‍👩‍👧‍👦");
    case worst_bytes::Heavy::marks: {
      QString g(QChar(u'a' + char16_t(n % 26)));
      for (int i = 1; i < codePoints; ++i)
        g += QChar(char16_t(0x0300 + i % 0x70));
      return g;
    }
    case worst_bytes::Heavy::jamo: {
      // One leading consonant, then vowels and trailing consonants: one syllable block however long.
      QString g(QChar(char16_t(0x1100 + n % 19)));
      for (int i = 1; i < codePoints; ++i)
        g += QChar(char16_t(i < codePoints / 2 ? 0x1161 + i % 21 : 0x11A8 + i % 27));
      return g;
    }
    case worst_bytes::Heavy::flags:
      return QStringLiteral("🇰🇷");
  }
  return QStringLiteral("?");
}

quint32 crc32(const QByteArray& bytes) {
  quint32 c = 0xFFFFFFFFu;
  for (const char b : bytes) {
    c ^= static_cast<uchar>(b);
    for (int k = 0; k < 8; ++k)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The length counts the data alone, while the CRC covers type and data, so those two are joined in
// body first.
void chunk(QByteArray& png, const char* type, const QByteArray& data) {
  uchar len[4];
  qToBigEndian<quint32>(quint32(data.size()), len);
  png.append(reinterpret_cast<const char*>(len), 4);
  QByteArray body(type, 4);
  body += data;
  png += body;
  uchar crc[4];
  qToBigEndian<quint32>(crc32(body), crc);
  png.append(reinterpret_cast<const char*>(crc), 4);
}

}  // namespace

QString worst_bytes::text(qsizetype graphemes, Heavy kind, int codePoints) {
  QString out;
  for (qsizetype i = 0; i < graphemes; ++i)
    out += grapheme(kind, codePoints, i);
  return out;
}

std::string worst_bytes::utf8(qsizetype graphemes, Heavy kind, int codePoints) {
  return text(graphemes, kind, codePoints).toStdString();
}

QByteArray worst_bytes::solidPng(int w, int h) {
  // One byte per pixel and a table of one colour keep a large picture small in memory while it is
  // built.
  QImage image(w, h, QImage::Format_Indexed8);
  image.setColorTable({qRgb(0xf4, 0xc2, 0x5e)});
  image.fill(0);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

QByteArray worst_bytes::jpeg(int w, int h, bool progressive) {
  QImage image(w, h, QImage::Format_RGB32);
  // Not one colour: a scan of edges is what a decoder works for.
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x ^ y) * 3) & 0xff);
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(80);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return out;
}

QByteArray worst_bytes::pngClaiming(int w, int h) {
  // The checksums are right, so a decoder's CRC check does not stop it before it meets the claimed
  // size.
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(quint32(w), reinterpret_cast<uchar*>(ihdr.data()));
  qToBigEndian<quint32>(quint32(h), reinterpret_cast<uchar*>(ihdr.data()) + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // RGBA
  chunk(png, "IHDR", ihdr);
  // One row's worth of deflated zeros: the rest is missing.
  const QByteArray row(qsizetype(std::min(w, 1 << 20)) * 4 + 1, '\0');
  chunk(png, "IDAT", qCompress(row).mid(4));  // a zlib stream after qCompress's own length
  chunk(png, "IEND", {});
  return png;
}

QByteArray worst_bytes::jpegClaiming(int w, int h) {
  QByteArray bytes = jpeg(16, 16);
  // The start-of-frame marker (baseline FFC0 or progressive FFC2) holds the height, then the width.
  for (qsizetype i = 0; i + 8 < bytes.size(); ++i) {
    const auto b = static_cast<uchar>(bytes[i + 1]);
    if (static_cast<uchar>(bytes[i]) == 0xFF && (b == 0xC0 || b == 0xC2)) {
      auto* p = reinterpret_cast<uchar*>(bytes.data()) + i + 5;
      // The fields have 16 bits, so w and h must not exceed 65535.
      qToBigEndian<quint16>(quint16(h), p);
      qToBigEndian<quint16>(quint16(w), p + 2);
      break;
    }
  }
  return bytes;
}
