/*
 * Draws the door in either style, wooden or shutter, with its count badge and its tip, from the
 * door state it reads and leaves unchanged. paintDoor first asks still for a kept picture; with
 * none to be had it paints afresh through _paint, which hands over to _wooden or _shutter, and
 * both call _faces for the window. The kept picture goes with the key and device transform it was
 * made for, and is made anew once either differs. Badge and tip are painted by calls of their own
 * and are not part of that picture.
 */
#include "app/scene/door_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/blur.h"
#include "app/gfx/device_space.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/opacity_layer.h"
#include "app/gfx/paint_watch.h"
#include "app/scene/cast.h"
#include "app/scene/door.h"
#include "app/scene/labels.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr QRgb kInk = 0xFF4A3A36;
constexpr QRgb kFrame = 0xFFFFFAF0;  // also the badge and face discs
constexpr QRgb kLeaf = 0xFFE3CDA4;
constexpr QRgb kWindow = 0xFF2E2722;
constexpr QRgb kOpening = 0xFF261E1E;
constexpr QRgb kFloorShadow = 0xFF1E141E;
constexpr QRgb kThreshold = 0xFF605048;
constexpr QRgb kLight = 0xFFFFE7AF;
constexpr QRgb kEdgeLight = 0xFFFFF8E8;
constexpr QRgb kShutterFrame = 0xFFCBCFD4, kCurtain = 0xFFBEC4CB, kHeader = 0xFF9AA1A9;
constexpr QRgb kBadgeShadow = 0xFF281C18;
constexpr QRgb kTipFill = 0xFFF7F5F0, kTipText = 0xFF585049;
constexpr QRgb kDndPaper = 0xFFFFFDF7, kDnd = 0xFF2B3E72;
constexpr double kFrameW = 51.2;
constexpr double kWindowW = 28.672;
// The shutter's window is 0.85 of the door's height: 17.024 * 0.85 = 14.4704.
constexpr double kDoorWindowH = 17.024, kShutterWindowH = 14.4704;
constexpr double kBadgeR = 6.8;

QColor tint(QRgb colour, double opacity) {
  QColor c = QColor::fromRgba(colour);
  // The opacity replaces the colour's own alpha. The clamp matters because callers multiply in the
  // door's open value, which passes 1 while it overshoots.
  c.setAlphaF(float(smath::clamp01(opacity)));
  return c;
}

// The door's tall shapes go down in bands of rows: a moving door is drawn afresh every frame, and one fill
// of its full height would wake the raster engine's thread pool.
void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& colour) {
  QPainterPath path;
  if (radius > 0)
    path.addRoundedRect(r, radius, radius);
  else
    path.addRect(r);
  // The path is built once outside the lambda, which fills the whole of it for whichever band it
  // is handed.
  DeviceSpace::inBands(p, r, DeviceSpace::kShapeRows, [&](QPainter& b) { b.fillPath(path, colour); });
}

void fillBox(QPainter& p, const QRectF& r, const QColor& colour) {
  DeviceSpace::inBands(p, r, DeviceSpace::kShapeRows, [&](QPainter& b) { b.fillRect(r, colour); });
}

void outline(QPainter& p, const QRectF& r, double radius, const QColor& colour, double width) {
  // The banded area is the rectangle grown by a full pen width, so the part of the stroke outside
  // r still falls into a band.
  DeviceSpace::inBands(p, r.adjusted(-width, -width, width, width), DeviceSpace::kShapeRows,
                       [&](QPainter& b) { strokeRoundedRect(b, r, radius, colour, width); });
}

// A horizontal line of a width, as the rectangle a flat-capped pen covers.
void hline(QPainter& p, double x0, double x1, double y, double width, const QColor& colour) {
  // y is the middle of the line: at y 10 a width of 1.12 covers 9.44 to 10.56.
  p.fillRect(QRectF(x0, y - width / 2, x1 - x0, width), colour);
}

void disc(QPainter& p, const QPointF& centre, double radius, const QColor& colour) {
  QPainterPath path;
  path.addEllipse(centre, radius, radius);
  p.fillPath(path, colour);
}

