// Colour texts of strokes and the images made from drawing pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include "app/draw/render.h"

namespace draw_pad {

// "#" and six lower-case hex digits of the colour's red, green and blue; alpha is dropped.
QString colorToHex(const QColor& color);

// A premultiplied image (RGBA8888) of a straight-alpha buffer of w x h pixels.
QImage rgbaToImage(const Rgba& buf, int w, int h);
// Brings one rectangle of such an image up to date with the buffer.
void rgbaToImageRect(QImage& image, const Rgba& buf, int w, const DirtyRect& rect);

}  // namespace draw_pad
