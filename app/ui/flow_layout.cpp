/*
 * Places items in rows at their preferred sizes, starting a new row when the next item would not
 * fit. heightForWidth() and setGeometry() both go through _arrange(), so the measured height and
 * the placed rows agree.
 */
#include "app/ui/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), _h(hSpacing), _v(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // takeAt() returns null once the list is empty, which ends the loop.
  while (QLayoutItem* item = takeAt(0))
    delete item;
}

void FlowLayout::setSpacings(int hSpacing, int vSpacing) {
  _h = hSpacing;
  _v = vSpacing;
  invalidate();
}

void FlowLayout::setRowAlignment(Qt::Alignment alignment) {
  _rowAlign = alignment;
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) {
  _items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= _items.size()) return nullptr;
  return _items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const {
  return _arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
  // One row of everything: the width it would like.
  int w = 0, h = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += (w > 0 ? _h : 0) + s.width();
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
  QSize s;
  for (QLayoutItem* item : _items)
    s = s.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  _arrange(rect, true);
}

// Builds the rows first, then moves the items only when apply is set; returns the height with
// margins either way.
int FlowLayout::_arrange(const QRect& rect, bool apply) const {
  const QRect r = rect.marginsRemoved(contentsMargins());
  struct Row {
    QList<QLayoutItem*> items;
    int width = 0, height = 0;
  };
  QList<Row> rows;
  Row row;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    const int add = (row.items.isEmpty() ? 0 : _h) + s.width();
    // With 100 px and a spacing of 4, two items of 40 take 84 and a third would reach 128, so it
    // wraps. The check for an empty row lets an item wider than the layout have a row to itself.
    if (!row.items.isEmpty() && row.width + add > r.width()) {
      rows.append(row);
      row = Row{};
    }
    row.width += (row.items.isEmpty() ? 0 : _h) + s.width();
    row.height = std::max(row.height, s.height());
    row.items.append(item);
  }
  if (!row.items.isEmpty()) rows.append(row);
  int total = 0;
  for (const Row& rw : rows)
    total += (total > 0 ? _v : 0) + rw.height;
  if (apply) {
    int y = r.y();
    if ((_rowAlign & Qt::AlignVCenter) && r.height() > total) y += (r.height() - total) / 2;
    for (const Row& rw : rows) {
      int x = r.x();
      // A row wider than the space starts at the left edge instead of moving out past it.
      if (_rowAlign & Qt::AlignHCenter) x += std::max(0, (r.width() - rw.width) / 2);
      for (QLayoutItem* item : rw.items) {
        const QSize s = item->sizeHint();
        // Items shorter than their row are centred in its height.
        item->setGeometry(QRect(QPoint(x, y + (rw.height - s.height()) / 2), s));
        x += s.width() + _h;
      }
      y += rw.height + _v;
    }
  }
  const QMargins m = contentsMargins();
  return total + m.top() + m.bottom();
}
