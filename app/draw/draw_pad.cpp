// Colour texts and premultiplied images.
#include "app/draw/draw_pad.h"

namespace draw_pad {

QString colorToHex(const QColor& color) {
  const QColor c = color.toRgb();
  return QStringLiteral("#%1%2%3")
      .arg(c.red(), 2, 16, QLatin1Char('0'))
      .arg(c.green(), 2, 16, QLatin1Char('0'))
      .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

namespace {

inline std::uint8_t premul(int c, int a) {
  const int y = c * a + 128;
  return std::uint8_t((y + (y >> 8)) >> 8);
}

}  // namespace

void rgbaToImageRect(QImage& image, const Rgba& buf, int w, const DirtyRect& rect) {
  if (rect.empty()) return;
  for (int y = rect.y0; y < rect.y1; ++y) {
    const std::uint8_t* src = buf.data() + (std::size_t(y) * std::size_t(w) + std::size_t(rect.x0)) * 4;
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
