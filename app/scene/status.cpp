// Status marks: the badge beside the head, the away marks and the own invisible character's rim.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/gfx/blur.h"
#include "app/gfx/device_space.h"
#include "app/gfx/paint_watch.h"
#include "app/scene/cast.h"
#include "app/scene/char_paint.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr QRgb kPaper = 0xFFFFFDF7;
constexpr QRgb kInk = 0xFF4A3A36;

QColor tint(QRgb colour, double opacity) {
  QColor c = QColor::fromRgba(colour);
  c.setAlphaF(float(smath::clamp01(opacity)));
  return c;
}

QRgb badgeColour(Mark status) {
  if (status == Mark::dnd) return 0xFF2B3E72;
  if (status == Mark::invisible) return 0xFF5C667C;
  if (status == Mark::offline) return 0xFF96928C;
  return 0xFFD8412A;  // busy, and any status without a colour of its own
}

double frac(double x) {
  return x - std::floor(x);
}

QPen roundPen(const QColor& colour, double width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The outline a round-capped pen of this width covers along each gently bent polyline, as one path to fill:
// the same pixels as stroking, without the cost of the general stroker (each point bends the line by under
// 4 degrees, so the joins need no rounding of their own).
QPainterPath roundStroke(const std::vector<std::array<QPointF, 7>>& lines, double width) {
  constexpr int kCap = 8;  // segments of a half circle
  const double hw = width / 2;
  auto unit = [](const QPointF& v) {
    const double len = std::hypot(v.x(), v.y());
    return len > 0 ? v / len : QPointF(1, 0);
  };
  QPainterPath out;
  for (const auto& q : lines) {
    std::array<QPointF, 7> normal;
    for (size_t j = 0; j < q.size(); ++j) {
      const QPointF t = unit(q[std::min(j + 1, q.size() - 1)] - q[j == 0 ? 0 : j - 1]);
      normal[j] = QPointF(-t.y(), t.x());
    }
    QPolygonF outline;
    for (size_t j = 0; j < q.size(); ++j)
      outline << q[j] + hw * normal[j];
    const QPointF tEnd(normal.back().y(), -normal.back().x()),
        tStart(normal.front().y(), -normal.front().x());
    for (int c = 1; c < kCap; ++c) {
      const double a = kPi * c / kCap;
      outline << q.back() + hw * (normal.back() * std::cos(a) + tEnd * std::sin(a));
    }
    for (size_t j = q.size(); j-- > 0;)
      outline << q[j] - hw * normal[j];
    for (int c = 1; c < kCap; ++c) {
      const double a = kPi * c / kCap;
      outline << q.front() - hw * (normal.front() * std::cos(a) + tStart * std::sin(a));
    }
    out.addPolygon(outline);
    out.closeSubpath();
  }
  return out;
}

void dottedRing(QPainter& p, double ringRadius, double dotRadius) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(kPaper));
  for (int i = 0; i < 6; ++i) {
    const double a = (i + 0.5) * kPi / 3;
    p.drawEllipse(QPointF(ringRadius * std::cos(a), ringRadius * std::sin(a)), dotRadius, dotRadius);
  }
  p.restore();
}

void zMark(QPainter& p, const QPointF& at, double size, double side, double scale, double alpha) {
  const QPainterPath z = floor_scene::statusZPath(size);
  QTransform t;
  t.translate(at.x(), at.y());
  t.scale(scale, scale);
  t.rotate(0.16 * side * 180 / kPi);
  const double pen = 0.46 * size;
  const QRectF bounds = t.mapRect(z.boundingRect().adjusted(-pen, -pen, pen, pen));
  DeviceSpace::inBands(p, bounds, DeviceSpace::kShapeRows, [&](QPainter& b) {
    b.save();
    b.setTransform(t, true);
    b.setBrush(Qt::NoBrush);
    b.strokePath(z, roundPen(tint(kPaper, alpha), pen));
    b.strokePath(z, roundPen(tint(kInk, alpha), 0.2 * size));
    b.restore();
  });
}

}  // namespace

double floor_scene::statusPop(double x) {
  if (x <= 0) return 0;
  if (x >= 0.3) return 1;
  const double u = x / 0.3 - 1;
  return 1 + 2.70158 * u * u * u + 1.70158 * u * u;
}

QPainterPath floor_scene::statusMoonPath(double r) {
  QPainterPath disc;
  disc.addEllipse(QPointF(0, 0), r, r);
  QPainterPath cut;
  cut.addEllipse(QPointF(0.52 * r, -0.16 * r), 0.86 * r, 0.86 * r);
  return disc.subtracted(cut);
}

QPainterPath floor_scene::statusZPath(double s) {
  QPainterPath z;
  z.moveTo(-0.41 * s, -s / 2);
  z.lineTo(0.41 * s, -s / 2);
  z.lineTo(-0.35 * s, s / 2);
  z.lineTo(0.41 * s, s / 2);
  return z;
}

