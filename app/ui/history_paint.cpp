#include "app/ui/history_paint.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/gfx/device_space.h"
#include "app/ui/icons.h"
#include "app/ui/tokens.h"

namespace history_paint {

void glyph(QPainter& p, Glyph g, const QRectF& box, const QColor& colour) {
  const double s = std::min(box.width(), box.height());
  const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, std::max(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (g) {
    case Glyph::sparkle: {
      // A four-pointed star and a small one beside it.
      auto star = [&](QPointF c, double rad) {
        QPainterPath path;
        path.moveTo(c.x(), c.y() - rad);
        path.quadTo(c, QPointF(c.x() + rad, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() + rad));
        path.quadTo(c, QPointF(c.x() - rad, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() - rad));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(path);
      };
      star(QPointF(r.left() + s * 0.42, r.top() + s * 0.55), s * 0.4);
      star(QPointF(r.left() + s * 0.8, r.top() + s * 0.22), s * 0.18);
      break;
    }
    case Glyph::bubbles:
      icons::paint(p, Icon::forum, r, colour);
      break;
    case Glyph::equaliser: {
      p.setPen(pen);
      const double heights[] = {0.35, 0.7, 0.5, 0.85, 0.45};
      for (int i = 0; i < 5; ++i) {
        const double x = r.left() + s * (0.14 + i * 0.18);
        const double h = s * heights[i];
        p.drawLine(QPointF(x, r.center().y() - h / 2), QPointF(x, r.center().y() + h / 2));
      }
      break;
    }
    case Glyph::image: {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const QRectF frame = r.adjusted(s * 0.1, s * 0.18, -s * 0.1, -s * 0.18);
      p.drawRoundedRect(frame, s * 0.08, s * 0.08);
      QPainterPath hills;
      hills.moveTo(frame.left() + s * 0.06, frame.bottom() - s * 0.06);
      hills.lineTo(frame.left() + s * 0.3, frame.center().y());
      hills.lineTo(frame.left() + s * 0.48, frame.bottom() - s * 0.2);
      hills.lineTo(frame.left() + s * 0.6, frame.bottom() - s * 0.3);
      hills.lineTo(frame.right() - s * 0.06, frame.bottom() - s * 0.06);
      p.drawPath(hills);
      p.drawEllipse(QPointF(frame.right() - s * 0.2, frame.top() + s * 0.16), s * 0.06, s * 0.06);
      break;
    }
    case Glyph::mic: {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const QRectF head(r.center().x() - s * 0.14, r.top() + s * 0.1, s * 0.28, s * 0.48);
      p.drawRoundedRect(head, s * 0.14, s * 0.14);
      QPainterPath cup;
      cup.moveTo(r.center().x() - s * 0.26, r.top() + s * 0.42);
      cup.cubicTo(r.center().x() - s * 0.26, r.top() + s * 0.78, r.center().x() + s * 0.26,
                  r.top() + s * 0.78, r.center().x() + s * 0.26, r.top() + s * 0.42);
      p.drawPath(cup);
      p.drawLine(QPointF(r.center().x(), r.top() + s * 0.7), QPointF(r.center().x(), r.top() + s * 0.88));
      p.drawLine(QPointF(r.center().x() - s * 0.14, r.top() + s * 0.88),
                 QPointF(r.center().x() + s * 0.14, r.top() + s * 0.88));
      break;
    }
  }
  p.restore();
}

void softShadowLayers(QPainter& p, const QRectF& rect, double radius) {
  p.save();
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 4; ++i) {
    p.setBrush(QColor(0, 0, 0, 12 - i * 2));
    const double grow = 1 + i * 1.5;
    p.drawRoundedRect(rect.translated(0, 2 + i).adjusted(-grow, -grow / 2, grow, grow), radius + grow,
                      radius + grow);
  }
  p.restore();
}

namespace {

// The layers reach 5.5 past the card's sides, from 1.5 below its top to 10.5 below its bottom; a pixel
// more for their soft edges.
constexpr double kSide = 7, kBelow = 12;

struct KeptShadow {
  QSizeF size;
  double radius = 0, scale = 0;
  QPointF offset;  // where the card's corner falls within its device pixel
  QImage image;
};

// A clear picture for a card's shadow at a scale, from kSide left of the card's corner.
QImage shadowBlank(QSizeF card, double scale) {
  const QSizeF outer(card.width() + 2 * kSide, card.height() + kBelow);
  return DeviceSpace::blank(
      QSize(int(std::ceil(outer.width() * scale)) + 1, int(std::ceil(outer.height() * scale)) + 1));
}

// The layers filled into a picture of a card's shadow, its corner offset within the first device pixel.
QImage filled(QSizeF card, double radius, double scale, QPointF offset) {
  QImage image = shadowBlank(card, scale);
  QPainter b(&image);
  b.setRenderHint(QPainter::Antialiasing);
  b.translate(offset);
  b.scale(scale, scale);
  softShadowLayers(b, QRectF(QPointF(kSide, 0), card), radius);
  return image;
}

// The smallest card whose shadow has a column and a row where every layer runs straight: each layer's top
// and bottom do from radius to the width less radius, its sides from 8.75 below the top (where the widest
// layer's corner ends) to 1 above the bottom, each less radius.
QSizeF kitCard(double radius) {
  return QSizeF(2 * radius + 8, 2 * radius + 24);
}

// That card's shadow at an offset in sixteenths of a device pixel, kept per thread: a few kilobytes each.
QImage kit(double radius, double scale, QPointF offset) {
  struct Kit {
    double radius, scale;
    QPointF offset;
    QImage image;
  };
  thread_local std::vector<Kit> kits;
  auto it = std::find_if(kits.begin(), kits.end(), [&](const Kit& k) {
    return k.radius == radius && k.scale == scale && k.offset == offset;
  });
  if (it == kits.end()) {
    if (kits.size() >= 32) kits.erase(kits.begin());
    kits.push_back(Kit{radius, scale, offset, filled(kitCard(radius), radius, scale, offset)});
    return kits.back().image;
  }
  return it->image;
}

// A card's shadow put together from the kits at the offsets its four corners fall at: their corners as they
// are, the straight stretches between them copied from one column or row. The same pixels as the layers
// filled whole, but for the far corners' offsets rounded to a sixteenth of a pixel.
QImage composed(QSizeF card, double radius, double scale, QPointF offset) {
  const QSizeF grown = (card - kitCard(radius)) * scale;
  if (grown.width() < 0 || grown.height() < 0) return filled(card, radius, scale, offset);
  // Where the far sides fall: whole device pixels past the kit's, and a sixteenth-rounded rest.
  const auto split = [](double at, int* whole) {
    const double q = std::round(at * 16) / 16;
    *whole = int(std::floor(q));
    return q - *whole;
  };
  int n = 0, m = 0;
  const double farX = split(offset.x() + grown.width(), &n), farY = split(offset.y() + grown.height(), &m);
  QImage image = shadowBlank(card, scale);
  const QImage anyKit = kit(radius, scale, offset);
  // The cuts, in the kits' pixels: near the straight stretches' middles, whatever the offsets.
  const int xs[] = {0, int((kSide + radius + 2) * scale), int((kSide + radius + 6) * scale), anyKit.width()};
  const int ys[] = {0, int((radius + 11) * scale), int((radius + 21) * scale), anyKit.height()};
  // Where the pieces land: the near ones where they lie in the kit, the far ones shifted by the growth.
  const int toX[] = {0, xs[1], xs[2] + n, xs[3] + n};
  const int toY[] = {0, ys[1], ys[2] + m, ys[3] + m};
  // Side by side on a clear picture, copied pixel for pixel or stretched unsmoothed: the raster engine's
  // own loops, none split over its pool.
  QPainter b(&image);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const QImage from = kit(radius, scale, QPointF(i == 2 ? farX : offset.x(), j == 2 ? farY : offset.y()));
      // A middle piece is the kit's first column or row past the near cut, stretched to the far one.
      const QRect source(xs[i], ys[j], i == 1 ? 1 : xs[i + 1] - xs[i], j == 1 ? 1 : ys[j + 1] - ys[j]);
      b.drawImage(QRect(toX[i], toY[j], toX[i + 1] - toX[i], toY[j + 1] - toY[j]), from, source);
    }
  return image;
}

}  // namespace

