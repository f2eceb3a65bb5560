// The kinds of items: notes and drawings on the paper mesh, and photos.
#pragma once

#include <QPointF>

#include "app/scene/items.h"

namespace floor_scene {

// Notes (and voice items, which arrive as notes) fold into a quarter; drawings crumple into a ball.
class SheetKind final : public ItemBehaviour {
 public:
  explicit SheetKind(bool drawing) : _drawing(drawing) {}

  void make(Item& item, int seed, SceneContext& ctx) const override;
  std::function<ItemPixels()> painter(const Item& item, int seed, double ratio) const override;
  void install(Item& item, ItemPixels pixels) const override;
  void fit(Item& item, double width, double height) const override;
  double floorY(const Item& item, double floorH) const override;
  Flight flight(double distance) const override;
  void open(Item& item) const override;
  bool step(Item& item, double dt, Items& items) const override;
  void paintShadow(QPainter& p, Item& item, double floorH) const override;
  void paintBody(QPainter& p, Item& item, double floorH) const override;
  QRectF restShadowBounds(const Item& item, double floorH) const override;
  QRectF restBodyBounds(const Item& item, double width, double floorH) const override;
  const QImage* openPicture(const QPainter& p, Item& item, QPoint& at) const override;
  bool sleepArt(Item& item, int seed) const override;

 private:
  // The card's size (a sheet with no card yet) and the scales that follow from it.
  void _sizes(Item& item, int seed) const;
  // The card's maximum side (drawings) or height (notes) on the floor it was made for.
  double _limit(const Item& item) const;
  // Drawn for the frame or two before its art is painted.
  void _paintStandIn(QPainter& p, const Item& item, double s) const;
  void _paintFlatStandIn(QPainter& p, Item& item) const;
  void _prep(Item& item, Items& items) const;
  void _spectate(Item& item, Items& items) const;
  // Where the sender shows it, and where it lies open.
  QPointF _prepPos(const Char& sender, const Item& item, double width, double height) const;
  static QPointF _openCenter(double width, double height);

  bool _drawing;
};

// Photos fly face down, rest face down, and turn face up to be seen.
class PhotoKind final : public ItemBehaviour {
 public:
  void make(Item& item, int seed, SceneContext& ctx) const override;
  std::function<ItemPixels()> painter(const Item& item, int seed, double ratio) const override;
  void install(Item& item, ItemPixels pixels) const override;
  bool sleepArt(Item& item, int seed) const override;
  double floorY(const Item& item, double floorH) const override;
  Flight flight(double distance) const override;
  void open(Item& item) const override;
  bool step(Item& item, double dt, Items& items) const override;
  void paintShadow(QPainter& p, Item& item, double floorH) const override;
  void paintBody(QPainter& p, Item& item, double floorH) const override;
  QRectF restShadowBounds(const Item& item, double floorH) const override;
  QRectF restBodyBounds(const Item& item, double width, double floorH) const override;

 private:
  static void _limits(const Item& item, double& maxW, double& maxH);
  void _prep(Item& item, Items& items) const;
  void _spectate(Item& item, Items& items) const;
  QPointF _prepPos(const Char& sender, const Item& item, double width, double height) const;
  static QPointF _openCenter(const Item& item, double width, double height);
};

}  // namespace floor_scene
