// The wave badge: a disc with a waving hand over the head, thought dots to it and motion arcs.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/gfx/blur.h"
#include "app/gfx/opacity_layer.h"
#include "app/gfx/paint_watch.h"
#include "app/scene/cast.h"
#include "app/scene/char_paint.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kWave = 1.6;  // s
constexpr QRgb kPaper = 0xFFFFFDF7;
constexpr QRgb kInk = 0xFF4A3A36;
constexpr QRgb kSkin = 0xFFFFE4A8;
// The hand drawing reaches 22.4 + 2.1 + 1.5 units above its wrist, at 15.2 / 18.5 px a unit.
constexpr double kHandExtent = 24;

QColor tint(QRgb colour, double opacity) {
  QColor c = QColor::fromRgba(colour);
  c.setAlphaF(float(smath::clamp01(opacity)));
  return c;
}

// One stroke of the hand drawing, in hand units: a line and the half width of its capsule.
struct HandSeg {
  QLineF line;
  double r;
};

constexpr double kPalmY = -8.6, kPalmW = 13.8, kPalmH = 13.4;
const HandSeg kWrist{QLineF(0, -4, 0, 0.6), 3.9};
const HandSeg kThumb{QLineF(-5, -7.2, -10.3, -12.4), 2.25};
const std::array<HandSeg, 4> kFingers{{
    {QLineF(4.4, -11.5, 6.0, -18.4), 1.9},
    {QLineF(1.5, -12.6, 2.3, -21.4), 2.05},
    {QLineF(-1.4, -12.8, -1.6, -22.4), 2.1},
    {QLineF(-4.3, -12.0, -5.7, -20.6), 2.0},
}};

void capsule(QPainter& p, const HandSeg& seg, QRgb colour, double unit, double extra, double mirror) {
  floor_scene::capsule(p, seg.line, colour, unit, seg.r * unit + extra, mirror);
}

void palm(QPainter& p, double unit, double grow, QRgb colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(colour));
  p.drawEllipse(QPointF(0, kPalmY * unit), kPalmW * unit / 2 + grow, kPalmH * unit / 2 + grow);
}

// A polyline arc around the centre, angles in radians clockwise from the x axis (y points down).
QPainterPath arc(const QPointF& centre, double radius, double from, double to) {
  QPainterPath path;
  constexpr int kSegments = 12;
  for (int i = 0; i <= kSegments; ++i) {
    const double a = from + (to - from) * i / kSegments;
    const QPointF q = centre + radius * QPointF(std::cos(a), std::sin(a));
    if (i == 0)
      path.moveTo(q);
    else
      path.lineTo(q);
  }
  return path;
}

}  // namespace

std::pair<double, double> floor_scene::waveBadge(double e) {
  if (e <= 0 || e >= kWave) return {0, 0};
  const double s = smath::smoothstep((kWave - e) / 0.28);
  const double scale = std::max(0.0, smath::easeOutBack(e / 0.28)) * (0.82 + 0.18 * s);
  const double alpha = smath::clamp01(e / 0.06) * s;
  return {scale, alpha};
}

double floor_scene::waveHand(double e, double side) {
  return side * 0.55 * std::sin(3 * kPi * e / 1.4);
}

// `extra` is the half width beyond the line; the capsule is 2·extra wide.
void floor_scene::capsule(QPainter& p, const QLineF& segment, QRgb colour, double unit, double extra,
                          double mirror) {
  QPen pen(QColor::fromRgba(colour), 2 * extra);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.drawLine(QPointF(segment.x1() * unit * mirror, segment.y1() * unit),
             QPointF(segment.x2() * unit * mirror, segment.y2() * unit));
}

void floor_scene::paintWaveHand(QPainter& p, double s, double o, double f) {
  p.save();
  palm(p, s, o, kInk);
  capsule(p, kWrist, kInk, s, o, f);
  capsule(p, kThumb, kInk, s, o, f);
  for (const HandSeg& finger : kFingers)
    capsule(p, finger, kInk, s, o, f);
  for (const HandSeg& finger : kFingers) {
    capsule(p, finger, kInk, s, 0.85 * o, f);
    capsule(p, finger, kSkin, s, 0, f);
  }
  capsule(p, kThumb, kInk, s, 0.85 * o, f);
  capsule(p, kThumb, kSkin, s, 0, f);
  palm(p, s, 0, kSkin);
  capsule(p, kWrist, kSkin, s, 0, f);
  p.restore();
}

