// Small pictures of the floor that look the same frame after frame: drawn once at the pixel ratio, then
// only blitted (a blurred shadow drawn afresh at every sub-pixel position costs a blur each time).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <functional>

class QImage;
class QPainter;

namespace floor_scene {

// Draws the picture known by `key` centred on `centre`. `paint` draws it once, about the origin and within
// ±extent logical px, into a cached image at `ratio` device pixels per logical pixel. Upright at that ratio
// it lands pixel for pixel (to a quarter pixel); under any other transform it is resampled.
void drawStamp(QPainter& p, const QString& key, double extent, double ratio, const QPointF& centre,
               const std::function<void(QPainter&)>& paint);
// The same for a picture that lies within `bounds` about the origin, which need not be a square.
void drawStamp(QPainter& p, const QString& key, const QRectF& bounds, double ratio, const QPointF& centre,
               const std::function<void(QPainter&)>& paint);
// How many bytes the kept pictures hold, and at most (tests and benchmarks read it).
qint64 stampBytes();
constexpr qint64 kStampBytes = 6ll << 20;

}  // namespace floor_scene