// Drawn in pieces: scaled up as the badge pops in, a whole ring would wake the raster engine's thread pool.
void ring(QPainter& p, const QPointF& centre, double radius, double width, const QColor& colour) {
  QPainterPath path;
  // With odd-even filling the inner ellipse becomes a hole; winding fill would give a full disc.
  // Radius 6.8 and width 1.6 leave the band from 6.0 to 7.6.
  path.setFillRule(Qt::OddEvenFill);
  path.addEllipse(centre, radius + width / 2, radius + width / 2);
  path.addEllipse(centre, radius - width / 2, radius - width / 2);
  DeviceSpace::inPieces(p, path, [&](QPainter& b) { b.fillPath(path, colour); });
}

// The oval shadow under the frame.
void floorShadow(QPainter& p, const QRectF& frame, double floorY, double v) {
  // Half sizes: about 23.6 across and 7.6 down. The centre lies 1.2 above the floor line, so the
  // lower part of the oval reaches below it.
  const double hw = 0.46 * kFrameW, hh = 0.11 * kFrameW + 2;
  BlurMask::fillEllipse(p, QRectF(frame.center().x() - hw, floorY - 1.2 - hh, 2 * hw, 2 * hh),
                        tint(kFloorShadow, 0.3 * v), 2.5);
}

// The light the open door lets out onto the floor. Its blurred mask changes with every step of an opening,
// so the masks are kept apart, to be found again when the door next opens or closes the same way.
void floorLight(QPainter& p, double cx, double floorY, double o, double opacity, BlurMask::Kept& kept) {
  // The pool of light widens with the opening, from 1.1 frame widths (56.3) when shut to 1.8
  // (92.2) when fully open.
  const double w = kFrameW * (0.7 * o + 1.1);
  BlurMask::fillEllipse(p, QRectF(cx - w / 2, floorY - 1.6 - 4.8, w, 9.6), tint(kLight, opacity), 4, &kept);
}

}  // namespace

// True while no kept picture can stand in: the door is fading, partly open, or under a rotated or
// sheared painter. The comparisons are exact, so an overshoot to 1.03 still counts as moving and
// the door rests only at exactly 0 or 1.
bool DoorPainter::_moving(const QPainter& p) const {
  const DoorState& d = _door.state();
  return d.vis < 1 || (d.open != 0 && d.open != 1) || DeviceSpace::transform(p).type() > QTransform::TxScale;
}

void DoorPainter::_paint(QPainter& p) const {
  if (_door.state().style == DoorStyle::shutter)
    _shutter(p);
  else
    _wooden(p);
}

// Returns a pointer to the member picture, so its content may change with the next call. When the
// result is null, `at` is left untouched.
const QImage* DoorPainter::still(const QPainter& p, QPoint& at) {
  const DoorState& d = _door.state();
  if (d.vis <= 0.004 || _moving(p)) return nullptr;
  // Standing still, it looks the same frame after frame until someone else is behind it.
  const QTransform device = DeviceSpace::transform(p);
  // Whatever changes the painted door has to go into this key, or the old picture stays up. The
  // status is in it for the moon mark that _face adds.
  QString key = QStringLiteral("%1|%2|%3|%4")
                    .arg(kinds::wire(d.style))
                    .arg(d.open)
                    .arg(_ctx.width())
                    .arg(_ctx.height());
  for (const auto& [id, c] : _cast)
    if (c->door.inside) {
      // The same fallback look as in _face, so the key follows the figure that is really painted.
      // The image's cacheKey changes when its pixels do.
      const std::optional<CharLook> look = c->look ? c->look : _cast.look(nullptr);
      key += QStringLiteral("|%1:%2:%3:%4:%5")
                 .arg(id)
                 .arg(c->door.since)
                 .arg(int(c->status))
                 .arg(c->isLocal)
                 .arg(look ? look->stand.cacheKey() : 0);
    }
  if (_snap.isNull() || _snapDevice != device || _snapKey != key) {
    // Its shadow reaches past the frame on the floor, and the light of the open door farther to the left.
    const double left = d.open > 0 ? 72 : 12;
    _snap = DeviceSpace::capture(
        p, _door.frame().adjusted(-left, -8, 12, 24), [this](QPainter& dp) { _paint(dp); }, _snapAt);
    // Stored together with the capture, so that key and transform describe the picture now held.
    _snapKey = key;
    _snapDevice = device;
  }
  at = _snapAt;
  return &_snap;
}

