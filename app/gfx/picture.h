// Drawings turned into images synchronously at a device pixel ratio, and images read as RGBA bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>

class QPainter;

class Picture {
 public:
  // Runs paint on a canvas scaled by `scale` and answers what it drew as a premultiplied image of
  // max(1, ceil(width·scale)) × max(1, ceil(height·scale)) pixels (pixel ratio 1).
  static QImage toImage(double width, double height, double scale,
                        const std::function<void(QPainter&)>& paint);

  // The same drawing painted a band of `rows` device rows at a time, each band a painter of its own over
  // those rows, all on the calling thread: the raster engine hands a fill of about 96 spans or more to its
  // shared thread pool, and a worker painting off the frame's path must neither wait on that pool nor
  // crowd the frame's fills out of it. `paint` runs once per band and must draw the same each time. The
  // pixels are those of toImage, but for a level where a fill samples an image or a gradient.
  static QImage toImageInBands(double width, double height, double scale,
                               const std::function<void(QPainter&)>& paint, int rows = kBandRows);
  static constexpr int kBandRows = 64;
  // Paints more onto such an image (pixel ratio 1, made at `scale`) the same way, a band at a time.
  static void paintInBands(QImage& image, double scale, const std::function<void(QPainter&)>& paint,
                           int rows = kBandRows);

  // The pixel size of such an image.
  static QSize pixelSize(double width, double height, double scale);
};

class RgbaBytes {
 public:
  // Straight (not premultiplied) red, green, blue, alpha bytes, row after row, without padding.
  static QByteArray read(const QImage& image);

  // The reverse: an image from such bytes, or a null image when their count does not fit the size.
  static QImage toImage(const QByteArray& bytes, int width, int height);
};
