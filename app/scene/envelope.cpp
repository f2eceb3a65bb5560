// Envelope and seal art: the backs of note cards in eight styles and the six seals.
#include "app/scene/envelope.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "app/gfx/device_space.h"
#include "app/scene/smath.h"
#include "app/scene/textures.h"

namespace {

using std::numbers::pi;

// The back is painted in units of a fixed width of 300; only its height h varies.
constexpr double kBackW = 300;
constexpr double kFaceLeft = 150;  // the envelope face is x 150..300, y 0..h/2
constexpr double kFaceW = kBackW - kFaceLeft;
constexpr QRgb kHalo = 0xEBFFFFFF;

// The alpha runs from 0 to 255, not 0 to 1, and is rounded and clamped here, so callers can pass a
// computed value.
QColor rgba(int r, int g, int b, double a) {
  return QColor(r, g, b, int(std::clamp(std::lround(a), 0L, 255L)));
}

QColor rgb(QRgb c) {
  return QColor::fromRgba(c);
}

QPen stroke(const QColor& c, double width) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Pass close = false for a line to be stroked, such as the flap's open V; a closed path would also
// get a stroke along its top.
QPainterPath poly(std::initializer_list<QPointF> points, bool close = true) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& pt : points) {
    if (first)
      path.moveTo(pt);
    else
      path.lineTo(pt);
    first = false;
  }
  if (close) path.closeSubpath();
  return path;
}

void circle(QPainter& p, double x, double y, double r, const QColor& c) {
  QPainterPath path;
  path.addEllipse(QPointF(x, y), r, r);
  p.fillPath(path, c);
}

// The angle is in radians and turns clockwise on the y-down canvas. The ellipse is built at the
// origin so that it turns about its own centre.
void ellipse(QPainter& p, const QColor& c, double x, double y, double rx, double ry, double angle) {
  p.save();
  p.translate(x, y);
  p.rotate(qRadiansToDegrees(angle));
  QPainterPath path;
  path.addEllipse(QPointF(0, 0), rx, ry);
  p.fillPath(path, c);
  p.restore();
}

