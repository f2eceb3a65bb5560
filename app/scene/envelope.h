// Envelope and seal art, and the cached envelope and seal pictures of the screens.
#pragma once

#include <QImage>
#include <QRgb>
#include <QString>
#include <optional>

#include "app/core/envelope.h"

class QPainter;

namespace envelope {

// A folded note in that envelope, `size` logical px wide at `scale` device px per logical px; cached.
QImage envelopeImage(const std::optional<Envelope>& env, QRgb paper, double size, double scale);
// A seal 26 logical px square; cached with the envelope pictures.
QImage sealImage(const QString& seal, double scale);

// Paints a seal ("none" and unknown names paint nothing).
void drawSeal(QPainter& p, const QString& seal, double cx, double cy, double size, double shadow);
// Paints the 300 × h back of a note card.
void paintEnvelopeBack(QPainter& p, QRgb paper, const std::optional<Envelope>& env, int seed, double h);
// The colour of an envelope's paper: what a folded note shows most of.
QRgb bodyColour(QRgb paper, const std::optional<Envelope>& env);
// The desk variant of the lattice hash, 0..1.
double hashDesk(int index, int seed, int salt);

}  // namespace envelope
