// The paper sheet mesh: thresholds, light, folds and their faces, shadow, crumple and small pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/scene/sheet.h"
#include "tests/scene/scene_testing.h"

using namespace floor_scene;

namespace {

using scenetest::at;
using scenetest::shows;

// The sheet's size at scale 1. A card is twice as wide, 600 × 238, its front face in the left half
// and its back face in the right. Centred on (200, 200), a flat sheet covers x 50–350 and y 81–319
// of the 400 × 400 canvas.
constexpr double kW = 300, kH = 238;

// Each quarter of each face in its own colour, so that what shows tells which layer lies on top.
struct Quarters {
  QRgb front[4] = {0xFFE04040, 0xFF40C040, 0xFF4060E0, 0xFFE0C040};  // upper left, upper right, lower ...
  QRgb back[4] = {0xFF802080, 0xFF20A0A0, 0xFFA06020, 0xFF606060};   // by place in the back half
};

// Front and back quarters share an index when they are two sides of the same patch of paper. For i
// = 3 the front lies at (150, 119) and its back at (450, 119), not mirrored.
QImage quarterCard() {
  const Quarters q;
  QImage card(600, 238, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&card);
  for (int i = 0; i < 4; ++i) {
    const double x = (i % 2) * 150, y = (i / 2) * 119;
    p.fillRect(QRectF(x, y, 150, 119), QColor::fromRgba(q.front[i]));
    p.fillRect(QRectF(300 + x, y, 150, 119), QColor::fromRgba(q.back[i]));
  }
  return card;
}

// Both halves get the one colour, so a test using this card cannot tell which face shows.
QImage plainCard(QRgb front = 0xFFFFF4C2) {
  QImage card(600, 238, QImage::Format_ARGB32_Premultiplied);
  card.fill(QColor::fromRgba(front));
  return card;
}

// All but the position keeps its default, so each test states just the values it is about.
SheetPose restAt(double x, double y) {
  SheetPose pose;
  pose.x = x;
  pose.y = y;
  return pose;
}

// The canvas starts transparent and at ratio 1, so untouched pixels read 0 and pose coordinates
// are pixel coordinates.
QImage draw(const Sheet& sheet, const SheetPose& pose, QRectF* drawn = nullptr) {
  QImage c(400, 400, QImage::Format_ARGB32_Premultiplied);
  c.fill(Qt::transparent);
  QPainter p(&c);
  const QRectF r = sheet.render(p, pose);
  if (drawn) *drawn = r;
  return c;
}

bool blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != 0) return false;
  return true;
}

}  // namespace

TEST(Sheet, NothingIsDrawnAtOrBelowTheThresholds) {
  const Sheet sheet(plainCard(), 8, 6, 1, kW, kH);
  struct Case {
    double alpha, scale;
    bool drawn;
  } cases[] = {{0.003, 1, false}, {0, 1, false},    {1, 0.001, false},
               {1, 0, false},     {0.004, 1, true}, {1, 0.002, true}};
  for (const Case& c : cases) {
    SheetPose pose = restAt(200, 200);
    pose.alpha = c.alpha;
    pose.scale = c.scale;
    QRectF r;
    const QImage image = draw(sheet, pose, &r);
    // A null rectangle is how render reports that it drew nothing. The drawn cases check just
    // that: at scale 0.002 the sheet is 0.6 px wide and need not mark a pixel.
    EXPECT_EQ(!r.isNull(), c.drawn) << c.alpha << " " << c.scale;
    if (!c.drawn) {
      EXPECT_TRUE(blank(image)) << c.alpha << " " << c.scale;
    }
  }
}

