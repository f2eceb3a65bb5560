// The paper sheet mesh.
#include "app/scene/sheet.h"

#include <QColor>
#include <QPainter>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "app/gfx/blur.h"
#include "app/gfx/mesh.h"
#include "app/gfx/picture.h"
#include "app/scene/smath.h"

using sheet::Tri;

namespace {

using std::numbers::pi;

// A seed plus a small offset, wrapping like the hash does.
int32_t seedPlus(int seed, uint32_t k) {
  // Adds as unsigned, where overflow wraps; a signed sum would be undefined near the largest int.
  return static_cast<int32_t>(static_cast<uint32_t>(seed) + k);
}

// Clamps before scaling, so a light of 1.05 gives 255 and cannot spill into the next colour
// channel.
int byteOf(double v) {
  return int(std::lround(smath::clampD(v, 0, 1) * 255));
}

}  // namespace

Sheet::Sheet(QImage image, int cols, int rows, int seed, double w, double h)
    : w(w), h(h), image(std::move(image)), cols(std::max(1, cols)), rows(std::max(1, rows)) {
  // The image holds two faces side by side, the front on the left and the back on the right.
  faceW = this->image.width() / 2.0;
  texH = this->image.height();
  // A swapped width and height gives a sheet the shape of another card; catch it where it is made.
  Q_ASSERT_X(texH <= 0 || h <= 0 || w <= 0 || std::abs((faceW / texH) / (w / h) - 1) <= 0.02, "Sheet",
             "the sheet's w/h does not match its card's face");
  // Row by row, the same index as the vertices in render(). The noise is fixed per sheet, so
  // creases stay put from frame to frame.
  _noise.reserve(size_t((this->cols + 1) * (this->rows + 1)));
  for (int row = 0; row <= this->rows; ++row)
    for (int col = 0; col <= this->cols; ++col)
      _noise.push_back({smath::hash24(col, row, seed), smath::hash24(col, row, seedPlus(seed, 7)),
                        smath::hash24(col, row, seedPlus(seed, 13))});
  _shader = ImageShader(this->image, TileMode::clamp, TileMode::clamp,
                        ImageShader::fromMatrix4(smath::identity4()), ImageFilter::mipmap);
}

double sheet::lightOf(double nx, double ny, double nz) {
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len < 1e-9) return 1;
  const auto& l = lightDir;
  const double dot = (nx * l[0] + ny * l[1] + nz * l[2]) / len;
  // A normal straight at the viewer (0, 0, 1) gives dot = l[2] and so exactly 1: a flat sheet
  // keeps its own colours.
  return smath::clampD((dot - l[2]) * 0.85 + 1, 0.74, 1.05);
}

