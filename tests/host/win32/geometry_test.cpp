// The host's computed sizes: the main window at a DPI, a capture's output and quality, the picker's
// selection.
#include "host/win32/host_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(HostGeometry, MainWindowAtEachDpi) {
  struct Case {
    uint32_t dpi;
    IntRect rect;
    IntSize minimum;
  };
  // Rectangles are left, top, right, bottom. At 100 dpi the bottom is 832: the top is 40 * 100 /
  // 96 = 41 and the height 760 * 100 / 96 = 791, each truncated before adding. Scaling the bottom
  // edge directly would give 833.
  const Case cases[] = {
      {96, {120, 40, 600, 800}, {480, 640}},   {144, {180, 60, 900, 1200}, {720, 960}},
      {120, {150, 50, 750, 1000}, {600, 800}}, {192, {240, 80, 1200, 1600}, {960, 1280}},
      {100, {125, 41, 625, 832}, {500, 666}},  // truncated, not rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(mainWindowRect(c.dpi), c.rect);
    EXPECT_EQ(minTrackSize(c.dpi), c.minimum);
  }
}

TEST(HostGeometry, CaptureOutputSizes) {
  struct Case {
    int32_t w, h, maxW;
    IntSize out;
  };
  // A limit of zero or less, or one not below the width, keeps the size. Otherwise the height
  // follows the width: 201 * 150 / 301 = 100. In the last case 2000000000 * 1000 does not fit in
  // 32 bits.
  const Case cases[] = {
      {1920, 1080, 640, {640, 360}},
      {1920, 1080, 0, {1920, 1080}},
      {1920, 1080, -5, {1920, 1080}},
      {1920, 1080, 1920, {1920, 1080}},
      {1920, 1080, 4000, {1920, 1080}},
      {4000, 2, 720, {720, 1}},  // the height would be 0
      {301, 201, 150, {150, 100}},
      {2000000000, 2000000000, 1000, {1000, 1000}},  // no overflow in the proportion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxW);
    EXPECT_EQ(captureOutputSize(c.w, c.h, c.maxW), c.out);
  }
}

TEST(HostGeometry, JpegQualityAndRowPadding) {
  struct Case {
    int32_t quality;
    float expected;
  };
  // Percent becomes a fraction held between 0.3 and 0.95.
  for (const Case& c : {Case{10, 0.3f}, Case{30, 0.3f}, Case{60, 0.6f}, Case{95, 0.95f}, Case{100, 0.95f},
                        Case{500, 0.95f}, Case{-20, 0.3f}, Case{75, 0.75f}})
    EXPECT_FLOAT_EQ(jpegQuality(c.quality), c.expected) << c.quality;
  // Three bytes a pixel, rounded up to a multiple of 4: 641 pixels take 1923 bytes, so 1924.
  for (auto [width, stride] : {std::pair{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {641, 1924}, {640, 1920}})
    EXPECT_EQ(packedRowStride(width), stride) << width;
}

// The repaint case at the end joins both rectangles to (-1200, 100, -1000, 200), shifts them by
// 1280 to (80, 100, 280, 200), then widens them by 8 at the sides and 40 above and below.
TEST(HostGeometry, PickerSelection) {
  EXPECT_EQ(orderedRect({300, 250}, {100, 50}), (IntRect{100, 50, 300, 250}));
  EXPECT_EQ(orderedRect({100, 250}, {300, 50}), (IntRect{100, 50, 300, 250}));
  struct Case {
    IntRect r;
    bool accepted;
  };
  // The smallest accepted selection is 40 by 30, both inclusive; negative coordinates count by
  // their difference.
  for (const Case& c :
       {Case{{0, 0, 40, 30}, true}, Case{{0, 0, 39, 200}, false}, Case{{0, 0, 200, 29}, false},
        Case{{-100, -60, -60, -30}, true}, Case{{5, 5, 5, 5}, false}})
    EXPECT_EQ(selectionAccepted(c.r), c.accepted) << c.r.left << "," << c.r.top << "," << c.r.right;

  // The label sits 22 above the top edge and 6 in from the left. A top of 22 still gives 0, while
  // 21 would give -1, so the label goes 4 below the bottom edge, at 254.
  EXPECT_EQ(sizeLabelOrigin({100, 50, 300, 250}).y, 28);
  EXPECT_EQ(sizeLabelOrigin({100, 50, 300, 250}).x, 106);
  EXPECT_EQ(sizeLabelOrigin({100, 21, 300, 250}).y, 254) << "too close to the top: below the selection";
  EXPECT_EQ(sizeLabelOrigin({100, 22, 300, 250}).y, 0);

  // Screen points on a monitor left of the primary one, in window coordinates of a window at (-1280, 0).
  EXPECT_EQ(selectionRepaintRect({-1200, 100, -1100, 200}, {-1200, 100, -1000, 150}, {-1280, 0}),
            (IntRect{72, 60, 288, 240}));
}

}  // namespace
