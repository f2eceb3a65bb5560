/*
 * Paints one character's body, floor shadow, name tag and live-share card from the pose already
 * stored in the Char, so the pose has to be laid out first. The body goes through the character's
 * transform, while the tag and the card hang from headX and headY and are pushed in from the
 * scene's edges. Two results outlive a paint: share() writes the card's rectangle back into the
 * character, and tag() leaves each laid-out name in _tags, where tagHeight() reads it.
 */
#include "app/scene/char_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/gfx/blur.h"
#include "app/gfx/device_space.h"
#include "app/gfx/opacity_layer.h"
#include "app/gfx/paint_watch.h"
#include "app/scene/cast.h"
#include "app/scene/labels.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

QColor withAlpha(int r, int g, int b, double a) {
  return QColor(r, g, b, std::clamp(int(std::lround(a * 255)), 0, 255));
}

}  // namespace

void CharPainter::body(QPainter& p, const Char& c) const {
  if (!c.look || c.frame.isNull()) return;
  // One transparent texel around the bounds, where the image has it, softens the edges through the
  // bilinear filter; an anti-aliased transformed draw would cost many times more.
  const QRectF bounds(c.look->bounds);
  const QRectF source = bounds.adjusted(-1, -1, 1, 1) & QRectF(c.frame.rect());
  // Maps image pixels to look units with the origin at the bounds' top-left corner, so the extra
  // texel lands at -sx and the figure itself still fills 0 to look->width.
  const double sx = c.look->width / bounds.width(), sy = c.look->height / bounds.height();
  const QRectF target((source.left() - bounds.left()) * sx, (source.top() - bounds.top()) * sy,
                      source.width() * sx, source.height() * sy);
  const QTransform aff = c.aff.storage();
  DeviceSpace::inBands(p, aff.mapRect(target), DeviceSpace::kFillRows, [&](QPainter& b) {
    b.save();
    b.setTransform(aff, true);
    b.setRenderHint(QPainter::Antialiasing, false);
    b.setRenderHint(QPainter::SmoothPixmapTransform);
    b.setOpacity(b.opacity() * smath::clamp01(c.door.alpha));
    b.drawImage(target, c.frame, source);
    b.restore();
  });
}

void CharPainter::shadow(QPainter& p, const Char& c) const {
  // k is 1 on the floor and falls with height: at 104 px it is 0.5, giving alpha 40 and a half
  // width of 0.42 look widths before squash and sit. From about 204 px up nothing is drawn.
  const double k = smath::clamp01(1 - (c.y + c.hop) / 208);
  if (k <= 0.02) return;
  const double b = c.lookW() * (0.36 + 0.12 * k) * (1 + 0.4 * c.squash + 0.1 * c.sit);
  const double h = 0.4 * b + 4;
  const QRectF oval(c.x - b, _ctx.height() - 1.5 - h / 2, 2 * b, h);
  BlurMask::fillEllipse(p, oval, QColor(30, 20, 30, int(std::lround(80 * k))), 2.5);
}

void CharPainter::tag(QPainter& p, const Char& c) {
  if (c.name.isEmpty() || c.drag.held) return;
  const TextLayout& text = _tagText(c);
  const double pillW = text.width() + 12, pillH = text.height() + 5;
  double left = c.headX - pillW / 2;
  left = left < 2 ? 2 : std::min(left, _ctx.width() - pillW - 2);
  const double top = std::max(c.headY - pillH - 6, 2.0);
  const double f = (c.pressed ? 1 : (c.isLocal ? 0.55 : 0.85)) * smath::clamp01(c.door.alpha);

  const QRectF pill(left, top, pillW, pillH);
  const double radius = pillH / 2;
  // Works for either box, the real pill or one centred on the origin for the stamp. The pill's
  // colours carry f in their alpha; the text has its own colour and gets f through the layer.
  auto draw = [&](QPainter& d, const QRectF& box) {
    DeviceSpace::inBands(d, box.adjusted(-1, -1, 1, 1), DeviceSpace::kShapeRows, [&](QPainter& b) {
      b.save();
      b.setPen(Qt::NoPen);
      b.setBrush(withAlpha(255, 253, 248, 0.92 * f));
      b.drawRoundedRect(box, radius, radius);
      b.restore();
      strokeRoundedRect(b, box, radius, withAlpha(74, 58, 54, 0.75 * f), 1.2);
    });
    const QPointF at = box.topLeft() + QPointF(6, 2.5);
    OpacityLayer::draw(d, QRectF(at, QSizeF(text.width(), text.height())).adjusted(-1, -1, 1, 1), f,
                       [&](QPainter& layer) { text.paint(layer, at); });
  };
  if (c.door.alpha > 0 && c.door.alpha < 1) {  // fading through the door: a new look every frame
    draw(p, pill);
    return;
  }
  // The same tag frame after frame wherever the head takes it: drawn once, then blitted.
  const QRectF box(-pillW / 2, -pillH / 2, pillW, pillH);
  // The key holds the name, the opacity and the text width but not the position, so a moving head
  // reuses the same stamp.
  const QString key = QStringLiteral("tag|%1|%2|%3").arg(c.name).arg(f).arg(text.width());
  drawStamp(p, key, box.adjusted(-2, -2, 2, 2), _ctx.ratio(), pill.center(),
            [&](QPainter& sp) { draw(sp, box); });
}

