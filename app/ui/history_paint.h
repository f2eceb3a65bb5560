// The history's small pictures: its own icons, the soft shadow under a card, pills, and a picture or its
// placeholder fitted into a box.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QRgb>

class QPainter;

namespace history_paint {

enum class Glyph { sparkle, bubbles, equaliser, image, mic };

void glyph(QPainter& p, Glyph g, const QRectF& box, const QColor& colour);
// A soft shadow under a rounded shape, a little below it, put down from a picture kept for the shape's size
// at the painter's scale (a few, on each thread).
void softShadow(QPainter& p, const QRectF& rect, double radius);
// The same shadow's layers filled one by one.
void softShadowLayers(QPainter& p, const QRectF& rect, double radius);
// A picture scaled to fit inside box without cropping, centred; the grey image glyph while it is null.
void fitted(QPainter& p, const QImage& image, const QRectF& box);
// A picture covering box, cut to it, centred.
void covered(QPainter& p, const QImage& image, const QRectF& box);
// A pill: its label's colour as a border of width border and the same at 12 % as its fill.
void pill(QPainter& p, const QRectF& rect, QRgb colour, double border);

constexpr QRgb kCream = 0xFFFCFAF4;    // photo frames
constexpr QRgb kCaption = 0xFF26346E;  // photo captions
constexpr QRgb kPink = 0xFFF46078;     // a thumbnail without a picture
constexpr QRgb kAmber = 0xFFF6C85F;    // a chosen mode chip

}  // namespace history_paint