void CharPainter::status(QPainter& p, const Char& c) const {
  if (!c.look || c.status == Mark::online) return;
  if (c.status == Mark::invisible && !c.showHide()) return;
  const double d = floor_scene::statusPop(c.t - c.statusAt);
  if (d <= 0.01) return;
  const double bob = 1.2 * std::sin(2 * kPi * c.t / 2.6);
  const double f = c.dir >= 0 ? 1 : -1;
  const double w = c.look->width, h = c.look->height;
  const double W = _ctx.width();

  if (c.status != Mark::away) {
    const bool large = c.status == Mark::dnd || c.status == Mark::invisible;
    const double r = large ? 7.6 : 5.2;
    QPointF P = c.aff.transformPoint(0.94 * w, 0.17 * h);
    double u = P.x() + 0.95 * r * f;
    if (u + r + 3 > W || u - r - 3 < 0) {  // no room on the facing side: behind the head instead
      P = c.aff.transformPoint(0.06 * w, 0.17 * h);
      u = P.x() - 0.95 * r * f;
    }
    u = smath::clampD(u, r + 3, std::max(r + 3, W - r - 3));
    const double v = std::max(r + 3, P.y() - 0.15 * r);

    auto badge = [&](QPainter& b) {
      BlurMask::fillEllipse(b, QRectF(0.64 - r, 1.28 - r, 2 * r, 2 * r), tint(0xFF281C18, 0.28), 2);
      b.setPen(Qt::NoPen);
      b.setBrush(QColor::fromRgba(kPaper));
      b.drawEllipse(QPointF(0, 0), r + 1.52, r + 1.52);
      b.setBrush(QColor::fromRgba(badgeColour(c.status)));
      b.drawEllipse(QPointF(0, 0), r, r);
      if (c.status == Mark::dnd) {
        b.rotate(-0.25 * 180 / kPi);
        b.fillPath(floor_scene::statusMoonPath(0.66 * r), QColor::fromRgba(kPaper));
      } else if (c.status == Mark::invisible) {
        dottedRing(b, 0.53 * r, 0.185 * r);
      }
    };
    if (d == 1) {  // settled: the same picture every frame, only the bob moves it
      floor_scene::drawStamp(p, QStringLiteral("c.status|") + statusName(c.status), r + 10, _ctx.ratio(),
                             QPointF(u, v + bob), badge);
      return;
    }
    const double reach = (r + 4) * std::max(d, 1.0);
    PaintWatch::touch(p, QRectF(u - reach, v + bob - reach, 2 * reach, 2 * reach));
    p.save();
    p.translate(u, v + bob);
    p.scale(d, d);
    badge(p);
    p.restore();
    return;
  }

  // Away: two Zs drifting up behind the head, half a cycle apart.
  double o = -f;
  QPointF P = c.aff.transformPoint(w / 2 + 0.44 * w * o * f, 0.17 * h);
  if (P.x() < 12 || P.x() > W - 12) {
    o = -o;
    P = c.aff.transformPoint(0.94 * w, 0.17 * h);
  }
  const double x = smath::clampD(P.x(), 10, std::max(10.0, W - 10));
  const double y = std::max(10.0, P.y() - 7.2 + bob);
  for (int i = 0; i < 2; ++i) {
    const double q = frac(c.t / 2.8 + 0.5 * i);
    const double a = smath::clamp01(q / 0.22) * smath::clamp01((1 - q) / 0.34);
    if (a <= 0.02) continue;
    const QPointF pos(x + (0.8 + 1.6 * i) * 0.8 * o * (1 + q), y - (9 + 3 * i) * 0.8 * q - 1.2 * i);
    zMark(p, pos, i == 0 ? 8.8 : 5.84, o, d, a);
  }
}

void CharPainter::hideRim(QPainter& p, const Char& c) const {
  if (!c.showHide() || !c.look) return;
  const double k = smath::clamp01(floor_scene::statusPop(c.t - c.statusAt));
  if (k <= 0.01) return;
  const double w = c.look->width, h = c.look->height;
  // The rim follows the body's lean and squash: an ellipse on the body's own half axes.
  const QPointF C = c.aff.transformPoint(w / 2, h / 2);
  const QPointF A = C - c.aff.transformPoint(0, h / 2);
  const QPointF B = c.aff.transformPoint(w / 2, 0) - C;
  std::vector<std::array<QPointF, 7>> dashes(8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j <= 6; ++j) {
      const double th = (12 * i + j) * 2 * kPi / 96;
      dashes[size_t(i)][size_t(j)] = C + 1.12 * (A * std::cos(th) + B * std::sin(th));
    }
  // Dash by dash, so each band of rows rasterises only the dash it crosses; the dashes lie apart, so the
  // pixels are those of filling them all at once.
  const QColor paper = tint(kPaper, 0.525 * k), ink = tint(kInk, 0.35 * k);
  for (const auto& dash : dashes) {
    const std::vector<std::array<QPointF, 7>> one{dash};
    const QPainterPath under = roundStroke(one, 3.52), over = roundStroke(one, 2.08);
    DeviceSpace::inBands(p, under.boundingRect(), DeviceSpace::kShapeRows, [&](QPainter& b) {
      b.fillPath(under, paper);
      b.fillPath(over, ink);
    });
  }
}
