// The floor's paint order: door, shadows, characters, piles, resting items, whoever is held, items in the
// air, particles, decorations, labels and bubbles, the veil, open items and their pills.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/gfx/device_space.h"
#include "app/scene/floor.h"
#include "app/scene/item_paint.h"
#include "app/scene/kept_frame.h"
#include "app/scene/paper_bg.h"
#include "app/scene/smath.h"
#include "app/scene/veil_fold.h"

using namespace floor_scene;

void Floor::paint(QPainter& p, paper_bg::Room* room, bool foldVeil, KeptFrame* keep) {
  const double veil = sized ? dim() : 0;
  const int veilAlpha = veil > 0.01 ? int(std::lround(70 * std::min(veil, 1.0))) : 0;
  const QColor veilColour(40, 30, 20, veilAlpha);
  // The room lies device pixel for device pixel under the canvas and hides whatever was there.
  const bool fold = room && foldVeil && veilAlpha > 0 && room->opaque() &&
                    DeviceSpace::transform(p) == QTransform::fromScale(room->image().devicePixelRatio(),
                                                                       room->image().devicePixelRatio());
  const QImage* under = fold ? &room->veiled(veilColour) : room ? &room->image() : nullptr;
  if (under && keep)
    keep->begin(p, *under, room->opaque());
  else if (under)
    p.drawImage(QPointF(0, 0), *under);
  std::optional<VeilFold> folded;
  if (fold) folded.emplace(p, room->image(), veilTile);
  if (!sized) return;
  // The kept frame hears every pixel changed, the fold those painted under the veil.
  std::optional<PaintWatch::Scope> watching;
  if (keep) {
    watching.emplace(p, *keep);
    keep->also(folded ? &*folded : nullptr);
  } else if (folded) {
    watching.emplace(p, *folded);
  }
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
  bubbles.paint(p, smath::clamp01(veil));
  doorPainter.paintTip(p);
  if (keep)
    keep->also(nullptr);
  else
    watching.reset();
  lastVeil = folded ? VeilStats{folded->tiles(), folded->plainTiles(), folded->all()} : VeilStats{};
  if (veilAlpha > 0) {
    if (folded) {
      folded->veil(p, veilColour);  // over tiles the watch heard already
    } else {
      PaintWatch::touchAll(p);
      paper_bg::fillVeil(p, QSizeF(width, height), veilColour);
    }
  }
  for (const auto& item : all)
    if (isOpening(item->ph)) paintItem(*item);
  stackPainter.paintNav(p);
  p.restore();
}
