// An image used as paint: clamped, repeated or mirrored in each direction, placed by a transform.
#pragma once

#include <QImage>
#include <QRgb>
#include <QTransform>
#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QPainterPath;
class QRectF;

enum class TileMode { clamp, repeat, mirror };
// mipmap: bilinear, and a mesh drawn much smaller than its image samples a half-size level (fills sample
// the full image).
enum class ImageFilter { nearest, bilinear, mipmap };

class ImageShader {
 public:
  ImageShader() = default;
  // matrix maps image pixels to the coordinates of the painter that fills with the shader.
  ImageShader(const QImage& image, TileMode tileX, TileMode tileY, const QTransform& matrix = {},
              ImageFilter filter = ImageFilter::bilinear);

  // A column-major 4x4 matrix (the scene's form) as a 2D transform; z is dropped.
  static QTransform fromMatrix4(const std::array<double, 16>& m);

  const QImage& image() const { return _image; }  // premultiplied ARGB
  TileMode tileX() const { return _tileX; }
  TileMode tileY() const { return _tileY; }
  const QTransform& matrix() const { return _matrix; }
  ImageFilter filter() const { return _filter; }
  bool isNull() const { return _image.isNull(); }

  // The premultiplied colour at a point of image space (pixel centres sit at +0.5); transparent when null.
  QRgb sample(double x, double y) const;

  // The image halved `n` times (each pixel the mean of four), made once; level 0 is the image.
  const QImage& level(int n) const;

  // Fills a path or a rectangle of painter coordinates (anti-aliased), through the painter's clip, opacity
  // and composition mode.
  void fill(QPainter& p, const QPainterPath& path) const;
  void fillRect(QPainter& p, const QRectF& rect) const;

 private:
  QImage _image;
  TileMode _tileX = TileMode::clamp, _tileY = TileMode::clamp;
  QTransform _matrix;
  ImageFilter _filter = ImageFilter::bilinear;
  mutable QImage _tile;  // what a Qt texture brush repeats: the image, or it mirrored 2x2
  mutable std::vector<QImage> _levels;
};

// Interpolates two premultiplied pixels, f in 0..256: the step of every bilinear sample.
inline uint32_t lerpPixel(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t g = 256 - f;
  const uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
  const uint32_t ag = (((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f) & 0xFF00FF00u;
  return rb | ag;
}

// Maps a texel index into 0..n-1 by a tile mode.
inline int tileIndex(int i, int n, TileMode m) {
  if (i >= 0 && i < n) return i;
  switch (m) {
    case TileMode::clamp:
      return i < 0 ? 0 : n - 1;
    case TileMode::repeat: {
      const int r = i % n;
      return r < 0 ? r + n : r;
    }
    case TileMode::mirror: {
      const int period = 2 * n;
      int r = i % period;
      if (r < 0) r += period;
      return r < n ? r : period - 1 - r;
    }
  }
  return 0;
}
