// Rows of a long list are measured and painted once each until what they show changes.
#include <gtest/gtest.h>

#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

#include "app/ui/row_delegate.h"
#include "tests/ui/ui_rig.h"

namespace {

// The row key is the displayed text, so changing an item's text changes its key and makes the kept
// picture unusable. The counters are mutable because the overridden methods are const.
class CountingRows : public RowDelegate {
 public:
  mutable int measured = 0, painted = 0;
  QString rowKey(const QModelIndex& index) const override { return index.data().toString(); }
  int rowHeight(const QModelIndex&, int) const override {
    ++measured;
    return 40;
  }
  void paintRow(QPainter& p, const QModelIndex& index, const QRect& rect, bool) const override {
    ++painted;
    p.drawText(rect, index.data().toString());
  }
};

}  // namespace

TEST(RowDelegate, EachRowIsMeasuredAndPaintedOnceUntilItChanges) {
  QStandardItemModel model;
  for (int i = 0; i < 200; ++i)
    model.appendRow(new QStandardItem(QStringLiteral("행 %1").arg(i)));
  QListView view;
  auto* rows = new CountingRows;
  // A view does not take ownership of its delegate, so the parent is what deletes it.
  rows->setParent(&view);
  view.setItemDelegate(rows);
  view.setModel(&model);
  // With uniform sizes the view could reuse one row's size for all, and the measuring would go
  // untested.
  view.setUniformItemSizes(false);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the rows keep one width
  view.resize(300, 400);
  view.show();
  UiRig::settle();
  (void)view.grab();
  const int firstPaint = rows->painted;
  EXPECT_GT(firstPaint, 0);
  // A 400 pixel view shows about ten rows of 40 pixels; 12 leaves room for rows cut at the edges.
  EXPECT_LE(firstPaint, 12) << "only the rows in sight";
  (void)view.grab();
  EXPECT_EQ(rows->painted, firstPaint) << "a second frame uses the kept pictures";

  const int measuredBefore = rows->measured;
  model.item(0)->setText(QStringLiteral("새 메시지"));
  UiRig::settle();
  (void)view.grab();
  // Of all the visible rows just the changed one may be painted again.
  EXPECT_EQ(rows->painted, firstPaint + 1);
  EXPECT_GE(rows->measured, measuredBefore + 1);
  // The store of pictures must stay within its limit however long the list is.
  EXPECT_LE(rows->kept(), RowDelegate::kMaxKept);
}
