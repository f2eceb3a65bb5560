/*
 * Checks triangle-mesh drawing pixel by pixel along two routes. Mesh::draw goes through a
 * QPainter, so transform, clip, opacity and device pixel ratio take part; rasterCounted calls
 * rasterTriangles directly on an image and also collects how often each pixel was written. The
 * write counts matter because an opaque pixel drawn twice looks the same as one drawn once.
 * Expected values come from plain geometry, from QPainter's own image drawing, or from a second
 * mesh that must give identical pixels. The helpers build the meshes as loose triangles, three
 * corners each, with no shared index.
 */
#include <gtest/gtest.h>

#include <QPainterPath>
#include <cmath>
#include <vector>

#include "app/gfx/mesh.h"
#include "app/gfx/mesh_raster.h"
#include "tests/gfx/gfx_testing.h"

using gfxtest::blank;
using gfxtest::diff;

namespace {

constexpr QRgb kRed = 0xFFD04030, kBlue = 0xFF30A0E0;

// Splits the quad along the diagonal from tl to br; both triangles repeat those two corners
// exactly, which is what makes the diagonal a shared edge. Passing the corners in mirrored order
// reverses the winding of both.
void addQuad(Vertices& v, QPointF tl, QPointF tr, QPointF br, QPointF bl, QRectF uv, QRgb c = 0xFFFFFFFF) {
  auto add = [&](QPointF p, double u, double w) { v.add(float(p.x()), float(p.y()), float(u), float(w), c); };
  add(tl, uv.left(), uv.top());
  add(tr, uv.right(), uv.top());
  add(br, uv.right(), uv.bottom());
  add(tl, uv.left(), uv.top());
  add(br, uv.right(), uv.bottom());
  add(bl, uv.left(), uv.bottom());
}

// Rasterises straight into an image, counting the writes to every pixel.
struct Counted {
  QImage image;
  std::vector<uint16_t> hits;
  // The empty case is handled first because max_element would return end(), which must not be
  // dereferenced.
  int maxHits() const { return hits.empty() ? 0 : *std::max_element(hits.begin(), hits.end()); }
  int hitsAt(int x, int y) const { return hits[size_t(y) * size_t(image.width()) + size_t(x)]; }
};

// Skips Mesh and QPainter, so there is no transform or clip here and positions are already device
// pixels.
Counted rasterCounted(const Vertices& v, const QImage& texture, int w, int h, bool bilinear = true) {
  Counted out{blank(w, h), std::vector<uint16_t>(size_t(w) * size_t(h), 0)};
  // Must stay alive until rasterTriangles returns, since t.bits points into its pixels.
  const QImage tex = texture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  RasterTexture t;
  t.bits = reinterpret_cast<const uint32_t*>(tex.constBits());
  t.width = tex.width();
  t.height = tex.height();
  // Strides count pixels, not bytes, hence the division by the four bytes of a pixel.
  t.stride = int(tex.bytesPerLine() / 4);
  t.bilinear = bilinear;
  RasterTarget target;
  target.bits = reinterpret_cast<uint32_t*>(out.image.bits());
  // Rows of a 32-bit image have no padding, so the stride equals the width, and the hits array can
  // share the same row layout.
  target.stride = w;
  target.bounds = out.image.rect();
  target.hits = out.hits.data();
  std::vector<RasterCorner> corners;
  for (int i = 0; i < v.corners(); ++i) {
    // Colours go to the rasteriser without premultiplying. That changes nothing for opaque ones,
    // such as the white that addQuad uses by default.
    const QRgb c = v.colors.empty() ? 0xFFFFFFFF : v.colors[size_t(i)];
    corners.push_back({v.positions[size_t(2 * i)], v.positions[size_t(2 * i + 1)], v.texCoords[size_t(2 * i)],
                       v.texCoords[size_t(2 * i + 1)], c});
  }
  rasterTriangles(target, t, corners.data(), int(corners.size()));
  return out;
}

QImage drawMesh(const Vertices& v, const ImageShader& shader, int w, int h) {
  QImage out = blank(w, h);
  QPainter p(&out);
  Mesh::draw(p, v, shader);
  return out;
}

// A sheet of cols × rows cells, turned by `angle` about its centre, inner vertices jittered.
Vertices sheet(QRectF r, int cols, int rows, double angle, double jitter, QSizeF tex) {
  const QPointF c = r.center();
  // A pure function of i and j, so neighbouring cells compute bit-identical positions for a common
  // corner. The jitter skips the border vertices, which keeps the outline an exact rectangle with
  // a known area.
  auto pos = [&](int i, int j) {
    double x = r.left() + r.width() * i / cols, y = r.top() + r.height() * j / rows;
    if (i > 0 && i < cols && j > 0 && j < rows) {
      x += jitter * std::sin(i * 12.9898 + j * 78.233);
      y += jitter * std::cos(i * 39.346 + j * 11.135);
    }
    const double dx = x - c.x(), dy = y - c.y();
    return QPointF(c.x() + dx * std::cos(angle) - dy * std::sin(angle),
                   c.y() + dx * std::sin(angle) + dy * std::cos(angle));
  };
  Vertices v;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      // One texture spans the whole sheet: with a width of 16 and 8 columns, each cell takes 2
      // texels across.
      const QRectF uv(tex.width() * i / cols, tex.height() * j / rows, tex.width() / cols,
                      tex.height() / rows);
      addQuad(v, pos(i, j), pos(i + 1, j), pos(i + 1, j + 1), pos(i, j + 1), uv);
    }
  return v;
}

