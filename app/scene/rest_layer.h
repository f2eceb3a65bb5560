// Items lying still, composed into one picture of their shadows and one of themselves, so that a frame puts
// down two pictures however many lie there, and makes them again only where one came, stirred or went.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/scene/kept_frame.h"

namespace floor_scene {

struct Item;

class RestLayer {
 public:
  // Where one item's shadow or body lies on the device's grid (empty: none, as a photo's shadow; none at all:
  // it cannot lie there), and what paints it in the scene's coordinates.
  using PlaceOf = std::function<std::optional<QRect>(Item& item, bool shadow)>;
  using PaintOf = std::function<void(QPainter& p, Item& item, bool shadow)>;

  // An item came to rest for good: it goes into the pictures at the next frame.
  void joined() { _pending = true; }
  // An item in the pictures stirs or goes: its place there is made again at the next frame.
  void left(Item& item);
  // Everything made again at the next frame (the floor's size or the device changed).
  void reset();

  // Brings both pictures up to date with the items lying still (those marked `still`, in list order) on a
  // painter's device grid (its transform and render hints). False when one of them cannot lie there: then
  // nothing is put down from the layer and every item is painted on its own. The items' own pictures are
  // let go: the layer paints them again where they change.
  bool update(const QPainter& p, const std::vector<std::unique_ptr<Item>>& all, const PlaceOf& place,
              const PaintOf& paint);
  // The two pictures for this frame (a null image for none), each saying what changed since the last one.
  Still shadows(quint64 owner) { return _shadows.hand(owner); }
  Still bodies(quint64 owner) { return _bodies.hand(owner); }

  // How many device pixels the pictures hold (tests and benchmarks read it).
  qint64 heldPixels() const;

 private:
  // One picture: the items' own pictures put down in list order within bounds that hold them all.
  struct Plate {
    QImage image;
    QRect bounds;     // device pixels the image covers
    QRegion dirty;    // to be made again before the next frame
    QRegion changed;  // made again since the last frame handed out
    qint64 handed = 0;
    Still hand(quint64 owner);
    // Makes room for a member's place; a plate that grows is made again whole.
    void take(const QRect& r);
    // Makes the dirty part again from the members' own pictures.
    void compose(const std::vector<std::unique_ptr<Item>>& all, bool shadows, const QTransform& device,
                 QPainter::RenderHints hints, const PaintOf& paint);
  };

  bool _pending = false;
  bool _reset = true;
  QTransform _device;
  Plate _shadows, _bodies;
};

}  // namespace floor_scene
