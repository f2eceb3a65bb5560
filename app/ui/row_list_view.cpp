/*
 * Lays out and paints rows of different heights from parallel arrays: _heights, _measured and
 * _tops, the running sum that _offsets() rebuilds when _dirty is set. Estimates fill the heights
 * first; _settle() replaces them by the delegate's sizes around the viewport and moves the scroll
 * bar so the reader's place holds. Scrolling, resizing and delayed layouts end in _settle(), while
 * painting and hit-testing find rows with _rowAt(). Code that changes a height or the number of
 * rows must set _dirty, and _rowAt() needs _offsets() to have run.
 */
#include "app/ui/row_list_view.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace {

// Rows this far above and below the viewport (in viewport heights) are measured before they show.
constexpr double kAhead = 0.5;
// Passes of measuring: each may bring other rows into sight when the measured ones came out shorter.
constexpr int kPasses = 8;

}  // namespace

RowListView::RowListView(QWidget* parent) : QAbstractItemView(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar's value is used as a pixel offset throughout, so the view must scroll by pixels.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
}

void RowListView::setEstimate(std::function<int(int, int)> estimate) {
  _estimate = std::move(estimate);
  _restart();
}

void RowListView::setModel(QAbstractItemModel* m) {
  if (model()) disconnect(model(), nullptr, this, nullptr);
  QAbstractItemView::setModel(m);
  if (m) {
    // Insertions and data changes arrive through virtual slots the base class connects. Its
    // removal slot runs before the rows go, so the signal sent afterwards is connected here.
    connect(m, &QAbstractItemModel::rowsRemoved, this, &RowListView::_rowsRemoved);
    connect(m, &QAbstractItemModel::layoutChanged, this, [this] { _restart(); });
    connect(m, &QAbstractItemModel::rowsMoved, this, [this] { _restart(); });
  }
  _restart();
}

void RowListView::reset() {
  QAbstractItemView::reset();
  _restart();
}

// Forgets all heights and sizes the arrays to the model, none without one. The layout is only
// scheduled, so several changes in a row cost one pass.
void RowListView::_restart() {
  const int n = model() ? model()->rowCount(rootIndex()) : 0;
  _heights.assign(size_t(n), -1);
  _measured.assign(size_t(n), 0);
  _dirty = true;
  _hover = -1;
  scheduleDelayedItemsLayout();
}

// Const, with mutable state behind it, because const queries such as visualRect() get here through
// _offsets(). _width starts at -1, so the first call always takes the new width.
void RowListView::_syncWidth() const {
  const int w = viewport()->width();
  if (w == _width) return;
  // Every height depends on the width: estimated again, measured again as rows come into sight.
  _width = w;
  std::fill(_heights.begin(), _heights.end(), -1);
  std::fill(_measured.begin(), _measured.end(), 0);
  _dirty = true;
}

void RowListView::_offsets() const {
  _syncWidth();
  if (!_dirty) return;
  const size_t n = _heights.size();
  _tops.resize(n + 1);
  qint64 y = 0;
  for (size_t i = 0; i < n; ++i) {
    _tops[i] = y;
    // Negative means unknown, hence the clamp to 0 on what comes back. Without an estimate each
    // unknown row is measured right here, and _settle() finds nothing left to do.
    if (_heights[i] < 0) {
      const int row = int(i);
      _heights[i] = std::max(0, _estimate ? _estimate(row, _width) : _measure(row));
      if (!_estimate) _measured[i] = 1;
    }
    // Heights 40, 60 and 30 give the tops 0, 40, 100 and, as the last entry, 130.
    y += _heights[i];
  }
  _tops[n] = y;
  _dirty = false;
}

// Uses _width as it stands, so _syncWidth() must have run; the callers go through _offsets()
// first.
int RowListView::_measure(int row) const {
  const QModelIndex index = model()->index(row, 0, rootIndex());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = QRect(0, 0, _width, 0);
  return std::max(0, itemDelegateForIndex(index)->sizeHint(option, index).height());
}

int RowListView::measuredRows() const {
  return int(std::count(_measured.begin(), _measured.end(), char(1)));
}

qint64 RowListView::contentHeight() const {
  _offsets();
  return _tops.empty() ? 0 : _tops.back();
}

// Leaves the last entry, the whole height, out of the search, so a y past the end gives the last
// row and a negative one row 0. With tops 0, 40, 100, 130, y = 40 gives row 1 and y = 500 row 2.
// _tops must not be empty.
int RowListView::_rowAt(qint64 y) const {
  // The last row whose top is at or above y.
  const auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, y);
  return int(std::max<std::ptrdiff_t>(0, (it - _tops.begin()) - 1));
}