// Goes round 2n corners, alternating between the full radius and ratio times it, with the first
// tip pointing up. With n = 4, radius 10.5 and ratio 0.3, tips at 10.5 alternate with notches at
// 3.15 every 45°.
QPainterPath star(int n, double x, double y, double radius, double ratio) {
  QPainterPath path;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = i * pi / n - pi / 2;
    const double d = i % 2 == 0 ? radius : ratio * radius;
    const QPointF pt(x + d * std::cos(a), y + d * std::sin(a));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

// Each petal is turned by its own angle t, so its long axis points outwards, from 0.06 r to 1.1 r.
// The dots at 0.95 r sit near the petals' ends, and the centre is painted last, over their inner
// ends.
void blossom(QPainter& p, const QColor& petal, const QColor& centre, double x, double y, double r,
             double turn) {
  const QColor dot = rgb(textures::mixc(petal.rgba(), 0xFFFFFFFF, 0.55));
  for (int i = 0; i < 5; ++i) {
    const double t = i * 2 * pi / 5 + turn - pi / 2;
    ellipse(p, petal, x + 0.58 * r * std::cos(t), y + 0.58 * r * std::sin(t), 0.52 * r, 0.38 * r, t);
  }
  for (int i = 0; i < 5; ++i) {
    const double t = i * 2 * pi / 5 + turn - pi / 2;
    circle(p, x + 0.95 * r * std::cos(t), y + 0.95 * r * std::sin(t), 0.11 * r, dot);
  }
  circle(p, x, y, 0.2 * r, centre);
}

struct Style {
  QRgb body, flap, line;
};

// Only the fallthrough uses the paper's colour: "basic" and any unknown name get three tones of
// it, while the named styles have fixed colours.
Style styleOf(const QString& style, QRgb paper) {
  if (style == u"kraft") return {0xFFC49668, 0xFFB28458, 0xFF845C3A};
  if (style == u"air") return {0xFFFCFCFA, 0xFFF0F1F5, 0xFFBEC4D2};
  if (style == u"sakura") return {0xFFFDE2EA, 0xFFFAD0DD, 0xFFE896B0};
  if (style == u"night") return {0xFF212D60, 0xFF2C3C7A, 0xFF788CD2};
  if (style == u"mint") return {0xFFCCEEDF, 0xFFBAE4D0, 0xFF54AA88};
  if (style == u"retro") return {0xFFF8ECD2, 0xFFF0E1C0, 0xFFAA6E3C};
  if (style == u"noir") return {0xFF1E1C20, 0xFF28252A, 0xFFD4AC56};
  return {textures::tone(paper, 0.95), textures::tone(paper, 0.9), textures::tone(paper, 0.8)};
}

// The face's geometry: u runs from the edge at x = 300 (the viewer's left once the back is turned over).
struct G {
  double b;
  // v is a share of the face's height b, so at(0, 0) is the corner (300, 0), at(1, 1) is (150, b)
  // and at(0.5, 0.56) the flap's tip at x = 225.
  QPointF at(double u, double v) const { return {kBackW - u * kFaceW, v * b}; }
};

// --- Patterns over the whole back -------------------------------------------------------------------

void kraftFlecks(QPainter& p, int seed, double h) {
  // One fleck for every 260 square units: a back 200 high gets 230.
  const int count = int(std::floor(h * kBackW / 260));
  for (int i = 0; i < count; ++i) {
    // Each property takes its own salt, so that place, colour and turn vary independently, while
    // the same seed paints the same flecks every time.
    auto hd = [&](int salt) { return envelope::hashDesk(i, seed, salt); };
    const QColor c = hd(49) > 0.6 ? rgba(236, 206, 160, 70) : rgba(120, 80, 45, hd(47) * 50 + 40);
    ellipse(p, c, hd(41) * kBackW, hd(43) * h, 79.0 / 60, 0.9, hd(51) * 3);
  }
}

// Repeats five blossoms over a two by two grid of face-sized tiles, then strews single petals over
// the whole back.
void sakuraPattern(QPainter& p, int seed, double h, double b) {
  struct Motif {
    double u, v, s;
  };
  static constexpr Motif kMotifs[5] = {
      {0.18, 0.2, 1.0}, {0.78, 0.3, 0.7}, {0.35, 0.72, 0.8}, {0.86, 0.82, 1.0}, {0.55, 0.46, 0.55}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        // 1 - u mirrors the motif, as u runs from the right. In the right-hand tile u = 0.18 gives
        // 0.82 * 150 + 150 = 273, the same x as G::at. The turn comes from the hash, so the
        // repeats do not look alike.
        const Motif& m = kMotifs[i];
        blossom(p, rgb(0xFFF496B2), rgb(0xFFFFDE78), (1 - m.u) * kFaceW + j * kFaceW, (k + m.v) * b,
                12.75 * m.s, 1.2 * envelope::hashDesk(j, i + k, seed));
      }
  for (int i = 0; i < 14; ++i) {
    auto hd = [&](int salt) { return envelope::hashDesk(i, seed, salt); };
    ellipse(p, rgba(246, 170, 194, 220), hd(61) * kBackW, hd(63) * h, 4.2, 2.4, hd(65) * 3);
  }
}

void nightPattern(QPainter& p, int seed, double h, const G& g, QRgb body) {
  for (int i = 0; i < 24; ++i) {
    auto hd = [&](int salt) { return envelope::hashDesk(i, seed, salt); };
    circle(p, hd(71) * kBackW, hd(73) * h, (0.012 + 0.012 * hd(75)) * kFaceW,
           rgba(255, 246, 200, hd(77) * 100 + 150));
  }
  struct Motif {
    double u, v, s;
  };
  static constexpr Motif kStars[4] = {{0.2, 0.28, 1.0}, {0.8, 0.7, 0.8}, {0.62, 0.2, 0.55}, {0.3, 0.8, 0.6}};
  // The sixteen stars, four in each face-sized tile, go into one path and are filled at once.
  QPainterPath stars;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (const Motif& m : kStars)
        stars.addPath(star(4, (1 - m.u) * kFaceW + i * kFaceW, (m.v + j) * g.b, 10.5 * m.s, 0.3));
  p.fillPath(stars, rgb(0xFFFFE896));
  p.save();
  // Keeps the moon to the face; the restore below lifts the clip again, as the caller goes on with
  // the same painter.
  p.setClipRect(QRectF(kFaceLeft, 0, kFaceW, g.b), Qt::IntersectClip);
  const double r = 0.09 * kFaceW;
  const QPointF moon = g.at(0.2, 0.8);
  circle(p, moon.x(), moon.y(), r, rgba(255, 236, 170, 255));
  // A smaller disc in the body colour, set to the right and a little up, bites into the bright one
  // and leaves a crescent. It has to match the colour the paper was painted in.
  circle(p, moon.x() + 0.45 * r, moon.y() - 0.2 * r, 0.85 * r, rgb(body));
  p.restore();
}

// White bars 12 wide every 25 units in both directions leave gaps of 13, and the green squares
// start at 12 to sit in those gaps. Where two bars cross, the white is laid on twice and looks
// denser.
void mintPattern(QPainter& p, double h) {
  const QColor bar = rgba(255, 255, 255, 110);
  for (int x = 0; x < kBackW; x += 25)
    p.fillRect(QRectF(x, 0, 12, h), bar);
  for (int y = 0; y < h; y += 25)
    p.fillRect(QRectF(0, y, kBackW, 12), bar);
  const QColor square = rgba(84, 170, 136, 60);
  for (int x = 12; x < kBackW; x += 25)
    for (int y = 12; y < h; y += 25)
      p.fillRect(QRectF(x, y, 12, 12), square);
}

void retroBands(QPainter& p, double b) {
  static constexpr QRgb kBands[3] = {0xFFD66034, 0xFFECAA3C, 0xFF409692};
  // Each band is 11.25 high and the next starts 14.06 further down. The set starts at 0.62 of the
  // face's height and is repeated in the lower half of the back.
  const double band = 0.075 * kFaceW;
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 3; ++j)
      p.fillRect(QRectF(0, r * b + 0.62 * b + j * 1.25 * band, kBackW, band), rgb(kBands[j]));
}

