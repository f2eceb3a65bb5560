// The doll, the cat, the ghost and the robot.
#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <utility>

#include "assets/gen/figures.h"

namespace art {

// Draws four of the preset characters part by part, later parts covering the roots of earlier
// ones, and lists the presets in one table. legs keeps the feet on kGround and finds the hip
// height by Pythagoras: length 24 and stride 6 give sqrt(540), about 23.24, so bob is 0.76. The
// stride must not exceed the length, or the root is NaN. Doll, cat and robot draw their legs
// unshifted, since the hips already include the drop, then move the body down by bob. The ghost
// has no legs and leans by a shear instead.
Legs legs(Pose pose, double backX, double frontX, double length, double stride) {
  const double up = pose == Pose::walk ? std::sqrt(length * length - stride * stride) : length;
  const double dx = pose == Pose::walk ? stride : 0;
  Legs l;
  l.backFoot = {backX - dx, kGround};
  l.frontFoot = {frontX + dx, kGround};
  l.backHip = {backX, kGround - up};
  l.frontHip = {frontX, kGround - up};
  l.bob = length - up;
  return l;
}

namespace {

// A thin doll's leg from the hip down to a rounded foot.
void stick(Sketch& s, QPointF hip, QPointF foot, double width, const QColor& fill) {
  // The end point is raised by half the width, 3.5 for a width of 7, so the rounded foot comes
  // down to the ground line and not below it.
  s.blob(capsule(hip, foot - QPointF(0, width / 2), width), fill, 2.6);
}

}  // namespace

void drawDoll(Sketch& s, Pose pose) {
  const QColor cream(0xFF, 0xF4, 0xE6), blue(0x8C, 0xC8, 0xE6), pink(0xF4, 0x60, 0x78),
      yellow(0xFF, 0xDE, 0x78);
  const bool walk = pose == Pose::walk;
  const Legs l = legs(pose, 71, 89, 24, 6);
  // Raising the hip by 6 tucks the leg's top under the body: standing, it starts at 155 - 24 - 6 =
  // 125, while the body painted later reaches down to 134.
  stick(s, l.backHip - QPointF(0, 6), l.backFoot, 7, cream);
  stick(s, l.frontHip - QPointF(0, 6), l.frontFoot, 7, cream);

  QPainter& p = s.painter();
  p.save();
  p.translate(0, l.bob);
  s.blob(ellipse(walk ? QPointF(53, 105) : QPointF(55, 113), 7.5, 7.5), cream);
  s.blob(ellipse(walk ? QPointF(107, 116) : QPointF(105, 113), 7.5, 7.5), cream);
  s.blob(roundedPolygon({{61, 96}, {99, 96}, {105, 134}, {55, 134}}, 7), blue);
  for (const double y : {110.0, 121.0}) {
    s.blob(ellipse({81, y}, 2.8, 2.8), blue.darker(125), 2.2);
  }
  s.blob(ellipse({80, 73}, 30, 29.5), cream);
  s.eye({71, 76});
  s.eye({91, 76});
  s.cheek({64, 84});
  s.cheek({98, 84});
  s.smile({81, 86}, 5, 3.2);

  QPainterPath hat({80, 16});
  hat.lineTo(102, 50);
  hat.quadTo(80, 57, 58, 50);
  hat.closeSubpath();
  // One wobbled path serves the fill, the clip and the outline, so all three follow the same edge.
  const QPainterPath drawn = s.wobble(hat, 0.6);
  s.colour(drawn, pink);
  p.save();
  p.setClipPath(drawn);
  for (const double y : {24.0, 36.0, 48.0}) {
    // Each band runs from x 50 to 110, past the hat's 58 to 102, so the clip and not the line's
    // ends shapes its sides.
    QPainterPath band({50, y + 5});
    band.quadTo(80, y - 2, 110, y - 6);
    s.line(band, 5.5, yellow, 0.5);
  }
  p.restore();
  // The outline waits until the clip is gone, which would otherwise cut off the outer half of its
  // width.
  s.line(drawn, 3, kInk, 0.3);
  s.blob(ellipse({80, 12}, 6.5, 6.5), QColor(0xFF, 0xFA, 0xF0));
  p.restore();
}

void drawCat(Sketch& s, Pose pose) {
  const QColor ginger(0xF6, 0xB2, 0x6B), stripe(0xD9, 0x84, 0x3A), cream(0xFF, 0xF1, 0xDC),
      pink(0xF7, 0x9A, 0xA6);
  const bool walk = pose == Pose::walk;
  const Legs l = legs(pose, 69, 91, 18, 7);
  QPainter& p = s.painter();

  // The tail curls up behind, swinging with the step.
  const QPainterPath tail =
      smoothOpen(walk ? QList<QPointF>{{62, 136}, {42, 130}, {32, 112}, {36, 94}, {44, 90}}
                      : QList<QPointF>{{62, 136}, {41, 134}, {31, 116}, {36, 98}, {45, 93}});
  QPainterPathStroker thick;
  thick.setWidth(10);
  thick.setCapStyle(Qt::RoundCap);
  // The stroker turns the tail's centre line into a closed shape 10 wide, which can be filled and
  // clipped to; simplified merges the places where it overlaps itself.
  const QPainterPath drawnTail = s.wobble(thick.createStroke(tail).simplified());
  s.colour(drawnTail, ginger);
  p.save();
  p.setClipPath(drawnTail);
  for (const double y : {104.0, 118.0}) {
    s.line(smoothOpen({{20, y}, {50, y + 3}}), 3, stripe);
  }
  p.restore();
  s.line(drawnTail, 3, kInk, 0.3);

  s.blob(capsule(l.backHip - QPointF(0, 8), l.backFoot - QPointF(0, 6.5), 13), ginger);
  s.blob(capsule(l.frontHip - QPointF(0, 8), l.frontFoot - QPointF(0, 6.5), 13), ginger);

  p.save();
  p.translate(0, l.bob);
  s.blob(ellipse(walk ? QPointF(58, 110) : QPointF(60, 117), 7, 8), ginger);
  s.blob(smoothClosed({{68, 96}, {94, 96}, {104, 118}, {102, 138}, {81, 146}, {60, 138}, {58, 118}}), ginger);
  s.colour(s.wobble(ellipse({83, 126}, 12, 14)), cream);
  // Painted after the body, this paw lies on top of it, while the other one, painted before, is
  // partly hidden behind.
  s.blob(ellipse(walk ? QPointF(105, 122) : QPointF(102, 117), 7, 8), ginger);

  // Ears first, so that the head's outline closes over their roots.
  for (const QList<QPointF>& ear :
       {QList<QPointF>{{48, 64}, {51, 26}, {74, 44}}, QList<QPointF>{{90, 44}, {113, 26}, {116, 64}}}) {
    s.blob(roundedPolygon(ear, 6), ginger);
  }
  s.colour(s.wobble(roundedPolygon({{54, 54}, {55, 35}, {67, 45}}, 3)), pink);
  s.colour(s.wobble(roundedPolygon({{97, 45}, {109, 35}, {110, 54}}, 3)), pink);
  s.blob(ellipse({82, 74}, 37, 30), ginger);
  for (const double x : {75.0, 82.0, 89.0}) {
    s.line(smoothOpen({{x, 46}, {x + 0.5, 54}}), 3, stripe);
  }

  s.eye({72, 73}, 4);
  s.eye({95, 73}, 4);
  s.cheek({64, 84});
  s.cheek({104, 84});
  s.colour(s.wobble(roundedPolygon({{80, 80}, {89, 80}, {84.5, 85}}, 1.5), 0.2), pink);
  s.smile({81, 87.5}, 3.5, 2.4, 2.2);
  s.smile({88, 87.5}, 3.5, 2.4, 2.2);
  // The factor 1.6 fans the whiskers out: they start 6 apart, at y 80 and 86, and end 9.6 apart,
  // at 75.8 and 85.4.
  for (const double dy : {-2.0, 4.0}) {
    s.line(smoothOpen({{54, 82 + dy}, {36, 79 + dy * 1.6}}), 1.8);
    s.line(smoothOpen({{110, 82 + dy}, {127, 79 + dy * 1.6}}), 1.8);
  }
  p.restore();
}

void drawGhost(Sketch& s, Pose pose) {
  const QColor sheet(0xF5, 0xF1, 0xFF), tongue(0xF4, 0x8A, 0x9A);
  const bool walk = pose == Pose::walk;
  QPainter& p = s.painter();
  p.save();
  if (walk) {
    // Leans into its glide: the hem stays on the ground and the head goes ahead.
    p.translate(82, kGround);
    // The shear is taken about the ground line, so a point moves right by a tenth of its height
    // above it: at y 60 that is 9.5, at y 155 nothing. The translate after it must undo the one
    // before, or the whole figure would shift.
    p.shear(-0.1, 0);
    p.translate(-82, -kGround);
  }
  // Little arms up in a friendly "boo"; mid-glide the front one reaches ahead.
  s.blob(turned(ellipse({44, 100}, 6.5, 11), {48, 108}, walk ? -35 : -50), sheet);
  s.blob(turned(ellipse({120, 100}, 6.5, 11), {116, 108}, walk ? 75 : 50), sheet);

  QPainterPath body({44, 146});
  body.cubicTo(44, 112, 46, 82, 52, 60);
  body.cubicTo(60, 28, 104, 28, 112, 60);
  body.cubicTo(118, 82, 120, 112, 120, 146);
  // The hem: four scallops; mid-glide they ripple, two lifted, two down.
  const double w = (120.0 - 44.0) / 4;
  // The scallops go from right to left because the body's path has just ended at (120, 146); four
  // steps of 19 bring it back to its start at x 44.
  for (int i = 0; i < 4; ++i) {
    const double x0 = 120 - i * w, lift = walk ? (i % 2 ? 0.0 : 5.0) : (i % 2 ? 2.5 : 0.0);
    // A quadratic curve passes halfway between its control point and the middle of its ends, so
    // the control point lies twice as far down. With no lift it is at 164 and the scallop's lowest
    // point at 155, the ground; a lift of 5 gives 154 and 150.
    body.quadTo(x0 - w / 2, 2 * (kGround - lift) - 146, x0 - w, 146);
  }
  body.closeSubpath();
  s.blob(body, sheet);

  s.eye({72, 76}, 4.8);
  s.eye({95, 76}, 4.8);
  s.cheek({63, 88}, 6, 3.6);
  s.cheek({104, 88}, 6, 3.6);
  QPainterPath mouth({78, 87});
  mouth.cubicTo(79, walk ? 99 : 97, 89, walk ? 99 : 97, 90, 87);
  mouth.closeSubpath();
  const QPainterPath drawn = s.wobble(mouth, 0.2);
  p.fillPath(drawn, kInk);
  p.save();
  p.setClipPath(drawn);
  // The tongue reaches below the mouth, whose curve ends at y 96 mid-glide and 94.5 standing, so
  // the clip leaves only its upper part showing.
  p.fillPath(ellipse({84, walk ? 97 : 95.5}, 4.2, 3.2), tongue);
  p.restore();
  p.restore();
}

void drawRobot(Sketch& s, Pose pose) {
  const QColor mint(0xA6, 0xDD, 0xCF), steel(0xC8, 0xCF, 0xD8), boot(0x93, 0x9E, 0xB2),
      panel(0xFF, 0xFB, 0xEE), red(0xF4, 0x60, 0x78), yellow(0xFF, 0xD6, 0x66), blue(0x7C, 0xB8, 0xE8);
  const bool walk = pose == Pose::walk;
  const Legs l = legs(pose, 70, 90, 24, 6);
  QPainter& p = s.painter();

  for (const auto& [hip, foot] : {std::pair{l.backHip, l.backFoot}, std::pair{l.frontHip, l.frontFoot}}) {
    // The tube stops 6 above the ground, inside the boot, which is 9 high and painted over it. The
    // boot goes 11 ahead of the foot but 8 behind, so the toe points right.
    s.blob(capsule(hip - QPointF(0, 6), foot - QPointF(0, 6), 8), steel, 2.6);
    s.blob(roundedPolygon(
               {foot + QPointF(-7, -9), foot + QPointF(6, -9), foot + QPointF(11, 0), foot + QPointF(-8, 0)},
               3.5),
           boot);
  }

  p.save();
  p.translate(0, l.bob);
  // Arms: jointed tubes ending in round hands, swinging against the legs.
  const QPointF backHand = walk ? QPointF(46, 112) : QPointF(44, 126);
  const QPointF frontHand = walk ? QPointF(118, 132) : QPointF(116, 126);
  s.blob(capsule({58, 104}, backHand, 7), steel, 2.6);
  s.blob(ellipse(backHand, 6, 6), boot);
  s.blob(capsule({102, 104}, frontHand, 7), steel, 2.6);
  s.blob(ellipse(frontHand, 6, 6), boot);

  s.blob(roundedPolygon({{56, 97}, {104, 97}, {104, 134}, {56, 134}}, 9), mint);
  s.blob(roundedPolygon({{68, 104}, {94, 104}, {94, 124}, {68, 124}}, 5), panel, 2.4);
  s.blob(ellipse({75, 114}, 3, 3), red, 2);
  s.blob(ellipse({81.5, 114}, 3, 3), yellow, 2);
  s.blob(ellipse({88, 114}, 3, 3), blue, 2);
  // The neck overlaps the body's top edge by 2, and the head, painted later, covers its upper 3.
  s.blob(roundedPolygon({{74, 88}, {88, 88}, {88, 99}, {74, 99}}, 2), steel, 2.6);

  // Antenna behind the head, then the head with its bolts.
  const QPointF tip = walk ? QPointF(86, 24) : QPointF(81, 22);
  // The middle point is halfway to the tip, pushed 0.5 to the right mid-step to bow the rod
  // slightly: (84, 34) against (81, 33) standing. The rod starts at y 44, below the head's top at
  // 40, so the head hides its root.
  s.line(smoothOpen({{81, 44}, (QPointF(81, 44) + tip) / 2 + QPointF(walk ? 0.5 : 0, 0), tip}), 3);
  s.blob(ellipse({48, 66}, 5, 7), steel);
  s.blob(ellipse({114, 66}, 5, 7), steel);
  s.blob(roundedPolygon({{50, 40}, {112, 40}, {112, 91}, {50, 91}}, 13), mint);
  s.blob(ellipse(tip, 5.5, 5.5), red);

  for (const double x : {69.0, 95.0}) {
    s.blob(ellipse({x, 62}, 8.5, 8.5), panel, 2.6);
    // Each pupil sits 1.5 right of its eye's centre and 1 below, so the robot looks the way it
    // faces.
    s.eye({x + 1.5, 63}, 3.6);
  }
  s.cheek({61, 76});
  s.cheek({103, 76});
  s.blob(roundedPolygon({{72, 75}, {92, 75}, {92, 83}, {72, 83}}, 3.5), panel, 2.4);
  for (const double x : {77.0, 82.0, 87.0}) {
    s.line(smoothOpen({{x, 76.5}, {x, 81.5}}), 1.6);
  }
  p.restore();
}

const std::vector<Figure>& figures() {
  // Built on the first call and kept until the program ends, so references to the table and its
  // entries stay valid. Entries follow Figure's field order: id, name, seed, draw.
  static const std::vector<Figure> all = {
      {"doll", "고깔 인형", 11, &drawDoll},     {"cat", "고양이", 23, &drawCat},
      {"ghost", "꼬마 유령", 37, &drawGhost},   {"robot", "깡통 로봇", 41, &drawRobot},
      {"sprout", "새싹 화분", 53, &drawSprout}, {"frog", "개구리", 67, &drawFrog},
      {"penguin", "펭귄", 71, &drawPenguin},    {"mushroom", "버섯", 89, &drawMushroom},
  };
  return all;
}

}  // namespace art
