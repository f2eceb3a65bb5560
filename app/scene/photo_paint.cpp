// Painting photos: their shadow, their glow at rest, the card turned by its flip, full size or small,
// and the picture developing out of the film.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/blend.h"
#include "app/gfx/blur.h"
#include "app/gfx/color_matrix.h"
#include "app/gfx/device_space.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/opacity_layer.h"
#include "app/scene/item_kinds.h"
#include "app/scene/item_paint.h"
#include "app/scene/smath.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;

QColor rgba(int r, int g, int b, double alphaByte) {
  return QColor(r, g, b, std::clamp(int(std::lround(alphaByte)), 0, 255));
}

// The film grain as a mask that reveals the photo: alpha' = 1.45·255·p − 0.45·red, colour 0.
QImage revealMask(const QImage& grain, double p) {
  ColorMatrix::Rows rows{};
  rows[15] = -0.45f;
  rows[19] = float(1.45 * 255 * p);
  return ColorMatrix(rows).apply(grain);
}

}  // namespace

void PhotoKind::paintShadow(QPainter&, Item&, double) const {
  // Drawn with the body: it turns and fades with the card.
}

void PhotoKind::paintBody(QPainter& p, Item& item, double height) const {
  if (!item.photo) return;
  const PhotoArt& art = *item.photo;
  const double c = std::cos(item.flip);
  const bool back = c < 0;
  const double a = std::max(std::abs(c), 0.03);  // edge-on it still shows a sliver
  // Until a photo that rested has its full-size pictures again, its small one shows enlarged.
  const QImage& small = back ? art.smallBack : art.smallFront;
  const bool large = item.zoom > 1.05 && (!(back ? art.back : art.film).isNull() || small.isNull());
  const QImage& image = large ? (back ? art.back : art.film) : small;
  const double f = large ? art.smallScale * item.zoom : item.zoom;
  const double dw = large ? art.imageW : art.smallImageW, dh = large ? art.imageH : art.smallImageH;
  const double cardW = art.cardW * art.smallScale * item.zoom, cardH = art.cardH * art.smallScale * item.zoom;
  const double alpha = smath::clamp01(item.alpha);

  // Shadow.
  switch (item.ph) {
    case Ph::lift:
    case Ph::open:
    case Ph::refold:
    case Ph::spectate: {
      const double k = item.ph == Ph::lift ? smath::clamp01(item.t / 0.85) : 1;
      const double u = 4 + 8 * k, hw = cardW * a / 2, hh = cardH / 2;
      const QRectF r(QPointF(item.x - hw + u / 2, item.y - hh + u),
                     QPointF(item.x + hw + u / 2, item.y + hh + u));
      const double byte = item.ph == Ph::spectate ? item.alpha * 40 : 70 * item.alpha * k;
      BlurMask::fillRoundedRect(p, r, 0, rgba(40, 30, 20, byte), (cardH * 0.03 + 8) / 2);
      break;
    }
    case Ph::prep:
    case Ph::windup:
    case Ph::flight:
    case Ph::land:
    case Ph::floor: {
      const double k = smath::clamp01(1 - (floorY(item, height) - item.y) / 240);
      const double h = art.smallW * item.zoom * 0.5 * (0.5 + 0.5 * k);
      BlurMask::fillEllipse(p, QRectF(item.x - h, height - 1.2 - (0.2 * h + 1.5), 2 * h, 2 * (0.2 * h + 1.5)),
                            rgba(30, 20, 30, k * 55), 2);
      break;
    }
    case Ph::wait:
    case Ph::unfold:
      break;
  }

  // Glow under a resting photo: always faintly under mine, under others' only while pressed.
  if (item.ph == Ph::floor) {
    const double level = restGlowLevel(item);
    if (level > 0.01) {
      const double o = art.smallW * item.zoom * (1.1 + 0.15 * item.press);
      paintGlow(p, QPointF(item.x, item.y), o, 0.85 * o, rgba(0xFF, 0xE2, 0x6E, level * 200), 0.35 * o);
    }
  }

  // Body: squeezed by the flip, a little taller while edge-on.
  const double fp = f * (1 + 0.12 * item.press);
  const double sx = fp * a, sy = fp * (1 + 0.05 * (1 - a));
  const QRectF target(-dw / 2, -dh / 2, dw, dh);
  // The photo develops out of the film: darker grain first.
  const double pd = smath::clamp01(item.develop / 0.6);
  const bool developing = large && !back && art.canDevelop && pd > 0;
  auto body = [&](QPainter& q) {
    if (image.isNull()) {
      // Its art is still being painted: the bare card for a frame or two.
      const double margin = large ? 8 : 4;
      q.setPen(Qt::NoPen);
      q.setBrush(QColor::fromRgba(back ? 0xFF3C3A40 : 0xFFFCFAF4));
      q.drawRoundedRect(target.adjusted(margin, margin, -margin, -margin), 2.5, 2.5);
      return;
    }
    q.drawImage(target, image);
    if (!developing) return;
    const QImage grain = SceneAssets::filmGrain();
    if (pd >= 1 || grain.isNull()) {
      const double o = q.opacity();
      q.setOpacity(o * (pd >= 1 ? 1 : smath::smoothstep(pd)));
      q.drawImage(target, art.developed);
      q.setOpacity(o);
      return;
    }
    const QRectF window = art.photoRect.translated(-art.imageW / 2, -art.imageH / 2);
    OpacityLayer::draw(q, target, 1, [&](QPainter& layer) {
      layer.drawImage(target, art.developed);
      BlendScope mask(layer, Blend::destinationIn);
      const QTransform tile = QTransform::fromScale(window.width() / 64, window.height() / 64) *
                              QTransform::fromTranslate(window.left(), window.top());
      ImageShader(revealMask(grain, pd), TileMode::mirror, TileMode::mirror, tile).fillRect(layer, window);
    });
  };
  auto draw = [&](QPainter& d) {
    d.save();
    d.translate(item.x, item.y);
    d.rotate(item.rot * 180 / kPi);
    d.scale(sx, sy);
    // The art has a transparent margin, so the filtered edge is soft without anti-aliasing the draw.
    d.setRenderHint(QPainter::Antialiasing, false);
    d.setRenderHint(QPainter::SmoothPixmapTransform);
    if (developing && alpha < 1) {
      // Film and photo fade as one, or the film would show through the fading photo.
      OpacityLayer::draw(d, target, alpha, body);
    } else {
      d.setOpacity(d.opacity() * alpha);
      body(d);
    }
    d.restore();
  };
  const double reach = std::hypot(dw * sx, dh * sy) / 2 + 1;
  const QRectF around(item.x - reach, item.y - reach, 2 * reach, 2 * reach);
  DeviceSpace::inBands(p, around, DeviceSpace::kFillRows, draw);

  // Tap areas.
  const double side = 0.9 * std::max(dw * sx, dh * sy);
  item.hitRect = item.ph == Ph::lift ? QRectF() : QRectF(item.x - side / 2, item.y - side / 2, side, side);
  if (item.ph == Ph::open) {
    item.openRect =
        QRectF(item.x - art.cardW * fp / 2, item.y - art.cardH * fp / 2, art.cardW * fp, art.cardH * fp);
    item.hitRect = item.openRect;
  }
}

QRectF PhotoKind::restShadowBounds(const Item&, double) const {
  return {};  // drawn with the body
}

QRectF PhotoKind::restBodyBounds(const Item& item, double width, double height) const {
  if (!item.photo) return {};
  const PhotoArt& art = *item.photo;
  const double fp = item.zoom * (1 + 0.12 * item.press);
  const double reach = std::hypot(art.smallImageW, art.smallImageH) * fp / 2 + 1;
  const double o = art.smallW * item.zoom * (1.1 + 0.15 * item.press);
  const double r = restGlowLevel(item) > 0.01 ? std::max(reach, 2.05 * o + 2) : reach;
  const double h = art.smallW * item.zoom * 0.5;
  const QRectF shadow(item.x - h, height - 1.2 - (0.2 * h + 1.5), 2 * h, 2 * (0.2 * h + 1.5));
  const double a = std::max(std::abs(std::cos(item.flip)), 0.03);
  const double side = 0.9 * std::max(art.smallImageW * fp * a, art.smallImageH * fp * (1 + 0.05 * (1 - a)));
  return QRectF(item.x - r, item.y - r, 2 * r, 2 * r) | shadow.adjusted(-8, -8, 8, 8) |
         multiMarkBounds(item, width, side / 2);
}
