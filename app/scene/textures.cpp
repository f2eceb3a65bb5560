// Item art: paper, notes, drawings and photos.
#include "app/scene/textures.h"

// Not built yet: the fallbacks below and empty art.
QRgb textures::parsePaper(const QString&, const QString& kind) {
  return kind == QStringLiteral("note") ? 0xFFFFF4C2 : 0xFFFFFFFF;
}

QRgb textures::inkFor(QRgb) {
  return 0xFF3A3446;
}

double textures::luminance(QRgb) {
  return 0;
}

QRgb textures::tone(QRgb colour, double) {
  return colour;
}

QRgb textures::mixc(QRgb a, QRgb, double) {
  return a;
}

void textures::paintPaper(QPainter&, const QRectF&, QRgb, double) {}

QPainterPath textures::heartPath(double, double, double) {
  return {};
}

SheetArt textures::makeNoteArt(QRgb, const QString&, bool, int, const std::optional<Envelope>&, double,
                               double) {
  return {};
}

SheetArt textures::makeDrawingArt(QRgb, const QImage&, int, double, double) {
  return {};
}

PhotoArt textures::makePhotoArt(const QString&, bool, const QImage&, int, double, double, double) {
  return {};
}

double textures::artHash(int, int, int) {
  return 0;
}