void noirDots(QPainter& p, int seed, double h) {
  for (int i = 0; i < 30; ++i) {
    auto hd = [&](int salt) { return envelope::hashDesk(i, seed, salt); };
    circle(p, hd(81) * kBackW, hd(83) * h, 53.0 / 60, rgba(212, 172, 86, hd(85) * 80 + 70));
  }
}

// --- The face -------------------------------------------------------------------------------------

void airBorder(QPainter& p, double b) {
  // The strips are 10.5 thick. Stripes start every e / 2 = 12.6 and are 7.06 wide, red and blue in
  // turn.
  const double t = 0.07 * kFaceW;
  const double e = 2.4 * t;
  const QRectF bands[4] = {QRectF(kFaceLeft, 0, kFaceW, t), QRectF(kFaceLeft, b - t, kFaceW, t),
                           QRectF(kFaceLeft, 0, t, b), QRectF(kBackW - t, 0, t, b)};
  for (const QRectF& band : bands) {
    p.save();
    p.setClipRect(band, Qt::IntersectClip);
    p.fillRect(band, rgb(0xFFFCFCFA));
    for (int k = 0;; ++k) {
      // Each stripe leans to the right by as much as it goes down, so the first ones start more
      // than b left of the face to reach its lower left corner. All four strips use the same
      // stripe positions, so the pattern runs on round the corners.
      const double g = -b - e + k * e / 2;
      if (g >= kFaceW + b + e) break;
      const double x = kFaceLeft + g;
      p.fillPath(poly({{x, -1}, {x + 0.28 * e, -1}, {x + 0.28 * e + b + 2, b + 1}, {x + b + 2, b + 1}}),
                 rgb(k % 2 == 0 ? 0xFFDE343C : 0xFF2854B0));
    }
    p.restore();
  }
}

