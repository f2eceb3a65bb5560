// Progress arithmetic of the uninstaller window.
#include <gtest/gtest.h>

#include "pondlark-setup/progress.h"

namespace {

// Only a clean end fills the bar; something left, or a failure, stays at the step reached.
TEST(Progress, PercentTable) {
  using enum Ending;
  struct Case {
    int step, total;
    Ending ending;
    int want;
  };
  const Case cases[] = {
      {0, 5, running, 0},    {3, 5, running, 60},
      {2, 3, running, 66},   {4, 0, running, 0},
      {4, -1, running, 0},   {0, 0, complete, 100},
      {2, 5, complete, 100}, {2, 5, failed, 40},
      {4, 5, partial, 80},   {30000000, 30000005, running, 99},
      {14, 15, running, 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << "/" << c.total << " ending=" << static_cast<int>(c.ending));
    EXPECT_EQ(progressPercent(c.step, c.total, c.ending), c.want);
  }
}

TEST(Progress, FileStatusesAndSteps) {
  std::vector<int> shown;
  for (int i = 0; i < 10; ++i) {
    if (showsFileStatus(i, 10)) shown.push_back(i + 1);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 6, 10}));
  EXPECT_TRUE(showsFileStatus(0, 1));

  // Only the uninstaller in its folder: no files, five steps.
  EXPECT_EQ(progressTotal(0), 5);
  EXPECT_EQ(recordsStep(0), 3);
  EXPECT_EQ(finishStep(0), 4);
  EXPECT_EQ(fileStep(9), 13);
  EXPECT_EQ(progressPercent(finishStep(10), progressTotal(10), Ending::running), 93);
}

TEST(Progress, FillEdge) {
  struct Case {
    int percent, right;
    bool shown;
  };
  const Case cases[] = {{0, 32, false},  {1, 36, false},  {2, 40, true},
                        {46, 232, true}, {50, 250, true}, {100, 468, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(progressFillRight(500, c.percent), c.right);
    EXPECT_EQ(showsFill(500, c.percent), c.shown);
  }
  EXPECT_EQ(progressFillRight(500, 150), 468);  // never past the track
}

}  // namespace