TEST(Sheet, LightOfANormal) {
  const auto& l = sheet::lightDir;
  struct Case {
    double nx, ny, nz, light;
  } cases[] = {
      {0, 0, 1, 1},              // facing the viewer: exactly 1
      {0, 0, 7, 1},              // the length does not matter
      {0, 0, 0, 1},              // no normal at all
      {l[0], l[1], l[2], 1.05},  // straight at the light: clamped
      {-l[0], -l[1], -l[2], 0.74},
      {0, 0.479425538604203, 0.8775825618903728, 0.74},  // tilted away from the light
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sheet::lightOf(c.nx, c.ny, c.nz), c.light, 1e-12) << c.nx << " " << c.ny << " " << c.nz;
  // Checked more tightly than the 1e-12 above, since a flat sheet must keep its texels unchanged.
  EXPECT_DOUBLE_EQ(sheet::lightOf(0, 0, 1), 1.0);
}

TEST(Sheet, OpacityAndLightTravelInTheVertexColours) {
  const Sheet sheet(plainCard(0xFFC08040), 8, 6, 1, kW, kH);
  SheetPose faded = restAt(200, 200);
  faded.alpha = 0.5;
  // Half opacity gives alpha 0x80. The comparison undoes the premultiplying, so the colour
  // channels must come back unfaded.
  EXPECT_TRUE(shows(at(draw(sheet, faded), 200, 200), 0x80C08040, 2));
  // Tilted away from the light every corner gets 0.74 (189/255) of the texel.
  SheetPose away = restAt(200, 200);
  away.tilt = -0.5;
  // Worked out, 192, 128 and 64 become 142, 95 and 47, still opaque: the light dims the colour and
  // leaves alpha alone.
  const QRgb dim =
      qRgb(std::lround(0xC0 * 189 / 255.0), std::lround(0x80 * 189 / 255.0), std::lround(0x40 * 189 / 255.0));
  EXPECT_TRUE(shows(at(draw(sheet, away), 200, 200), dim, 2)) << std::hex << at(draw(sheet, away), 200, 200);
  // Tilted towards it the light is above 1, which a colour cannot show: the texel as it is.
  SheetPose toward = restAt(200, 200);
  toward.tilt = 0.5;
  EXPECT_TRUE(shows(at(draw(sheet, toward), 200, 200), 0xFFC08040, 1));
}

// Folded paper stays centred on the pose: up gives y 140.5–259.5, over gives x 125–275, and the
// points lie within those. With both, the upward fold counts first; turning the right half over
// then brings its bottom layer, the upper right quarter, to the top with its back showing. One
// quarter covers the whole packet, so both points expect the same colour.
TEST(Sheet, FoldsShowTheRightLayerOnTop) {
  const Quarters q;
  const Sheet sheet(quarterCard(), 8, 6, 1, kW, kH);
  enum { ul, ur, ll, lr };
  struct Case {
    double foldUp, foldLeft;
    double x, y;
    QRgb colour;
    const char* what;
  } cases[] = {
      {0, 0, 120, 150, q.front[ul], "flat: the front as it is"},
      {0, 0, 280, 250, q.front[lr], "flat: the front as it is"},
      {1, 0, 120, 180, q.back[ll], "folded up: the lower half's back"},
      {1, 0, 280, 220, q.back[lr], "folded up: the lower half's back"},
      {0, 1, 160, 120, q.back[ur], "folded over: the right half's back"},
      {0, 1, 240, 280, q.back[lr], "folded over: the right half's back"},
      {1, 1, 170, 170, q.back[ur], "both: the upper right on top"},
      {1, 1, 240, 230, q.back[ur], "both: the upper right on top"},
  };
  for (const Case& c : cases) {
    SheetPose pose = restAt(200, 200);
    pose.foldUp = c.foldUp;
    pose.foldLeft = c.foldLeft;
    const QRgb got = at(draw(sheet, pose), c.x, c.y);
    EXPECT_TRUE(shows(got, c.colour, 2)) << c.what << " at " << c.x << "," << c.y << ": " << std::hex << got;
  }
}

