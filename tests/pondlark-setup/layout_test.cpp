// Where the uninstaller window puts its parts and which clicks hit them.
#include <gtest/gtest.h>

#include "pondlark-setup/layout.h"

namespace {

// Pins the pixel geometry of the uninstaller window's pages, its header and its place on the
// screen. Rectangles read left, top, right, bottom, so a check box from 32 to 48 is 16 wide.
TEST(Layout, QuestionPage) {
  QuestionLayout q = questionLayout(kWindowWidth, kWindowHeight, 2);
  ASSERT_EQ(q.checks.size(), 2u);
  EXPECT_EQ(q.checks[1].box, (UiRect{32, 198, 48, 214}));
  EXPECT_EQ(q.checks[1].tick, (UiRect{36, 202, 44, 210}));
  EXPECT_EQ(q.checks[1].hit, (UiRect{32, 196, 268, 216}));
  EXPECT_EQ(q.ok, (UiRect{372, 230, 468, 258}));
  EXPECT_EQ(q.cancel, (UiRect{288, 230, 360, 258}));

  // The label reaches further than its clickable area: a click past x = 268 does not toggle.
  const UiRect& hit = q.checks[0].hit;
  // Both edges count as inside: 32 and 268 hit, 31 and 269 miss.
  EXPECT_TRUE(rectContains(hit, 268, 180));
  EXPECT_FALSE(rectContains(hit, 269, 180));
  EXPECT_TRUE(rectContains(hit, 32, 172));
  EXPECT_FALSE(rectContains(hit, 31, 180));
}

TEST(Layout, ProgressPageAndHeader) {
  ProgressLayout p = progressLayout(kWindowWidth, kWindowHeight, 50);
  // The span from 32 to 468 is 436 wide; half of it is 218, which puts the fill's end at 250.
  EXPECT_EQ(p.fill, (UiRect{32, 136, 250, 147}));
  EXPECT_TRUE(p.showsFill);
  EXPECT_EQ(p.close, (UiRect{380, 230, 468, 258}));
  EXPECT_EQ(p.percent, (UiRect{250, 236, 468, 258}));
  EXPECT_FALSE(progressLayout(kWindowWidth, kWindowHeight, 0).showsFill);

  HeaderLayout h = headerLayout(kWindowWidth, kWindowHeight);
  EXPECT_EQ(h.version, (UiRect{32, 236, 250, 258}));
  EXPECT_EQ(h.title, (UiRect{84, 18, 470, 50}));

  EXPECT_TRUE(inDragBand(300 + 83, 300));
  EXPECT_FALSE(inDragBand(300 + 84, 300));
}

TEST(Layout, CentredOnScreen) {
  struct Case {
    int w, h, x, y;
  };
  // These values fit a window of 500 by 270: (1920 - 500) / 2 = 710. Odd remainders round down, so
  // 1025 gives 262, not 263.
  const Case cases[] = {{1920, 1080, 710, 405}, {1366, 768, 433, 249}, {1025, 769, 262, 249}};
  for (const Case& c : cases) {
    WindowPlace p = windowPlace(c.w, c.h);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

}  // namespace
