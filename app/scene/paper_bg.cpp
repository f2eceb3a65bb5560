/*
 * Paints a paper-coloured room in layers from back to front and keeps the result as an image, so
 * that a frame can put it down in one draw. Room::draw calls fit, which paints again when its
 * inputs differ from those of the kept picture, and then draws that picture. Room::veiled derives
 * a second image from the first; fit throws it away at each repaint, so veiled has to come after
 * fit or draw for the wanted size.
 */
#include "app/scene/paper_bg.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/gfx/device_space.h"
#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"

namespace {

constexpr double kGrid = 7;  // px between dots
constexpr int kGrainStrokes = 18;

QColor rgba(QRgb rgb, int alpha) {
  QColor c = QColor::fromRgb(rgb);
  c.setAlpha(alpha);
  return c;
}

}  // namespace

void paper_bg::paintRoomBackground(QPainter& p, const QSizeF& size, double floorY) {
  const double W = size.width(), H = size.height();
  const QRectF all(0, 0, W, H);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(all, QColor(0xFB, 0xF6, 0xEC));

  const QImage grain = SceneAssets::paperGrain();
  if (!grain.isNull()) {
    QBrush brush(grain);
    brush.setTransform(QTransform::fromScale(1.6, 1.6));
    p.save();
    // Multiply darkens the paper where the grain is dark. The inner save and restore keep this
    // mode and the low opacity from reaching the layers that follow.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.setOpacity(0x10 / 255.0);
    p.fillRect(all, brush);
    p.restore();
  }

  // The dot grid on the wall, every other row shifted by half a step.
  p.setPen(Qt::NoPen);
  p.setBrush(rgba(0xC8AA78, 0x12));
  for (int row = 0; row * kGrid < floorY && row * kGrid < H; ++row) {
    const double y = row * kGrid;
    // Odd rows start at 3.5 and even rows at 0, so the first dot of row 1 is centred at (4.9,
    // 9.1).
    for (double x = row % 2 == 1 ? kGrid / 2 : 0; x < W; x += kGrid)
      p.drawEllipse(QPointF(x + 1.4, y + 2.1), 0.9, 0.9);
  }

  if (floorY < H) {
    p.fillRect(QRectF(0, floorY, W, H - floorY), QColor(0xF1, 0xE6, 0xCF));
    // Faint grain strokes on the floor, placed by the lattice hash so they never move.
    const double depth = std::max(1.0, H - floorY - 8);
    p.setPen(QPen(rgba(0xA07840, 0x14), 1));
    for (int i = 0; i < kGrainStrokes; ++i) {
      const double y = floorY + 6 + smath::hash24(i, 3, 7) * depth;
      const double x = smath::hash24(i, 5, 9) * W;
      p.drawLine(QPointF(x, y), QPointF(x + 30 + smath::hash24(i, 8, 1) * 90, y));
    }
  }

  // The line starts left of the picture and its last point lies past W, so neither round cap shows
  // at an edge.
  QPainterPath horizon;
  horizon.moveTo(-2, floorY + 0.5);
  for (double x = 0; x <= W + 8; x += 8)
    horizon.lineTo(x, floorY + 0.5 + 0.6 * std::sin(x / 37) + 0.3 * std::sin(x / 11 + 1));
  QPen ink(QColor(0x3B, 0x3A, 0x36), 2);
  ink.setCapStyle(Qt::RoundCap);
  p.strokePath(horizon, ink);

  const QRectF shadow(0, floorY + 1.5, W, 3.5);
  QLinearGradient fade(shadow.topLeft(), shadow.bottomLeft());
  fade.setColorAt(0, rgba(0x503C14, 0x22));
  fade.setColorAt(1, rgba(0x503C14, 0));
  p.fillRect(shadow, fade);
  p.restore();
}

void paper_bg::fillVeil(QPainter& p, const QSizeF& size, const QColor& colour) {
  const QRectF all(-50, -2000, size.width() + 100, size.height() + 4000);
  DeviceSpace::inBands(p, all, DeviceSpace::kFillRows, [&](QPainter& b) { b.fillRect(all, colour); });
}

void paper_bg::Room::fit(const QSizeF& size, double floorY, double ratio) {
  // Only the presence of the grain counts: a picture painted before it was there is painted again
  // once it is.
  const bool grain = !SceneAssets::paperGrain().isNull();
  if (!_image.isNull() && _size == size && _floorY == floorY && _ratio == ratio && _grain == grain) return;
  // Rounded up so that a fraction of a device pixel still gets a column or row: 360.5 px at ratio
  // 1.5 is 540.75, hence 541.
  _image = QImage(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)),
                  QImage::Format_ARGB32_Premultiplied);
  _image.setDevicePixelRatio(ratio);
  {
    // The block ends the painter before the pixels are read below.
    QPainter rp(&_image);
    paintRoomBackground(rp, size, floorY);
  }
  _opaque = !_image.isNull();
  for (int y = 0; y < _image.height() && _opaque; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(_image.constScanLine(y));
    for (int x = 0; x < _image.width(); ++x)
      if (qAlpha(row[x]) != 255) {
        _opaque = false;
        break;
      }
  }
  // This was made from the old picture, so the next veiled call has to copy afresh.
  _veiled = {};
  _size = size;
  _floorY = floorY;
  _ratio = ratio;
  _grain = grain;
}

void paper_bg::Room::draw(QPainter& p, const QSizeF& size, double floorY, double ratio) {
  fit(size, floorY, ratio);
  p.drawImage(QPointF(0, 0), _image);
}

// The returned reference is to the member, so what it shows changes with the next new colour or
// repaint.
const QImage& paper_bg::Room::veiled(const QColor& colour) {
  if (!_veiled.isNull() && _veil == colour.rgba()) return _veiled;
  _veiled = _image.copy();
  _veiled.setDevicePixelRatio(_image.devicePixelRatio());
  _veil = colour.rgba();
  QPainter vp(&_veiled);
  vp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);  // as the floor paints
  fillVeil(vp, _size, colour);
  return _veiled;
}
