// The window shell: the phone column's size, corners and frame for the window's size and mode.
#include <gtest/gtest.h>

#include <QImage>

#include "app/ui/phone_column.h"
#include "app/ui/tokens.h"

// Checks the column first as a plain calculation from window size and mode, then on a live shell
// whose page geometry and pixels are read back. The shell is resized and switched between modes on
// the way, and the page has to follow each change.
TEST(PhoneColumn, SizeAndCornersForTheWindow) {
  // Each direction is capped by itself and centred: 1000 wide gives (1000 - 480) / 2 = 260, and
  // 900 high gives (900 - 816) / 2 = 42. Corners are rounded only where the height alone is
  // capped.
  const struct {
    QSize window;
    bool desktop;
    QRect want;
    double radius;
    bool framed;
  } cases[] = {
      {{1000, 600}, false, {260, 0, 480, 600}, 0, true},    // wide, not tall
      {{500, 900}, false, {0, 42, 500, 816}, 12, true},     // tall, not wide
      {{1200, 1000}, false, {360, 92, 480, 816}, 0, true},  // both
      {{600, 800}, false, {0, 0, 600, 800}, 0, false},      // neither
      {{620, 816}, false, {0, 0, 620, 816}, 0, false},      // the edges themselves are not above
      {{1200, 1000}, true, {0, 0, 1200, 1000}, 0, false},   // desktop mode never frames
  };
  for (const auto& c : cases) {
    const ColumnGeometry g = PhoneColumn::geometryFor(c.window, c.desktop);
    EXPECT_EQ(g.rect, c.want) << c.window.width() << "x" << c.window.height();
    EXPECT_EQ(g.radius, c.radius);
    EXPECT_EQ(g.framed, c.framed);
  }
}

TEST(PhoneColumn, ThePageSeesTheColumnAndTheFrameIsDrawnAroundIt) {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  QPalette p = page->palette();
  p.setColor(QPalette::Window, Qt::white);
  page->setPalette(p);
  PhoneColumn shell(page);
  shell.resize(500, 900);
  shell.show();
  // The column is {0, 42, 500, 816}; 2 px off each side leaves this.
  EXPECT_EQ(page->geometry(), QRect(2, 44, 496, 812)) << "inside the 2-px border";
  const QImage shot = shell.grab().toImage();
  // Rows 42 and 43 are the top border; x 250 is far from the corners.
  EXPECT_EQ(shot.pixelColor(250, 43), pal::c(pal::ink)) << "the top border";
  EXPECT_EQ(shot.pixelColor(1, 43), pal::c(pal::page)) << "the rounded corner is cut away";
  EXPECT_EQ(shot.pixelColor(250, 400), QColor(Qt::white));

  shell.setDesktop(true);
  EXPECT_EQ(page->geometry(), QRect(0, 0, 500, 900));
  shell.setDesktop(false);
  shell.resize(600, 800);
  EXPECT_EQ(page->geometry(), QRect(0, 0, 600, 800));
}
