// The floor's last frame kept in an image of its own: the next frame puts the room back only on the tiles
// the last one drew on, and says which device pixels changed, so that a window puts back and flushes only
// those.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <vector>

#include "app/gfx/paint_watch.h"

class FloorScene;
class QPainter;

namespace paper_bg {
class Room;
}

namespace floor_scene {

class VeilFold;

class KeptFrame final : public PaintWatch {
 public:
  // tile: the side of a tile, device pixels.
  explicit KeptFrame(int tile = 32);

  // Paints the scene's next frame over `room` (fitted by the caller) into the kept image, which takes the
  // room's size and pixel ratio; answers the device pixels that differ from the frame before it (all of
  // them on a first frame, a new room or a new veil).
  QRegion paint(FloorScene& scene, paper_bg::Room& room);
  const QImage& image() const { return _image; }

  // Puts the kept image on a painter over `device` (device pixels of the painter's device, where the
  // image's top-left corner lies at the painter's origin).
  void show(QPainter& p, const QRegion& device) const;
  // Device pixels of a region of logical pixels at a pixel ratio, rounded outwards, and back.
  static QRegion toDevice(const QRegion& logical, double ratio);
  static QRegion toLogical(const QRegion& device, double ratio);

  // For the floor's paint. Puts down what lies under the frame: where it lay last time too, only on the
  // tiles the last frame drew on, each just before something is drawn on it again or at the end of the
  // frame. `under` covers the image pixel for pixel and outlives the frame's paint.
  void begin(QPainter& p, const QImage& under, bool opaque);
  // The veil's fold, which hears what this one hears and puts the plain room back where it is told, or none.
  void also(VeilFold* fold) { _also = fold; }
  void touching(const QRect& device) override;
  void touchingAll() override;

 private:
  // Settles the tiles of rows r0..r1, columns c0..c1 that still owe `under`: puts it back when `copy`,
  // else leaves them to the fold.
  void _settle(int c0, int c1, int r0, int r1, bool copy);

  int _tile;
  QImage _image;
  int _cols = 0, _rows = 0;
  std::vector<uint8_t> _last, _now;  // tiles drawn on, by tile, row after row
  std::vector<uint8_t> _owed;        // tiles the last frame drew on that have not had `under` back yet
  bool _owing = false;
  QPainter* _p = nullptr;  // the frame's painter, its image and what lies under it, while tiles are owed
  QImage* _canvas = nullptr;
  QImage _under;
  bool _lastAll = true, _nowAll = false;
  bool _begun = false;   // the floor put down what lies under this frame
  qint64 _underKey = 0;  // what lay under the last frame; 0 for nothing known
  VeilFold* _also = nullptr;
};

}  // namespace floor_scene
