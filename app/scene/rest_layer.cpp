/*
 * Keeps one plate for shadows and one for bodies, and repaints only their dirty regions. Changes
 * reported through joined(), left() and reset() merely set flags or collect dirty rectangles.
 * update() acts on them: it gives still items without a place their rectangles, then lets both
 * plates compose. hand() passes a plate on with the region repainted since its last hand-over, so
 * update() comes first in a frame. The layerShadow and layerBody rectangles stored in the items
 * record who is in the plates.
 */
#include "app/scene/rest_layer.h"

#include <QPainter>

#include "app/gfx/device_space.h"
#include "app/scene/items.h"

using namespace floor_scene;

namespace {

constexpr int kGrid = 32;  // device px: a plate grows by whole cells, so that a few more fit without growing
constexpr int kManyRects = 8;

// Rounds outwards to whole cells, below zero too: pixels -5 to 40 become -32 to 63, 96 wide.
QRect toGrid(const QRect& r) {
  auto down = [](int v) { return v >= 0 ? v / kGrid * kGrid : -((-v + kGrid - 1) / kGrid * kGrid); };
  const int left = down(r.left()), top = down(r.top());
  const int right = down(r.right()) + kGrid, bottom = down(r.bottom()) + kGrid;
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

// The old places turn dirty so that neighbours overlapping them are painted again; with its
// rectangles cleared, compose() skips this item.
void RestLayer::left(Item& item) {
  _shadows.dirty += item.layerShadow;
  _bodies.dirty += item.layerBody;
  item.layerShadow = item.layerBody = QRect();
}

void RestLayer::reset() {
  _reset = true;
}

qint64 RestLayer::heldPixels() const {
  return qint64(_shadows.image.width()) * _shadows.image.height() +
         qint64(_bodies.image.width()) * _bodies.image.height();
}

bool RestLayer::update(const QPainter& p, const std::vector<std::unique_ptr<Item>>& all, const PlaceOf& place,
                       const PaintOf& paint) {
  const QTransform device = DeviceSpace::transform(p);
  if (device.type() > QTransform::TxScale) return false;
  if (device != _device) {
    _device = device;
    _reset = true;
  }
  if (_reset) {
    _reset = false;
    _pending = true;
    for (const auto& item : all)
      item->layerShadow = item->layerBody = QRect();
    for (Plate* plate : {&_shadows, &_bodies}) {
      plate->image = QImage();
      plate->bounds = QRect();
      plate->dirty = plate->changed = QRegion();
    }
  }
  if (_pending) {
    for (const auto& item : all) {
      // A null body rectangle means not placed yet, so items already in the plates are passed
      // over.
      if (!item->still || !item->layerBody.isNull()) continue;
      const std::optional<QRect> body = place(*item, false), shadow = place(*item, true);
      // _pending stays true here, and items placed before this one keep their rectangles, so the
      // next call resumes with the rest.
      if (!body || body->isEmpty() || !shadow) return false;  // looked for again next frame
      item->layerBody = *body;
      item->layerShadow = *shadow;
      _bodies.take(*body);
      _shadows.take(*shadow);
      item->restShadow = item->restBody = Item::Rest();
    }
    _pending = false;
  }
  _shadows.compose(all, true, device, p.renderHints(), paint);
  _bodies.compose(all, false, device, p.renderHints(), paint);
  return true;
}

void RestLayer::Plate::take(const QRect& r) {
  if (!r.isEmpty()) dirty += r;
}

void RestLayer::Plate::compose(const std::vector<std::unique_ptr<Item>>& all, bool shadows,
                               const QTransform& device, QPainter::RenderHints hints, const PaintOf& paint) {
  const QRect Item::*place = shadows ? &Item::layerShadow : &Item::layerBody;
  if (dirty.isEmpty()) return;
  QRect used;
  for (const auto& item : all)
    if (!((*item).*place).isEmpty()) used |= (*item).*place;
  if (used.isEmpty()) {  // nothing lies still: no picture
    image = QImage();
    bounds = QRect();
    dirty = changed = QRegion();
    return;
  }
  // A plate grows to hold a newcomer, and shrinks when what it holds takes less than half of it.
  const QRect fitted = toGrid(used);
  // The shrink test compares areas: 64 × 64 in use within 128 × 96 gives 8192 < 12288, so the
  // plate is made smaller.
  if (image.isNull() || !bounds.contains(used) ||
      2 * qint64(fitted.width()) * fitted.height() < qint64(bounds.width()) * bounds.height()) {
    bounds = fitted;
    image = DeviceSpace::blank(bounds.size());
    dirty = bounds;
    changed = QRegion();
  }
  dirty &= bounds;
  // Each rectangle walks the whole item list, so a ragged region is cheaper as one box.
  if (dirty.rectCount() > kManyRects) dirty = dirty.boundingRect();
  {
    image.bits();  // a new cache key, so that a kept frame sees the change
    QPainter p(&image);
    const QTransform toPlate = QTransform::fromTranslate(-bounds.left(), -bounds.top());
    // An item crossing several rectangles is painted once in each; the clip keeps its translucent
    // pixels from being laid twice.
    for (const QRect& r : dirty) {
      p.resetTransform();
      p.setClipRect(r.translated(-bounds.topLeft()));
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(r.translated(-bounds.topLeft()), Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // Device scaling comes first, then the shift: device x 100 lands at 36 in a plate starting
      // at 64.
      p.setTransform(device * toPlate);
      p.setRenderHints(hints);
      for (const auto& item : all)
        if (((*item).*place).intersects(r)) {
          p.save();
          paint(p, *item, shadows);
          p.restore();
        }
    }
  }
  changed += dirty;
  dirty = QRegion();
}

// `since` names the picture handed out before, the one `changed` is relative to; both start afresh
// with each call.
Still RestLayer::Plate::hand(quint64 owner) {
  Still s;
  s.owner = owner;
  s.image = image;
  s.at = bounds.topLeft();
  s.since = handed;
  s.changed = changed;
  handed = image.isNull() ? 0 : image.cacheKey();
  changed = QRegion();
  return s;
}
