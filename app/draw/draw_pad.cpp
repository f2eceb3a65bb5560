// Colour texts, premultiplied images and decoded base pictures.
#include "app/draw/draw_pad.h"

#include <QBuffer>
#include <QImageReader>
#include <cstring>

namespace draw_pad {

// toRgb comes first because a QColor may hold HSV or another model. Each channel is padded to two
// digits, so red 5 gives "05" and the text stays seven characters long.
QString colorToHex(const QColor& color) {
  const QColor c = color.toRgb();
  return QStringLiteral("#%1%2%3")
      .arg(c.red(), 2, 16, QLatin1Char('0'))
      .arg(c.green(), 2, 16, QLatin1Char('0'))
      .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

std::optional<QColor> hexToColor(const QString& text) {
  QStringView digits = QStringView(text).trimmed();
  // Just one "#" is dropped. In "##12345" the second one counts as a digit and fails below.
  if (digits.startsWith(u'#')) digits = digits.mid(1);
  if (digits.size() != 6) return std::nullopt;
  uint rgb = 0;
  for (const QChar ch : digits) {
    const char16_t u = ch.unicode();
    // Digits are mapped by hand, so signs, inner blanks and non-ASCII digits are refused.
    const int d = u >= '0' && u <= '9'   ? u - '0'
                  : u >= 'a' && u <= 'f' ? u - 'a' + 10
                  : u >= 'A' && u <= 'F' ? u - 'A' + 10
                                         : -1;
    if (d < 0) return std::nullopt;
    rgb = rgb * 16 + uint(d);
  }
  return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

QColor hex(const QString& text) {
  const auto c = hexToColor(text);
  // The assertion stops debug builds only; a release build goes on with black.
  Q_ASSERT_X(c.has_value(), "draw_pad::_hex", "not a colour text");
  return c.value_or(QColor(0, 0, 0));
}

std::optional<QByteArray> pictureToRgba(const QByteArray& encoded, int w, int h) {
  QBuffer in;
  in.setData(encoded);
  in.open(QIODevice::ReadOnly);
  QImageReader reader(&in);
  // Pixels stay as stored, so the header size and the decoded size refer to the same orientation.
  reader.setAutoTransform(false);
  if (reader.size() != QSize(w, h)) return std::nullopt;
  QImage image = reader.read();
  // Checked again after decoding, since the copy below reads exactly h rows of w pixels.
  if (image.isNull() || image.size() != QSize(w, h)) return std::nullopt;
  image.convertTo(QImage::Format_RGBA8888);  // straight alpha
  // May start uninitialized because the loop writes every row in full; the qsizetype factor keeps
  // the product out of int.
  QByteArray out(qsizetype(w) * h * 4, Qt::Uninitialized);
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + qsizetype(y) * w * 4, image.constScanLine(y), std::size_t(w) * 4);
  return out;
}

namespace {

inline std::uint8_t premul(int c, int a) {
  // Rounded c * a / 255 without a division: 200 at alpha 128 gives 25728, then (25728 + 100) >> 8
  // = 100; 255 at alpha 255 stays 255.
  const int y = c * a + 128;
  return std::uint8_t((y + (y >> 8)) >> 8);
}

}  // namespace

void rgbaToImageRect(QImage& image, const Rgba& buf, int w, const DirtyRect& rect) {
  if (rect.empty()) return;
  // The rectangle is half-open, x1 and y1 excluded, and must lie inside both the buffer and the
  // image.
  for (int y = rect.y0; y < rect.y1; ++y) {
    const std::uint8_t* src = buf.data() + (std::size_t(y) * std::size_t(w) + std::size_t(rect.x0)) * 4;
    // The non-const scanLine detaches, so a QImage copy held elsewhere keeps its old pixels.
    uchar* dst = image.scanLine(y) + std::size_t(rect.x0) * 4;
    for (int x = rect.x0; x < rect.x1; ++x, src += 4, dst += 4) {
      const int a = src[3];
      dst[0] = premul(src[0], a);
      dst[1] = premul(src[1], a);
      dst[2] = premul(src[2], a);
      dst[3] = std::uint8_t(a);
    }
  }
}

QImage rgbaToImage(const Rgba& buf, int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return image;
  rgbaToImageRect(image, buf, w, {0, 0, w, h});
  return image;
}

}  // namespace draw_pad
