// Where a painter's drawing lands in device pixels, and drawing straight in device pixels.
#pragma once

#include <QRect>
#include <QRectF>
#include <QTransform>
#include <functional>
#include <vector>

class QImage;
class QPainter;
class QPainterPath;

class DeviceSpace {
 public:
  // The painter's whole transform from its coordinates to device pixels (device pixel ratio included).
  static QTransform transform(const QPainter& p);

  // The device pixels the painter may change: the image cut to the clip's bounds. For a device that is not
  // an image and has no clip, a very large rectangle.
  static QRect writable(const QPainter& p);

  // Device pixels touched by a rectangle of painter coordinates, rounded outwards.
  static QRect touched(const QPainter& p, const QRectF& r);
  // Device pixels touched by a rectangle already in device pixels, rounded outwards.
  static QRect roundOut(const QRectF& d);

  // Draws an image pixel for pixel (whatever its own device pixel ratio) with its top-left corner at a device
  // pixel, through the painter's clip, opacity and composition mode. A tall image goes down in bands of rows,
  // each on the calling thread.
  static void drawImage(QPainter& p, QPoint at, const QImage& image);

  // Paints `paint` once for each band of `rows` device rows of `bounds` (painter coordinates, holding all it
  // draws), clipped to the band: the raster engine hands a fill of about 96 spans or more to its thread
  // pool, and waking it costs more than the fill. The pixels are those of painting it once.
  static void inBands(QPainter& p, const QRectF& bounds, int rows,
                      const std::function<void(QPainter&)>& paint);
  // Rows per band for anti-aliased shapes (several spans a row) and for plain fills and images (one).
  static constexpr int kShapeRows = 8, kFillRows = 64;

  // Device rectangles tiling what an anti-aliased fill of the path (device pixels) touches within `area`,
  // each small enough in coverage runs that the raster engine keeps its fill on the calling thread: most
  // shapes take one or a few bands of rows, a row along a long, nearly level rim is cut into columns. Cut
  // columns keep a plain colour's pixels, not a transformed image's (its samples are stepped along a run).
  static std::vector<QRect> pieces(const QPainterPath& devicePath, const QRect& area, bool columns = true);
  // Paints `paint` once for each band of rows of those pieces of `outline` (painter coordinates, holding all
  // it draws with anti-aliased edges), clipped to it: the same pixels as painting it once.
  static void inPieces(QPainter& p, const QPainterPath& outline, const std::function<void(QPainter&)>& paint);

  // The linear size factor of a transform: the square root of how much it scales areas.
  static double scaleOf(const QTransform& t);

  // An empty image of the given size to draw into: premultiplied ARGB, transparent, pixel ratio 1.
  static QImage blank(QSize size);

  // What `paint` draws within `bounds` (painter coordinates), drawn ahead into an image of the device pixels
  // they touch, on the painter's pixel grid and with its render hints; drawImage at `at` puts it back with
  // source-over (the image is cut to the pixels painted, and empty ones change nothing then).
  static QImage capture(const QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& paint,
                        QPoint& at);
};