void DoorPainter::paintDoor(QPainter& p) {
  if (_door.state().vis <= 0.004) return;
  QPoint at;
  if (const QImage* snap = still(p, at)) {
    DeviceSpace::drawImage(p, at, *snap);
    return;
  }
  // The widest margins still uses, with 72 on the left for the floor light however far the door is
  // open.
  PaintWatch::touch(p, _door.frame().adjusted(-72, -8, 12, 24));
  _paint(p);  // on the move: drawn afresh
}

// Paints from back to front: shadow, frame, dark opening, threshold, floor light, leaf, and the
// frame's outline last, over the leaf's edges. Each opacity carries the factor v, so the parts
// fade in and out together.
void DoorPainter::_wooden(QPainter& p) const {
  const double v = _door.state().vis, height = _ctx.height();
  const QRectF frame = _door.frame(), opening = _door.opening();
  const double o = _door.state().open, pw = opening.width();
  const double pl = opening.left(), pt = opening.top(), pr = opening.right(), pb = opening.bottom();
  p.save();
  floorShadow(p, frame, height, v);
  fillRounded(p, frame, 3.2, tint(kFrame, 0.97 * v));
  fillRounded(p, opening, 1.76, tint(kOpening, 0.74 * v));
  fillBox(p, QRectF(pl, pb - 4, pw, 4), tint(kThreshold, 0.47 * v));
  hline(p, pl, pr, pb - 0.96, 1.12, tint(kInk, 0.5 * v));
  // The leaf hangs on the right, so the gap opens on the left; the light is therefore centred 0.34
  // * 51.2 = 17.4 left of the frame's middle.
  if (o > 0.04) floorLight(p, frame.center().x() - 0.34 * kFrameW, height, o, 0.55 * o * v, _lights);

  // The leaf hangs on the opening's right edge and narrows as it swings open; never quite to nothing.
  const double k = std::max(std::max(std::cos(o * kPi / 2), 0.0), 2.4 / std::max(pw, 1.0));
  // With an opening 40 wide, half open gives cos 45° = 0.707 and a leaf of 28.3. Fully open or
  // overshooting, the cosine is held at 0 and the leaf stays 2.4 wide. m is its free left edge.
  const double lw = pw * k, m = pr - lw;
  const QRectF leaf(m, pt, lw, pb - pt);
  if (lw > 0.6) {
    fillBox(p, leaf, tint(kLeaf, 0.98 * v));
    const double u = 0.18 * lw;
    const QRectF panel(QPointF(m + u, frame.top() + 59.136), QPointF(pr - u, pb - 5.6));
    // The panel takes 0.64 of the leaf's width, so it goes once the leaf is 3.75 wide or less.
    if (panel.width() > 2.4 && panel.height() > 2.4) outline(p, panel, 1.6, tint(kInk, 0.22 * v), 0.96);
    const double ww = kWindowW * k;
    if (ww > 1.6) {
      const QPointF centre(m + 0.48 * lw, frame.top() + 26.88);
      const QRectF window(centre.x() - ww / 2, centre.y() - kDoorWindowH / 2, ww, kDoorWindowH);
      // _faces works out this same radius for its clip; change both together, or the faces no
      // longer fit the window's corners.
      const double radius = 0.34 * std::min(ww, kDoorWindowH);
      fillRounded(p, window, radius, tint(kWindow, 0.8 * v));
      // The faces are at full strength down to k = 0.4, which is a door about 0.74 open, and gone
      // at 0.06. Passing k as the spread draws them closer together as the window narrows. The
      // outline follows, so it covers their cut edge.
      _faces(p, centre, window.size(), smath::clamp01((k - 0.06) / 0.34) * v, k);
      outline(p, window, radius, tint(kInk, 0.92 * v), 1.36);
    }
    // The handle reaches 4.8 + 2.08 = 6.88 into the leaf, so it needs a leaf wider than that.
    if (lw > 8) disc(p, QPointF(m + 4.8, frame.top() + 50.176), 2.08, tint(kInk, 0.88 * v));
    // A light and a dark strip along the free edge give the leaf thickness. They grow with o, so a
    // closed leaf looks flat.
    if (o > 0.02 && lw > 1.6) {
      fillBox(p, QRectF(m, pt, 1.76, pb - pt), tint(kEdgeLight, 0.55 * v * o));
      fillBox(p, QRectF(m + 1.76, pt, 3.04, pb - pt), tint(kInk, 0.14 * v * o));
    }
    outline(p, leaf, 0, tint(kInk, 0.62 * v), 1.04);
  }
  outline(p, frame, 3.2, tint(kInk, 0.95 * v), 1.76);
  hline(p, frame.left() + 0.96, frame.right() - 0.96, pt, 0.96, tint(kInk, 0.55 * v));
  p.restore();
}

