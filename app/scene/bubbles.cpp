/*
 * Keeps at most one timed speech bubble per speaker and draws it above that character's head. say
 * stores the text, step ages the bubbles and drops those that have run out, and paint lays the
 * text out on first use, places the box and records the rectangle that at tests later. A bubble
 * can therefore not be hit before its first painting, and hits follow its last painted place. The
 * head points come from the cast, so the characters must be laid out before the bubbles are
 * painted.
 */
#include "app/scene/bubbles.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/gfx/opacity_layer.h"
#include "app/scene/cast.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

constexpr int kMaxChars = 30;  // code points
// Compared with Say::alpha() alone: the dimming applied in _paint does not make a bubble
// untappable.
constexpr double kTappable = 0.3;
constexpr QRgb kInk = 0xFF3B3A36;
constexpr QRgb kPaper = 0xFFFFFDF7;

struct Radii {
  double tl, tr, br, bl;
};

// A rectangle with four corner radii; radii too large for a side are scaled down together.
QPainterPath roundedBox(const QRectF& r, Radii k) {
  // boxRing subtracts half a line width, which can take a small radius below zero; such a corner
  // becomes square.
  k = {std::max(k.tl, 0.0), std::max(k.tr, 0.0), std::max(k.br, 0.0), std::max(k.bl, 0.0)};
  double f = 1;
  auto fit = [&f](double side, double a, double b) {
    // Radii 12 and 14 on a side of 20 give 20 / 26, about 0.77. The smallest factor of the four
    // sides scales every corner, which keeps their proportions.
    if (a + b > side && a + b > 0) f = std::min(f, side / (a + b));
  };
  fit(r.width(), k.tl, k.tr);
  fit(r.width(), k.bl, k.br);
  fit(r.height(), k.tl, k.bl);
  fit(r.height(), k.tr, k.br);
  k = {k.tl * f, k.tr * f, k.br * f, k.bl * f};
  QPainterPath path;
  path.moveTo(r.left() + k.tl, r.top());
  path.lineTo(r.right() - k.tr, r.top());
  // Qt counts angles counter-clockwise from three o'clock, so each sweep of -90 turns clockwise on
  // the screen, the way the path runs.
  path.arcTo(QRectF(r.right() - 2 * k.tr, r.top(), 2 * k.tr, 2 * k.tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - k.br);
  path.arcTo(QRectF(r.right() - 2 * k.br, r.bottom() - 2 * k.br, 2 * k.br, 2 * k.br), 0, -90);
  path.lineTo(r.left() + k.bl, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * k.bl, 2 * k.bl, 2 * k.bl), 270, -90);
  path.lineTo(r.left(), r.top() + k.tl);
  path.arcTo(QRectF(r.left(), r.top(), 2 * k.tl, 2 * k.tl), 180, -90);
  path.closeSubpath();
  return path;
}

// The outline of a box as the ring it covers (a pen with round joins, at a fraction of its cost).
QPainterPath boxRing(const QRectF& r, Radii k, double width) {
  const double h = width / 2;
  QPainterPath ring = roundedBox(r.adjusted(-h, -h, h, h), {k.tl + h, k.tr + h, k.br + h, k.bl + h});
  // Both boxes run clockwise, so a winding fill would cover the middle as well; odd-even leaves
  // the inner box open.
  ring.setFillRule(Qt::OddEvenFill);
  ring.addPath(roundedBox(r.adjusted(h, h, -h, -h), {k.tl - h, k.tr - h, k.br - h, k.bl - h}));
  return ring;
}

}  // namespace

// The lower of two ramps: age 0.1 gives 0.4, age 4.7 gives 0.3 / 0.6 = 0.5, and between 0.25 and
// 4.4 it stays at 1.
double Say::alpha() const {
  return std::min(smath::clamp01(age / 0.25), smath::clamp01((kLife - age) / 0.6));
}

bool Bubbles::say(int userId, const QString& text) {
  if (!_onFloor(userId)) return false;
  const QString shown = sayText(text);
  if (shown.isEmpty()) return false;
  // A fresh Say has age 0 and no layout, so a repeated message fades in again. Changing the text
  // in place would keep the old layout.
  auto bubble = std::make_unique<Say>();
  bubble->from = userId;
  bubble->text = shown;
  _says.set(userId, std::move(bubble));  // a new message replaces the old bubble in its place
  return true;
}

// Moves the age on to 4.4, where the fade-out starts; max keeps a bubble that is already fading
// from coming back.
void Bubbles::tapped(int speakerId) {
  if (Say* s = _says.find(speakerId)) s->age = std::max(s->age, Say::kLife - 0.6);
}

bool Bubbles::step(double dt, int pressed) {
  bool pressedWent = false;
  _says.eraseIf([&](int speaker, Say& s) {
    s.age += dt;
    // A speaker gone behind the door takes the bubble along.
    if (s.age < Say::kLife && _onFloor(speaker)) return false;
    pressedWent = pressedWent || speaker == pressed;
    return true;
  });
  return pressedWent;
}

bool Bubbles::_onFloor(int userId) const {
  const Char* c = _cast.find(userId);
  return c && !c->door.inside;
}

