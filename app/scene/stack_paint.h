// Painting my stack: the count chip on its newest item, and the pills under an open item of it.
#pragma once

#include <QRectF>
#include <optional>

class QPainter;
class TextLayout;

namespace floor_scene {

class Labels;
class MyStack;
class SceneContext;
struct Item;

class StackPainter {
 public:
  StackPainter(const SceneContext& ctx, MyStack& stack, Labels& labels)
      : _ctx(ctx), _stack(stack), _labels(labels) {}

  // The count chip on the newest item of a stack of two or more; `note` records it as shown.
  void paintBadge(QPainter& p, const Item& item, bool note = true);
  // Records the chip as shown where a picture of the item put it down.
  void noteBadge(const Item& item);
  // The count the chip shows on an item, 0 for none, and where it stands.
  int badgeCount(const Item& item) const;
  std::optional<QRectF> badgeRect(const Item& item);
  // Records the pills' boxes: they take the taps.
  void paintNav(QPainter& p);

 private:
  std::optional<QRectF> _badge(const Item& item, const TextLayout*& text);

  const SceneContext& _ctx;
  MyStack& _stack;
  Labels& _labels;
};

}  // namespace floor_scene
