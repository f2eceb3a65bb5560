// Painting the piles: their cards, cards flying off to their friend, the count pill, the overflow chip, the
// "전달됨" tag, and the door's one pill for the piles waiting at it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTransform>
#include <functional>
#include <unordered_map>
#include <vector>

#include "app/core/seeded_hash.h"

class QPainter;

namespace floor_scene {

class Cast;
class CharPainter;
class Door;
class Labels;
class Piles;
class SceneContext;
struct Pile;
struct PileArt;

class PilePainter {
 public:
  PilePainter(const SceneContext& ctx, Piles& piles, const Door& door, const Cast& cast,
              const CharPainter& chars, Labels& labels)
      : _ctx(ctx), _piles(piles), _door(door), _cast(cast), _chars(chars), _labels(labels) {}

  // Every pile: its cards (put down by putStill where it has their picture), then its tags.
  void paint(QPainter& p, const std::function<bool(int owner)>& putStill = {});
  // The resting cards of a pile as a picture on the device's pixel grid with its top-left corner at `at`;
  // none while a card moves.
  const QImage* still(const QPainter& p, const Pile& pile, QPoint& at);
  void paintDoorLabel(QPainter& p);

 private:
  static int _start(const Pile& pile);
  void _cards(QPainter& p, const Pile& pile, int start) const;
  void _tags(QPainter& p, const Pile& pile);
  // The top of a pile's count pill, lh high.
  double _pillTop(const Pile& pile, double lh) const;

  const SceneContext& _ctx;
  Piles& _piles;
  const Door& _door;
  const Cast& _cast;
  const CharPainter& _chars;
  Labels& _labels;

  // The resting cards of each pile as last drawn on the device's pixel grid, and where each lay.
  struct CardAt {
    const PileArt* art = nullptr;
    qint64 image = 0;  // the art's pixels: a stand-in until they are in
    double x = 0, y = 0, rot = 0;
  };
  struct Snap {
    QImage image;
    QPoint at;
    std::vector<CardAt> cards;
    double floorY = 0;
    QTransform device;
  };
  std::unordered_map<int, Snap, seeded_hash::Hash> _snaps;  // by owner
};

}  // namespace floor_scene