int Bubbles::at(double x, double y) const {
  for (const auto& [speaker, say] : _says) {
    const QRectF& r = say->rect;
    // Left and top edges count, right and bottom do not, so the zero-sized rectangle of an
    // unpainted bubble matches no point.
    if (_onFloor(speaker) && say->alpha() > kTappable && x >= r.left() && x < r.right() && y >= r.top() &&
        y < r.bottom())
      return speaker;
  }
  return 0;
}

void Bubbles::paint(QPainter& p, double dim) {
  for (auto& [speaker, say] : _says)
    _paint(p, *say, dim);
}

QString floor_scene::sayText(const QString& text) {
  const QString folded = text.simplified();
  // The length of the first 30 code points, a surrogate pair counting once.
  qsizetype end = 0;
  for (int n = 0; n < kMaxChars && end < folded.size(); ++n) {
    // Cutting between the halves of a pair would leave a broken character; a high surrogate
    // without its partner counts as one.
    const bool pair =
        folded[end].isHighSurrogate() && end + 1 < folded.size() && folded[end + 1].isLowSurrogate();
    end += pair ? 2 : 1;
  }
  // Exactly 30 code points come back whole; the 31st is what brings the ellipsis.
  if (end >= folded.size()) return folded;
  QString cut = folded.left(end);
  while (!cut.isEmpty() && cut.back().isSpace())
    cut.chop(1);
  return cut + QStringLiteral("…");
}

void Bubbles::_paint(QPainter& p, Say& say, double dim) const {
  const Char* c = _cast.find(say.from);
  const double width = _ctx.width();
  if (!c || c->door.inside) return;  // nobody stands under it
  if (!say.layout) {
    TextOptions options;
    options.maxWidth = 176;
    options.maxLines = 2;
    say.layout.emplace(say.text, TextStyle{QStringLiteral("Round"), 12.5, 400, QColor::fromRgba(kInk), 1.25},
                       options);
  }
  // With dim at 1 the bubble keeps 35 % of its strength.
  const double a = say.alpha() * (1 - 0.65 * dim);
  if (a <= 0.01) return;

  const TextLayout& text = *say.layout;
  // The 20 here and the 12 added to h are the margins around the text, which is painted at 10 px
  // from the left and 6 px from the top.
  const double w = text.width() + 20, h = text.height();
  const double pop = smath::clamp01(say.age / 0.25);
  double left = c->headX - w / 2;
  if (left < 3)
    left = 3;
  else if (left > width - w - 3)
    left = width - w - 3;
  // Once risen, the box ends 31 px above the head point, which leaves room for the 7 px tail.
  double top = c->headY - 31 - (h + 12) + 6 * (1 - pop);  // rises as it fades in
  if (top <= 3) top = 3;
  const QRectF box(left, top, w, h + 12);
  say.rect = box.adjusted(-4, -4, 4, 4);

  // The tail follows the head but stays 12 px inside the box's sides, for a box pushed in from the
  // floor's edge: with the box at 3 and the head at 8, it sits at 15.
  const double g = std::max(box.left() + 12, std::min(c->headX, box.right() - 12));

  // Drawn about the box's centre, so the same bubble looks the same wherever its speaker walks.
  auto paint = [&text](QPainter& l, const QRectF& b, double gx) {
    const Radii radii{12, 14, 11, 13};
    const QPainterPath body = roundedBox(b, radii);
    const double bottom = b.bottom();
    QPainterPath tail;
    tail.moveTo(gx - 6, bottom - 1);
    tail.lineTo(gx + 1, bottom + 7);
    tail.lineTo(gx + 6, bottom - 1);
    tail.closeSubpath();
    const QColor ink = QColor::fromRgba(kInk), paper = QColor::fromRgba(kPaper);
    l.save();
    // The shadow goes first, so that the paper covers all of it but a 2 px rim at the right and
    // bottom.
    l.translate(2, 2);
    l.fillPath(body, ink);
    l.fillPath(tail, ink);
    l.restore();
    l.fillPath(body, paper);
    l.fillPath(tail, paper);
    l.fillPath(boxRing(b, radii, 1.4), ink);
    QPen pen(ink, 1.4);
    pen.setJoinStyle(Qt::RoundJoin);
    l.setPen(pen);
    l.setBrush(Qt::NoBrush);
    const QPointF edge[] = {{gx - 6, bottom}, {gx + 1, bottom + 7}, {gx + 6, bottom}};
    l.drawPolyline(edge, 3);
    l.setPen(QPen(paper, 1.8));
    l.drawLine(QPointF(gx - 5, bottom), QPointF(gx + 5, bottom));  // opens the outline into the tail
    text.paint(l, b.topLeft() + QPointF(10, 6));
  };
  const QPointF centre = box.center();
  const QRectF local = box.translated(-centre);
  const double gx = g - centre.x();
  // Holds what the drawing varies with: text, size and the tail's offset from the centre. Opacity
  // and position are applied outside the stamp and stay out of the key.
  const QString key = QStringLiteral("say|%1|%2|%3|%4").arg(say.text).arg(w).arg(h).arg(gx);
  p.save();
  if (a < 0.995) p.setOpacity(p.opacity() * a);  // a layer at full opacity changes nothing
  // The 12 px margin has to hold the tail (7), the shadow (2) and half the outline (0.7).
  drawStamp(p, key, local.adjusted(-12, -12, 12, 12), _ctx.ratio(), centre,
            [&](QPainter& l) { paint(l, local, gx); });
  p.restore();
}
