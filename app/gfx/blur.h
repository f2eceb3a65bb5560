// Blurred shapes ("normal" blur mask filters): a shape's coverage under a Gaussian, filled in one colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;
class QPainterPath;

class BlurMask {
 public:
  // Fills the path in `colour` under a Gaussian blur of standard deviation `sigma` in painter units (the
  // painter's scale scales it). Repeated shapes (the same shape, blur and colour at the same sub-pixel
  // offset) reuse a cached mask, whatever the colour's alpha. A sigma near 0 fills the path unblurred.
  static void fill(QPainter& p, const QPainterPath& path, const QColor& colour, double sigma);
  static void fillRoundedRect(QPainter& p, const QRectF& r, double radius, const QColor& colour,
                              double sigma);
  static void fillEllipse(QPainter& p, const QRectF& r, const QColor& colour, double sigma);

  // The blur itself: a separable Gaussian of `sigma` pixels over an alpha mask (Format_Alpha8), the same
  // size in and out (leave `margin(sigma)` empty pixels around the shape). Keeps the total coverage.
  static QImage blurAlpha(const QImage& alpha, double sigma);
  static int margin(double sigma);

  struct CacheStats {
    int entries = 0;
    qint64 bytes = 0, hits = 0, misses = 0;
  };
  static CacheStats cacheStats();
  static void clearCache();
};