// Whether a pixel centre lies inside the turned rectangle with at least `margin` pixels to spare.
bool deepInside(QRectF r, double angle, int x, int y, double margin) {
  const QPointF c = r.center();
  // Takes the pixel centre relative to the rectangle's centre and turns it back by the angle, so
  // the test becomes a comparison with half the width and half the height.
  const double dx = x + 0.5 - c.x(), dy = y + 0.5 - c.y();
  const double lx = dx * std::cos(angle) + dy * std::sin(angle),
               ly = -dx * std::sin(angle) + dy * std::cos(angle);
  return std::abs(lx) < r.width() / 2 - margin && std::abs(ly) < r.height() / 2 - margin;
}

}  // namespace

// The rectangle lies on whole pixels, so no pixel is partly covered: alpha must be 255 inside and
// 0 outside. The texture is enlarged 4 times across and 3 times down.
TEST(Mesh, FlatQuadReproducesTheTextureWithoutASeam) {
  const QImage tex = gfxtest::checker(32, 32, 4, kRed, kBlue);
  const QRectF rect(20, 24, 128, 96);
  Vertices v;
  addQuad(v, rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), QRectF(0, 0, 32, 32));
  const QImage drawn = drawMesh(v, ImageShader(tex, TileMode::clamp, TileMode::clamp), 170, 140);

  QImage reference = blank(170, 140);
  {
    QPainter p(&reference);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect, tex);
  }
  int worst = 0;
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 170; ++x) {
      const bool inside = rect.contains(x + 0.5, y + 0.5);
      if (inside) {
        ASSERT_EQ(qAlpha(drawn.pixel(x, y)), 255) << "seam at " << x << "," << y;
        worst = std::max(worst, diff(drawn.pixel(x, y), reference.pixel(x, y)));
      } else {
        ASSERT_EQ(drawn.pixel(x, y), 0u) << "spill at " << x << "," << y;
      }
    }
  // Colours may differ slightly from QPainter's smooth scaling because the two interpolate with
  // their own rounding.
  EXPECT_LE(worst, 3);

  // The colour comparison can't show a pixel of the diagonal being drawn by both triangles, as the
  // texture is opaque; the counts can.
  const Counted counted = rasterCounted(v, tex, 170, 140);
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 170; ++x)
      ASSERT_EQ(counted.hitsAt(x, y), rect.contains(x + 0.5, y + 0.5) ? 1 : 0) << x << "," << y;
}

