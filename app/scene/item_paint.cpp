// Painting notes and drawings (the folded picture or the mesh), the glow under resting items, and the mark of
// an item for several.
#include "app/scene/item_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/blur.h"
#include "app/gfx/device_space.h"
#include "app/gfx/paint_watch.h"
#include "app/scene/envelope.h"
#include "app/scene/item_kinds.h"
#include "app/scene/labels.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr QRgb kCard = 0xFFFFFDF7;
constexpr QRgb kOutline = 0xFF3B3A36;

QColor rgba(int r, int g, int b, double alphaByte) {
  return QColor(r, g, b, std::clamp(int(std::lround(alphaByte)), 0, 255));
}

// A 12 × 15 card turned about its centre.
void markCard(QPainter& p, const QPointF& centre, double angle) {
  p.save();
  p.translate(centre);
  p.rotate(angle * 180 / kPi);
  const QRectF r(-6, -7.5, 12, 15);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(kCard));
  p.drawRoundedRect(r, 1.5, 1.5);
  strokeRoundedRect(p, r, 1.5, QColor::fromRgba(kOutline), 1.2);
  p.restore();
}

// Two cards and a red badge with the count, about the mark point (0, 0).
void paintMark(QPainter& p, int count) {
  markCard(p, QPointF(3, -3), 0.18);
  markCard(p, QPointF(0, 0), -0.08);
  const QPointF centre(10, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE4, 0x57, 0x2E));
  p.drawEllipse(centre, 7.5, 7.5);
  QPainterPath ring;
  ring.addEllipse(centre, 8.1, 8.1);
  ring.addEllipse(centre, 6.9, 6.9);
  p.fillPath(ring, QColor::fromRgba(kOutline));
  const TextLayout text = floor_scene::pillText(QString::number(count), 0xFFFFFFFF, 9.5);
  text.paint(p, centre - QPointF(text.width() / 2, text.height() / 2));
}

bool samePose(const SheetPose& a, const SheetPose& b) {
  return a.x == b.x && a.y == b.y && a.scale == b.scale && a.rot == b.rot && a.foldUp == b.foldUp &&
         a.foldLeft == b.foldLeft && a.crumple == b.crumple && a.wrinkle == b.wrinkle && a.tilt == b.tilt &&
         a.alpha == b.alpha && a.shadow == b.shadow;
}

// An open sheet lies still: its mesh and shadow are drawn once into a picture on the device's pixel grid,
// within one level of drawing them afresh; none under a turned transform.
const Item::Snap* openSnap(const QPainter& p, Item& item) {
  const Sheet& sheet = *item.sheet;
  const SheetPose& pose = item.pose;
  const QTransform device = DeviceSpace::transform(p);
  if (device.type() > QTransform::TxScale) return nullptr;
  Item::Snap& snap = item.openSnap;
  if (snap.image.isNull() || snap.device != device || !samePose(snap.pose, pose)) {
    // The shadow reaches 10 px below and 4 px right of the sheet, blurred by (10 s + 4) / 2.
    const double sigma = (10 * pose.scale + 4) / 2;
    const double reach = 12 + 3 * sigma + 4;
    const double w = sheet.w * pose.scale, h = sheet.h * pose.scale;
    snap.image = DeviceSpace::capture(
        p, QRectF(pose.x - w / 2 - reach, pose.y - h / 2 - reach, w + 2 * reach, h + 2 * reach),
        [&](QPainter& ahead) { snap.drawn = sheet.render(ahead, pose); }, snap.at);
    snap.pose = pose;
    snap.device = device;
  }
  return &snap;
}

void noteOpen(Item& item) {
  const double w = item.sheet->w * item.pose.scale, h = item.sheet->h * item.pose.scale;
  item.openRect = QRectF(item.pose.x - w / 2, item.pose.y - h / 2, w, h);
  item.hitRect = item.openRect;
}

}  // namespace

void floor_scene::paintGlow(QPainter& p, const QPointF& centre, double halfW, double halfH,
                            const QColor& colour, double sigma) {
  QPointF at = centre;
  const QTransform device = DeviceSpace::transform(p);
  if (device.type() <= QTransform::TxScale) {
    const QPointF d = device.map(centre);
    at = device.inverted().map(QPointF(std::round(d.x()), std::round(d.y())));
  }
  BlurMask::fillEllipse(p, QRectF(at.x() - halfW, at.y() - halfH, 2 * halfW, 2 * halfH), colour, sigma);
}

