// Cells of one size in a column (or a row) that stand in a page or a scroll area without a widget each:
// the widget is as long as all of them, paints only the cells its exposed part touches (each from a kept
// picture while it is at rest), and answers taps, the pointer and tooltips by the regions a cell names.
// A list of ten thousand people costs what the few in sight cost.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <functional>

class PaintedRows : public QWidget {
  Q_OBJECT
 public:
  // A region of a cell that takes taps (in the cell's coordinates); "" names the whole cell.
  struct Hit {
    QRectF rect;
    QString name;
    bool enabled = true;
  };
  // What a cell is painted with besides its content.
  struct State {
    bool hovered = false;
    QString over;  // the region under the pointer
    QString down;  // the region held down, "" for none (or the whole cell: see downCell)
    bool downCell = false;
  };
  struct Hooks {
    // What cell i shows; a cell at rest is painted from its picture until this changes. "" keeps none.
    std::function<QString(int i)> key;
    std::function<void(QPainter& p, int i, const QRect& rect, const State& state)> paint;
    std::function<QList<Hit>(int i, const QSize& size)> hits;
    std::function<void(int i, const QString& hit)> tapped;
    // The tooltip's plain text for a region of a cell ("" for none).
    std::function<QString(int i, const QString& hit)> tip;
  };

  static constexpr int kKept = 256;  // pictures kept before the oldest go

  explicit PaintedRows(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

  void setHooks(Hooks hooks);
  // The extent of one cell along the list (a row's height, a column's width) and the gap between cells.
  void setCell(int extent, int gap = 0);
  void setCount(int count);
  int count() const { return _count; }
  // How many cells fit: the widget cannot be longer than Qt allows.
  int shownCount() const;
  // Cell i's rectangle in the widget.
  QRect cellRect(int i) const;
  int cellAt(const QPoint& pos) const;
  // A region of cell i in the widget, empty when the cell has none of that name.
  QRect hitRect(int i, const QString& hit) const;
  // Paints cell i anew (what it shows changed outside its key, or its key should be read again).
  void refresh(int i);
  void refreshAll();
  // The width (or, across a row, the height) the widget asks for.
  void setHintBreadth(int px);
  // Cells painted (not copied from a picture) since the start.
  int painted() const { return _painted; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Target {
    int cell = -1;
    QString hit;
    bool whole = false;  // the cell's own region
  };
  Target _targetAt(const QPoint& pos) const;
  void _setHover(int cell);
  void _syncCursor(const QPoint& pos);
  void _resize();
  void _paintCell(QPainter& p, int i, const QRect& r);

  Qt::Orientation _orientation;
  Hooks _hooks;
  int _extent = 40, _gap = 0, _count = 0, _breadth = -1;
  int _hover = -1;
  QString _over;
  Target _down;
  bool _downInside = false;
  QHash<QString, QPixmap> _pictures;
  QList<QString> _order;  // oldest first
  int _painted = 0;
};