TEST(Mesh, SharedEdgesLeaveNoSeamAndCoverNoPixelTwice) {
  struct Case {
    const char* name;
    QRectF rect;
    int cols, rows;
    double angle, jitter;
  };
  // The last two cases are the hard ones. Cells of 1.25 by 1.33 pixels give triangles averaging
  // 0.83 of a pixel in area, so many contain no pixel centre. Edges at 10.5, 18.5 and so on run
  // exactly through centres, where a tie must go to one of the two neighbours and not to both or
  // neither.
  const Case cases[] = {
      {"axis-aligned grid", QRectF(10, 10, 120, 90), 8, 6, 0, 0},
      {"turned grid", QRectF(20, 25, 110, 80), 12, 9, 0.3, 0},
      {"turned, jittered grid", QRectF(20, 25, 110, 80), 14, 12, -0.7, 2.5},
      {"sub-pixel cells", QRectF(30.25, 30.75, 50, 40), 40, 30, 0.1, 0.4},
      {"grid edges through pixel centres", QRectF(10.5, 10.5, 64, 64), 8, 8, 0, 0},
  };
  const QImage white = gfxtest::solid(16, 16, 0xFFFFFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vertices v = sheet(c.rect, c.cols, c.rows, c.angle, c.jitter, QSizeF(16, 16));
    const Counted counted = rasterCounted(v, white, 160, 140);
    EXPECT_LE(counted.maxHits(), 1);
    int seams = 0, inner = 0;
    double coverage = 0;
    for (int y = 0; y < 140; ++y)
      for (int x = 0; x < 160; ++x) {
        // The texture is opaque white, so alpha is the covered share of a pixel and the sum is the
        // drawn area in pixels.
        coverage += qAlpha(counted.image.pixel(x, y)) / 255.0;
        // The one-pixel margin leaves out the anti-aliased outline, where partial alpha is right.
        if (!deepInside(c.rect, c.angle, x, y, 1.0)) continue;
        ++inner;
        if (qAlpha(counted.image.pixel(x, y)) != 255) ++seams;
      }
    // Guards against a seam count of zero that merely comes from testing no pixels. The smallest
    // sheet, 50 by 40, still has about 48 x 38 = 1824 inner pixels.
    EXPECT_GT(inner, 1000);
    EXPECT_EQ(seams, 0);
    // The anti-aliased outline neither loses nor adds area.
    EXPECT_NEAR(coverage, c.rect.width() * c.rect.height(), 0.01 * c.rect.width() * c.rect.height());
  }
}

TEST(Mesh, OutlineIsAntialiasedAndInnerEdgesAreNot) {
  Vertices v;
  addQuad(v, QPointF(10, 10), QPointF(90, 30), QPointF(70, 90), QPointF(15, 60), QRectF(0, 0, 4, 4));
  const Counted c = rasterCounted(v, gfxtest::solid(4, 4, 0xFFFFFFFF), 100, 100);
  int partial = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const int a = qAlpha(c.image.pixel(x, y));
      if (a > 0 && a < 255) ++partial;
    }
  // The outline is about 258 pixels long and none of its sides is horizontal or vertical, so well
  // over 150 pixels are cut by it.
  EXPECT_GT(partial, 150);  // around the outline
  // Along the inner diagonal from (10, 10) to (70, 90) every pixel is whole.
  for (int i = 8; i <= 52; ++i) {
    // Steps one pixel in x and 4/3 in y: i = 30 gives (40, 50). Starting at 8 and stopping at 52
    // keeps away from the two corners, where the diagonal meets the outline and partial alpha is
    // expected.
    const int x = int(10 + 60 * i / 60.0), y = int(10 + 80 * i / 60.0);
    EXPECT_EQ(qAlpha(c.image.pixel(x, y)), 255) << x << "," << y;
  }
}

