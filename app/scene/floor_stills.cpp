// The floor's still pictures: what lies still is drawn once on the device's pixel grid and put down as it
// is until it moves, so that a frame costs only what moved.
#include <QPainter>

#include "app/gfx/device_space.h"
#include "app/scene/floor.h"
#include "app/scene/item_paint.h"
#include "app/scene/stills.h"

using namespace floor_scene;

void Floor::_stills(const QPainter& p, Stills& out) {
  QPoint at;
  if (const QImage* door = doorPainter.still(p, at)) out.add(stillId(StillOf::door, 0), *door, at);
  const QTransform device = DeviceSpace::transform(p);
  const double width = ctx.width(), height = ctx.height();
  const bool layered = restLayer && items.rest().update(
                                        p, items.all(),
                                        [&](Item& item, bool shadow) -> std::optional<QRect> {
                                          const QRectF bounds =
                                              shadow ? item.kind->restShadowBounds(item, height)
                                                     : item.kind->restBodyBounds(item, width, height);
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
    _painted.assign(moving.begin(), moving.end());
  } else {
    _painted.clear();
    for (const auto& item : items.all())
      _painted.push_back(item.get());
  }
  // What lies still goes down under the others of its layer.
  if (layered) out.add(items.rest().shadows(stillId(StillOf::restShadows, 0)));
  for (Item* item : _painted) {
    const Item::Rest* r = _restShadow(device, p, *item);
    item->shadowStill = r ? out.add(stillId(StillOf::itemShadow, item->src.handle), r->image, r->at) : -1;
  }
  for (int owner : piles.all().keys())
    if (const Pile* pile = piles.find(owner))
      if (const QImage* cards = pilePainter.still(p, *pile, at))
        out.add(stillId(StillOf::pile, owner), *cards, at);
  if (layered) out.add(items.rest().bodies(stillId(StillOf::restBodies, 0)));
  for (Item* item : _painted) {
    const Item::Rest* r = _restBody(device, p, *item);
    item->bodyStill = r ? out.add(stillId(StillOf::item, item->src.handle), r->image, r->at) : -1;
  }
  // Above the veil.
  for (Item* item : _painted)
    if (const QImage* open = item->kind->openPicture(p, *item, at))
      out.add(stillId(StillOf::open, item->src.handle), *open, at);
}

const Item::Rest* Floor::_restShadow(const QTransform& device, const QPainter& p, Item& item) {
  if (item.ph != Ph::floor || item.showSheet || device.type() > QTransform::TxScale || item.wiggle > 0)
    return nullptr;
  const double height = ctx.height();
  const std::array<double, 14> key{item.x, item.y, item.zoom, height, item.smallW};
  Item::Rest& r = item.restShadow;
  // The bounds follow from the key: a kept picture had some.
  if (!r.keeps(device, key)) {
    const QRectF bounds = item.kind->restShadowBounds(item, height);
    if (bounds.isEmpty()) return nullptr;
    r.image = DeviceSpace::capture(
        p, bounds, [&](QPainter& a) { item.kind->paintShadow(a, item, height); }, r.at);
    r.device = device;
    r.key = key;
  }
  return &r;
}

const Item::Rest* Floor::_restBody(const QTransform& device, const QPainter& p, Item& item) {
  // Until its art is in, a plain stand-in is drawn as it goes; one that wiggles, glows under the pointer or
  // slides into its place in my stack changes every frame.
  if (item.ph != Ph::floor || item.showSheet || item.artJob || device.type() > QTransform::TxScale ||
      item.wiggle > 0 || item.pressed || item.press > 0 || (item.stacked && item.x != item.slotX))
    return nullptr;
  const double width = ctx.width(), height = ctx.height();
  const int badge = stackPainter.badgeCount(item);
  const std::array<double, 14> key{
      item.x, item.y,    item.rot,   item.zoom,     item.press,          restGlowLevel(item), width,
      height, item.flip, item.alpha, double(badge), double(item.artGen), item.smallW,         item.smallH};
  Item::Rest& r = item.restBody;
  if (!r.keeps(device, key)) {
    QRectF bounds = item.kind->restBodyBounds(item, width, height);
    if (badge > 0)
      if (const std::optional<QRectF> chip = stackPainter.badgeRect(item))
        bounds |= chip->adjusted(-3, -3, 3, 3);
    r.image = DeviceSpace::capture(
        p, bounds,
        [&](QPainter& a) {
          item.kind->paintBody(a, item, height);
          paintMultiMark(a, item, width, ctx.ratio());
          stackPainter.paintBadge(a, item, false);
        },
        r.at);
    r.device = device;
    r.key = key;
  }
  return &r;
}
