// Painted rows in a scroll area: only what shows is painted, whatever the count; taps reach the region they
// fall in (a held-back region takes none); a tooltip shows a name as written.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "tests/ui/ui_rig.h"

namespace {

// Puts painted rows in a 360 x 400 scroll area and checks how many cells are painted, where taps
// land and what a tooltip shows. The rows ask the hooks for a cell's picture, regions and tip by
// its index, and report taps through another hook into the rig's list. The busy flag is read
// whenever the regions are asked for, so a test can hold the button back midway.
struct Rig {
  UiRig ui{QSize(360, 400)};
  QScrollArea* area;
  PaintedRows* rows;
  QList<std::pair<int, QString>> taps;
  bool busy = false;

  explicit Rig(int count) {
    area = new QScrollArea(ui.page);
    area->setWidgetResizable(true);
    area->setGeometry(0, 0, 360, 400);
    rows = new PaintedRows;
    // Cells are 50 px high with 2 px between them, so cell i starts at i * 52.
    rows->setCell(50, 2);
    PaintedRows::Hooks h;
    h.key = [](int i) { return QString::number(i); };
    h.paint = [](QPainter& p, int i, const QRect& r, const PaintedRows::State&) {
      p.drawText(r, QStringLiteral("행 %1").arg(i));
    };
    // The hooks keep a pointer to this rig, so it must stay where it was built.
    h.hits = [this](int, const QSize& size) {
      // The button ends 10 px short of the right edge and is centred in the height: 10 + 30 + 10 =
      // 50.
      return QList<PaintedRows::Hit>{{QRectF(size.width() - 60, 10, 50, 30), QStringLiteral("수락"), !busy},
                                     PaintedRows::Hit{}};
    };
    h.tapped = [this](int i, const QString& hit) { taps.append({i, hit}); };
    h.tip = [](int i, const QString&) {
      return i == 3 ? QStringLiteral("<b>x</b><img src=\"a.png\">") : QString();
    };
    rows->setHooks(std::move(h));
    rows->setCount(count);
    area->setWidget(rows);
    area->show();
    UiRig::settle();
  }
};

}  // namespace

TEST(PaintedRows, OnlyTheCellsInSightArePaintedHoweverManyThereAre) {
  Rig rig(100'000);
  // No gap follows the last cell, hence the 2 taken off: 5,199,998 px.
  EXPECT_EQ(rig.rows->height(), 100'000 * 52 - 2);
  (void)rig.area->viewport()->grab();
  const int first = rig.rows->painted();
  EXPECT_GT(first, 0);
  // 400 / 52 gives 7 cells, plus 2 for those cut at the edges, doubled for slack: at most 18.
  EXPECT_LE(first, 2 * (400 / 52 + 2)) << "the cells in sight, not a hundred thousand";
  EXPECT_TRUE(rig.rows->findChildren<QWidget*>().isEmpty()) << "no widget per cell";

  rig.area->verticalScrollBar()->setValue(60'000 * 52);
  (void)rig.area->viewport()->grab();
  // painted() is a running total, so what this grab added is the difference.
  EXPECT_LE(rig.rows->painted() - first, 2 * (400 / 52 + 2));
  rig.area->verticalScrollBar()->setValue(0);
  // Read after the jump back, so that only the coming grab is measured.
  const int before = rig.rows->painted();
  (void)rig.area->viewport()->grab();
  EXPECT_EQ(rig.rows->painted(), before) << "cells painted once come from their pictures";

  // Longer than a widget may be: the cells that fit are listed.
  rig.rows->setCount(1'000'000);
  // A million cells would need 51,999,998 px, while QWIDGETSIZE_MAX is 16,777,215.
  EXPECT_LT(rig.rows->shownCount(), 1'000'000);
  EXPECT_LE(rig.rows->height(), QWIDGETSIZE_MAX);
}

TEST(PaintedRows, TapsReachTheirRegionAndAHeldBackOneTakesNone) {
  Rig rig(40);
  rig.ui.clickIn(rig.rows, rig.rows->hitRect(30, QStringLiteral("수락")));
  // Taking 100 px off the right keeps the tap clear of the button, so it is recorded with an empty
  // name.
  rig.ui.clickIn(rig.rows, rig.rows->cellRect(2).adjusted(4, 4, -100, -4));
  rig.busy = true;
  rig.ui.clickIn(rig.rows, rig.rows->hitRect(5, QStringLiteral("수락")));
  const QList<std::pair<int, QString>> expected{{30, QStringLiteral("수락")}, {2, QString()}};
  // The third tap leaves no entry at all, not even one with an empty name.
  EXPECT_EQ(rig.taps, expected);
}

TEST(PaintedRows, ATooltipShowsTheNameAsWritten) {
  Rig rig(10);
  const QRect cell = rig.rows->cellRect(3);
  QHelpEvent help(QEvent::ToolTip, cell.center(), rig.rows->mapToGlobal(cell.center()));
  QCoreApplication::sendEvent(rig.rows, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(plain_text::fromTip(QToolTip::text()), QStringLiteral("<b>x</b><img src=\"a.png\">"));
  // The tooltip is shared by the whole application, so it is taken down before another test runs.
  QToolTip::hideText();
}