void softShadow(QPainter& p, const QRectF& rect, double radius) {
  const QTransform device = DeviceSpace::transform(p);
  const double scale = DeviceSpace::scaleOf(device);
  if (!(scale > 0) || rect.width() * rect.height() * scale * scale > 4e6) {
    softShadowLayers(p, rect, radius);
    return;
  }
  const QPointF origin = rect.topLeft() - QPointF(kSide, 0);
  // Unturned, the picture is made for the corner's place within a device pixel and put down pixel for
  // pixel: the same pixels as the layers filled there.
  const bool upright = device.type() <= QTransform::TxScale;
  QPointF offset;
  QPoint whole;
  if (upright) {
    const QPointF d = device.map(origin);
    whole = QPoint(int(std::floor(d.x())), int(std::floor(d.y())));
    offset = QPointF(std::round((d.x() - whole.x()) * 16) / 16, std::round((d.y() - whole.y()) * 16) / 16);
  }
  // Four fills over a card's rows each woke the raster engine's thread pool: one picture per card size, put
  // down at once, and put together from small kits rather than filled. Kept per thread, as rows are painted
  // ahead on a worker too.
  thread_local std::vector<KeptShadow> kept;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const KeptShadow& k) {
    return k.size == rect.size() && k.radius == radius && k.scale == scale && k.offset == offset;
  });
  if (it != kept.end()) {
    std::rotate(it, it + 1, kept.end());  // the last to go
    it = kept.end() - 1;
  } else {
    if (kept.size() >= 6) kept.erase(kept.begin());
    QImage image = composed(rect.size(), radius, scale, offset);
    kept.push_back(KeptShadow{rect.size(), radius, scale, offset, std::move(image)});
    it = kept.end() - 1;
  }
  if (upright) {
    DeviceSpace::drawImage(p, whole, it->image);
    return;
  }
  // Turned, it is resampled with its edges unsmoothed (its rim is clear): the raster engine then puts it down
  // in one loop of its own rather than in spans split over its pool.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawImage(QRectF(origin, QSizeF(it->image.size()) / scale), it->image);
  p.restore();
}

void fitted(QPainter& p, const QImage& image, const QRectF& box) {
  if (image.isNull()) {
    const double side = std::min(36.0, std::min(box.width(), box.height()) * 0.4);
    glyph(p, Glyph::image, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
          pal::c(pal::lighter));
    return;
  }
  const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                      size.height());
  p.drawImage(target, image);
}

void covered(QPainter& p, const QImage& image, const QRectF& box) {
  if (image.isNull()) return;
  const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  p.save();
  p.setClipRect(box, Qt::IntersectClip);
  p.drawImage(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                     size.height()),
              image);
  p.restore();
}

void pill(QPainter& p, const QRectF& rect, QRgb colour, double border) {
  p.save();
  p.setPen(QPen(pal::c(colour), border));
  p.setBrush(pal::a(colour, 0.12));
  const double r = rect.height() / 2;
  p.drawRoundedRect(rect.adjusted(border / 2, border / 2, -border / 2, -border / 2), r, r);
  p.restore();
}

}  // namespace history_paint
