// The floor's still pictures: what lies still is drawn once on the device's pixel grid and put down as it
// is until it moves, so that a frame costs only what moved.
#include <QPainter>

#include "app/gfx/device_space.h"
#include "app/scene/floor.h"
#include "app/scene/item_paint.h"
#include "app/scene/stills.h"

using namespace floor_scene;

// Collects the pictures that one frame can put down unchanged and adds them to `out` in painting
// order: door, shadows, piles, bodies, open items. Items lying in the shared rest layer go in as
// two pictures, one of shadows and one of bodies, while those in _painted pass through _shadows
// and _bodies. These two build a key from the values a picture is painted from, and _rest paints
// again when the key or the device transform differs from the kept one. _painted links the steps,
// so it has to be filled before _shadows runs.
void Floor::_stills(const QPainter& p, Stills& out) {
  QPoint at;
  if (const QImage* door = doorPainter.still(p, at)) out.add(stillId(StillOf::door, 0), *door, at);
  const double width = ctx.width(), height = ctx.height();
  // With restLayer off, update is not called at all; when update answers false the result is the
  // same, and the items get pictures of their own instead of the shared ones.
  const bool layered = restLayer && items.rest().update(
                                        p, items.all(),
                                        [&](Item& item, bool shadow) -> std::optional<QRect> {
                                          const QRectF bounds =
                                              shadow ? item.kind->restShadowBounds(item, height)
                                                     : item.kind->restBodyBounds(item, width, height);
                                          // An item with no shadow still gives an answer, an empty
                                          // rectangle, whereas an empty body gives none, so update
                                          // can tell the two cases apart.
                                          if (bounds.isEmpty())
                                            return shadow ? std::optional<QRect>(QRect()) : std::nullopt;
                                          return DeviceSpace::touched(p, bounds);
                                        },
                                        [&](QPainter& a, Item& item, bool shadow) {
                                          if (shadow) {
                                            item.kind->paintShadow(a, item, height);
                                          } else {
                                            item.kind->paintBody(a, item, height);
                                            paintMultiMark(a, item, width, ctx.ratio());
                                          }
                                        });
  if (layered) {
    const std::vector<Item*>& moving = items.moving();
    // Items held by the layer are left out here; listed as well, they would go down a second time
    // through _shadows and _bodies.
    _painted.assign(moving.begin(), moving.end());
  } else {
    _painted.clear();
    for (const auto& item : items.all())
      _painted.push_back(item.get());
  }
  // What lies still goes down under the others of its layer.
  if (layered) out.add(items.rest().shadows(stillId(StillOf::restShadows, 0)));
  _shadows(p, out);
  for (int owner : piles.all().keys())
    if (const Pile* pile = piles.find(owner))
      if (const QImage* cards = pilePainter.still(p, *pile, at))
        out.add(stillId(StillOf::pile, owner), *cards, at);
  // Shadows are added before the first body, so an item's shadow falls under its neighbours and
  // not across them.
  if (layered) out.add(items.rest().bodies(stillId(StillOf::restBodies, 0)));
  _bodies(p, out, layered);
  // Above the veil.
  for (Item* item : _painted)
    if (const QImage* open = item->kind->openPicture(p, *item, at))
      out.add(stillId(StillOf::open, item->src.handle), *open, at);
}

void Floor::_shadows(const QPainter& p, Stills& out) {
  const QTransform device = DeviceSpace::transform(p);
  for (Item* item : _painted) {
    const std::optional<RestKey> key = _shadowKey(device, *item);
    const Item::Rest* r = key ? _rest(p, *item, *key, true) : nullptr;
    item->shadowStill = r ? out.add(stillId(StillOf::itemShadow, item->src.handle), r->image, r->at) : -1;
  }
}

// Joins neighbouring resting items into one picture when `runs` is set. With A, B, C, D, E in
// _painted, where C flies and D rests but has no key, A and B become one run: C is skipped without
// ending it, D closes it and gets -1, and E is left alone with a picture of its own. An item
// without a key has to end the run, because it is painted between those before and after it.
void Floor::_bodies(const QPainter& p, Stills& out, bool runs) {
  const QTransform device = DeviceSpace::transform(p);
  std::vector<Item*> run;
  std::vector<StillRuns::Member> members;
  auto close = [&] {
    if (run.size() == 1 || !runs) {
      for (size_t i = 0; i < run.size(); ++i) {
        const Item::Rest* r = _rest(p, *run[i], members[i].key, false);
        run[i]->bodyStill = r ? out.add(stillId(StillOf::item, run[i]->src.handle), r->image, r->at) : -1;
      }
    } else if (run.size() > 1) {
      // Painted together, so that none of them keeps a picture of its own.
      const StillRuns::Run r = _bodyRuns.run(
          p, members, [&](size_t i) { return _restBounds(*run[i], false); },
          [&](QPainter& a, size_t i) { _paintRest(a, *run[i], false); });
      // The run's still is named after its first item, which also carries the index; the others
      // get kInRun, so the picture is not put down once per item. If add answers below zero, the
      // whole run is marked as having no still.
      const int at = out.add(stillId(StillOf::itemRun, run[0]->src.handle), r.image, r.at);
      for (Item* item : run) {
        item->bodyStill = at < 0 ? -1 : kInRun;
        item->restBody = Item::Rest();
      }
      run[0]->bodyStill = at;
    }
    run.clear();
    members.clear();
  };
  _bodyRuns.begin();
  for (Item* item : _painted) {
    // Resting items are painted in a pass of their own, where what flies or lies open breaks no run.
    if (!isResting(item->ph)) {
      item->bodyStill = -1;
      continue;
    }
    const std::optional<RestKey> key = _bodyKey(device, *item);
    if (!key) {
      close();
      item->bodyStill = -1;
      continue;
    }
    run.push_back(item);
    members.push_back({item->src.handle, *key});
  }
  close();
}