// l, t, r and d are the left, top, right and bottom edges; k scales the perforation.
void stamp(QPainter& p, double l, double t, double r, double d, double k) {
  p.fillRect(QRectF(QPointF(l, t), QPointF(r, d)), Qt::white);
  const double e = 1.1 * k + 0.3;
  for (int i = 0;; ++i) {
    const double x = l + 1.6 * e + i * 3 * e;
    if (x >= r - e) break;
    // The holes are dots in the flap colour of the "air" style, set along the top and bottom
    // edges. If that colour changes in styleOf, it has to change here too.
    circle(p, x, t, e, rgb(0xFFF0F1F5));
    circle(p, x, d, e, rgb(0xFFF0F1F5));
  }
  // The picture is inset by 0.16 of the stamp's width on each side: a blue field with a yellow
  // disc and a green triangle.
  const double in = 0.16 * (r - l);
  p.fillRect(QRectF(QPointF(l + in, t + in), QPointF(r - in, d - in)), rgb(0xFF78BAE6));
  circle(p, (l + r) / 2, t + 0.42 * (d - t), in, rgb(0xFFFFD65A));
  p.fillPath(poly({{l + in, d - in}, {(l + r) / 2 - 0.3 * in, d - in - 0.22 * (d - t)}, {r - in, d - in}}),
             rgb(0xFF50A06E));
}

// The flap is a triangle from the face's two upper corners to a tip at 0.56 of its height. "basic"
// gets just a fill and a line; the others also get a shadow, which must come before the fill so
// that only its lower edge shows.
void paintFlap(QPainter& p, const QString& style, const Style& c, const G& g) {
  const QPointF tip = g.at(0.5, 0.56);
  const QPainterPath flap = poly({g.at(0, 0), g.at(1, 0), tip});
  if (style == u"basic") {
    p.fillPath(flap, rgb(c.flap));
    p.strokePath(poly({{152, 1}, tip, {298, 1}}, false), stroke(rgb(c.line), 2.6));
    return;
  }
  // The dark styles take a stronger shadow, as a faint one would be lost on them.
  const bool dark = style == u"night" || style == u"noir";
  p.strokePath(poly({{300, 2.5}, {225, tip.y() + 25.0 / 12}, {150, 2.5}}, false),
               stroke(QColor(0, 0, 0, dark ? 70 : 34), 2.5));
  p.fillPath(flap, rgb(c.flap));
  if (style == u"sakura") {
    const QPointF at = g.at(0.3, 0.14);
    blossom(p, rgba(240, 128, 162, 255), rgba(255, 222, 120, 255), at.x(), at.y(), 0.06 * kFaceW, 0.4);
  } else if (style == u"mint") {
    // 150 is a multiple of 25, so these bars line up with those mintPattern has painted.
    for (int x = 150; x < 300; x += 25)
      p.fillRect(QRectF(x, 0, 12, tip.y()), rgba(255, 255, 255, 60));
  }
  p.strokePath(poly({{300, 1}, tip, {150, 1}}, false), stroke(rgb(c.line), 2.3));
}

void kraftTwine(QPainter& p, const G& g) {
  const double tipY = 0.56 * g.b;
  // Each string is drawn twice, a dark stroke first and a lighter one 1 unit narrower on top,
  // which leaves a dark rim of 0.5 on either side. The horizontal string comes second and so
  // crosses over the vertical one.
  for (const QLineF& line : {QLineF(225, 0, 225, g.b), QLineF(300, tipY, 150, tipY)}) {
    p.setPen(stroke(rgba(90, 60, 30, 60), 109.0 / 30));
    p.drawLine(line);
    p.setPen(stroke(rgb(0xFFF4EAD2), 79.0 / 30));
    p.drawLine(line);
  }
  p.setPen(stroke(rgba(176, 150, 110, 200), 29.0 / 30));
  for (int k = 0;; ++k) {
    const double t = k * 5.0;
    if (t >= g.b) break;
    p.drawLine(QPointF(225 - 79.0 / 60, t), QPointF(225 + 79.0 / 60, t + 25.0 / 12));
  }
  // Back to the pen paintEnvelopeBack has set, so that what follows gets no outline from the
  // twine.
  p.setPen(Qt::NoPen);
}

}  // namespace

double envelope::hashDesk(int index, int seed, int salt) {
  // The last number is part of every pattern: another value would move all flecks, stars and
  // petals for the same seed.
  return smath::hash24(index, seed, salt, 2246822519u);
}

