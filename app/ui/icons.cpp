/*
 * Draws each icon as strokes and fills on one 24 × 24 grid and lets the painter's transform carry
 * that grid to the caller's box. The painter is saved, moved and scaled first, so the cases of the
 * switch use plain grid coordinates with y growing downwards. They start with a round-capped pen
 * and no brush; a case that needs solid shapes switches to filling partway, and what it draws
 * after that has no outline. The helpers at the top work in the same grid, either returning a path
 * or drawing with the painter's current pen and brush. Nothing is kept between calls, and the
 * caller's painter state is put back at the end.
 */
#include "app/ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {

// Every icon is drawn on a 24 × 24 grid with strokes of 2 units.
QPainterPath bubble(double x, double y, double w, double h) {
  QPainterPath b;
  b.addRoundedRect(QRectF(x, y, w, h), 4, 4);
  QPainterPath tail;
  // The tail starts where the rounded corner ends and half a unit above the bottom edge, so it
  // overlaps the body. United then gives one outline with no line across the tail's mouth. For the
  // box (3, 4, 18, 13) the body ends at y 17 and the tail's tip is at (6, 21).
  tail.moveTo(x + 4, y + h - 0.5);
  tail.lineTo(x + 3, y + h + 4);
  tail.lineTo(x + 9, y + h - 0.5);
  tail.closeSubpath();
  return b.united(tail);
}

// The outline runs from the bottom tip up the left lobe to the notch at (12, 6.4) and back down
// the right one. The right half mirrors the left about x 12: each x is 24 minus its partner, as
// with 2.5 and 21.5, so a change to one side needs its twin.
QPainterPath heart() {
  QPainterPath h;
  h.moveTo(12, 20.5);
  h.cubicTo(4, 15, 2.5, 11, 2.5, 8.5);
  h.cubicTo(2.5, 5.5, 4.8, 3.5, 7.4, 3.5);
  h.cubicTo(9.4, 3.5, 11, 4.7, 12, 6.4);
  h.cubicTo(13, 4.7, 14.6, 3.5, 16.6, 3.5);
  h.cubicTo(19.2, 3.5, 21.5, 5.5, 21.5, 8.5);
  h.cubicTo(21.5, 11, 20, 15, 12, 20.5);
  h.closeSubpath();
  return h;
}

// A four-pointed star around c.
QPainterPath sparkle(QPointF c, double r) {
  QPainterPath s;
  s.moveTo(c.x(), c.y() - r);
  // The centre is the control point of all four sides, which bends them inwards. The middle of a
  // side lies only r / 4 from the centre on each axis, 0.65 for a radius of 2.6.
  s.quadTo(c, QPointF(c.x() + r, c.y()));
  s.quadTo(c, QPointF(c.x(), c.y() + r));
  s.quadTo(c, QPointF(c.x() - r, c.y()));
  s.quadTo(c, QPointF(c.x(), c.y() - r));
  s.closeSubpath();
  return s;
}

// The shaft of undo (to the left) or redo (to the right): out of the arrow head, round and down.
QPainterPath turn(bool right) {
  QPainterPath t;
  // Mirrors the shaft about x 12. Undo (m = 1) starts at (4.5, 9.5) and ends at (9.5, 19); redo (m
  // = -1) starts at (19.5, 9.5) and ends at (14.5, 19). Those starts must stay on the tips of the
  // arrow heads, which paint draws separately.
  const double m = right ? -1 : 1;
  t.moveTo(12 - 7.5 * m, 9.5);
  t.lineTo(12 + 1.5 * m, 9.5);
  t.cubicTo(QPointF(12 + 8.5 * m, 9.5), QPointF(12 + 8.5 * m, 19), QPointF(12 + 1.5 * m, 19));
  t.lineTo(12 - 2.5 * m, 19);
  return t;
}

QPainterPath eyeShape() {
  QPainterPath e;
  e.moveTo(2.5, 12);
  // A quadratic curve goes only halfway to its control point here: from y 12 towards 2 it peaks at
  // y 7, and the lower lid reaches 17. That leaves room for the iris of radius 3, which spans y 9
  // to 15.
  e.quadTo(12, 2, 21.5, 12);
  e.quadTo(12, 22, 2.5, 12);
  e.closeSubpath();
  return e;
}

