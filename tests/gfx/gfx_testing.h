// Small image helpers shared by the canvas kit's tests.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRgb>
#include <algorithm>
#include <cstdlib>

namespace gfxtest {

inline QImage blank(int w, int h) {
  QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
  i.fill(Qt::transparent);
  return i;
}

inline QImage solid(int w, int h, QRgb c) {
  QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
  i.fill(QColor::fromRgba(c));
  return i;
}

// Squares of `cell` pixels in two opaque colours.
inline QImage checker(int w, int h, int cell, QRgb a, QRgb b) {
  QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      i.setPixel(x, y, ((x / cell + y / cell) % 2) ? b : a);
  return i;
}

// The largest difference of one channel between two premultiplied pixels.
inline int diff(QRgb a, QRgb b) {
  return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                   std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

inline QRgb at(const QImage& i, int x, int y) {
  return i.pixel(x, y);
}

}  // namespace gfxtest
