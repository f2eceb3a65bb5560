// A frame's still pictures: made before anything of the frame is painted and in the order they are painted,
// so that a kept frame knows ahead which of them moved; then put down at their places in that order.
#pragma once

#include <QImage>
#include <QPoint>
#include <vector>

#include "app/scene/kept_frame.h"

class QPainter;

namespace floor_scene {

// What a still picture shows.
enum class StillOf : quint64 {
  door = 1,
  pile = 2,
  itemShadow = 3,
  item = 4,
  open = 5,
  restShadows = 6,
  restBodies = 7,
  itemRun = 8
};
// An item's picture put down with the run of pictures before it.
constexpr int kInRun = -2;
inline quint64 stillId(StillOf of, int id) {
  return (quint64(of) << 32) | quint32(id);
}

class Stills {
 public:
  explicit Stills(KeptFrame* keep) : _keep(keep) {}

  // The picture of owner, next in paint order; a null one is none. Answers its place in the list, or -1.
  int add(quint64 owner, const QImage& image, QPoint at);
  int add(Still still);
  // Hands the pictures to the kept frame, once all are made and before anything is painted.
  void begin();
  // Puts down owner's picture at its place in the order; false when it has none this frame.
  bool put(QPainter& p, quint64 owner);
  // The same by the place add answered, for what is many: no search.
  bool putAt(QPainter& p, int i);

 private:
  KeptFrame* _keep;
  std::vector<Still> _list;
  std::vector<quint64> _owners;  // by place in the list (the list goes to the kept frame)
  size_t _next = 0;              // where the search for an owner starts: pictures are asked for in order
};

}  // namespace floor_scene