TEST(Mesh, APixelShadesAlikeWhetherItsTriangleTouchesTheOutlineOrNot) {
  // A lit 3 x 3 grid, then its middle cell alone: drawn alone, the cell's triangles carry the outline,
  // yet their whole pixels must come out as they do inside the grid.
  QImage tex(30, 30, QImage::Format_ARGB32_Premultiplied);
  // Red and green change with each column and row, so sampling at even a slightly different
  // position shows in the colour.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      tex.setPixel(x, y, qRgba(40 + 7 * x, 250 - 6 * y, (x * y) % 256, 255));
  // The offsets slant the grid, so no edge is axis-aligned. The middle cell has its corners at
  // (43, 38), (73, 36), (76, 66) and (46, 68).
  const auto corner = [](int i, int j) { return QPointF(10 + 30 * i + 3 * j, 10 + 30 * j - 2 * i); };
  const auto light = [](int i, int j) {
    // The middle cell gets 192, 221, 234 and 205, so its light slopes in both directions.
    const int l = 150 + 29 * i + 13 * j;  // differs at every corner
    return qRgba(l, l, l, 255);
  };
  const auto cell = [&](Vertices& v, int i, int j) {
    // The same split as addQuad, repeated here because each corner needs its own colour.
    const int ci[6][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j}, {i + 1, j + 1}, {i, j + 1}};
    for (const auto& c : ci) {
      const QPointF p = corner(c[0], c[1]);
      v.add(float(p.x()), float(p.y()), float(10 * c[0]), float(10 * c[1]), light(c[0], c[1]));
    }
  };
  Vertices grid, middle;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      cell(grid, i, j);
  // Both meshes pass identical corners for this cell, so a difference in a whole pixel can only
  // come from how the triangles are treated.
  cell(middle, 1, 1);
  const ImageShader shader(tex, TileMode::clamp, TileMode::clamp);
  const QImage all = drawMesh(grid, shader, 120, 120), alone = drawMesh(middle, shader, 120, 120);
  QPolygonF inner;
  for (const auto& c : {std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}, std::pair{1, 2}})
    inner << corner(c.first, c.second);
  int compared = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      // Requires the 5 x 5 block of pixel centres around the pixel to lie within the cell, which
      // keeps the lone cell's blended outline out of the comparison.
      bool deep = true;
      for (int dy = -2; dy <= 2 && deep; ++dy)
        for (int dx = -2; dx <= 2 && deep; ++dx)
          deep = inner.containsPoint(QPointF(x + dx + 0.5, y + dy + 0.5), Qt::OddEvenFill);
      if (!deep) continue;
      ++compared;
      ASSERT_EQ(alone.pixel(x, y), all.pixel(x, y)) << x << "," << y;
    }
  // The cell covers 906 pixels, and roughly 26 x 26 remain after the border is taken off, so the
  // exact comparison has enough to work on.
  EXPECT_GT(compared, 500);
}

TEST(Mesh, FoldedMeshDrawsBackFacesInListOrder) {
  // 100 front-facing triangles over a red texture region, then the same area folded over by 100
  // back-facing triangles (mirrored, so their winding is reversed) over a blue region.
  QImage tex(64, 16, QImage::Format_ARGB32_Premultiplied);
  tex.fill(QColor::fromRgba(kRed));
  {
    QPainter p(&tex);
    p.fillRect(32, 0, 32, 16, QColor::fromRgba(kBlue));
  }
  // Fifty quads, each using the whole uv rectangle. A negative step runs from right to left and so
  // reverses the winding: 20 with step 2 and 120 with step -2 cover the same span from 20 to 120.
  auto strips = [](double x0, double step, QRectF uv) {
    Vertices v;
    for (int i = 0; i < 50; ++i)
      addQuad(v, QPointF(x0 + i * step, 20), QPointF(x0 + (i + 1) * step, 20),
              QPointF(x0 + (i + 1) * step, 60), QPointF(x0 + i * step, 60), uv);
    return v;
  };
  // The uv rectangles end at 24 and start at 36, clear of the colour border at 32, and sampling is
  // unfiltered, so each layer shows one pure colour.
  const Vertices front = strips(20, 2, QRectF(4, 4, 20, 8));
  const Vertices back = strips(120, -2, QRectF(36, 4, 20, 8));
  for (bool backLast : {true, false}) {
    Vertices all = backLast ? front : back;
    const Vertices& second = backLast ? back : front;
    // The three arrays run in parallel per corner and must grow together, or the corners of the
    // second layer would pick up wrong texture positions or colours.
    all.positions.insert(all.positions.end(), second.positions.begin(), second.positions.end());
    all.texCoords.insert(all.texCoords.end(), second.texCoords.begin(), second.texCoords.end());
    all.colors.insert(all.colors.end(), second.colors.begin(), second.colors.end());
    ASSERT_EQ(all.corners(), 600);
    const Counted c = rasterCounted(all, tex, 140, 80, false);
    for (int y = 21; y < 59; ++y)
      for (int x = 21; x < 119; ++x) {
        ASSERT_EQ(c.image.pixel(x, y), backLast ? kBlue : kRed) << x << "," << y;
        // Two writes show that the back faces are drawn rather than culled, and that each layer
        // covers the pixel once. Being opaque, the later layer in the list decides the colour.
        ASSERT_EQ(c.hitsAt(x, y), 2) << x << "," << y;
      }
  }
}