void CharPainter::wave(QPainter& p, const Char& c) const {
  const double e = c.waveElapsed();
  // Plain variables: the lambdas below capture them, which the checker's compiler refuses for a
  // structured binding.
  const auto badge = floor_scene::waveBadge(e);
  const double scale = badge.first, alpha = badge.second;
  if (alpha <= 0.01 || scale <= 0.01 || !c.look) return;
  constexpr double R = 15.2, k = 15.2 / 18.5;
  const double facing = c.dir >= 0 ? 1 : -1;
  double side = facing;
  const QPointF foot = c.footLocal();
  const double w = c.lookW(), h = c.lookH();
  auto anchorFor = [&](double sd) {
    return c.aff.transformPoint(foot.x() + 0.42 * w * facing * sd, 0.08 * h);
  };
  QPointF anchor = anchorFor(side);
  double cx = anchor.x() + 0.95 * R * side;
  if (cx + R + 4 > _ctx.width() || cx - R - 4 < 0) {  // no room beside the head: the other side
    side = -side;
    anchor = anchorFor(side);
    cx = anchor.x() + 0.95 * R * side;
  }
  cx = smath::clampD(cx, R + 4, std::max(_ctx.width() - R - 4, R + 4));
  double cy = anchor.y() - 1.2 * R - 3.2;
  if (cy <= R + 4) cy = R + 4;
  const QPointF centre(cx, cy);
  const double swing = floor_scene::waveHand(e, side);

  auto paint = [&](QPainter& l) {
    l.setPen(Qt::NoPen);
    const double s2 = smath::smoothstep((e - 0.06) / 0.18);
    if (s2 > 0.01) {  // thought dots from the head to the badge
      const QPointF to(cx - 0.45 * R * side, cy + 0.8 * R);
      const std::array<std::pair<double, double>, 2> dots{{{0.22, 2.3}, {0.5, 3.6}}};
      for (const auto& [along, radius] : dots) {
        const QPointF c = anchor + along * (to - anchor);
        const double r = radius * k * scale;
        l.setBrush(tint(kInk, s2));
        l.drawEllipse(c, r + 1.2 * k, r + 1.2 * k);
        l.setBrush(tint(kPaper, s2));
        l.drawEllipse(c, r, r);
      }
    }
    // The disc with its blurred shadow is one picture, scaled while it pops in and out (a blur of every
    // size on the way would be a fresh blur each frame).
    auto disc = [&](QPainter& b) {
      BlurMask::fillEllipse(b, QRectF(0.8 - R, 1.6 - R, 2 * R, 2 * R), tint(0xFF281C18, 0.22), 2.5);
      b.setPen(Qt::NoPen);
      b.setBrush(QColor::fromRgba(kInk));
      b.drawEllipse(QPointF(0, 0), R + 1.5 * k, R + 1.5 * k);
      b.setBrush(QColor::fromRgba(kPaper));
      b.drawEllipse(QPointF(0, 0), R, R);
    };
    l.save();
    l.translate(centre);
    if (scale != 1) l.scale(scale, scale);
    floor_scene::drawStamp(l, QStringLiteral("wave-badge"), R + 12, _ctx.ratio(), QPointF(0, 0), disc);
    l.restore();

    // The hand is one picture, turned and scaled as a whole: two dozen round-capped strokes a frame cost
    // more than the rest of the floor's decorations together.
    const double mirror = side >= 0 ? 1 : -1;
    l.save();
    l.translate(cx, cy + 0.62 * R * scale);
    l.scale(scale, scale);
    l.rotate(swing * 180 / kPi);
    floor_scene::drawStamp(l, mirror > 0 ? QStringLiteral("wave-hand|1") : QStringLiteral("wave-hand|-1"),
                           kHandExtent, _ctx.ratio(), QPointF(0, 0),
                           [&](QPainter& h) { floor_scene::paintWaveHand(h, k, 1.5 * k, mirror); });
    l.restore();

    // Motion arcs on the side the hand swings towards.
    for (const double q : {1.0, -1.0}) {
      const double b = smath::clampD(swing / 0.55 * q * 1.8 - 0.25, 0, 1);
      if (b <= 0.01) continue;
      QPen pen(tint(kInk, b), 1.875 * k);
      pen.setCapStyle(Qt::RoundCap);
      l.setPen(pen);
      l.setBrush(Qt::NoBrush);
      const std::array<std::array<double, 3>, 2> arcs{{{26, 0.42, 0.92}, {30.5, 0.5, 0.84}}};
      for (const auto& [radius, a0, a1] : arcs) {
        const double from = q > 0 ? a0 - kPi / 2 : -kPi / 2 - a1;
        const double to = q > 0 ? a1 - kPi / 2 : -kPi / 2 - a0;
        l.drawPath(arc(centre, radius * k * scale, from, to));
      }
      l.setPen(Qt::NoPen);
    }
  };
  // What is drawn: the badge, the hand and arcs around it (about 31 px at full size), and the thought dots
  // back to the head.
  const double reach = 36 * std::max(scale, 1.0);
  const QPointF dotsTo(cx - 0.45 * R * side, cy + 0.8 * R);
  const QRectF drawn = QRectF(cx - reach, cy - reach, 2 * reach, 2 * reach)
                           .united(QRectF(anchor, dotsTo).normalized().adjusted(-8, -8, 8, 8));
  if (alpha >= 0.995) {  // a layer at full opacity changes nothing
    PaintWatch::touch(p, drawn);
    p.save();
    paint(p);
    p.restore();
  } else {
    OpacityLayer::draw(p, drawn & QRectF(cx - 73.44, cy - 73.44, 146.88, 146.88), alpha, paint);
  }
}
