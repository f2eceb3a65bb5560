// A frame's still pictures: made before anything of the frame is painted and in the order they are painted,
// so that a kept frame knows ahead which of them moved; then put down at their places in that order.
#pragma once

#include <QImage>
#include <QPoint>
#include <unordered_map>
#include <vector>

#include "app/scene/kept_frame.h"

class QPainter;

namespace floor_scene {

// What a still picture shows.
enum class StillOf : quint64 { door = 1, pile = 2, itemShadow = 3, item = 4, open = 5 };
inline quint64 stillId(StillOf of, int id) {
  return (quint64(of) << 32) | quint32(id);
}

class Stills {
 public:
  explicit Stills(KeptFrame* keep) : _keep(keep) {}

  // The picture of owner, next in paint order; a null one is none.
  void add(quint64 owner, const QImage& image, QPoint at);
  // Hands the pictures to the kept frame, once all are made and before anything is painted.
  void begin();
  // Puts down owner's picture at its place in the order; false when it has none this frame.
  bool put(QPainter& p, quint64 owner);

 private:
  KeptFrame* _keep;
  std::vector<Still> _list;
  std::unordered_map<quint64, size_t> _index;
};

}  // namespace floor_scene
