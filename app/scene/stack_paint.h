// Painting my stack: the count chip on its newest item, and the pills under an open item of it.
#pragma once

class QPainter;

namespace floor_scene {

class Labels;
class MyStack;
class SceneContext;
struct Item;

class StackPainter {
 public:
  StackPainter(const SceneContext& ctx, MyStack& stack, Labels& labels)
      : _ctx(ctx), _stack(stack), _labels(labels) {}

  void paintBadge(QPainter& p, const Item& item);
  // Records the pills' boxes: they take the taps.
  void paintNav(QPainter& p);

 private:
  const SceneContext& _ctx;
  MyStack& _stack;
  Labels& _labels;
};

}  // namespace floor_scene
