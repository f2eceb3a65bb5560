// What item painting shares: the glow under a resting item and the mark of an item for several.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace floor_scene {

struct Item;

// A soft, wide glow (a blurred oval) put down at a whole device pixel, so that one that moves reuses its
// blurred mask.
void paintGlow(QPainter& p, const QPointF& centre, double halfW, double halfH, const QColor& colour,
               double sigma);
// How strongly a resting item glows: my unopened ones always faintly and pulsing with the wiggle, others'
// only while pressed.
double restGlowLevel(const Item& item);
// The cards-and-count mark beside an item sent to several, while it lies on the floor.
void paintMultiMark(QPainter& p, const Item& item, double width, double ratio);
// What that mark covers when the item's tap area is 2·halfHit wide; empty without one.
QRectF multiMarkBounds(const Item& item, double width, double halfHit);

}  // namespace floor_scene
