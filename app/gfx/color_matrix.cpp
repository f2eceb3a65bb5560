/*
 * Maps premultiplied pixels through a 4x5 matrix that works on straight colour. Each pixel is
 * divided by its alpha, multiplied, clamped to 0..255 and premultiplied again, and apply runs this
 * over an image.
 */
#include "app/gfx/color_matrix.h"

#include <algorithm>
#include <cmath>

namespace {

// The ones sit at indices 0, 6, 12 and 18, the diagonal of four rows of five.
constexpr ColorMatrix::Rows kIdentity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

inline int channel(float v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

// Exact for premultiplied input: unpremultiplying with rounding and premultiplying again with rounding
// gives back the same bytes, so the identity changes nothing.
inline float unpremultiply(int c, int a) {
  return a == 0 ? 0.0f : std::round(c * 255.0f / a);
}
inline int premultiply(int c, int a) {
  return (c * a + 127) / 255;
}

}  // namespace

ColorMatrix::ColorMatrix() : _m(kIdentity) {}

bool ColorMatrix::isIdentity() const {
  return _m == kIdentity;
}

QRgb ColorMatrix::map(QRgb px) const {
  const int a = qAlpha(px);
  const float in[5] = {unpremultiply(qRed(px), a), unpremultiply(qGreen(px), a), unpremultiply(qBlue(px), a),
                       float(a), 1.0f};
  int out[4];
  for (int row = 0; row < 4; ++row) {
    const float* m = &_m[row * 5];
    out[row] = channel(m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4] * in[4]);
  }
  // The new alpha must be known first, since it scales the mapped colours; an alpha of 0 turns the
  // whole pixel to 0.
  const int na = out[3];
  return qRgba(premultiply(out[0], na), premultiply(out[1], na), premultiply(out[2], na), na);
}

QImage ColorMatrix::apply(const QImage& image) const {
  // The scanLine calls below detach this copy, so the caller's image stays unchanged.
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (isIdentity()) return out;
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      row[x] = map(row[x]);
  }
  return out;
}