// Without an envelope a default one decides the style, just as in paintEnvelopeBack, so both
// arrive at the same body colour.
QRgb envelope::bodyColour(QRgb paper, const std::optional<Envelope>& env) {
  const Envelope e = env ? env->norm() : Envelope{};
  return styleOf(e.style, paper).body;
}

// Works from the bottom up: paper, a pattern over the whole back, then, clipped to the face, the
// border, flap, twine and seal. The face is the upper right quarter, so its height is h / 2.
void envelope::paintEnvelopeBack(QPainter& p, QRgb paper, const std::optional<Envelope>& env, int seed,
                                 double h) {
  const Envelope e = env ? env->norm() : Envelope{};
  const Style c = styleOf(e.style, paper);
  const G g{h / 2};
  p.save();
  p.setPen(Qt::NoPen);
  textures::paintPaper(p, QRectF(0, 0, kBackW, h),
                       e.style == u"basic" ? textures::tone(paper, 0.95) : c.body);
  if (e.style == u"kraft")
    kraftFlecks(p, seed, h);
  else if (e.style == u"sakura")
    sakuraPattern(p, seed, h, g.b);
  else if (e.style == u"night")
    nightPattern(p, seed, h, g, c.body);
  else if (e.style == u"mint")
    mintPattern(p, h);
  else if (e.style == u"retro")
    retroBands(p, g.b);
  else if (e.style == u"noir")
    noirDots(p, seed, h);

  // From here on everything stays on the face; the patterns above needed the whole back. The clip
  // lasts until the final restore.
  p.setClipRect(QRectF(kFaceLeft, 0, kFaceW, g.b), Qt::IntersectClip);
  if (e.style == u"air") {
    airBorder(p, g.b);
    // a is the stamp's upper right corner and b its lower left, since u grows leftwards: x runs
    // from 162 to 189. The flap comes later and covers the part of the stamp inside its triangle.
    const QPointF a = g.at(0.74, 0.1), b = g.at(0.92, 0.36);
    stamp(p, b.x(), a.y(), a.x(), b.y(), 5.0 / 6);
  } else if (e.style == u"noir") {
    const double in = 0.045 * kFaceW;
    p.strokePath(
        poly({{kFaceLeft + in, in}, {kBackW - in, in}, {kBackW - in, g.b - in}, {kFaceLeft + in, g.b - in}}),
        stroke(rgba(212, 172, 86, 230), 101.0 / 60));
  }
  paintFlap(p, e.style, c, g);
  if (e.style == u"kraft") kraftTwine(p, g);
  const QPointF tip = g.at(0.5, 0.56);
  // Sized by the shorter side of the face: with b = 100 it is 36. It is centred on the flap's tip
  // and comes last, as if holding the flap shut.
  const double seal = 0.36 * std::min(kFaceW, g.b);
  // A seal's curves make many spans a row; short bands keep each fill off the raster engine's thread pool.
  DeviceSpace::inBands(p, QRectF(tip.x() - 2 * seal, tip.y() - 2 * seal, 4 * seal, 4 * seal),
                       DeviceSpace::kShapeRows,
                       [&](QPainter& q) { drawSeal(q, e.seal, tip.x(), tip.y(), seal, 5.0 / 6); });
  p.restore();
}

