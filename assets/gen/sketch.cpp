/*
 * Turns clean geometric paths into hand-drawn ones and paints them. A path is resampled into
 * evenly spaced points, the points are pushed along their normals by smooth noise, and the result
 * is either returned as a new path or inked as short segments of varying width. Filled parts chain
 * these steps: wobble, colour, then ink. Each wobble, colouring or ink line takes the next stroke
 * number and a random generator of its own, so how much randomness one stroke uses does not affect
 * the next, but adding or removing a stroke changes all later ones.
 */
#include "assets/gen/sketch.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/gfx/blur.h"

namespace art {

namespace {

constexpr double kStep = 1.5;  // units between the points of a redrawn outline

// One subpath laid out again at even steps along its length.
struct Trace {
  // A closed outline does not repeat its first point at the end, so users must wrap round from the
  // last point to the first.
  std::vector<QPointF> points;
  bool closed = false;
  double length = 0;
};

std::vector<Trace> traces(const QPainterPath& path) {
  std::vector<Trace> out;
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    if (poly.size() < 2) continue;
    // Closedness is judged by the ends meeting, so an open curve that returns exactly to its start
    // also counts as closed.
    const bool closed = poly.size() > 2 && QLineF(poly.first(), poly.last()).length() < 1e-6;
    std::vector<double> acc(size_t(poly.size()), 0.0);
    for (qsizetype i = 1; i < poly.size(); ++i)
      acc[size_t(i)] = acc[size_t(i - 1)] + QLineF(poly[i - 1], poly[i]).length();
    const double length = acc.back();
    if (length < 1e-6) continue;
    // Rounding up keeps a step at or below kStep: a length of 10 gives 7 steps of about 1.43. An
    // open line then gets 8 points, both ends included, and a closed one 7, raised to the minimum
    // of 8 that keeps tiny shapes round.
    const int n = std::max(closed ? 8 : 2, int(std::ceil(length / kStep)));
    Trace t{{}, closed, length};
    size_t seg = 1;
    for (int k = 0; k < (closed ? n : n + 1); ++k) {
      const double s = length * k / n;
      // s only grows, so seg never has to move back; the bound keeps it on the last segment if
      // rounding puts s past the end.
      while (seg + 1 < acc.size() && acc[seg] < s)
        ++seg;
      const double span = acc[seg] - acc[seg - 1];
      const double f = span > 0 ? std::clamp((s - acc[seg - 1]) / span, 0.0, 1.0) : 0.0;
      t.points.push_back(poly[qsizetype(seg - 1)] + (poly[qsizetype(seg)] - poly[qsizetype(seg - 1)]) * f);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Smooth noise in -1..1 along a length, with a new turn about every `spacing` units; periodic for a
// closed outline so that its ends meet.
class Wave {
 public:
  Wave(Rng& rng, double length, double spacing, bool periodic)
      : _length(length), _periodic(periodic), _knots(std::max(3, int(std::lround(length / spacing)))) {
    // An open wave needs one value more than it has intervals, for its far end; a periodic one
    // reuses the first value there.
    for (int i = 0; i < _knots + (periodic ? 0 : 1); ++i)
      _values.push_back(rng.uniform(-1, 1));
  }
  double at(double s) const {
    const double u = std::clamp(s / _length, 0.0, 1.0) * _knots;
    // At s == _length u equals _knots; the cap keeps i on the last interval with f = 1, which
    // yields the end value instead of reading past it. The easing below is flat at each knot, so
    // the noise has no kinks.
    int i = std::min(int(u), _knots - 1);
    const double f = u - i, e = f * f * (3 - 2 * f);
    const int j = _periodic ? (i + 1) % _knots : i + 1;
    return _values[size_t(i)] * (1 - e) + _values[size_t(j)] * e;
  }

 private:
  double _length;
  bool _periodic;
  int _knots;
  std::vector<double> _values;
};

// Takes the direction between the two neighbours, or from the point itself at an open end.
// Coincident neighbours give a zero vector, so such a point stays put.
QPointF normalAt(const std::vector<QPointF>& pts, size_t i, bool closed) {
  const size_t n = pts.size();
  const QPointF a = closed ? pts[(i + n - 1) % n] : pts[i == 0 ? 0 : i - 1];
  const QPointF b = closed ? pts[(i + 1) % n] : pts[std::min(i + 1, n - 1)];
  const QPointF t = b - a;
  const double len = std::hypot(t.x(), t.y());
  return len > 0 ? QPointF(-t.y() / len, t.x() / len) : QPointF();
}

// Writes to a separate vector, because normals must come from the unmoved points. t.length keeps
// its value from before the shift, and later noise along the trace is still measured against it.
void shift(Trace& t, Rng& rng, double amp) {
  const Wave wave(rng, t.length, 16, t.closed);
  std::vector<QPointF> moved(t.points.size());
  for (size_t i = 0; i < t.points.size(); ++i) {
    // The last point of a closed trace lies one step before the start, so n points span n steps;
    // an open trace has n - 1.
    const double s = t.length * double(i) / double(t.closed ? t.points.size() : t.points.size() - 1);
    moved[i] = t.points[i] + normalAt(t.points, i, t.closed) * (amp * wave.at(s));
  }
  t.points = std::move(moved);
}

QColor shadeOf(const QColor& fill) {
  float h = 0, s = 0, v = 0, a = 0;
  fill.getHsvF(&h, &s, &v, &a);
  QColor shade = QColor::fromHsvF(h, std::min(1.0f, s * 1.25f + 0.06f), v * 0.8f);
  shade.setAlpha(140);
  return shade;
}

}  // namespace

QPainterPath capsule(QPointF a, QPointF b, double width) {
  QPainterPath spine(a);
  spine.lineTo(b);
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  return stroker.createStroke(spine).simplified();
}

QPainterPath ellipse(QPointF centre, double rx, double ry) {
  QPainterPath p;
  p.addEllipse(centre, rx, ry);
  return p;
}

QPainterPath turned(const QPainterPath& path, QPointF pivot, double degrees) {
  QTransform t;
  t.translate(pivot.x(), pivot.y());
  t.rotate(degrees);
  t.translate(-pivot.x(), -pivot.y());
  return t.map(path);
}

QPainterPath smoothOpen(const QList<QPointF>& points) {
  QPainterPath path;
  const qsizetype n = points.size();
  if (n < 2) return path;
  path.moveTo(points[0]);
  for (qsizetype i = 0; i + 1 < n; ++i) {
    const QPointF p0 = points[std::max<qsizetype>(i - 1, 0)], p1 = points[i], p2 = points[i + 1],
                  p3 = points[std::min(i + 2, n - 1)];
    // The spline's tangent at p1 is (p2 - p0) / 2, and a Bezier control point sits a third of the
    // tangent away, hence the 6. At the ends the missing neighbour is the end point itself.
    path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
  }
  return path;
}

QPainterPath roundedPolygon(const QList<QPointF>& corners, double radius) {
  QPainterPath path;
  const qsizetype n = corners.size();
  if (n < 3) return path;
  const auto towards = [&](QPointF from, QPointF to) {
    const QLineF l(from, to);
    // Going at most halfway along an edge keeps the roundings of its two corners from overlapping:
    // on an edge of 14, radius 5 stops at 5, and anything above 7 stops at 7.
    return l.pointAt(std::min(0.5, radius / std::max(l.length(), 1e-6)));
  };
  path.moveTo(towards(corners[0], corners[1]));
  for (qsizetype i = 1; i <= n; ++i) {
    const QPointF c = corners[i % n];
    path.lineTo(towards(c, corners[i - 1]));
    path.quadTo(c, towards(c, corners[(i + 1) % n]));
  }
  path.closeSubpath();
  return path;
}

QPainterPath smoothClosed(const QList<QPointF>& points) {
  QPainterPath path;
  const qsizetype n = points.size();
  if (n < 3) return path;
  path.moveTo(points[0]);
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF p0 = points[(i + n - 1) % n], p1 = points[i], p2 = points[(i + 1) % n],
                  p3 = points[(i + 2) % n];
    path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
  }
  path.closeSubpath();
  return path;
}

QPainterPath Sketch::wobble(const QPainterPath& path, double amp) {
  QPainterPath out;
  out.setFillRule(path.fillRule());
  Rng rng = _next();
  for (Trace& t : traces(path)) {
    shift(t, rng, amp);
    out.moveTo(t.points.front());
    for (size_t i = 1; i < t.points.size(); ++i)
      out.lineTo(t.points[i]);
    if (t.closed) out.closeSubpath();
  }
  return out;
}

void Sketch::colour(const QPainterPath& shape, const QColor& fill) {
  _p.fillPath(shape, fill);
  _p.save();
  // Intersecting keeps a clip the caller has set, as the mushroom's spots need.
  _p.setClipPath(shape, Qt::IntersectClip);
  const QRectF r = shape.boundingRect();
  const double k = std::clamp(std::min(r.width(), r.height()) / 9, 1.2, 5.0);
  // Taking away a copy moved up and left leaves a crescent along the lower right edge; the clip
  // holds its blur inside the shape.
  BlurMask::fill(_p, shape.subtracted(shape.translated(-0.8 * k, -k)), shadeOf(fill), 0.8 * k);
  BlurMask::fillEllipse(
      _p,
      QRectF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.08, r.width() * 0.36, r.height() * 0.24),
      QColor(255, 255, 255, 80), k);
  // Crayon marks: loose diagonal strokes a shade darker, as if the colour went on by hand.
  Rng rng = _next();
  QColor mark = shadeOf(fill);
  mark.setAlpha(34);
  _p.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap));
  // The strokes lean right on their way down, so they must start well left of the shape to cover
  // its lower left corner.
  for (double d = r.left() - r.height(); d < r.right(); d += 3.2) {
    const double y0 = r.top() + rng.uniform(0, r.height() * 0.3),
                 y1 = r.bottom() - rng.uniform(0, r.height() * 0.3);
    _p.drawLine(QPointF(d + (y0 - r.top()) * 0.6 + rng.uniform(-1, 1), y0),
                QPointF(d + (y1 - r.top()) * 0.6, y1));
  }
  _p.restore();
}