TEST(Mesh, CornerColoursModulateTheTexture) {
  struct Case {
    const char* name;
    QRgb texel;
    QRgb left, right;  // corner colours, straight ARGB
    double opacity;
    QRgb want;  // premultiplied, in the middle of the quad
  };
  // Each wanted channel is texel times colour over 255, premultiplied. For fading, 200 x 128 / 255
  // = 100, or 0x64, with alpha 0x80. For the translucent texel, alpha is 128 x 128 / 255 = 64, or
  // 0x40, and full red scales to the same value.
  const Case cases[] = {
      {"white keeps the texture", 0xFFC86432, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFC86432},
      {"grey darkens", 0xFFC86432, 0xFF808080, 0xFF808080, 1, 0xFF643219},
      {"alpha fades", 0xFFC86432, 0x80FFFFFF, 0x80FFFFFF, 1, 0x80643219},
      {"black to white blends across", 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 1, 0xFF808080},
      {"painter opacity folds in", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0.5, 0x80808080},
      {"translucent texel times alpha", 0x80FF0000, 0x80FFFFFF, 0x80FFFFFF, 1, 0x40400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vertices v;
    // One texture position for all corners of a solid texture takes sampling out of the result,
    // leaving colour and opacity.
    auto add = [&](float x, float y, QRgb col) { v.add(x, y, 2, 2, col); };
    add(10, 10, c.left), add(110, 10, c.right), add(110, 50, c.right);
    add(10, 10, c.left), add(110, 50, c.right), add(10, 50, c.left);
    QImage out = blank(120, 60);
    {
      QPainter p(&out);
      p.setOpacity(c.opacity);
      Mesh::draw(p, v, ImageShader(gfxtest::solid(4, 4, c.texel), TileMode::clamp, TileMode::clamp));
    }
    // Pixel (60, 30) lies beside the diagonal. The colour depends on x alone, so either triangle
    // gives the same value: its centre is at 60.5, thus 0.505 of the way from black to white, or
    // 129 against the wanted 128.
    EXPECT_LE(diff(out.pixel(60, 30), c.want), 2) << std::hex << out.pixel(60, 30);
  }
}

TEST(Mesh, SliversWithContrastingCornersStayInRange) {
  // A sheet folded edge-on leaves triangles 1/256 px thin whose corner colours differ: across them a
  // colour changes by its whole range within a fraction of a pixel, and the anti-aliased fringe beside
  // them steps that slope on. (The sanitised build stops at any overflow.)
  const ImageShader white(gfxtest::solid(2, 2, 0xFFFFFFFF), TileMode::clamp, TileMode::clamp);
  QImage out = blank(64, 64);
  QPainter p(&out);
  for (int i = 0; i < 360; ++i) {
    // The angle goes through a full turn in degrees while the thickness cycles through 1/256,
    // 2/256 and 3/256 of a pixel. At the thinnest, a channel changes by 255 over 1/256 pixel, a
    // slope of 65280 per pixel.
    const double a = i * M_PI / 180, len = 40, thin = (1 + i % 3) / 256.0;
    const float cx = 32, cy = 32, dx = float(std::cos(a) * len / 2), dy = float(std::sin(a) * len / 2);
    const float nx = float(-std::sin(a) * thin), ny = float(std::cos(a) * thin);
    // Alternates dark and light apexes, so the steep slope runs both ways and extrapolation could
    // leave the range at either end.
    const QRgb edge = i % 2 ? 0xFF000000 : 0xFFFFFFFF, apex = i % 2 ? 0xFFFFFFFF : 0xFF000000;
    Vertices v;
    v.add(cx - dx, cy - dy, 0, 0, edge);
    v.add(cx + nx, cy + ny, 1, 1, apex);
    v.add(cx + dx, cy + dy, 0, 1, edge);
    Mesh::draw(p, v, white);
  }
  p.end();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const QRgb c = out.pixel(x, y);
      // Premultiplied pixels must keep every channel at or below alpha. A colour stepped too far
      // past the triangle's edge would break this.
      ASSERT_TRUE(qRed(c) <= qAlpha(c) && qGreen(c) <= qAlpha(c) && qBlue(c) <= qAlpha(c)) << x << "," << y;
    }
}