// Same layering and fading as the wooden door, but the curtain shortens from below instead of
// narrowing to one side.
void DoorPainter::_shutter(QPainter& p) const {
  const double v = _door.state().vis, height = _ctx.height();
  if (v <= 0.004) return;
  const QRectF frame = _door.frame(), opening = _door.opening();
  const double o = _door.state().open, pw = opening.width();
  const double pl = opening.left(), pt = opening.top(), pr = opening.right(), pb = opening.bottom();
  p.save();
  floorShadow(p, frame, height, v);
  fillRounded(p, frame, 2.4, tint(kShutterFrame, 0.97 * v));
  fillRounded(p, opening, 1.6, tint(kOpening, 0.74 * v));
  hline(p, pl, pr, pb - 0.96, 1.12, tint(kInk, 0.5 * v));

  // The curtain rolls up into the header.
  const double ch = (pb - pt) * (1 - o);
  // Half open, an opening 60 high leaves a curtain of 30. An overshoot makes ch negative, and then
  // no curtain is drawn.
  if (ch > 1) {
    const QRectF curtain(pl, pt, pw, ch);
    fillBox(p, curtain, tint(kCurtain, 0.98 * v));
    // A slat line every 4 units, cut to the curtain so that the last one does not stick out below
    // its edge.
    for (double y = pt + 4; y < pt + ch; y += 4)
      fillBox(p, QRectF(pl, y - 0.4, pw, 0.8) & curtain, tint(kInk, 0.2 * v));
    fillRounded(p, QRectF(QPointF(pl + 0.26 * pw, pt + ch - 2.08), QPointF(pl + 0.74 * pw, pt + ch)), 1.04,
                tint(kInk, 0.72 * v));
  }
  // Painted after the curtain, so it covers whatever of the curtain and its grip bar lies behind
  // the header.
  fillRounded(p, QRectF(frame.left(), frame.top(), frame.width(), 11.648), 2, tint(kHeader, 0.98 * v));

  // Half strength at o = 0.25, gone from 0.5 on.
  const double q = smath::clamp01(1 - 2 * o);  // the window goes as the shutter rises
  if (q > 0.02) {
    const QPointF centre(frame.center().x(), frame.top() + 26.88);
    const QRectF window(centre.x() - kWindowW / 2, centre.y() - kShutterWindowH / 2, kWindowW,
                        kShutterWindowH);
    // 4.34112 is 0.3 * 14.4704, the corner radius _faces uses for the shutter; the two have to
    // stay equal.
    fillRounded(p, window, 4.34112, tint(kWindow, 0.8 * v * q));
    _faces(p, centre, window.size(), v * q, 1);
    outline(p, window, 4.34112, tint(kInk, 0.9 * v * q), 1.2);
  }
  if (o > 0.04) floorLight(p, frame.center().x(), height, o, 0.5 * o * v, _lights);
  p.restore();
}