int RowListView::verticalOffset() const {
  return verticalScrollBar()->value();
}

QRect RowListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model()) return {};
  _offsets();
  const size_t row = size_t(index.row());
  if (row >= _heights.size()) return {};
  const qint64 top = _tops[row] - verticalOffset();
  // Tops are 64-bit but QRect holds ints; half the int range leaves room to add the height without
  // overflow.
  return QRect(0, int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)), viewport()->width(), _heights[row]);
}

QModelIndex RowListView::indexAt(const QPoint& point) const {
  if (!model() || _heights.empty()) return {};
  _offsets();
  const qint64 y = qint64(point.y()) + verticalOffset();
  // Checked here because _rowAt() would answer with the last row for a point below the list.
  if (y < 0 || y >= _tops.back() || point.x() < 0 || point.x() >= viewport()->width()) return {};
  return model()->index(_rowAt(y), 0, rootIndex());
}

void RowListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model()) return;
  _offsets();
  const size_t row = size_t(index.row());
  if (row >= _heights.size()) return;
  // The row needs its real height before it can be aligned, and the bar its new range before
  // setValue(), which would otherwise stop at the old maximum.
  if (!_measured[row]) {
    _heights[row] = _measure(int(row));
    _measured[row] = 1;
    _dirty = true;
    _offsets();
    updateGeometries();
  }
  const qint64 top = _tops[row], bottom = _tops[row + 1];
  const int vh = viewport()->height();
  const int value = verticalOffset();
  qint64 to = value;
  switch (hint) {
    case PositionAtTop:
      to = top;
      break;
    case PositionAtBottom:
      to = bottom - vh;
      break;
    case PositionAtCenter:
      // A row from 100 to 140 in a viewport of 300 gives 100 - (300 - 40) / 2 = -30, which the
      // clamp below turns into 0.
      to = top - (vh - (bottom - top)) / 2;
      break;
    case EnsureVisible:
      if (top < value)
        to = top;
      else if (bottom > value + vh)
        to = bottom - vh;
      break;
  }
  verticalScrollBar()->setValue(int(std::clamp<qint64>(to, 0, INT_MAX)));
}

QModelIndex RowListView::moveCursor(CursorAction, Qt::KeyboardModifiers) {
  return currentIndex();
}

// New rows start unknown and unmeasured while the others keep their heights. start may equal the
// old count, which appends.
void RowListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  if (parent == rootIndex() && start >= 0 && size_t(start) <= _heights.size()) {
    const size_t n = size_t(end - start + 1);
    _heights.insert(_heights.begin() + start, n, -1);
    _measured.insert(_measured.begin() + start, n, 0);
    _dirty = true;
    // The hover stays with its row: on row 5, two rows inserted at 3 make it 7.
    if (_hover >= start) _hover += int(n);
    scheduleDelayedItemsLayout();
  }
  QAbstractItemView::rowsInserted(parent, start, end);
}

void RowListView::_rowsRemoved(const QModelIndex& parent, int first, int last) {
  if (parent != rootIndex() || first < 0 || size_t(last) >= _heights.size()) return;
  _heights.erase(_heights.begin() + first, _heights.begin() + last + 1);
  _measured.erase(_measured.begin() + first, _measured.begin() + last + 1);
  _dirty = true;
  // With rows 2 to 4 removed, a hover on 7 becomes 4 and one on 3 becomes -1.
  if (_hover >= first) _hover = _hover > last ? _hover - (last - first + 1) : -1;
  scheduleDelayedItemsLayout();
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QList<int>& roles) {
  if (topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex()) {
    const int last = std::min<int>(bottomRight.row(), int(_measured.size()) - 1);
    // The old height stands in until the row is measured again, so nothing moves meanwhile.
    for (int r = std::max(0, topLeft.row()); r <= last; ++r)
      _measured[size_t(r)] = 0;
    scheduleDelayedItemsLayout();
  }
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  viewport()->update();
}

void RowListView::updateGeometries() {
  _offsets();
  const qint64 total = _tops.empty() ? 0 : _tops.back();
  const int vh = viewport()->height();
  verticalScrollBar()->setPageStep(vh);
  // 1000 of content in a viewport of 300 gives a maximum of 700, where the last row ends at the
  // bottom edge; a list that fits gives 0.
  verticalScrollBar()->setRange(0, int(std::clamp<qint64>(total - vh, 0, INT_MAX)));
  QAbstractItemView::updateGeometries();
}