// One shape is reached in three ways: doubled coordinates, a painter scaled by 2, and an image
// with a pixel ratio of 2. Doubling a float is exact, so the results can be required to match bit
// for bit.
TEST(Mesh, FollowsThePainterTransformClipAndDevice) {
  const QImage tex = gfxtest::checker(16, 16, 4, kRed, kBlue);
  const ImageShader shader(tex, TileMode::clamp, TileMode::clamp);
  Vertices small;
  addQuad(small, QPointF(5, 5), QPointF(45, 8), QPointF(40, 38), QPointF(6, 35), QRectF(0, 0, 16, 16));
  Vertices big;
  for (size_t i = 0; i < small.positions.size(); ++i)
    big.positions.push_back(small.positions[i] * 2);
  big.texCoords = small.texCoords;
  big.colors = small.colors;
  const QImage direct = drawMesh(big, shader, 100, 90);

  QImage scaled = blank(100, 90);
  {
    QPainter p(&scaled);
    p.scale(2, 2);
    Mesh::draw(p, small, shader);
  }
  QImage hiDpi = blank(100, 90);
  hiDpi.setDevicePixelRatio(2);
  {
    QPainter p(&hiDpi);
    Mesh::draw(p, small, shader);
  }
  QImage clipped = blank(100, 90);
  {
    QPainter p(&clipped);
    QPainterPath oval;
    oval.addEllipse(QRectF(20, 20, 50, 40));
    p.setClipPath(oval);
    Mesh::draw(p, big, shader);
  }
  QImage rectClipped = blank(100, 90);
  {
    QPainter p(&rectClipped);
    p.setClipRect(QRect(0, 0, 50, 90));
    Mesh::draw(p, big, shader);
  }
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(scaled.pixel(x, y), direct.pixel(x, y)) << x << "," << y;
      ASSERT_EQ(hiDpi.pixel(x, y), direct.pixel(x, y)) << x << "," << y;
      // The clip edge lies on a whole pixel, so it must cut cleanly: columns 0 to 49 stay as in
      // the unclipped drawing and the rest remain empty.
      ASSERT_EQ(rectClipped.pixel(x, y), x < 50 ? direct.pixel(x, y) : 0u) << x << "," << y;
    }
  EXPECT_EQ(clipped.pixel(5, 5), 0u);
  // The mesh's right edge is at about x = 80.9 on this row, so the mesh does reach this pixel; it
  // is empty because the oval ends at x = 70.
  EXPECT_EQ(clipped.pixel(80, 70), 0u);
  // The centre of the oval, far from its edge, where the clip must not alter the colour.
  EXPECT_EQ(clipped.pixel(45, 40), direct.pixel(45, 40));
}

TEST(Mesh, InconsistentArraysDrawNothing) {
  Vertices v;
  addQuad(v, QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QRectF(0, 0, 1, 1));
  // Six corners need twelve texture coordinates; with eleven, the last corner has no v, and the
  // whole mesh is dropped rather than drawn in part.
  v.texCoords.pop_back();
  const QImage out =
      drawMesh(v, ImageShader(gfxtest::solid(2, 2, 0xFFFFFFFF), TileMode::clamp, TileMode::clamp), 20, 20);
  EXPECT_EQ(out, blank(20, 20));
}