// The centres fall at 5.5, 12 and 18.5 along the chosen axis. The dots take whatever pen and brush
// are set, so the caller must switch to filling first or they come out as rings.
void dots(QPainter& p, bool vertical) {
  for (int i = -1; i <= 1; ++i) {
    const QPointF c = vertical ? QPointF(12, 12 + 6.5 * i) : QPointF(12 + 6.5 * i, 12);
    p.drawEllipse(c, 2, 2);
  }
}

}  // namespace

void icons::paint(QPainter& p, Icon icon, const QRectF& box, const QColor& colour) {
  // Leaving before save keeps the painter's state stack balanced, as the matching restore is at
  // the very end.
  if (icon == Icon::none) return;
  const double side = std::min(box.width(), box.height());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The square is centred along the longer side: a 48 × 24 box at the origin gives side 24 and an
  // offset of (12, 0). The move has to come before the scale, or the offset itself would be
  // scaled.
  p.translate(box.center() - QPointF(side / 2, side / 2));
  p.scale(side / 24.0, side / 24.0);
  // The width is in grid units, so the stroke scales with the icon: 2 at side 24, 1 at side 12.
  QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Switches the rest of a case from outlines to solid shapes. There is no way back within the
  // case, so stroked parts must be drawn before the call; the final restore undoes it.
  auto fill = [&] {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
  };
  switch (icon) {
    // Already handled by the early return. With no default label, a compiler that checks switches
    // over enums can point out an icon that has no case.
    case Icon::none:
      break;
    case Icon::back:
      p.drawLine(QPointF(19, 12), QPointF(5, 12));
      p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
      break;
    case Icon::close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Icon::check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
      break;
    case Icon::checkCircle: {
      QPainterPath disc;
      disc.addEllipse(QPointF(12, 12), 10, 10);
      // The stroker turns the tick's line into an area 2.4 wide, which is then cut out of the
      // disc. The background shows through the tick, so no second colour is needed.
      QPainterPathStroker st;
      st.setWidth(2.4);
      st.setCapStyle(Qt::RoundCap);
      st.setJoinStyle(Qt::RoundJoin);
      QPainterPath tick;
      tick.moveTo(7.2, 12.3);
      tick.lineTo(10.5, 15.6);
      tick.lineTo(16.8, 8.9);
      fill();
      p.drawPath(disc.subtracted(st.createStroke(tick)));
      break;
    }
    case Icon::add:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Icon::moreVert:
      fill();
      dots(p, true);
      break;
    case Icon::moreHoriz:
      fill();
      dots(p, false);
      break;
    case Icon::chat:
      p.drawPath(bubble(3, 4, 18, 13));
      break;
    case Icon::addChat:
      p.drawPath(bubble(3, 4, 18, 13));
      p.drawLine(QPointF(12, 7.5), QPointF(12, 13.5));
      p.drawLine(QPointF(9, 10.5), QPointF(15, 10.5));
      break;
    case Icon::forum:
      p.drawPath(bubble(2.5, 3.5, 14, 10));
      // Without a fill the front bubble cannot hide the one behind, so only the visible part of
      // the back one is drawn: it starts at x 19.5, right of the front body's edge at 16.5, and
      // ends at (9, 15.5), just below the front tail.
      p.drawPolyline(QPolygonF({QPointF(19.5, 9), QPointF(21.5, 9), QPointF(21.5, 17.5), QPointF(20, 20.5),
                                QPointF(17, 17.5), QPointF(9, 17.5), QPointF(9, 15.5)}));
      break;
    case Icon::send: {
      QPainterPath plane;
      plane.moveTo(3, 11);
      plane.lineTo(21, 3.5);
      plane.lineTo(14, 21);
      plane.lineTo(11, 13.5);
      plane.closeSubpath();
      p.drawPath(plane);
      p.drawLine(QPointF(11, 13.5), QPointF(21, 3.5));
      break;
    }
    case Icon::people:
      p.drawEllipse(QPointF(9, 8), 3.4, 3.4);
      // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so 0 to
      // 180 * 16 is the upper half of the ellipse. The shoulders therefore end at the rectangle's
      // middle, y 19.5, not at its bottom.
      p.drawArc(QRectF(2.5, 13.5, 13, 12), 0, 180 * 16);
      p.drawEllipse(QPointF(16.5, 8.5), 2.8, 2.8);
      // Only 110 degrees are drawn, so the arc stops near x 16.8, clear of the front figure's
      // shoulder, which reaches 15.5. A full half would run on to x 14 and cross it.
      p.drawArc(QRectF(14, 14.5, 8.5, 9), 0, 110 * 16);
      break;
    case Icon::person:
      p.drawEllipse(QPointF(12, 8), 4, 4);
      p.drawArc(QRectF(4.5, 14, 15, 13), 0, 180 * 16);
      break;
    case Icon::personAdd:
      p.drawEllipse(QPointF(9.5, 8), 4, 4);
      p.drawArc(QRectF(2, 14, 15, 13), 0, 180 * 16);
      p.drawLine(QPointF(19, 6.5), QPointF(19, 13.5));
      p.drawLine(QPointF(15.5, 10), QPointF(22.5, 10));
      break;
    case Icon::mail:
      p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13), QPointF(20.5, 7)}));
      break;
    case Icon::settings: {
      QPainterPath cog;
      constexpr int kTeeth = 8;
      // Sixteen steps of 22.5 degrees alternate between radius 9.2 for a tooth and 7.2 for a gap.
      // Each step adds both ends of a flat at its radius; as one step ends at the angle where the
      // next begins, the lines between them run straight in or out.
      for (int i = 0; i < kTeeth * 2; ++i) {
        const double a0 = std::numbers::pi * 2 * i / (kTeeth * 2);
        const double r = (i % 2 == 0) ? 9.2 : 7.2;
        const double a1 = a0 + std::numbers::pi * 2 / (kTeeth * 2);
        const QPointF q0(12 + r * std::cos(a0), 12 + r * std::sin(a0));
        const QPointF q1(12 + r * std::cos(a1), 12 + r * std::sin(a1));
        // The first point needs moveTo, because a lineTo on an empty path would start from (0, 0).
        if (i == 0)
          cog.moveTo(q0);
        else
          cog.lineTo(q0);
        cog.lineTo(q1);
      }
      cog.closeSubpath();
      p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(cog);
      p.drawEllipse(QPointF(12, 12), 3, 3);
      break;
    }
    case Icon::door:
      p.drawRoundedRect(QRectF(6, 3, 12, 18), 1.5, 1.5);
      p.drawLine(QPointF(3.5, 21), QPointF(20.5, 21));
      fill();
      p.drawEllipse(QPointF(14.8, 12.5), 1.3, 1.3);
      break;
    case Icon::expand:
      p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(12, 15), QPointF(17.5, 9.5)}));
      break;
    case Icon::refresh:
      // The arc begins at 60 degrees and sweeps 290, which leaves a gap of 70 on the right. The
      // arrow head sits at the beginning of the arc, near (15.8, 5.5).
      p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
      p.drawPolyline(QPolygonF({QPointF(15.5, 3.5), QPointF(16.2, 6.2), QPointF(13.3, 7)}));
      break;
    case Icon::upload:
      p.drawLine(QPointF(12, 15), QPointF(12, 4));
      p.drawPolyline(QPolygonF({QPointF(7.5, 8.5), QPointF(12, 4), QPointF(16.5, 8.5)}));
      p.drawPolyline(
          QPolygonF({QPointF(4.5, 15), QPointF(4.5, 19.5), QPointF(19.5, 19.5), QPointF(19.5, 15)}));
      break;
    case Icon::book:
      p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 19.5)}));
      p.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(7, 5), QPointF(2.5, 5.5), QPointF(2.5, 18),
                               QPointF(7, 17.5), QPointF(12, 19.5), QPointF(17, 17.5), QPointF(21.5, 18),
                               QPointF(21.5, 5.5), QPointF(17, 5)}));
      break;
    case Icon::wave:
      p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(8, 5.5)}));
      p.drawPolyline(QPolygonF({QPointF(11, 11), QPointF(11, 3.5)}));
      p.drawPolyline(QPolygonF({QPointF(14, 11), QPointF(14, 4.5)}));
      p.drawPolyline(QPolygonF({QPointF(17, 12), QPointF(17, 7)}));
      p.drawPolyline(QPolygonF({QPointF(17, 12), QPointF(17, 15), QPointF(14, 20.5), QPointF(9.5, 20.5),
                                QPointF(5, 14.5), QPointF(5, 11), QPointF(8, 12.5)}));
      break;
    case Icon::jump:
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 5), QPointF(17, 10)}));
      p.drawLine(QPointF(12, 5), QPointF(12, 15));
      p.drawLine(QPointF(5, 19.5), QPointF(19, 19.5));
      break;
    case Icon::heart:
      p.drawPath(heart());
      break;
    case Icon::copy:
      p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
      p.drawPolyline(
          QPolygonF({QPointF(5, 16), QPointF(4, 16), QPointF(4, 3.5), QPointF(15, 3.5), QPointF(15, 5)}));
      break;
    case Icon::gavel:
      // The hammer is drawn upright around the origin and turned 45 degrees counter-clockwise,
      // which puts its head at the upper left. The inner restore comes before the last line so
      // that the base stays level.
      p.save();
      p.translate(12, 12);
      p.rotate(-45);
      p.drawRoundedRect(QRectF(-6, -8.5, 12, 6), 1.5, 1.5);
      p.drawLine(QPointF(0, -2.5), QPointF(0, 9));
      p.restore();
      p.drawLine(QPointF(4, 21), QPointF(14, 21));
      break;
    case Icon::warning:
      p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21.5, 20), QPointF(2.5, 20)}));
      p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
      fill();
      p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
      break;
    case Icon::wand:
      p.drawLine(QPointF(4, 20), QPointF(14.5, 9.5));
      p.drawLine(QPointF(13, 8), QPointF(16, 11));
      fill();
      p.drawPath(sparkle(QPointF(18.5, 4.5), 2.6));
      p.drawPath(sparkle(QPointF(20.5, 10.5), 1.7));
      p.drawPath(sparkle(QPointF(12.5, 3.5), 1.7));
      break;
    case Icon::undo:
      p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(4.5, 9.5), QPointF(9, 14)}));
      p.drawPath(turn(false));
      break;
    case Icon::redo:
      p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(19.5, 9.5), QPointF(15, 14)}));
      p.drawPath(turn(true));
      break;
    case Icon::bin:
      p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
      p.drawPolyline(
          QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)}));
      p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7.2, 20.5), QPointF(16.8, 20.5), QPointF(18, 6.5)}));
      p.drawLine(QPointF(10.2, 10), QPointF(10.5, 17));
      p.drawLine(QPointF(13.8, 10), QPointF(13.5, 17));
      break;
    case Icon::edit:
      p.drawPolygon(QPolygonF(
          {QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5), QPointF(19, 8.5), QPointF(8.5, 19)}));
      p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
      break;
    case Icon::layers:
      p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21, 8.5), QPointF(12, 13.5), QPointF(3, 8.5)}));
      p.drawPolyline(QPolygonF({QPointF(3, 12.5), QPointF(12, 17.5), QPointF(21, 12.5)}));
      p.drawPolyline(QPolygonF({QPointF(3, 16.5), QPointF(12, 21.5), QPointF(21, 16.5)}));
      break;
    case Icon::eye:
    case Icon::eyeOff:
      p.drawPath(eyeShape());
      p.drawEllipse(QPointF(12, 12), 3, 3);
      if (icon == Icon::eyeOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case Icon::link:
      p.save();
      p.translate(12, 12);
      p.rotate(-45);
      // A radius of half the height makes each link a pill. The two overlap by one unit around the
      // origin, from -0.5 to 0.5, so they look joined.
      p.drawRoundedRect(QRectF(-10, -3.5, 10.5, 7), 3.5, 3.5);
      p.drawRoundedRect(QRectF(-0.5, -3.5, 10.5, 7), 3.5, 3.5);
      p.restore();
      break;
    case Icon::collapse:
      p.drawPolyline(QPolygonF({QPointF(6.5, 14.5), QPointF(12, 9), QPointF(17.5, 14.5)}));
      break;
    case Icon::image:
      p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
      p.drawPolyline(QPolygonF(
          {QPointF(3.5, 17), QPointF(9, 11.5), QPointF(13, 15.5), QPointF(15.5, 13), QPointF(20.5, 18)}));
      p.drawEllipse(QPointF(15.5, 8.8), 1.6, 1.6);
      break;
    case Icon::bug:
      p.drawEllipse(QRectF(7, 7.5, 10, 13));
      p.drawArc(QRectF(8.5, 3.5, 7, 7), 0, 180 * 16);
      p.drawLine(QPointF(12, 10.5), QPointF(12, 20));
      // The legs start at the body's widest points, x 7 and 17. At the upper and lower pair the
      // ellipse is about 0.8 narrower on each side, a gap that the 2-unit strokes cover.
      for (double y : {10.5, 14.0, 17.5}) {
        p.drawLine(QPointF(7, y), QPointF(3.5, y - 1.5));
        p.drawLine(QPointF(17, y), QPointF(20.5, y - 1.5));
      }
      break;
    case Icon::monitor:
      p.drawRoundedRect(QRectF(2.5, 4, 19, 12.5), 1.5, 1.5);
      p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
      p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
      break;
    case Icon::brush:
      p.drawLine(QPointF(20, 4), QPointF(11.5, 12.5));
      p.drawPath([] {
        QPainterPath tip;
        // The tip starts and ends at (11.5, 12.5), the lower end of the handle, so the two must
        // move together.
        tip.moveTo(11.5, 12.5);
        tip.cubicTo(8, 11, 5, 13.5, 5, 16.5);
        tip.cubicTo(5, 18.5, 4, 19.5, 3, 20.5);
        tip.cubicTo(7, 21, 12.5, 19.5, 11.5, 12.5);
        tip.closeSubpath();
        return tip;
      }());
      break;
    case Icon::logout:
      p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4.5, 4), QPointF(4.5, 20), QPointF(10, 20)}));
      p.drawLine(QPointF(9.5, 12), QPointF(20, 12));
      p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
      break;
    case Icon::cast:
      p.drawPolyline(
          QPolygonF({QPointF(3, 9), QPointF(3, 5), QPointF(21, 5), QPointF(21, 19), QPointF(14, 19)}));
      // Both rectangles are centred on (2, 19), so the quarter arcs from 0 to 90 degrees are waves
      // of radius 8 and 4 around the lower left corner.
      p.drawArc(QRectF(-6, 11, 16, 16), 0, 90 * 16);
      p.drawArc(QRectF(-2, 15, 8, 8), 0, 90 * 16);
      fill();
      p.drawEllipse(QPointF(3, 19), 1.4, 1.4);
      break;
    case Icon::mic:
      p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
      // Starting at 180 degrees and sweeping another 180 gives the lower half of the ellipse,
      // whose lowest point (12, 17) is where the stand begins.
      p.drawArc(QRectF(5.5, 6, 13, 11), 180 * 16, 180 * 16);
      p.drawLine(QPointF(12, 17), QPointF(12, 21));
      p.drawLine(QPointF(8.5, 21), QPointF(15.5, 21));
      break;
    case Icon::stop:
      fill();
      p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
      break;
    case Icon::play:
      fill();
      p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
      break;
    case Icon::pause:
      fill();
      p.drawRoundedRect(QRectF(6.5, 5, 4, 14), 1, 1);
      p.drawRoundedRect(QRectF(13.5, 5, 4, 14), 1, 1);
      break;
    case Icon::soundWave:
      // Each pair is a bar's x and its length, centred on y 12: {12, 16} runs from y 4 to 20. The
      // list takes its element type from the first entry, which is why only that one spells out
      // std::pair.
      for (const auto& [x, h] : {std::pair{4.0, 4.0}, {8.0, 10.0}, {12.0, 16.0}, {16.0, 10.0}, {20.0, 4.0}})
        p.drawLine(QPointF(x, 12 - h / 2), QPointF(x, 12 + h / 2));
      break;
    case Icon::bookmark:
      p.drawPolygon(QPolygonF(
          {QPointF(6, 3.5), QPointF(18, 3.5), QPointF(18, 20.5), QPointF(12, 16), QPointF(6, 20.5)}));
      break;
    case Icon::castOff:
      // The screen of cast in two pieces, open between (15, 5) and (21, 11), and with the larger
      // wave only. The coordinates are repeated, so a change to cast does not carry over.
      p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(3, 5), QPointF(15, 5)}));
      p.drawPolyline(QPolygonF({QPointF(21, 11), QPointF(21, 19), QPointF(17, 19)}));
      p.drawArc(QRectF(-6, 11, 16, 16), 0, 90 * 16);
      p.drawLine(QPointF(4, 3), QPointF(21, 20.5));
      fill();
      p.drawEllipse(QPointF(3, 19), 1.4, 1.4);
      break;
    case Icon::videocam:
      p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
      p.drawPolygon(
          QPolygonF({QPointF(15.5, 10.5), QPointF(21.5, 7), QPointF(21.5, 17), QPointF(15.5, 13.5)}));
      break;
    case Icon::crop:
      p.drawPolyline(QPolygonF({QPointF(6.5, 2.5), QPointF(6.5, 17.5), QPointF(21.5, 17.5)}));
      p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(17.5, 6.5), QPointF(17.5, 21.5)}));
      break;
  }
  // Every case must break to reach this line; a return inside the switch would leave the caller's
  // painter moved and scaled.
  p.restore();
}
