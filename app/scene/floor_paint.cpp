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
#include "app/scene/stills.h"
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
  std::optional<VeilFold> folded;
  // Under a kept frame the fold's tiles are the frame's: a tile it makes plain is one the frame paints
  // afresh.
  if (fold) folded.emplace(p, room->image(), keep ? keep->tile() : veilTile);
  if (under && keep)
    keep->begin(p, *under, room->opaque(), folded ? &*folded : nullptr);
  else if (under)
    p.drawImage(QPointF(0, 0), *under);
  if (!sized) return;
  // The kept frame hears every pixel changed (and tells the fold), the fold those painted under the veil.
  std::optional<PaintWatch::Scope> watching;
  if (keep)
    watching.emplace(p, *keep);
  else if (folded)
    watching.emplace(p, *folded);
  const double width = ctx.width(), height = ctx.height(), ratio = ctx.ratio();
  std::vector<Char*> visible;
  for (Char* c : cast.order())
    if (!c->door.inside) visible.push_back(c);
  auto paintItem = [&](Item& item) {
    item.kind->paintBody(p, item, height);
    paintMultiMark(p, item, width, ratio);
  };

  labels.beginPaint();
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  Stills stills(keep);
  _stills(p, stills);
  stills.begin();
  if (!stills.put(p, stillId(StillOf::door, 0))) doorPainter.paintDoor(p);
  for (Char* c : visible)
    charPainter.shadow(p, *c);
  stills.put(p, stillId(StillOf::restShadows, 0));
  for (Item* item : _painted)
    if (item->shadowStill != kInRun && !stills.putAt(p, item->shadowStill))
      item->kind->paintShadow(p, *item, height);
  for (Char* c : visible)
    if (!c->drag.held) charPainter.body(p, *c);
  pilePainter.paint(p, [&](int owner) { return stills.put(p, stillId(StillOf::pile, owner)); });
  pilePainter.paintDoorLabel(p);
  stills.put(p, stillId(StillOf::restBodies, 0));
  for (Item* item : _painted)
    if (isResting(item->ph)) {
      if (item->bodyStill == kInRun || stills.putAt(p, item->bodyStill)) {
        stackPainter.noteBadge(*item);
      } else {
        paintItem(*item);
        stackPainter.paintBadge(p, *item);
      }
    }
  for (Char* c : visible)
    if (c->drag.held) charPainter.body(p, *c);
  for (Item* item : _painted)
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
  if (keep && folded)
    keep->endFold(veilColour, room->image());
  else if (!keep)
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
  for (Item* item : _painted)
    if (isOpening(item->ph) && !stills.put(p, stillId(StillOf::open, item->src.handle))) paintItem(*item);
  stackPainter.paintNav(p);
  p.restore();
}