void RowListView::doItemsLayout() {
  QAbstractItemView::doItemsLayout();
  _settle();
}

// The first call does nothing unless a layout is pending, so the rows are settled explicitly as
// well.
void RowListView::layoutNow() {
  executeDelayedItemsLayout();
  _settle();
}

void RowListView::_settle() {
  // Moving the bar below calls scrollContentsBy(), which calls _settle() again; the flag stops
  // that recursion.
  if (_settling || !model() || _heights.empty() || viewport()->width() <= 0) return;
  _settling = true;
  QScrollBar* bar = verticalScrollBar();
  for (int pass = 0; pass < kPasses; ++pass) {
    _offsets();
    updateGeometries();
    const int value = bar->value();
    const int vh = viewport()->height();
    const qint64 total = _tops.back();
    // Where the reader is: at the end (which stays the end), or on a row at an offset.
    const bool atEnd = bar->maximum() > 0 && value >= bar->maximum();
    const int anchor = _rowAt(value);
    // At value 110 with the anchor's top at 100 the offset is 10; if rows above grow by 25, the
    // top becomes 125 and the bar goes to 135.
    const qint64 anchorOff = value - _tops[size_t(anchor)];
    const qint64 ahead = qint64(kAhead * vh);
    const int first = _rowAt(std::max<qint64>(0, value - ahead));
    // With a viewport of 600 at value 1000, rows from 700 to 1900 are covered; total - 1 keeps the
    // position inside the list.
    const int last = _rowAt(std::min<qint64>(total - 1, qint64(value) + vh + ahead));
    bool changed = false;
    for (int r = first; r <= last; ++r) {
      if (_measured[size_t(r)]) continue;
      _measured[size_t(r)] = 1;
      const int h = _measure(r);
      if (h == _heights[size_t(r)]) continue;
      _heights[size_t(r)] = h;
      changed = true;
    }
    if (!changed) break;
    _dirty = true;
    _offsets();
    updateGeometries();
    // Comes after updateGeometries(), since the bar clips to its range and that must already
    // reflect the new heights.
    bar->setValue(atEnd ? bar->maximum()
                        : int(std::clamp<qint64>(_tops[size_t(anchor)] + anchorOff, 0, INT_MAX)));
  }
  _settling = false;
  viewport()->update();
}

void RowListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  updateGeometries();
  _settle();
}

// The distances are ignored: rows are placed from the bar's value at each paint, so the whole
// viewport is repainted.
void RowListView::scrollContentsBy(int, int) {
  _settle();
  viewport()->update();
}

void RowListView::paintEvent(QPaintEvent* event) {
  // Runs a pending layout first, so the offsets read below are the settled ones.
  executeDelayedItemsLayout();
  if (!model() || _heights.empty()) return;
  _offsets();
  const int value = verticalOffset();
  const QRect dirty = event->rect();
  const int first = _rowAt(qint64(value) + dirty.top());
  const qint64 bottom = qint64(value) + dirty.bottom();
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // Starts at the row under the top of the dirty rectangle and stops at the first one that begins
  // below it.
  for (int r = first; r < int(_heights.size()) && _tops[size_t(r)] <= bottom; ++r) {
    if (_heights[size_t(r)] <= 0) continue;
    const QModelIndex index = model()->index(r, 0, rootIndex());
    QStyleOptionViewItem o = option;
    o.rect = QRect(0, int(_tops[size_t(r)] - value), viewport()->width(), _heights[size_t(r)]);
    o.state.setFlag(QStyle::State_MouseOver, r == _hover);
    itemDelegateForIndex(index)->paint(&painter, o, index);
  }
}

bool RowListView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::HoverEnter: {
      // Hover events aren't QMouseEvents, so the cast has to follow the event's type.
      const QPoint pos = event->type() == QEvent::MouseMove
                             ? static_cast<QMouseEvent*>(event)->position().toPoint()
                             : static_cast<QHoverEvent*>(event)->position().toPoint();
      const QModelIndex index = indexAt(pos);
      _setHover(index.isValid() ? index.row() : -1);
      break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
      _setHover(-1);
      break;
    default:
      break;
  }
  return QAbstractItemView::viewportEvent(event);
}

// Repaints just the row left and the row entered; either may be -1 and is then skipped.
void RowListView::_setHover(int row) {
  if (row == _hover) return;
  const int old = std::exchange(_hover, row);
  for (int r : {old, row})
    if (r >= 0 && model()) viewport()->update(visualRect(model()->index(r, 0, rootIndex())));
}