double floor_scene::restGlowLevel(const Item& item) {
  if (!item.src.mine) return item.press > 0.01 ? item.press * 0.5 : 0;
  double level = item.press;
  if (item.wiggle > 0) level = std::max(level, std::sin((0.8 - item.wiggle) * kPi / 0.8));
  return std::max(level, 0.18);
}

void SheetKind::paintShadow(QPainter& p, Item& item, double height) const {
  if (item.showSheet) return;
  switch (item.ph) {
    case Ph::wait:
    case Ph::lift:
    case Ph::unfold:
    case Ph::open:
    case Ph::refold:
    case Ph::spectate:
      return;
    default:
      break;
  }
  // Fades as the item rises, gone 240 px up.
  const double k = smath::clamp01(1 - (floorY(item, height) - item.y) / 240);
  const double b = item.smallW * item.zoom * 0.42 * (0.5 + 0.5 * k);
  const double h = 0.22 * b + 1.5;
  if (!(b > 0)) return;
  BlurMask::fillEllipse(p, QRectF(item.x - b, height - 1.2 - h, 2 * b, 2 * h), rgba(30, 20, 30, k * 60), 2);
}

void SheetKind::paintBody(QPainter& p, Item& item, double) const {
  if (item.showSheet) {
    if (!item.sheet) return;
    if (item.sheet->image.isNull()) {
      _paintFlatStandIn(p, item);
      return;
    }
    if (item.ph != Ph::open) {
      item.openSnap = {};
      item.hitRect = item.sheet->render(p, item.pose);
      return;
    }
    if (const Item::Snap* snap = openSnap(p, item))
      DeviceSpace::drawImage(p, snap->at, snap->image);
    else
      item.sheet->render(p, item.pose);  // turned: drawn afresh
    noteOpen(item);
    return;
  }

  if (item.ph == Ph::floor) {
    const double level = floor_scene::restGlowLevel(item);
    if (level > 0.01) {
      const double e = item.smallW * item.zoom * (1 + 0.15 * item.press);
      floor_scene::paintGlow(p, QPointF(item.x, item.y), e, 0.8 * e, rgba(0xFF, 0xE2, 0x6E, level * 200),
                             0.35 * e);
    }
  }

  const double s = item.zoom * (1 + 0.12 * item.press);
  if (item.small_.isNull()) {
    _paintStandIn(p, item, s);
  } else {
    // Rendered with a transparent margin, so the filtered edge is soft without anti-aliasing the draw.
    const QSizeF size = item.small_.deviceIndependentSize();
    const double reach = std::hypot(size.width(), size.height()) * s + 1;
    const QRectF around(item.x - reach, item.y - reach, 2 * reach, 2 * reach);
    auto draw = [&](QPainter& b) {
      b.save();
      b.translate(item.x, item.y);
      b.rotate(item.rot * 180 / kPi);
      b.scale(s, s);
      b.setRenderHint(QPainter::Antialiasing, false);
      b.setRenderHint(QPainter::SmoothPixmapTransform);
      b.drawImage(QRectF(QPointF(-item.smallW / 2, -item.smallH / 2), size), item.small_);
      b.restore();
    };
    DeviceSpace::inBands(p, around, DeviceSpace::kFillRows, draw);
  }
  const double side = 0.8 * std::max(item.smallW, item.smallH) * s;
  item.hitRect = item.ph == Ph::lift ? QRectF() : QRectF(item.x - side / 2, item.y - side / 2, side, side);
}

const QImage* SheetKind::openPicture(const QPainter& p, Item& item, QPoint& at) const {
  if (item.ph != Ph::open || !item.showSheet || !item.sheet || item.sheet->image.isNull()) return nullptr;
  const Item::Snap* snap = openSnap(p, item);
  if (!snap) return nullptr;
  noteOpen(item);
  at = snap->at;
  return &snap->image;
}

QRectF SheetKind::restShadowBounds(const Item& item, double height) const {
  const double b = item.smallW * item.zoom * 0.42, h = 0.22 * b + 1.5;
  // The blur reaches three sigmas, and anti-aliased edges a pixel more.
  return QRectF(item.x - b, height - 1.2 - h, 2 * b, 2 * h).adjusted(-8, -8, 8, 8);
}