// Paints up to three faces in a row around the centre. A spread of 1 sets them 7.2 apart; with
// radius 6.4 they overlap, and the later arrival lies on top, to the right.
void DoorPainter::_faces(QPainter& p, const QPointF& centre, const QSizeF& window, double opacity,
                         double spread) const {
  if (opacity <= 0.02) return;
  std::vector<const Char*> inside = _door.insideByArrival();
  if (inside.empty()) return;
  // Those who went in first are at the front, so with five inside the first two are dropped.
  if (inside.size() > 3) inside.erase(inside.begin(), inside.end() - 3);  // the last three in

  const double size = window.height();
  const double r = std::min(0.46 * size, 6.4), d = 7.2 * spread;
  const double n = double(inside.size());
  const QRectF box(centre.x() - window.width() / 2, centre.y() - window.height() / 2, window.width(),
                   window.height());
  // The window's corners: the shutter's fixed, the door's following the leaf's narrowing.
  const double radius =
      _door.state().style == DoorStyle::shutter ? 0.3 * size : 0.34 * std::min(window.width(), size);
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  // Painted on a layer cut to the window, so the faces' edges stay smooth where the window clips them; in
  // bands of rows, as the moving door draws them every frame and whole they would wake the thread pool.
  OpacityLayer::draw(p, box, 1, [&](QPainter& layer) {
    DeviceSpace::inBands(layer, box, DeviceSpace::kShapeRows, [&](QPainter& b) {
      for (size_t i = 0; i < inside.size(); ++i) {
        // Keeps the row centred for any number: three faces stand at -7.2, 0 and +7.2 from the
        // centre, two at -3.6 and +3.6.
        const QPointF at(centre.x() - (n - 1) * d / 2 + double(i) * d, centre.y());
        _face(b, *inside[i], at, r, opacity);
      }
      // Keeps what the layer holds only where the window's shape covers it, so it has to come
      // after the faces. It works on the layer because on p itself it would also cut into what
      // lies beneath.
      b.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      b.fillPath(clip, Qt::black);
    });
  });
}

void DoorPainter::_face(QPainter& p, const Char& c, const QPointF& centre, double r, double opacity) const {
  QPainterPath circle;
  circle.addEllipse(centre, r, r);
  p.fillPath(circle, tint(kFrame, 0.96 * opacity));
  const std::optional<CharLook> look = c.look ? c.look : _cast.look(nullptr);
  const QRectF bounds = look ? QRectF(look->bounds) : QRectF();
  // Empty bounds would make the square's side 0, and the scale below divides by it.
  if (look && !look->stand.isNull() && bounds.width() > 0 && bounds.height() > 0) {
    // The head: a square from near the top of the figure, a little larger than the circle.
    const double side = std::min(0.82 * bounds.width(), 0.42 * bounds.height());
    const QRectF source(bounds.center().x() - side / 2, bounds.top() + 0.02 * bounds.height(), side, side);
    const double grown = r * 1.22, scale = 2 * grown / side;
    // The steps apply in reverse order: the source square moves to the origin, is scaled, then
    // lands centred on the circle. At r = 6.4 it becomes 15.6 wide, and the circle crops its
    // corners.
    QTransform m;
    m.translate(centre.x() - grown, centre.y() - grown);
    m.scale(scale, scale);
    m.translate(-source.left(), -source.top());
    p.save();
    p.setOpacity(p.opacity() * smath::clamp01(opacity));
    ImageShader(look->stand, TileMode::clamp, TileMode::clamp, m).fill(p, circle);
    p.restore();
  } else {
    disc(p, centre, 0.55 * r, tint(kInk, 0.35 * opacity));
  }
  ring(p, centre, r, 0.8, tint(kInk, 0.62 * opacity));
  if (c.status == Mark::dnd) {
    // The mark sits on the lower right of the rim; the larger pale disc below leaves a border of
    // 0.88 around the dark one.
    const QPointF at = centre + QPointF(0.66 * r, 0.66 * r);
    const double b = 0.52 * r;
    disc(p, at, b + 0.88, tint(kDndPaper, opacity));
    disc(p, at, b, tint(kDnd, opacity));
    p.save();
    p.translate(at);
    p.rotate(-0.25 * 180 / kPi);
    p.fillPath(floor_scene::statusMoonPath(0.66 * b), tint(kDndPaper, opacity));
    p.restore();
  }
}

