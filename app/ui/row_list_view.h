// A list of painted rows of different heights that measures only what comes into sight: the other rows
// stand at an estimated height until they come near the viewport, and measuring them keeps what the reader
// sees where it is. Opening a long list costs what its visible rows cost, not what all of them do.
#pragma once

#include <QAbstractItemView>
#include <functional>
#include <vector>

class RowListView : public QAbstractItemView {
  Q_OBJECT
 public:
  explicit RowListView(QWidget* parent = nullptr);

  // A row's height at a width without measuring it; without one every row is measured.
  void setEstimate(std::function<int(int row, int width)> estimate);
  // Lays out what is in sight now rather than at the next event.
  void layoutNow();
  // How many rows have been measured since the last change of width or model.
  int measuredRows() const;
  // The whole list's height, estimates included.
  qint64 contentHeight() const;
  // The row under the pointer, -1 for none (for painting hovered rows).
  int hoveredRow() const { return _hover; }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void setModel(QAbstractItemModel* model) override;
  void reset() override;
  void doItemsLayout() override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = {}) override;
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void _rowsRemoved(const QModelIndex& parent, int first, int last);
  void _restart();
  void _syncWidth() const;
  void _offsets() const;
  int _rowAt(qint64 y) const;
  int _measure(int row) const;
  // Measures the unmeasured rows in and near the viewport and keeps the reader's place.
  void _settle();
  void _setHover(int row);

  std::function<int(int, int)> _estimate;
  mutable std::vector<int> _heights;  // -1 until estimated
  mutable std::vector<char> _measured;
  mutable std::vector<qint64> _tops;  // one more than the rows: the last is the whole height
  mutable bool _dirty = true;
  mutable int _width = -1;
  bool _settling = false;
  int _hover = -1;
};
