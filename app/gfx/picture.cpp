/*
 * Renders paint callbacks into images and converts images to and from tightly packed RGBA bytes.
 * Both image makers size their canvas through pixelSize, so a whole and a banded rendering of the
 * same drawing match in size. The banded one leaves the painting to paintInBands, which can also
 * add to an existing image.
 */
#include "app/gfx/picture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/gfx/device_space.h"

namespace {

int pixels(double logical, double scale) {
  const double v = logical * scale;
  // Zero, negative and NaN products all fail this test and give 1, so no side is ever empty.
  if (!(v > 1)) return 1;
  // A hair of slack so that 70.4 × 2 = 140.8000000001 still gives 141, not 142.
  return static_cast<int>(std::min(std::ceil(v - 1e-9), 32768.0));
}

}  // namespace

QSize Picture::pixelSize(double width, double height, double scale) {
  return QSize(pixels(width, scale), pixels(height, scale));
}

QImage Picture::toImage(double width, double height, double scale,
                        const std::function<void(QPainter&)>& paint) {
  QImage image = DeviceSpace::blank(pixelSize(width, height, scale));
  QPainter p(&image);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  p.scale(scale, scale);
  paint(p);
  return image;
}

QImage Picture::toImageInBands(double width, double height, double scale,
                               const std::function<void(QPainter&)>& paint, int rows) {
  QImage image = DeviceSpace::blank(pixelSize(width, height, scale));
  paintInBands(image, scale, paint, rows);
  return image;
}

void Picture::paintInBands(QImage& image, double scale, const std::function<void(QPainter&)>& paint,
                           int rows) {
  if (image.isNull()) return;
  // This branch also takes a zero or negative rows, with which the loop below would never advance.
  if (rows <= 0 || image.height() <= rows) {
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.scale(scale, scale);
    paint(p);
    return;
  }
  // Asking for writable bits detaches an image that shares its data, so the bands write only into
  // this image's own memory.
  uchar* bits = image.bits();
  // With 150 rows and bands of 64, the bands start at 0, 64 and 128, and the last has 22 rows.
  for (int y = 0; y < image.height(); y += rows) {
    // A device of its own rather than a clip: the engine skips whatever lies wholly outside it before
    // rasterising, and no fill can have more rows than the band.
    QImage band(bits + qsizetype(y) * image.bytesPerLine(), image.width(), std::min(rows, image.height() - y),
                image.bytesPerLine(), image.format());
    QPainter p(&band);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Translating before scaling keeps the offset in device rows: at scale 2, logical y 40 is
    // device row 80, which is row 16 of the band starting at 64.
    p.translate(0, -y);
    p.scale(scale, scale);
    paint(p);
  }
}

QByteArray RgbaBytes::read(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  QByteArray out;
  out.reserve(qsizetype(rgba.width()) * rgba.height() * 4);
  for (int y = 0; y < rgba.height(); ++y)
    out.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), qsizetype(rgba.width()) * 4);
  return out;
}

QImage RgbaBytes::toImage(const QByteArray& bytes, int width, int height) {
  // The product is widened before multiplying, so a large width and height cannot overflow int and
  // match a wrong byte count.
  if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4) return {};
  // The view over the bytes lives only until the conversion has copied them.
  const QImage view(reinterpret_cast<const uchar*>(bytes.constData()), width, height, qsizetype(width) * 4,
                    QImage::Format_RGBA8888);
  return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