QPainterPath Sketch::blob(const QPainterPath& shape, const QColor& fill, double ink) {
  const QPainterPath drawn = wobble(shape, 1.0);
  colour(drawn, fill);
  if (ink > 0) line(drawn, ink, kInk, 0.3);
  return drawn;
}

void Sketch::line(const QPainterPath& path, double width, const QColor& colour, double amp) {
  _p.save();
  _p.setRenderHint(QPainter::Antialiasing);
  Rng rng = _next();
  for (Trace& t : traces(path)) {
    shift(t, rng, amp);
    const Wave breath(rng, t.length, 10, t.closed);
    std::vector<QPointF> pts = t.points;
    std::vector<double> widths;
    for (size_t i = 0; i < pts.size(); ++i) {
      const double s = t.length * double(i) / double(t.closed ? pts.size() : pts.size() - 1);
      double w = width * (1 + 0.24 * breath.at(s));
      if (!t.closed) w *= std::min({1.0, 0.5 + 0.5 * s / 4, 0.5 + 0.5 * (t.length - s) / 4});
      widths.push_back(w);
    }
    if (t.closed) {
      // Start anywhere and run a few units past the start, drifting off the line.
      const size_t n = pts.size(), start = size_t(rng.range(0, qint64(n) - 1));
      // Points and widths are rotated alike so that they stay paired. t.points keeps its old
      // order, which is why the normals below are looked up at start + j.
      std::rotate(pts.begin(), pts.begin() + qsizetype(start), pts.end());
      std::rotate(widths.begin(), widths.begin() + qsizetype(start), widths.end());
      const double drift = rng.chance(0.5) ? 0.9 : -0.9;
      const size_t over = std::min(n - 1, size_t(std::ceil(5 / kStep)));
      // j = 0 repeats the start point and closes the loop; the other four points (5 / 1.5 rounded
      // up) drift up to 0.9 units away and thin to 65%.
      for (size_t j = 0; j <= over; ++j) {
        const double f = double(j) / double(over);
        pts.push_back(pts[j] + normalAt(t.points, (start + j) % n, true) * (drift * f));
        widths.push_back(widths[j] * (1 - 0.35 * f));
      }
      widths[0] *= 0.8;
    }
    // A pen has one width, so each segment is drawn by itself with the mean of its end widths, and
    // round caps hide the joints.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      _p.setPen(QPen(colour, (widths[i] + widths[i + 1]) / 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      _p.drawLine(pts[i], pts[i + 1]);
    }
  }
  _p.restore();
}

void Sketch::eye(QPointF centre, double size) {
  QPainterPath oval;
  oval.addEllipse(centre, size * 0.8, size);
  _p.fillPath(wobble(oval, 0.15), kInk);
  QPainterPath glint;
  glint.addEllipse(centre + QPointF(size * 0.28, -size * 0.4), size * 0.3, size * 0.3);
  _p.fillPath(glint, QColor(255, 255, 255, 230));
}

void Sketch::cheek(QPointF centre, double rx, double ry) {
  BlurMask::fillEllipse(_p, QRectF(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry),
                        QColor(kCheek.red(), kCheek.green(), kCheek.blue(), 170), 1.1);
}

void Sketch::smile(QPointF centre, double halfWidth, double depth, double width) {
  QPainterPath arc(centre + QPointF(-halfWidth, -depth / 2));
  // The curve goes halfway to its control point: with depth 3 the ends lie 1.5 above the centre
  // and the middle 1.5 below.
  arc.quadTo(centre + QPointF(0, depth * 1.5), centre + QPointF(halfWidth, -depth / 2));
  line(arc, width, kInk, 0.2);
}

}  // namespace art
