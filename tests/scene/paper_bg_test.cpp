// The room background: wall, dot grid, floor strip, grain strokes, horizon and its shadow.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/scene/floor_scene.h"
#include "app/scene/paper_bg.h"
#include "app/scene/scene_assets.h"
#include "app/scene/smath.h"

namespace {

// Without the paper grain, whether or not an earlier test loaded it: the colours below are the plain ones.
QImage room(int w, int h, double floorY) {
  scene_assets::setGrainsHidden(true);
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  paper_bg::paintRoomBackground(p, QSizeF(w, h), floorY);
  return image;
}

bool near(QRgb a, QRgb b, int tol = 2) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol && std::abs(qAlpha(a) - qAlpha(b)) <= tol;
}

constexpr QRgb kWall = 0xFFFBF6EC, kFloor = 0xFFF1E6CF;

}  // namespace

TEST(RoomBackground, WallDotsFloorHorizonAndShadow) {
  const QImage r = room(280, 300, 200);
  EXPECT_TRUE(near(r.pixel(4, 5), kWall)) << "between dots";
  // The dot of row 1 (shifted by half a step) at (3.5 + 1.4, 7 + 2.1): wall tinted by #C8AA78 at 0x12.
  const QRgb dot = r.pixel(4, 9);
  EXPECT_LT(qBlue(dot), qBlue(kWall));
  EXPECT_FALSE(near(dot, kWall, 1));
  EXPECT_TRUE(near(r.pixel(3, 9), kWall)) << "row 1 has no dot at x = 1.4";
  EXPECT_FALSE(near(r.pixel(1, 2), kWall, 1)) << "row 0 has one";
  // The horizon is ink across the whole width near y = floorY + 0.5.
  for (int x : {0, 70, 140, 279}) {
    int darkest = 255;
    for (int y = 197; y <= 204; ++y)
      darkest = std::min(darkest, qGreen(r.pixel(x, y)));
    EXPECT_LT(darkest, 0x90) << "no horizon at x " << x;
  }
  // A shadow fades in under it; deeper down the floor colour (except on a grain stroke).
  EXPECT_LT(qGreen(r.pixel(5, 202)), qGreen(kFloor));
  int plain = 0;
  for (int x = 0; x < 280; ++x)
    if (near(r.pixel(x, 290), kFloor)) ++plain;
  EXPECT_GT(plain, 200);
  EXPECT_EQ(qAlpha(r.pixel(279, 299)), 255);
}

TEST(RoomBackground, GrainStrokesSitWhereTheLatticeHashPutsThem) {
  const int W = 400, H = 300;
  const double floorY = 100, depth = H - floorY - 8;
  const QImage r = room(W, H, floorY);
  for (int i = 0; i < 18; ++i) {
    const double y = floorY + 6 + smath::hash24(i, 3, 7) * depth;
    const double x = smath::hash24(i, 5, 9) * W + 15;  // inside the stroke (30 px or longer)
    if (x >= W) continue;
    const QRgb px = r.pixel(int(x), int(std::floor(y)));
    EXPECT_LT(qBlue(px), qBlue(kFloor)) << "stroke " << i;
  }
}

TEST(RoomBackground, FloorLineOutsideTheView) {
  // At or above the top: no dots, the floor covers the view and the horizon lies on the top edge.
  const QImage high = room(100, 100, 0);
  EXPECT_TRUE(near(high.pixel(50, 60), kFloor) || qBlue(high.pixel(50, 60)) < qBlue(kFloor));
  EXPECT_LT(qGreen(high.pixel(50, 0)), 0xC0);
  const QImage above = room(100, 100, -40);
  for (int y = 0; y < 98; y += 7)
    EXPECT_FALSE(near(above.pixel(1, y + 2), kWall, 3)) << "a wall at y " << y;
  // At or below the bottom: only the wall and its dots.
  const QImage low = room(100, 100, 100);
  EXPECT_TRUE(near(low.pixel(4, 98), kWall));
  EXPECT_TRUE(near(low.pixel(50, 50), kWall) || qBlue(low.pixel(50, 50)) < qBlue(kWall));
}

TEST(RoomBackground, SamePictureTwice) {
  EXPECT_EQ(room(200, 160, 120), room(200, 160, 120));
}

TEST(PaperGrain, TilesWithoutSeams) {
  scene_assets::setGrainsHidden(false);
  SceneAssets::load().waitForFinished();
  const QImage grain = SceneAssets::paperGrain();
  scene_assets::setGrainsHidden(true);
  ASSERT_EQ(grain.size(), QSize(128, 128));
  // The soft noise changes no more from one tile into the next than it does inside a tile: the means of 4
  // pixels either side of the tile's edge (wrapping round) against either side of its middle, both ways.
  auto mean4 = [&](int x, int y, bool across) {
    double sum = 0;
    for (int k = 0; k < 4; ++k)
      sum += across ? qRed(grain.pixel((x + k) % 128, y)) : qRed(grain.pixel(y, (x + k) % 128));
    return sum / 4;
  };
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "left and right edges" : "top and bottom edges");
    double seam = 0, middle = 0;
    for (int y = 0; y < 128; ++y) {
      seam += std::abs(mean4(124, y, across) - mean4(0, y, across));
      middle += std::abs(mean4(60, y, across) - mean4(64, y, across));
    }
    EXPECT_LT(seam, 1.25 * middle);
  }
}
