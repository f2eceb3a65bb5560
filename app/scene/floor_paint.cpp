// The floor's paint order: door, shadows, characters, piles, resting items, whoever is held, items in the
// air, particles, decorations, labels and bubbles, the veil, open items and their pills.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/gfx/device_space.h"
#include "app/scene/floor.h"
#include "app/scene/item_paint.h"
#include "app/scene/smath.h"

using namespace floor_scene;

void Floor::paint(QPainter& p) {
  if (!sized) return;
  const double width = ctx.width(), height = ctx.height(), ratio = ctx.ratio();
  std::vector<Char*> visible;
  for (Char* c : cast.order())
    if (!c->door.inside) visible.push_back(c);
  const auto& all = items.all();
  auto paintItem = [&](Item& item) {
    item.kind->paintBody(p, item, height);
    paintMultiMark(p, item, width, ratio);
  };

  labels.beginPaint();
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  doorPainter.paintDoor(p);
  for (Char* c : visible)
    charPainter.shadow(p, *c);
  for (const auto& item : all)
    item->kind->paintShadow(p, *item, height);
  for (Char* c : visible)
    if (!c->drag.held) charPainter.body(p, *c);
  pilePainter.paint(p);
  pilePainter.paintDoorLabel(p);
  for (const auto& item : all)
    if (isResting(item->ph)) {
      paintItem(*item);
      stackPainter.paintBadge(p, *item);
    }
  for (Char* c : visible)
    if (c->drag.held) charPainter.body(p, *c);
  for (const auto& item : all)
    if (isAirborne(item->ph)) paintItem(*item);
  particles.paint(p);
  for (Char* c : visible)
    if (c->waveT > 0) charPainter.wave(p, *c);
  for (Char* c : visible)
    if (!c->shareImage.isNull()) charPainter.share(p, *c);
  for (Char* c : visible)
    charPainter.hideRim(p, *c);
  for (Char* c : visible)
    if (!(c->waveT > 0)) charPainter.status(p, *c);
  doorPainter.paintBadge(p);
  for (Char* c : visible)
    charPainter.tag(p, *c);
  const double veil = dim();
  bubbles.paint(p, smath::clamp01(veil));
  doorPainter.paintTip(p);
  if (veil > 0.01) {
    const QColor colour(40, 30, 20, int(std::lround(70 * std::min(veil, 1.0))));
    const QRectF all(-50, -2000, width + 100, height + 4000);
    DeviceSpace::inBands(p, all, DeviceSpace::kFillRows, [&](QPainter& b) { b.fillRect(all, colour); });
  }
  for (const auto& item : all)
    if (isOpening(item->ph)) paintItem(*item);
  stackPainter.paintNav(p);
  p.restore();
}