// Each grid vertex is folded, wrinkled, crumpled, tilted, scaled, projected and turned, in that
// order; the triangles are then lit, sorted back to front and drawn as one mesh. Returns the
// sheet's bounds, or an empty rectangle when nothing is drawn.
QRectF Sheet::render(QPainter& canvas, const SheetPose& pose) const {
  // The negated comparisons also turn away a NaN alpha or scale.
  if (!(pose.alpha > 0.003) || !(pose.scale > 0.001) || image.isNull()) return {};

  const double phi = pose.foldUp * pi, gamma = pose.foldLeft * pi;
  const double crumple = smath::easeInOutCubic(pose.crumple);
  const double area = std::sqrt(w * h);
  const double r0 = 0.21 * area;
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi), sinHalfPhi = std::sin(phi / 2);
  const double sinGamma = std::sin(gamma), cosGamma = std::cos(gamma);
  const double sinTilt = std::sin(pose.tilt), cosTilt = std::cos(pose.tilt);
  const double sinRot = std::sin(pose.rot), cosRot = std::cos(pose.rot);
  // Keeps the folded sheet centred: at foldUp 1 only −h/2..0 is still covered, its middle at −h/4,
  // and the shift is h/4.
  const double recentreY = (h / 4) * (1 - cosPhi) / 2, recentreX = (w / 4) * (1 - cosGamma) / 2;
  // Grows with the scale, so the perspective looks the same at every size.
  const double depth = 3.2 * std::max(w, h) * pose.scale;

  const int across = cols + 1;
  const size_t n = size_t(across * (rows + 1));
  std::vector<double> vx(n), vy(n), vz(n), sx(n), sy(n);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int row = 0; row <= rows; ++row) {
    for (int col = 0; col <= cols; ++col) {
      const size_t i = size_t(row * across + col);
      const auto& [na, nb, nc] = _noise[i];
      const double fx = double(col) / cols - 0.5, fy = double(row) / rows - 0.5;
      double x = fx * w, y = fy * h, z = 0;
      if (phi != 0 && y > 0) {
        // The second term leaves the folded half 0.8 above the other at a full fold, so the layers
        // do not coincide.
        z = y * sinPhi + 0.8 * sinHalfPhi;
        y = y * cosPhi;
      }
      if (gamma != 0 && x > 0) {
        // A turn about an axis 1.6 units in front, so the right half lands above the folded-up half.
        const double zr = z - 1.6;
        const double nx = x * cosGamma - zr * sinGamma;
        // At a full fold z becomes 3.2 − z: the bare right half lands at 3.2 and the folded-up
        // part, at 0.8, lands below it at 2.4.
        z = x * sinGamma + 1.6 + zr * cosGamma;
        x = nx;
      }
      if (pose.wrinkle > 0) z += pose.wrinkle * (nc - 0.5) * area * 0.05;
      y += recentreY;
      x += recentreX;
      if (crumple > 0) {
        // 0 at the centre and 1 at the corners.
        const double r = std::sqrt((2 * fx) * (2 * fx) + (2 * fy) * (2 * fy)) / std::numbers::sqrt2;
        const double rho = std::pow(r, 0.55) * r0 * (0.78 + 0.34 * na);
        const double theta = std::atan2(2 * fy * h, 2 * fx * w) + (nb - 0.5) * 0.9;
        const double tx = rho * std::cos(theta), ty = rho * std::sin(theta);
        // A corner with na above about 0.65 has rho beyond r0; the max keeps the root from turning
        // into NaN.
        const double tz = std::sqrt(std::max(r0 * r0 - rho * rho, 0.0)) * (1.6 * nc - 0.6);
        x += (tx - x) * crumple;
        y += (ty - y) * crumple;
        z += (tz - z) * crumple;
      }
      if (pose.tilt != 0) {
        const double ny = y * cosTilt - z * sinTilt;
        z = y * sinTilt + z * cosTilt;
        y = ny;
      }
      x *= pose.scale;
      y *= pose.scale;
      z *= pose.scale;
      vx[i] = x;
      vy[i] = y;
      vz[i] = z;
      // Larger z is nearer and drawn larger. The floor of 0.3 · depth caps the magnification at
      // about 3.3 and keeps the divisor positive.
      const double f = depth / std::max(0.3 * depth, depth - z);
      const double px = x * f, py = y * f;
      // The turn comes after projection and leaves vx, vy and vz alone, so rotating the sheet does
      // not change its shading.
      sx[i] = px * cosRot - py * sinRot + pose.x;
      sy[i] = px * sinRot + py * cosRot + pose.y;
      minX = std::min(minX, sx[i]);
      maxX = std::max(maxX, sx[i]);
      minY = std::min(minY, sy[i]);
      maxY = std::max(maxY, sy[i]);
    }
  }
  // std::min and std::max keep their first argument against a NaN, so bounds that met only NaNs
  // are still ±1e300 and fail here.
  if (!(minX <= maxX && minY <= maxY)) return {};  // a NaN in the pose

  if (pose.shadow > 0 && crumple < 0.5) {
    // Fades out as the sheet crumples: with shadow and alpha 1, crumple 0.25 gives 35 and 0.5
    // would give 0.
    const int a = int(std::lround(smath::clampD(pose.shadow * pose.alpha * (1 - 2 * crumple) * 70, 0, 255)));
    if (a > 0)
      BlurMask::fillRoundedRect(canvas, QRectF(QPointF(minX + 4, minY + 8), QPointF(maxX + 4, maxY + 10)), 4,
                                QColor(40, 30, 20, a), (10 * pose.scale + 4) / 2);
  }

  const bool folded = pose.foldUp > 0 || pose.foldLeft > 0;
  std::vector<Tri> tris;
  tris.reserve(size_t(2 * cols * rows));
  auto mk = [&](int a, int b, int c, int quad) {
    Tri t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.quad = quad;
    const size_t ia = size_t(a), ib = size_t(b), ic = size_t(c);
    t.depth = (vz[ia] + vz[ib] + vz[ic]) / 3;
    // The sign of the projected area tells which side is seen: a flat sheet's triangles come out
    // positive, and a fold past edge-on reverses them.
    t.front = (sx[ib] - sx[ia]) * (sy[ic] - sy[ia]) - (sx[ic] - sx[ia]) * (sy[ib] - sy[ia]) >= 0;
    const double ux = vx[ib] - vx[ia], uy = vy[ib] - vy[ia], uz = vz[ib] - vz[ia];
    const double wx = vx[ic] - vx[ia], wy = vy[ic] - vy[ia], wz = vz[ic] - vz[ia];
    double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    double light = 1;
    if (len > 1e-9) {
      // Flips the normal towards the viewer, so a turned-over part is lit by the side that shows.
      const double s = nz < 0 ? -1 / len : 1 / len;
      nx *= s;
      ny *= s;
      nz *= s;
      t.nx = nx;
      t.ny = ny;
      t.nz = nz;
      light = sheet::lightOf(nx, ny, nz);
    }
    t.light = {light, light, light};
    tris.push_back(t);
  };
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < cols; ++k) {
      const int v = j * across + k;
      // Bit 0 is the right half, bit 1 the lower. The split follows the fold lines exactly when
      // cols and rows are even: 4 columns part as 0, 1 and 2, 3.
      const int quad = folded ? (k >= cols / 2 ? 1 : 0) + (j >= rows / 2 ? 2 : 0) : 0;
      mk(v, v + 1, v + cols + 2, quad);
      mk(v, v + cols + 2, v + cols + 1, quad);
    }

  // From 0.3 on, each triangle keeps its single light, which gives the ball its hard facets.
  if (crumple < 0.3) {
    // Normals summed per quadrant, so the creases between quadrants stay sharp.
    std::vector<double> acc(4 * n * 3, 0.0);
    for (const Tri& t : tris)
      for (int corner : {t.a, t.b, t.c}) {
        double* s = &acc[(size_t(t.quad) * n + size_t(corner)) * 3];
        s[0] += t.nx;
        s[1] += t.ny;
        s[2] += t.nz;
      }
    for (Tri& t : tris) {
      const int corners[3] = {t.a, t.b, t.c};
      for (int m = 0; m < 3; ++m) {
        const double* s = &acc[(size_t(t.quad) * n + size_t(corners[m])) * 3];
        t.light[size_t(m)] = sheet::lightOf(s[0], s[1], s[2]);
      }
    }
  }

  if (crumple > 0.001) {
    // A crumpled sheet has no fixed layers, so the mean z decides, farthest first.
    std::stable_sort(tris.begin(), tris.end(), [](const Tri& l, const Tri& r) { return l.depth < r.depth; });
  } else {
    // Each table maps a quadrant to its drawing rank. Folded over, the order is 0, 2, 3, 1,
    // matching the heights 0, 0.8, 2.4 and 3.2 of the full folds.
    static constexpr int kFoldedOver[4] = {0, 3, 1, 2}, kFolding[4] = {0, 2, 1, 3}, kFlat[4] = {0, 1, 2, 3};
    const int* key = pose.foldLeft >= 0.5 ? kFoldedOver : pose.foldLeft > 0.001 ? kFolding : kFlat;
    std::stable_sort(tris.begin(), tris.end(),
                     [key](const Tri& l, const Tri& r) { return key[l.quad] < key[r.quad]; });
  }

  Vertices list;
  const size_t corners = tris.size() * 3;
  list.positions.reserve(2 * corners);
  list.texCoords.reserve(2 * corners);
  list.colors.reserve(corners);
  const uint32_t alphaByte = uint32_t(byteOf(pose.alpha)) << 24;
  for (const Tri& t : tris) {
    const int idx[3] = {t.a, t.b, t.c};
    for (int m = 0; m < 3; ++m) {
      const int v = idx[m];
      const int col = v % across, row = v / across;
      // Runs between texel centres, so the edges do not sample the other face: with faceW 100 the
      // front spans 0.5 to 99.5 and the back 100.5 to 199.5.
      const double u = double(col) / cols * (faceW - 1) + (t.front ? 0 : faceW) + 0.5;
      const double tv = double(row) / rows * (texH - 1) + 0.5;
      const uint32_t l = uint32_t(byteOf(t.light[size_t(m)]));
      list.add(float(sx[size_t(v)]), float(sy[size_t(v)]), float(u), float(tv),
               alphaByte | l << 16 | l << 8 | l);
    }
  }
  Mesh::draw(canvas, list, _shader);
  // Covers the sheet with a small margin; the shadow is not counted.
  return QRectF(QPointF(minX - 2, minY - 2), QPointF(maxX + 3, maxY + 3));
}

// The pose's own position, alpha and shadow are ignored; its scale, turn, folds and crumple still
// count.
QImage Sheet::renderSmall(const SheetPose& pose, double width, double height, double pixelRatio) const {
  SheetPose centred = pose.copy();
  centred.x = width / 2;
  centred.y = height / 2;
  centred.alpha = 1;
  centred.shadow = 0;
  return Picture::toImage(width, height, pixelRatio, [&](QPainter& p) { render(p, centred); });
}
