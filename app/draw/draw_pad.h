// Colour texts of strokes, the images made from drawing pixels, base pictures, draft restoring.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#include "app/draw/render.h"

class LayerDoc;

namespace draw_pad {

// "#" and six lower-case hex digits of the colour's red, green and blue; alpha is dropped.
QString colorToHex(const QColor& color);
// The opaque colour of "#rrggbb" or "rrggbb" (either case, blanks around it allowed); none for any
// other text, a null one included.
std::optional<QColor> hexToColor(const QString& text);
// hexToColor of a text known to be valid (the fixed palette); black otherwise.
QColor hex(const QString& text);

// A premultiplied image (RGBA8888) of a straight-alpha buffer of w x h pixels.
QImage rgbaToImage(const Rgba& buf, int w, int h);
// Brings one rectangle of such an image up to date with the buffer.
void rgbaToImageRect(QImage& image, const Rgba& buf, int w, const DirtyRect& rect);

// Straight RGBA (w x h x 4 bytes) of an encoded picture that is exactly w x h pixels. The size is
// read from the header before anything is decoded, so a picture of another size is refused without
// decoding it; none as well when it cannot be decoded.
std::optional<QByteArray> pictureToRgba(const QByteArray& encoded, int w, int h);

// Restores the document's draft when that was not tried yet; when it removed a draft of the
// earlier format, tells `notice` once. What the character screen and the throw sheet call on opening.
QCoro::Task<> restoreDraftWithNotice(LayerDoc& doc, std::function<void(const QString&)> notice);

}  // namespace draw_pad