TEST(Mesh, MipmapKeepsAStronglyShrunkTextureSteady) {
  // One-pixel black and white squares shrunk about eightfold: the mean grey, not a shimmer of either.
  const QImage fine = gfxtest::checker(256, 256, 1, 0xFF000000, 0xFFFFFFFF);
  Vertices v;
  // A side of 31.7 pixels shrinks the texture 8.08 times. As this isn't a whole number, the
  // sampling positions drift against the squares from pixel to pixel.
  addQuad(v, QPointF(4, 4), QPointF(35.7, 4), QPointF(35.7, 35.3), QPointF(4, 35.3), QRectF(0, 0, 256, 256));
  for (ImageFilter filter : {ImageFilter::mipmap, ImageFilter::bilinear}) {
    const QImage out = drawMesh(v, ImageShader(fine, TileMode::clamp, TileMode::clamp, {}, filter), 40, 40);
    int lo = 255, hi = 0;
    for (int y = 5; y < 35; ++y)
      for (int x = 5; x < 35; ++x) {
        lo = std::min(lo, qRed(out.pixel(x, y)));
        hi = std::max(hi, qRed(out.pixel(x, y)));
      }
    if (filter == ImageFilter::mipmap) {
      // The first halving already averages two black and two white texels: (0 + 0 + 255 + 255 + 2)
      // / 4 = 128. Further levels keep that value.
      EXPECT_NEAR(lo, 128, 3);
      EXPECT_NEAR(hi, 128, 3);
    } else {
      // The control: reading the full-size texture with plain bilinear filtering must show strong
      // contrast, which proves that the pattern is a real test for the mipmap.
      EXPECT_GT(hi - lo, 100);
    }
  }
  const ImageShader shader(fine, TileMode::clamp, TileMode::clamp, {}, ImageFilter::mipmap);
  // Each level halves the sides, so level 3 is 256 / 8 = 32.
  EXPECT_EQ(shader.level(3).size(), QSize(32, 32));
  // The same address twice means that the level is kept and not built again for each call.
  EXPECT_EQ(&shader.level(3), &shader.level(3));
  // The sides reach 1 at level 8; a higher number still gives a valid 1 x 1 image.
  EXPECT_EQ(shader.level(20).size(), QSize(1, 1));
}

// Every channel of a half-size level is the rounded mean of its four texels; an odd last row or column
// repeats itself. Seeded pixels with channels near 255 catch a carry from one channel into the next.
TEST(Mesh, HalvedLevelsAreTheRoundedMeanOfFour) {
  for (const QSize size : {QSize(8, 6), QSize(7, 5), QSize(1, 9)}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Restarts for each size, and unsigned arithmetic wraps by definition, so each run tests the
    // same pixels.
    uint32_t seed = 12345;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int a = 200 + int(seed >> 26), r = int((seed >> 8) & 255) % (a + 1);
        const int g = int((seed >> 16) & 255) % (a + 1), b = (x + y) % 2 ? a : int(seed & 255) % (a + 1);
        image.setPixel(x, y, qRgba(r, g, b, a));
      }
    // Copied out of the reference that level returns, because the shader is a temporary that ends
    // with this statement.
    const QImage half = ImageShader(image, TileMode::clamp, TileMode::clamp).level(1);
    ASSERT_EQ(half.size(), QSize(std::max(1, size.width() / 2), std::max(1, size.height() / 2)));
    for (int y = 0; y < half.height(); ++y)
      for (int x = 0; x < half.width(); ++x) {
        // The clamp matters when a side is 1: for the 1 x 9 image x0 and x1 are both 0, so each
        // texel counts twice. A width of 7 gives 3 columns, which read columns 0 to 5.
        const int x0 = std::min(2 * x, size.width() - 1), x1 = std::min(2 * x + 1, size.width() - 1);
        const int y0 = std::min(2 * y, size.height() - 1), y1 = std::min(2 * y + 1, size.height() - 1);
        const QRgb p[4] = {image.pixel(x0, y0), image.pixel(x1, y0), image.pixel(x0, y1),
                           image.pixel(x1, y1)};
        auto mean = [&](int (*channel)(QRgb)) {
          // Adding 2 before dividing by 4 rounds to nearest, with halves going up: a sum of 510
          // gives 128, not 127.
          return (channel(p[0]) + channel(p[1]) + channel(p[2]) + channel(p[3]) + 2) / 4;
        };
        EXPECT_EQ(half.pixel(x, y), qRgba(mean(qRed), mean(qGreen), mean(qBlue), mean(qAlpha)))
            << size.width() << "x" << size.height() << " at " << x << "," << y;
      }
  }
}
