// Envelope and seal art.
#include "app/scene/envelope.h"

// Not built yet: no art.
QImage envelope::envelopeImage(const std::optional<Envelope>&, QRgb, double, double) {
  return {};
}

QImage envelope::sealImage(const QString&, double) {
  return {};
}

void envelope::drawSeal(QPainter&, const QString&, double, double, double, double) {}

void envelope::paintEnvelopeBack(QPainter&, QRgb, const std::optional<Envelope>&, int, double) {}

double envelope::hashDesk(int, int, int) {
  return 0;
}
