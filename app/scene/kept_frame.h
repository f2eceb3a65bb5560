// The floor's last frame kept in an image of its own: a frame puts the room back only on the tiles where
// something moved, puts down still pictures only on those tiles, and says which device pixels changed, so
// that a window puts back and flushes only those.
#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/core/seeded_hash.h"
#include "app/gfx/paint_watch.h"

class FloorScene;
class QPainter;

namespace paper_bg {
class Room;
}

namespace floor_scene {

class VeilFold;

// A picture that looks the same frame after frame while what it shows lies still: put down pixel for pixel
// with its top-left corner at a device pixel. `owner` names what it shows from one frame to the next.
struct Still {
  quint64 owner = 0;
  QImage image;  // premultiplied ARGB, pixel ratio 1
  QPoint at;
  // A picture changed only in part: the cache key of the one it was made from, and the device pixels that
  // differ from that one (0 and none: not known).
  qint64 since = 0;
  QRegion changed;
  QRect rect() const { return QRect(at, image.size()); }
};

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
  // tiles something is drawn on, each just before. `under` covers the image pixel for pixel and outlives the
  // frame's paint. fold: the veil's fold the frame is painted through (it then puts the plain room back on
  // the tiles painted under the veil), or none.
  void begin(QPainter& p, const QImage& under, bool opaque, VeilFold* fold);
  // The frame's still pictures in the order they are painted. Those that are the same as in the last frame
  // are put down only on tiles drawn on anyway; the tiles of one that came, went, moved or changed are
  // painted afresh.
  void stills(std::vector<Still> stills);
  // Puts down still i at its place in the paint order.
  void putStill(size_t i);
  // The veil of `colour` went down over what the fold heard: a tile painted from now on gets `plain` (the
  // room without the veil) and the stills put down so far, veiled, then the stills after them.
  void endFold(const QColor& colour, const QImage& plain);

  void touching(const QRect& device) override;
  void touchingAll() override;

  // How many tiles the last frame painted afresh, and of how many (tests and benchmarks read it).
  int paintedTiles() const { return _paintedTiles; }
  int tiles() const { return _cols * _rows; }
  int tile() const { return _tile; }
  // How many still pictures the last frame put down.
  int stillCount() const { return int(_lastStills.size()); }

 private:
  struct Kept {
    quint64 owner = 0;
    qint64 key = 0;
    QRect rect;
  };
  // Tile columns c0..c1 and rows r0..r1 that a device rectangle touches; false when none.
  bool _span(const QRect& device, int& c0, int& c1, int& r0, int& r1) const;
  void _owe(const QRect& device);
  // Paints afresh the tiles of the span not yet painted this frame (only the owed ones when `owedOnly`): what
  // lies under, then the stills before `upto`.
  void _fresh(int c0, int c1, int r0, int r1, size_t upto, bool owedOnly = false);
  // Whether a tile of the span is painted afresh this frame, or owed: a still that lies only on kept tiles
  // costs nothing, the most common case on a floor at rest.
  bool _touchesFresh(int c0, int c1, int r0, int r1) const;
  // Puts down the part of still i within `clip`, unheard.
  void _blit(size_t i, const QRect& clip);
  QRect _area(int row, int from, int to) const;

  int _tile;
  QImage _image;
  int _cols = 0, _rows = 0;
  std::vector<uint8_t> _lastDrawn, _drawn;  // tiles drawn on by what is not a still, by tile, row after row
  std::vector<uint8_t> _owed;               // tiles to paint afresh this frame
  std::vector<uint8_t> _ready;              // tiles painted this frame so far
  bool _lastAll = true;                     // the last frame is unknown: paint everything
  bool _drawnAll = false;                   // a painter could not say where it drew
  bool _whole = false;                      // this frame puts down what lies under everywhere
  bool _begun = false;
  bool _quiet = false;  // putting down stills: not a painter's drawing
  QPainter* _p = nullptr;
  QImage* _canvas = nullptr;
  QImage _under;
  qint64 _underKey = 0;  // what lay under the last frame; 0 for nothing known
  VeilFold* _fold = nullptr;
  bool _veiled = false;  // the veil went down this frame
  size_t _veilAt = 0;    // over the stills before this one
  QColor _veil;
  QImage _plain;
  std::vector<Still> _stills;
  size_t _cursor = 0;  // stills before this one have had their place in the order
  // The last frame's stills in paint order: a frame at rest has the same ones in the same order, so each is
  // found at its own place; the index by owner is made only when the order changed.
  std::vector<Kept> _lastStills;
  std::unordered_map<quint64, size_t, seeded_hash::Hash> _lastIndex;
  std::vector<uint8_t> _lastSeen;
  int _paintedTiles = 0;
};

}  // namespace floor_scene
