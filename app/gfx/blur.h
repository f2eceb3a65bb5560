// Blurred shapes ("normal" blur mask filters): a shape's coverage under a Gaussian, filled in one colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <memory>

class QPainter;
class QPainterPath;

class BlurMask {
 public:
  struct CacheStats {
    int entries = 0;
    qint64 bytes = 0, hits = 0, misses = 0, made = 0;
  };

  // Masks one painter keeps apart from the shared cache, so that other shapes cannot push them out: a shape
  // that comes back through the same sizes (the light under a door that opens and closes) is blurred once
  // per size. The most recently used `entries` stay.
  class Kept {
   public:
    explicit Kept(int entries);
    ~Kept();
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    CacheStats stats() const;

   private:
    friend class BlurMask;
    struct Store;
    std::unique_ptr<Store> _store;
  };

  // Fills the path in `colour` under a Gaussian blur of standard deviation `sigma` in painter units (the
  // painter's scale scales it). Repeated shapes (the same shape, blur and colour at the same sub-pixel
  // offset) reuse a cached mask, whatever the colour's alpha: from `kept` when given, else the shared cache.
  // A sigma near 0 fills the path unblurred.
  static void fill(QPainter& p, const QPainterPath& path, const QColor& colour, double sigma,
                   Kept* kept = nullptr);
  static void fillRoundedRect(QPainter& p, const QRectF& r, double radius, const QColor& colour,
                              double sigma);
  static void fillEllipse(QPainter& p, const QRectF& r, const QColor& colour, double sigma,
                          Kept* kept = nullptr);

  // The blur itself: a separable Gaussian of `sigma` pixels over an alpha mask (Format_Alpha8), the same
  // size in and out (leave `margin(sigma)` empty pixels around the shape). Keeps the total coverage.
  static QImage blurAlpha(const QImage& alpha, double sigma);
  // A path's anti-aliased coverage (Format_Alpha8) over `area` of device pixels, exactly as one fill makes
  // it, painted in pieces small enough that the raster engine never hands them to its thread pool.
  static QImage coverage(const QPainterPath& devicePath, const QRect& area);
  static int margin(double sigma);

  static CacheStats cacheStats();
  static void clearCache();
};