// The badge grows over 0.3 s from the moment in countAt and bobs by 1.2 units every 2.6 s.
void DoorPainter::paintBadge(QPainter& p) {
  const DoorState& d = _door.state();
  const double v = d.vis, time = _ctx.time();
  if (v <= 0.02 || d.count <= 0) return;
  const double e = smath::easeOutBack((time - d.countAt) / 0.3);
  if (e <= 0.01) return;
  const QRectF frame = _door.frame();
  // The margin 8.8 is the disc's 6.8, half its ring, 0.8, and the bob's 1.2, so the ring stays
  // inside the scene even at the top of the bob. The inner max keeps the upper limit from falling
  // below the lower one in a very narrow scene.
  const double x = smath::clampD(frame.right() - 2.38, 8.8, std::max(_ctx.width() - 8.8, 8.8));
  const double y = std::max(frame.top() + 2.38, 8.8) + 1.2 * std::sin(2 * kPi * time / 2.6);
  const QString place = QStringLiteral("door-badge");
  // 99 is the highest number written out; from 100 on the longer "99+" takes a smaller size to fit
  // the disc.
  const TextLayout& text = d.count < 100 ? _labels.pill(place, QString::number(d.count), kInk, 10.5)
                                         : _labels.pill(place, QStringLiteral("99+"), kInk, 8.5);
  // Drawn around the origin, so the same code serves the stamp and the scaled painter below.
  auto badge = [&text](QPainter& bp, double opacity) {
    BlurMask::fillEllipse(bp, QRectF(0.64 - kBadgeR, 1.28 - kBadgeR, 2 * kBadgeR, 2 * kBadgeR),
                          tint(kBadgeShadow, 0.26 * opacity), 2);
    disc(bp, QPointF(0, 0), kBadgeR, tint(kFrame, 0.98 * opacity));
    ring(bp, QPointF(0, 0), kBadgeR, 1.6, tint(kInk, 0.92 * opacity));
    drawPillText(bp, text, QPointF(-text.width() / 2, -text.height() / 2), opacity);
  };
  _labels.shown(text.text(), QRectF(x - kBadgeR * e, y - kBadgeR * e, 2 * kBadgeR * e, 2 * kBadgeR * e));
  // The stamp's key holds the text alone, so anything else that comes to change the badge's look
  // must join the key.
  if (v >= 0.995 && e >= 1) {
    // Settled: one picture of it per count, put down wherever the bob takes it.
    floor_scene::drawStamp(p, QStringLiteral("doorbadge|") + text.text(), 16, _ctx.ratio(), QPointF(x, y),
                           [&](QPainter& sp) { badge(sp, 1); });
    return;
  }
  PaintWatch::touch(p, QRectF(x - 12 * e, y - 12 * e, 24 * e, 24 * e));
  p.save();
  p.translate(x, y);
  p.scale(e, e);
  badge(p, v);
  p.restore();
}

void DoorPainter::paintTip(QPainter& p) {
  const double tip = _door.state().tip, width = _ctx.width();
  if (tip <= 0) return;
  const QString line = doorTipLine(_door.names(), _door.state().beyond);
  if (line.isEmpty()) return;
  TextOptions one;
  // 16 is kept back for the box's padding of 14.4 and a little air; very narrow scenes still get
  // 60.
  one.maxWidth = std::max(width - 16, 60.0);
  one.maxLines = 1;
  const TextLayout& text =
      _labels.layout(QStringLiteral("door-tip"), line,
                     TextStyle{QStringLiteral("Round"), 10.5, 700, QColor::fromRgba(kTipText)}, one);
  // tip counts down, so the fade comes in its last 0.35 s: with 0.07 s left the opacity is 0.2.
  const double a = smath::clamp01(tip / 0.35);
  const QRectF frame = _door.frame();
  const double w = text.width() + 14.4, h = text.height() + 6.4;
  // Centred over the door but pushed back inside the scene. A box wider than the scene starts at
  // 2, so the beginning of the sentence stays in view.
  const double x = smath::clampD(std::round(frame.center().x() - w / 2), 2, std::max(width - w - 2, 2.0));
  const double y = std::max(std::round(frame.top() - h - 8), 2.0);
  const QRectF box(x, y, w, h);
  PaintWatch::touch(p, box.adjusted(-2, -2, 2, 2));
  fillRounded(p, box, h / 2, tint(kTipFill, 0.94 * a));
  strokeRoundedRect(p, box, h / 2, tint(kInk, 0.67 * a), 1.6);
  // The text's offset is half of the padding added to w and h above.
  drawPillText(p, text, QPointF(x + 7.2, y + 3.2), a);
  _labels.shown(text.text(), box);
}