// No key means no kept shadow. A transform type above TxScale means rotation, shear or
// perspective, and pictures are kept only under plain shifts and scales. The key leaves out
// rotation, so turning an item alone does not repaint its shadow.
std::optional<Floor::RestKey> Floor::_shadowKey(const QTransform& device, const Item& item) const {
  if (item.ph != Ph::floor || item.showSheet || device.type() > QTransform::TxScale || item.wiggle > 0)
    return std::nullopt;
  return RestKey{item.x, item.y, item.zoom, ctx.height(), item.smallW};
}

std::optional<Floor::RestKey> Floor::_bodyKey(const QTransform& device, const Item& item) const {
  // Until its art is in, a plain stand-in is drawn as it goes; one that wiggles, glows under the pointer or
  // slides into its place in my stack changes every frame (a wiggle's last step still leaves it turned).
  if (item.ph != Ph::floor || item.showSheet || item.artJob || device.type() > QTransform::TxScale ||
      item.wiggle > 0 || item.pressed || item.press > 0 ||
      (item.stacked && (item.x != item.slotX || item.y != item.slotY || item.rot != item.slotRot)))
    return std::nullopt;
  // Whatever changes the look of a resting body belongs in this list: a value that _paintRest
  // depends on and the key lacks would leave an outdated picture on the floor. New art shows
  // through artGen, a changed badge through its count.
  return RestKey{item.x,
                 item.y,
                 item.rot,
                 item.zoom,
                 item.press,
                 restGlowLevel(item),
                 ctx.width(),
                 ctx.height(),
                 item.flip,
                 item.alpha,
                 double(stackPainter.badgeCount(item)),
                 double(item.artGen),
                 item.smallW,
                 item.smallH};
}

// Has to enclose what _paintRest draws for the same flag, since the picture is captured within
// these bounds. The badge can reach past the body, so its chip is added with 3 px on each side: a
// chip 20 by 14 counts as 26 by 20.
QRectF Floor::_restBounds(const Item& item, bool shadow) {
  const double width = ctx.width(), height = ctx.height();
  if (shadow) return item.kind->restShadowBounds(item, height);
  QRectF bounds = item.kind->restBodyBounds(item, width, height);
  if (stackPainter.badgeCount(item) > 0)
    if (const std::optional<QRectF> chip = stackPainter.badgeRect(item))
      bounds |= chip->adjusted(-3, -3, 3, 3);
  return bounds;
}

void Floor::_paintRest(QPainter& p, Item& item, bool shadow) {
  const double height = ctx.height();
  if (shadow) {
    item.kind->paintShadow(p, item, height);
    return;
  }
  item.kind->paintBody(p, item, height);
  paintMultiMark(p, item, ctx.width(), ctx.ratio());
  stackPainter.paintBadge(p, item, false);
}

// Answers the item's kept picture, painting it first if the transform or key has changed, or null
// when there is nothing to paint. The item owns the result, and _bodies drops a kept body once the
// item joins a run, so the pointer is for use at once.
const Item::Rest* Floor::_rest(const QPainter& p, Item& item, const RestKey& key, bool shadow) {
  const QTransform device = DeviceSpace::transform(p);
  Item::Rest& r = shadow ? item.restShadow : item.restBody;
  // The bounds follow from the key: a kept picture had some.
  if (!r.keeps(device, key)) {
    const QRectF bounds = _restBounds(item, shadow);
    if (bounds.isEmpty()) return nullptr;
    r.image = DeviceSpace::capture(
        p, bounds, [&](QPainter& a) { _paintRest(a, item, shadow); }, r.at);
    // Stored together with the new image: transform and key are what the next call compares to
    // decide whether it may reuse it.
    r.device = device;
    r.key = key;
  }
  return &r;
}
