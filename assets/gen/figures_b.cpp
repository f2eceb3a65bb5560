// The sprout, the frog, the penguin and the mushroom.
#include <QLineF>
#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <utility>

#include "assets/gen/figures.h"

namespace art {

namespace {

// A leaf from its stalk end to its tip, `width` across at the middle, with its middle vein.
void leaf(Sketch& s, QPointF from, QPointF to, double width, const QColor& fill) {
  const QLineF spine(from, to);
  // n is square to the spine and `width` long; the two ends must differ, as the spine's length is
  // the divisor. The edge bulges less than its control points: for width 11 they lie 11 and 8.8
  // off the spine, and the curve's midpoint 3/8 of their sum, about 7.4.
  const QPointF n = QPointF(-spine.dy(), spine.dx()) / spine.length() * width;
  QPainterPath shape(from);
  shape.cubicTo(spine.pointAt(0.3) + n, spine.pointAt(0.75) + n * 0.8, to);
  shape.cubicTo(spine.pointAt(0.75) - n * 0.8, spine.pointAt(0.3) - n, from);
  shape.closeSubpath();
  s.blob(shape, fill);
  s.line(smoothOpen({spine.pointAt(0.15), spine.pointAt(0.5) + n * 0.08, spine.pointAt(0.8)}), 1.8);
}

// A webbed frog's foot: three round toes fanned forward of the heel.
QPainterPath webbedFoot(QPointF foot) {
  // The heel's oval is centred 5 above `foot` with a vertical radius of 5, so it rests at the
  // foot's own height. Uniting the parts gives one contour; separate ovals would show ink lines
  // where they overlap.
  QPainterPath shape = ellipse(foot + QPointF(1, -5), 9, 5);
  shape = shape.united(ellipse(foot + QPointF(-6, -4), 4, 4));
  shape = shape.united(ellipse(foot + QPointF(2, -4), 4.2, 4.2));
  shape = shape.united(ellipse(foot + QPointF(9, -4.5), 4, 4));
  return shape.simplified();
}

}  // namespace

// Paints from back to front, so later parts hide the ends of earlier ones. Both poses make the
// same Sketch calls in the same order, and `walk` changes only positions and angles; a part drawn
// in one pose alone would renumber the strokes after it and change their wobble between frames.
void drawSprout(Sketch& s, Pose pose) {
  const QColor clay(0xE8, 0x95, 0x6A), rim(0xF2, 0xA9, 0x7E), green(0x8F, 0xCF, 0x6C), stem(0x74, 0xB8, 0x58),
      soil(0x8A, 0x64, 0x4E);
  const bool walk = pose == Pose::walk;
  const Legs l = legs(pose, 71, 89, 20, 6);
  QPainter& p = s.painter();
  // The foot end is raised by 4, half the limb's width, so the round cap just touches the foot's
  // height. The legs come before the shift by l.bob, which therefore moves the body but not the
  // feet.
  s.blob(capsule(l.backHip - QPointF(0, 6), l.backFoot - QPointF(0, 4), 8), clay, 2.6);
  s.blob(capsule(l.frontHip - QPointF(0, 6), l.frontFoot - QPointF(0, 4), 8), clay, 2.6);

  p.save();
  p.translate(0, l.bob);
  // The sprout sways back a little as the pot steps forward.
  p.save();
  if (walk) {
    // The last translate acts on a point first: pivot to the origin, turn, pivot back. Pivoting
    // near the stalk's lower end keeps that end behind the rim, while the middle leaf's tip at
    // (84, 18) swings about 8 units left.
    p.translate(80, 86);
    p.rotate(-7);
    p.translate(-80, -86);
  }
  QPainterPathStroker stalk;
  stalk.setWidth(5);
  stalk.setCapStyle(Qt::RoundCap);
  s.blob(stalk.createStroke(smoothOpen({{80, 88}, {79, 66}, {82, 42}})).simplified(), stem, 2.4);
  leaf(s, {80, 52}, {47, 30}, 11, green);
  leaf(s, {82, 44}, {118, 16}, 13, green);
  leaf(s, {82, 42}, {84, 18}, 6, green);
  p.restore();

  s.blob(ellipse(walk ? QPointF(57, 106) : QPointF(58, 113), 6.5, 7), clay);
  s.blob(ellipse(walk ? QPointF(105, 117) : QPointF(103, 113), 6.5, 7), clay);
  s.blob(roundedPolygon({{58, 92}, {102, 92}, {96, 140}, {64, 140}}, 7), clay);
  s.colour(s.wobble(ellipse({80, 88}, 22, 3.5)), soil);
  s.blob(roundedPolygon({{51, 84}, {109, 84}, {109, 98}, {51, 98}}, 5), rim);
  s.eye({73, 114});
  s.eye({91, 114});
  s.cheek({66, 122}, 5, 3);
  s.cheek({98, 122}, 5, 3);
  s.smile({82, 122}, 4.5, 3);
  p.restore();
}

void drawFrog(Sketch& s, Pose pose) {
  const QColor green(0x92, 0xD2, 0x70), belly(0xED, 0xF5, 0xC2);
  const bool walk = pose == Pose::walk;
  const Legs l = legs(pose, 68, 94, 18, 7);
  QPainter& p = s.painter();
  for (const auto& [hip, foot] : {std::pair{l.backHip, l.backFoot}, std::pair{l.frontHip, l.frontFoot}}) {
    // Here the cap ends 1 unit above the foot's height (raised by 6, radius 5), and the webbed
    // foot is painted over it.
    s.blob(capsule(hip - QPointF(0, 8), foot - QPointF(0, 6), 10), green);
    s.blob(webbedFoot(foot), green, 2.6);
  }

  p.save();
  p.translate(0, l.bob);
  s.blob(ellipse(walk ? QPointF(54, 112) : QPointF(56, 119), 6, 8), green);
  s.blob(ellipse({81, 121}, 27, 22), green);
  s.colour(s.wobble(ellipse({83, 125}, 16, 14)), belly);
  s.blob(ellipse(walk ? QPointF(110, 124) : QPointF(106, 119), 6, 8), green);

  QPainterPath head = ellipse({81, 82}, 41, 26);
  head = head.united(ellipse({62, 58}, 15, 14)).united(ellipse({101, 58}, 15, 14)).simplified();
  s.blob(head, green);
  s.blob(ellipse({63, 58}, 8.5, 8.5), QColor(0xFF, 0xFD, 0xF4), 2.4);
  s.blob(ellipse({102, 58}, 8.5, 8.5), QColor(0xFF, 0xFD, 0xF4), 2.4);
  s.eye({65, 59}, 4.2);
  s.eye({104, 59}, 4.2);
  s.cheek({56, 88}, 6, 3.6);
  s.cheek({108, 88}, 6, 3.6);
  QPainterPath mouth({68, 86});
  // The curve dips three quarters of the way to its control points: 7.5 units, to y 93.5.
  mouth.cubicTo(74, 96, 92, 96, 98, 86);
  s.line(mouth, 2.6);
  p.restore();
}

void drawPenguin(Sketch& s, Pose pose) {
  const QColor navy(0x55, 0x64, 0x82), white(0xFF, 0xFB, 0xF2), orange(0xF6, 0xA8, 0x4B),
      scarf(0xE8, 0x5D, 0x6C);
  const bool walk = pose == Pose::walk;
  QPainter& p = s.painter();
  // A waddle: mid-step the body rocks forward over the front foot and the back foot lifts at the heel.
  const QPointF backFoot = walk ? QPointF(64, kGround - 3) : QPointF(68, kGround);
  const QPointF frontFoot = walk ? QPointF(98, kGround) : QPointF(94, kGround);
  s.blob(turned(ellipse(backFoot - QPointF(-3, 4.5), 11, 5), backFoot, walk ? -14 : 0), orange);
  s.blob(ellipse(frontFoot - QPointF(-3, 4.5), 11, 5), orange);

  p.save();
  // The feet are already drawn, so the rocking leaves them in place. It turns about a point near
  // the base, which moves the top of the body about 10 units right.
  if (walk) {
    p.translate(82, 148);
    p.rotate(5);
    p.translate(-82, -148);
  }
  // Each wing turns about its shoulder and the body's rocking adds to that: mid-step they end at
  // 45 and -5 degrees.
  s.blob(turned(ellipse({44, 104}, 7, 17), {46, 92}, walk ? 40 : 18), navy);
  s.blob(turned(ellipse({119, 104}, 7, 17), {117, 92}, walk ? -10 : -18), navy);
  s.blob(smoothClosed({{81, 28},
                       {106, 40},
                       {116, 80},
                       {114, 120},
                       {102, 146},
                       {81, 151},
                       {60, 146},
                       {48, 120},
                       {46, 80},
                       {56, 40}}),
         navy);
  QPainterPath front = ellipse({70, 72}, 15, 16).united(ellipse({94, 72}, 15, 16));
  front = front.united(ellipse({82, 116}, 25, 30)).simplified();
  s.blob(front, white, 2.2);
  s.blob(roundedPolygon({{55, 91}, {110, 91}, {112, 100}, {53, 100}}, 4), scarf, 2.6);
  s.blob(roundedPolygon({{60, 96}, {70, 96}, {67, 117}, {57, 115}}, 3), scarf, 2.6);
  s.eye({73, 70});
  s.eye({95, 70});
  s.cheek({65, 82}, 5, 3);
  s.cheek({103, 82}, 5, 3);
  s.blob(roundedPolygon({{78, 76}, {93, 78}, {84, 86}}, 2.5), orange, 2.4);
  p.restore();
}

void drawMushroom(Sketch& s, Pose pose) {
  const QColor red(0xF0, 0x78, 0x62), stemColour(0xFF, 0xF1, 0xDC), spot(0xFF, 0xFA, 0xF0),
      gill(0xF2, 0xD8, 0xBE);
  const bool walk = pose == Pose::walk;
  const Legs l = legs(pose, 72, 90, 18, 5);
  QPainter& p = s.painter();
  s.blob(capsule(l.backHip - QPointF(0, 6), l.backFoot - QPointF(0, 5), 10), stemColour);
  s.blob(capsule(l.frontHip - QPointF(0, 6), l.frontFoot - QPointF(0, 5), 10), stemColour);

  p.save();
  p.translate(0, l.bob);
  s.blob(ellipse(walk ? QPointF(55, 108) : QPointF(56, 116), 6, 7), stemColour);
  s.blob(ellipse(walk ? QPointF(109, 120) : QPointF(106, 116), 6, 7), stemColour);
  // The cap tips a little with the step; its gills show under the rim, behind the stem.
  const auto tip = [&] {
    if (!walk) return;
    p.translate(81, 84);
    p.rotate(4);
    p.translate(-81, -84);
  };
  // tip() leaves the painter turned, so each use needs its own save and restore; the stem and face
  // drawn between the two uses stay upright.
  p.save();
  tip();
  s.blob(ellipse({81, 80}, 45, 10), gill, 2.6);
  p.restore();
  s.blob(smoothClosed({{63, 84}, {99, 84}, {106, 112}, {102, 138}, {81, 142}, {60, 138}, {56, 112}}),
         stemColour);
  s.eye({73, 108});
  s.eye({91, 108});
  s.cheek({65, 117}, 5, 3);
  s.cheek({99, 117}, 5, 3);
  s.smile({82, 116}, 4.5, 3);

  p.save();
  tip();
  QPainterPath cap({24, 80});
  cap.cubicTo(22, 30, 54, 16, 81, 16);
  cap.cubicTo(108, 16, 140, 30, 138, 80);
  cap.quadTo(81, 70, 24, 80);
  cap.closeSubpath();
  // blob would ink the outline before the spots go on, so its steps are spelled out here. One
  // wobbled path serves as fill, clip and outline; a second wobble would give a different edge.
  const QPainterPath drawn = s.wobble(cap, 0.7);
  s.colour(drawn, red);
  p.save();
  // The clip cuts spots that cross the edge: the one at (126, 76) reaches down to 79.4, where the
  // cap ends at about 78. It is lifted before the ink line, whose outer half it would otherwise
  // shave off.
  p.setClipPath(drawn);
  const QList<std::pair<QPointF, double>> spots = {{{58, 40}, 8}, {{92, 30}, 6.5}, {{113, 56}, 8},
                                                   {{80, 62}, 7}, {{40, 67}, 5},   {{126, 76}, 4}};
  for (const auto& [centre, r] : spots) {
    s.blob(ellipse(centre, r, r * 0.85), spot, 2);
  }
  p.restore();
  s.line(drawn, 3, kInk, 0.3);
  p.restore();
  p.restore();
}

}  // namespace art