QRectF SheetKind::restBodyBounds(const Item& item, double width, double) const {
  const double s = item.zoom * (1 + 0.12 * item.press);
  const double reach = std::hypot(item.smallW, item.smallH) * s + 1;
  // The glow's blur reaches three sigmas past its oval; one that does not glow is held by its picture.
  const double e = item.smallW * item.zoom * (1 + 0.15 * item.press);
  const double r = restGlowLevel(item) > 0.01 ? std::max(reach, 2.05 * e + 2) : reach;
  const double side = 0.8 * std::max(item.smallW, item.smallH) * s;
  return QRectF(item.x - r, item.y - r, 2 * r, 2 * r) | multiMarkBounds(item, width, side / 2);
}

void SheetKind::_paintStandIn(QPainter& p, const Item& item, double s) const {
  const double reach = std::max(std::hypot(item.smallW, item.smallH), 50.0) * s / 2 + 2;
  PaintWatch::touch(p, QRectF(item.x - reach, item.y - reach, 2 * reach, 2 * reach));
  p.save();
  p.translate(item.x, item.y);
  p.rotate(item.rot * 180 / kPi);
  p.scale(s, s);
  p.setPen(Qt::NoPen);
  if (_drawing) {
    // The crumpled ball: 50 px across at its floor size.
    p.setBrush(QColor::fromRgba(textures::tone(item.src.paper, 0.92)));
    p.drawEllipse(QPointF(0, 0), 25, 25);
  } else {
    // The folded quarter with the envelope's paper.
    p.setBrush(QColor::fromRgba(envelope::bodyColour(item.src.paper, item.src.envelope)));
    const double w = item.smallW - 12, h = item.smallH - 12;
    p.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), 1.5, 1.5);
  }
  p.restore();
}

void SheetKind::_paintFlatStandIn(QPainter& p, Item& item) const {
  const SheetPose& pose = item.pose;
  const double w = item.sheet->w * pose.scale, h = item.sheet->h * pose.scale;
  item.hitRect = QRectF(pose.x - w / 2, pose.y - h / 2, w, h);
  if (!(pose.alpha > 0.003) || !(pose.scale > 0.001)) return;
  const double reach = std::hypot(w, h) / 2 + 2;
  PaintWatch::touch(p, QRectF(pose.x - reach, pose.y - reach, 2 * reach, 2 * reach));
  p.save();
  p.translate(pose.x, pose.y);
  p.rotate(pose.rot * 180 / kPi);
  p.setOpacity(p.opacity() * smath::clamp01(pose.alpha));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(item.src.paper));
  // Folded, the card covers a half or a quarter of itself.
  const double fw = w * (1 - 0.5 * smath::clamp01(pose.foldLeft)),
               fh = h * (1 - 0.5 * smath::clamp01(pose.foldUp));
  p.drawRect(QRectF(-fw / 2, -fh / 2, fw, fh));
  p.restore();
}

namespace {

QPointF markPoint(const Item& item, double width, double e) {
  const double mx = item.x + 0.75 * e + 10;
  return {mx < 14 ? 14 : std::min(mx, width - 26), item.y - 0.55 * e - 6};
}

}  // namespace

QRectF floor_scene::multiMarkBounds(const Item& item, double width, double halfHit) {
  if (!item.src.multi() || (item.ph != Ph::floor && item.ph != Ph::land)) return {};
  const QPointF m = markPoint(item, width, halfHit > 0 ? halfHit : 16);
  // From 10.2 left of and 13.2 above its point to 18.1 right and 15.1 below, and anti-aliased edges.
  return QRectF(m.x() - 12.2, m.y() - 15.2, 32.3, 32.3);
}

void floor_scene::paintMultiMark(QPainter& p, const Item& item, double width, double ratio) {
  if (!item.src.multi() || (item.ph != Ph::floor && item.ph != Ph::land)) return;
  const double e = item.hitRect.isEmpty() ? 16 : item.hitRect.width() / 2;
  const QPointF m = markPoint(item, width, e);
  const double mx = m.x(), my = m.y();
  const int count = int(item.src.tos.size());
  // The mark reaches from 10.2 left of and 13.2 above its point to 18.1 right and 15.1 below.
  floor_scene::drawStamp(p, QStringLiteral("multi|%1").arg(count), 15.5, ratio, QPointF(mx + 4, my + 1),
                         [count](QPainter& s) {
                           s.translate(-4, -1);
                           paintMark(s, count);
                         });
}
