// Item art: paper, notes, drawings and photos, drawn once into images at the device pixel ratio.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

#include "app/core/envelope.h"
#include "app/core/kinds.h"

class QPainter;

// A note or drawing card: both faces side by side (front in x 0..width, back in width..2·width).
struct SheetArt {
  double width = 300;  // one face, logical px
  double height = 0;
  QImage image;
};

// A photo's art: full-size and small (68 px wide) fronts and backs.
struct PhotoArt {
  QImage developed;  // the very image of `film` when canDevelop is false
  QImage film;
  QImage back;
  QImage smallFront;
  QImage smallBack;
  QRectF photoRect;  // the photo window inside the full-size image
  double cardW = 0, cardH = 0;
  double imageW = 0, imageH = 0;            // the card plus an 8 px margin
  double smallImageW = 0, smallImageH = 0;  // the small card plus a 4 px margin
  double smallW = 68, smallH = 0;
  double smallScale = 1;  // 68 / cardW
  bool canDevelop = false;
};

namespace textures {

// A text of six hexadecimal digits (trimmed, one leading "#") gives that opaque colour; otherwise
// #FFF4C2 for a note and white for other kinds.
QRgb parsePaper(const QString& text, ItemKind kind);
// The ink to write on a paper.
QRgb inkFor(QRgb paper);
double luminance(QRgb colour);
QRgb tone(QRgb colour, double k);
QRgb mixc(QRgb a, QRgb b, double t);
void paintPaper(QPainter& p, const QRectF& rect, QRgb colour, double grainAlpha = 0.07);
QPainterPath heartPath(double cx, double cy, double size);

// Sizes alone, as the art made from the same values will have them; cheap enough for a frame.
double noteHeight(const QString& text, double maxHeight);
// A note's height from its count of lines, and that count (a text from outside may cost a frame or more to
// count: it is counted off the UI thread).
double noteHeightOfLines(int lines, double maxHeight);
int noteLines(const QString& text);
QSizeF drawingCardSize(QSize image, double maxSide);
// A photo's art without its images.
PhotoArt photoGeometry(const QString& caption, bool viewer, QSize photo, double maxHeight, double maxWidth);

SheetArt makeNoteArt(QRgb paper, const QString& text, bool scribble, int seed,
                     const std::optional<Envelope>& envelope, double maxHeight, double scale);
SheetArt makeDrawingArt(QRgb paper, const QImage& image, int seed, double maxSide, double scale);
PhotoArt makePhotoArt(const QString& caption, bool viewer, const QImage& photo, int seed, double maxHeight,
                      double maxWidth, double scale);

// The 24-bit lattice hash of the art, 0..1.
double artHash(int a, int b, int c);

}  // namespace textures
