// Painting a character: its body, its shadow, its name tag and its live-share card.
#include "app/scene/scene_internal.h"

void Char::paint(QPainter&) const {}
void Char::paintShadow(QPainter&, const FloorScene&) const {}
void Char::paintTag(QPainter&, const FloorScene&) {}
void Char::paintShare(QPainter&, const FloorScene&) {}
