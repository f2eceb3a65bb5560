// The kinds of items: notes and drawings on the paper mesh, and photos.
#pragma once

#include <QPointF>

#include "app/scene/items.h"

namespace floor_scene {

// Notes (and voice items, which arrive as notes) fold into a quarter; drawings crumple into a ball.
class SheetKind final : public ItemKind {
 public:
  explicit SheetKind(bool drawing) : _drawing(drawing) {}

  void make(Item& item, int seed, SceneContext& ctx) const override;
  void remake(Item& item, int seed, double ratio) const override;
  void fit(Item& item, double width, double height) const override;
  double floorY(const Item& item, double floorH) const override;
  Flight flight(double distance) const override;
  void open(Item& item) const override;
  bool step(Item& item, double dt, Items& items) const override;
  void paintShadow(QPainter& p, Item& item, double floorH) const override;
  void paintBody(QPainter& p, Item& item, double floorH) const override;

 private:
  // The card, its mesh, its small picture and the scales that follow from them.
  void _art(Item& item, int seed, double ratio) const;
  void _prep(Item& item, Items& items) const;
  void _spectate(Item& item, Items& items) const;
  // Where the sender shows it, and where it lies open.
  QPointF _prepPos(const Char& sender, const Item& item, double width, double height) const;
  static QPointF _openCenter(double width, double height);

  bool _drawing;
};

// Photos fly face down, rest face down, and turn face up to be seen.
class PhotoKind final : public ItemKind {
 public:
  void make(Item& item, int seed, SceneContext& ctx) const override;
  void remake(Item& item, int seed, double ratio) const override;
  double floorY(const Item& item, double floorH) const override;
  Flight flight(double distance) const override;
  void open(Item& item) const override;
  bool step(Item& item, double dt, Items& items) const override;
  void paintShadow(QPainter& p, Item& item, double floorH) const override;
  void paintBody(QPainter& p, Item& item, double floorH) const override;

 private:
  static void _art(Item& item, int seed, double ratio);
  void _prep(Item& item, Items& items) const;
  void _spectate(Item& item, Items& items) const;
  QPointF _prepPos(const Char& sender, const Item& item, double width, double height) const;
  static QPointF _openCenter(const Item& item, double width, double height);
};

}  // namespace floor_scene
