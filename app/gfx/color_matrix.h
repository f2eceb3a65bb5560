// A 4x5 colour matrix applied to straight (not premultiplied) colour.
#pragma once

#include <QImage>
#include <QRgb>
#include <array>

class ColorMatrix {
 public:
  // Rows give red', green', blue' and alpha' from (red, green, blue, alpha, 1); channels and the last
  // column are in 0..255 units.
  using Rows = std::array<float, 20>;

  ColorMatrix();  // identity
  explicit ColorMatrix(const Rows& rows) : _m(rows) {}

  const Rows& rows() const { return _m; }
  bool isIdentity() const;

  // One premultiplied pixel through the matrix; the result is clamped and premultiplied again.
  QRgb map(QRgb premultiplied) const;

  // A premultiplied copy of the image with every pixel mapped.
  QImage apply(const QImage& image) const;

 private:
  Rows _m;
};