TEST(Sheet, ShadowFadesWithTheCrumple) {
  const Sheet sheet(plainCard(), 8, 6, 1, kW, kH);
  struct Case {
    double shadow, crumple;
    bool shadowed;
  } cases[] = {{1, 0, true}, {1, 0.4, true}, {0, 0, false}, {1, 0.6, false}, {1, 1, false}};
  // The sample point follows the returned rectangle, so it stays just under the paper however far
  // crumpling has shrunk it. Uncrumpled, the lower edge is at 170 + 119 = 289 and the point near
  // 295.
  for (const Case& c : cases) {
    SheetPose pose = restAt(200, 170);
    pose.shadow = c.shadow;
    pose.crumple = c.crumple;
    QRectF r;
    const QImage image = draw(sheet, pose, &r);
    // Below the lowest vertex and inside the shadow's rectangle (bounds + 4 right, + 10 down).
    const QRgb below = at(image, r.center().x() + 4, r.bottom() - 3 + 6);
    EXPECT_EQ(qAlpha(below) > 4, c.shadowed) << c.shadow << " " << c.crumple << " " << std::hex << below;
    if (c.shadowed) {
      // The shadow's strength is left open and its tint is not: brown is premultiplied with the
      // alpha found, so alpha 51 would expect (8, 6, 4). The total difference of 2 allows for
      // rounding.
      const QRgb brown = qPremultiply(qRgba(40, 30, 20, qAlpha(below)));
      EXPECT_LE(std::abs(qRed(below) - qRed(brown)) + std::abs(qGreen(below) - qGreen(brown)) +
                    std::abs(qBlue(below) - qBlue(brown)),
                2)
          << std::hex << below;
    }
  }
}

TEST(Sheet, CrumpleIsTheSeedsOwnAndMakesABall) {
  const QImage card = plainCard();
  SheetPose ball = restAt(200, 200);
  ball.crumple = 1;
  ball.wrinkle = 1;
  // Two sheets built separately from seed 41 must match pixel for pixel, so the creases may depend
  // on nothing that changes between constructions.
  const QImage a = draw(Sheet(card, 8, 6, 41, kW, kH), ball), b = draw(Sheet(card, 8, 6, 41, kW, kH), ball);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, draw(Sheet(card, 8, 6, 42, kW, kH), ball));
  // About 66.1 px, the last 2 being slack for edge pixels.
  const double radius = 0.21 * 1.12 * std::sqrt(kW * kH) * 1.02 + 2;
  int outside = 0, inside = 0;
  // Distances are taken from pixel centres, hence the added 0.5.
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (qAlpha(a.pixel(x, y)) > 0) (std::hypot(x + 0.5 - 200, y + 0.5 - 200) > radius ? outside : inside)++;
  EXPECT_EQ(outside, 0);
  // The bound is a quarter of the full disc, about 3430 pixels.
  EXPECT_GT(inside, 3.14 * 0.5 * radius * radius * 0.5);  // a ball, not a speck
}

TEST(Sheet, SmallPictureIsCentredOpaqueAndUnshadowed) {
  const Sheet sheet(plainCard(), 8, 6, 1, kW, kH);
  SheetPose pose = restAt(-500, 900);  // its place on the floor does not matter
  pose.scale = 0.4;
  // Folded both ways the sheet is 150 × 119, or 60 × 47.6 at scale 0.4, which fits the 80 × 60
  // picture.
  pose.foldUp = pose.foldLeft = 1;
  pose.alpha = 0.3;
  pose.shadow = 1;
  const QImage small = sheet.renderSmall(pose, 80, 60, 2);
  ASSERT_EQ(small.size(), QSize(160, 120));
  // Opaque in spite of the pose's alpha of 0.3.
  EXPECT_EQ(qAlpha(small.pixel(80, 60)), 255);
  // At ratio 2 the lower half reaches 47.6 device pixels below the centre. Drawn without the ratio
  // it would end at 23.8, and this point would be empty.
  EXPECT_EQ(qAlpha(small.pixel(80, 60 + 28)), 255);  // the folded quarter reaches 0.4 · 59.5 px down
  EXPECT_EQ(qAlpha(small.pixel(80, 118)), 0) << "no shadow below the small picture";
  EXPECT_EQ(qAlpha(small.pixel(2, 2)), 0);
}