void CharPainter::share(QPainter& p, Char& c) const {
  if (c.shareImage.isNull() || c.shareImage.width() <= 0 || c.shareImage.height() <= 0) return;
  const double iw = c.shareImage.width(), ih = c.shareImage.height();
  // Fits the picture into 120 by 84 with its proportions kept: 1600x900 gives 120 by 67.5, while
  // 400x400 would be 120 high and so becomes 84 by 84.
  double picW = 120, picH = 120 * ih / iw;
  if (picH > 84) {
    picH = 84;
    picW = 84 * iw / ih;
  }
  const double cw = picW + 6.4, ch = picH + 6.4;
  const double left = smath::clampD(c.headX - cw / 2, 4, std::max(4.0, _ctx.width() - cw - 4));
  const double top = std::max(c.headY - 8 - ch, 4.0);
  // Stored at full size, without the pop-in scale, which grows from 0.88 to 1 over the first 0.25
  // s.
  c.shareRect = QRectF(left, top, cw, ch);

  const double k = smath::clamp01((c.t - c.shareAt) / 0.25);
  const double scale = 1 - 0.12 * (1 - k);
  const QRectF card(-cw / 2, -ch / 2, cw, ch);

  PaintWatch::touch(p, c.shareRect.adjusted(-3, -3, 3, 3));
  p.save();
  p.translate(c.shareRect.center());
  p.scale(scale, scale);
  BlurMask::fillRoundedRect(p, card.translated(1.6, 2.4), 4.8, QColor::fromRgba(0x33000000), 2.4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xFD, 0xF7));
  p.drawRoundedRect(card, 4.8, 4.8);

  const QRectF picture(-picW / 2, -picH / 2, picW, picH);
  // The inner save and restore confine the rounded clip to the picture; otherwise the outline and
  // the badge would be cut by it too.
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(picture, 2.4, 2.4);
  p.setClipPath(clip, Qt::IntersectClip);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(picture, c.shareImage);
  p.restore();

  strokeRoundedRect(p, card, 4.8, QColor(0x3B, 0x3A, 0x36), 1.04);

  // The "LIVE" badge, laid out afresh at every paint.
  TextStyle live{QStringLiteral("Round"), 7.2, 900, Qt::white};
  live.letterSpacing = 0.5;
  const TextLayout text(QStringLiteral("LIVE"), live);
  const double bw = text.width() + 8, bh = text.height() + 3.2;
  const QRectF badge(card.left() + 4, card.top() + 4, bw, bh);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE4, 0x57, 0x2E));
  p.drawRoundedRect(badge, bh / 2, bh / 2);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(badge.left() + 4.8, badge.center().y()), 1.6, 1.6);
  text.paint(p, QPointF(badge.left() + 7.2, badge.top() + 1.6));
  p.restore();
}

// Lays a name out only when the id is new or its name has changed. The returned reference points
// into _tags, and its contents change once that id gets another name.
const TextLayout& CharPainter::_tagText(const Char& c) {
  auto it = _tags.find(c.id);
  if (it != _tags.end() && it->second.first == c.name) return it->second.second;
  TextOptions one;
  one.maxWidth = 90;
  one.maxLines = 1;
  TextLayout layout(c.name, TextStyle{QStringLiteral("Round"), 10.5, 700, QColor(0x4A, 0x3A, 0x36)}, one);
  return _tags.insert_or_assign(c.id, std::make_pair(c.name, std::move(layout))).first->second.second;
}

// Const, so it never lays text out: a name changed since the last tag() call gives nullopt rather
// than the old name's height.
std::optional<double> CharPainter::tagHeight(const Char& c) const {
  auto it = _tags.find(c.id);
  if (it == _tags.end() || it->second.first != c.name || c.name.isEmpty()) return std::nullopt;
  return it->second.second.height();
}