// s sets the seal's size and k only the offset of the drop shadows under the star and the wax. A
// name that matches no branch draws nothing.
void envelope::drawSeal(QPainter& p, const QString& seal, double x, double y, double s, double k) {
  if (seal == u"heart") {
    p.fillPath(textures::heartPath(x, y, 1.18 * s), rgb(kHalo));
    p.fillPath(textures::heartPath(x, y, s), rgb(0xFFF46078));
  } else if (seal == u"star") {
    const double c = 0.62 * s;
    p.fillPath(star(5, x + k, y + 1.5 * k, 1.2 * c, 0.5), rgb(0x28000000));
    // Halo before star: the pale one is 1.2 times as large and shows as a rim.
    p.fillPath(star(5, x, y, 1.2 * c, 0.5), rgb(kHalo));
    p.fillPath(star(5, x, y, c, 0.48), rgb(0xFFFFC428));
    ellipse(p, rgb(0xE6FFF0B4), x - 0.2 * c, y - 0.15 * c, 0.16 * c, 0.1 * c, -0.5);
  } else if (seal == u"flower") {
    const double e = 0.6 * s;
    circle(p, x, y, 1.12 * e, rgb(kHalo));
    for (int i = 0; i < 5; ++i) {
      const double a = i * 2 * pi / 5 - pi / 2;
      // The petals reach 0.55 + 0.46 = 1.01 e, inside the halo's 1.12 e, and neighbours overlap,
      // so no gap shows between them.
      circle(p, x + 0.55 * e * std::cos(a), y + 0.55 * e * std::sin(a), 0.46 * e, rgb(0xFFFF8AAA));
    }
    circle(p, x, y, 0.36 * e, rgb(0xFFFFCE46));
  } else if (seal == u"smile") {
    const double c = 0.58 * s;
    const QColor brown = rgb(0xFF6E461E);
    circle(p, x, y, 1.14 * c, rgb(kHalo));
    circle(p, x, y, c, rgb(0xFFFFCE3C));
    ellipse(p, brown, x - 0.36 * c, y - 0.22 * c, 0.12 * c, 0.18 * c, 0);
    ellipse(p, brown, x + 0.36 * c, y - 0.22 * c, 0.12 * c, 0.18 * c, 0);
    // Canvas angles turn clockwise on a y-down canvas; Qt's turn the other way.
    QPainterPath mouth;
    const QRectF oval(x - c / 2, y + 0.02 * c - 0.45 * c, c, 0.9 * c);
    // Negative angles go below the horizontal: the arc starts 20° under the oval's right end and
    // sweeps 140° through the bottom to 20° under the left end, which makes a smile.
    mouth.arcMoveTo(oval, -qRadiansToDegrees(0.35));
    mouth.arcTo(oval, -qRadiansToDegrees(0.35), -qRadiansToDegrees(pi - 0.7));
    p.strokePath(mouth, stroke(brown, 0.13 * c));
    ellipse(p, rgb(0xA0FF8C6E), x - 0.58 * c, y + 0.2 * c, 0.14 * c, 0.09 * c, 0);
    ellipse(p, rgb(0xA0FF8C6E), x + 0.58 * c, y + 0.2 * c, 0.14 * c, 0.09 * c, 0);
  } else if (seal == u"wax") {
    const double e = 0.6 * s;
    ellipse(p, rgb(0x32000000), x + k, y + 1.8 * k, 1.12 * e, 1.1 * e, 0);
    QPainterPath blob;
    for (int i = 0; i < 28; ++i) {
      const double t = i * 2 * pi / 28;
      // The radius waves between about 0.92 e and 1.24 e, so a rim remains around the inner disc
      // of 0.8 e. The factors 5 and 9 are whole numbers, so the wave ends where it began and the
      // outline closes without a step.
      const double d = (1.08 + 0.1 * std::sin(5 * t + 1.3) + 0.06 * std::sin(9 * t)) * e;
      const QPointF pt(x + d * std::cos(t), y + d * std::sin(t));
      if (i == 0)
        blob.moveTo(pt);
      else
        blob.lineTo(pt);
    }
    blob.closeSubpath();
    p.fillPath(blob, rgb(0xFFAA1A24));
    circle(p, x, y, 0.8 * e, rgb(0xFF8C101A));
    QPainterPath ring;
    ring.addEllipse(QPointF(x, y), 0.8 * e, 0.8 * e);
    p.strokePath(ring, stroke(rgb(0xFFC4323A), 0.08 * e));
    p.fillPath(textures::heartPath(x, y + 0.04 * e, 0.7 * e), rgb(0xFFCE3C42));
    // A smaller, darker heart, shifted down and to the right over the lighter one, makes the heart
    // look pressed into the wax.
    p.fillPath(textures::heartPath(x + 0.04 * e, y + 0.1 * e, 0.5 * e), rgb(0xFF96141E));
    ellipse(p, rgb(0x96FFAAAA), x - 0.45 * e, y - 0.5 * e, 0.2 * e, 0.1 * e, -0.6);
  }
}
