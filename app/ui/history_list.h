// What the history's two long lists share: a model whose rows change in place (only the rows that
// differ are announced, so the view keeps its scroll), and a delegate that measures each row once per
// width and paints it from a kept picture until what it shows changes.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

#include "app/ui/row_list_view.h"

class HistorySource;
class PictureShelf;

// Rows of T, each with T::id (who it is), T::key (what it shows) and T::measure (what its height depends
// on). The list measures a row again on its dataChanged, so a row whose height stays is only repainted,
// through repaint.
template <class T>
class RowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(_rows.size());
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  const T& at(int i) const { return _rows[i]; }
  const QList<T>& rows() const { return _rows; }

  // Keeps the rows the old and new lists share at their two ends (with the new data); the middle is
  // replaced, and a kept row whose key changed is announced alone.
  void setRows(QList<T> rows) {
    const qsizetype oldN = _rows.size(), newN = rows.size();
    qsizetype head = 0;
    while (head < oldN && head < newN && _rows[head].id == rows[head].id)
      ++head;
    qsizetype tail = 0;
    while (tail < oldN - head && tail < newN - head && _rows[oldN - 1 - tail].id == rows[newN - 1 - tail].id)
      ++tail;
    QList<int> changed;
    QList<bool> resized;
    auto note = [&](qsizetype oldI, qsizetype newI) {
      if (sameLook ? sameLook(_rows[oldI], rows[newI]) : _rows[oldI].key == rows[newI].key) return;
      changed << int(newI);
      resized << (_rows[oldI].measure != rows[newI].measure);
    };
    for (qsizetype i = 0; i < head; ++i)
      note(i, i);
    for (qsizetype i = 0; i < tail; ++i)
      note(oldN - 1 - i, newN - 1 - i);
    const qsizetype oldMid = oldN - head - tail, newMid = newN - head - tail;
    if (oldMid > 0) {
      beginRemoveRows({}, int(head), int(head + oldMid - 1));
      _rows.remove(head, oldMid);
      endRemoveRows();
    }
    if (newMid > 0 && _rows.isEmpty()) {
      beginInsertRows({}, 0, int(newN - 1));
      _rows = std::move(rows);
      endInsertRows();
      return;
    }
    if (newMid > 0) {
      beginInsertRows({}, int(head), int(head + newMid - 1));
      QList<T> joined;
      joined.reserve(newN);
      for (qsizetype i = 0; i < head; ++i)
        joined.append(std::move(_rows[i]));
      for (qsizetype i = 0; i < newMid; ++i)
        joined.append(std::move(rows[head + i]));
      for (qsizetype i = head; i < _rows.size(); ++i)
        joined.append(std::move(_rows[i]));
      _rows = std::move(joined);
      endInsertRows();
    }
    // Kept rows take the new rows' data too: what they show differs only where announced.
    for (qsizetype i = 0; i < head; ++i)
      _rows[i] = std::move(rows[i]);
    for (qsizetype i = newN - tail; i < newN; ++i)
      _rows[i] = std::move(rows[i]);
    for (qsizetype k = 0; k < changed.size(); ++k) {
      const int i = changed[k];
      if (resized[k] || !repaint)
        emit dataChanged(index(i), index(i));
      else
        repaint(i);
    }
  }

  // Paints row i again where it stands.
  std::function<void(int row)> repaint;
  // Whether two rows of one id look alike, for rows whose key is made only when asked; else their keys.
  std::function<bool(const T& was, const T& now)> sameLook;

 private:
  QList<T> _rows;
};

// A row's height by its measure key and its picture by its paint key; at most kKept pictures, and no more
// pixels than kScreens screens of the list (those in view, those painted ahead, and the way back). Rows
// about to come into view are painted ahead on the lists' worker thread, so that a frame finds them ready;
// a row in view without one is painted at once.
class CardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kKept = 48;
  static constexpr int kScreens = 4;

  // Paints a row into rect (0, 0, width, height), from values only: it may run on the worker.
  using Job = std::function<void(QPainter& p, const QRect& rect)>;
  struct Hooks {
    std::function<QString(int row)> measureKey;  // what the height depends on
    std::function<int(int row, int width)> height;
    std::function<QString(int row)> paintKey;  // what the picture depends on (may start picture loads)
    std::function<void(QPainter& p, int row, const QRect& rect)> paint;
    std::function<Job(int row)> ahead;  // the row's picture painted off this thread; none: not now
  };

  explicit CardDelegate(Hooks hooks, QObject* parent = nullptr);
  // Drops the rows still to be painted ahead and waits for the one being painted, if any.
  ~CardDelegate() override;
  // Rows are painted on this colour, opaque, so that a frame only copies their pictures.
  void setBackground(QColor colour) { _background = colour; }
  // The screen the rows are shown on (device pixels): what the kept pictures may hold follows from it.
  void setScreen(QSize devicePixels);
  // The bytes the kept pictures hold (tests read it).
  qint64 keptBytes() const { return _keptBytes; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Pictures painted since the start: how often a row was drawn anew rather than from its picture; and of
  // those, how often a frame drew one itself, none being ready.
  int painted() const { return _painted; }
  int paintedInFrame() const { return _paintedInFrame; }
  // Row's height at a width, measured once.
  int measure(int row, int width) const;
  bool paintsAhead() const { return bool(_hooks.ahead); }
  // Paints row at its size on a device of that pixel ratio on the worker, unless its picture is kept or on
  // its way.
  void ahead(int row, QSize size, double dpr);

 private:
  struct Ticket;
  QString _key(int row, QSize size, double dpr) const;
  static QImage _draw(const Job& job, QSize size, double dpr, QColor background);
  void _keep(const QString& key, const QImage& image) const;
  // The row's picture from the worker when done; none when not asked for, being painted (the frame paints
  // it itself) or not begun (that job is dropped).
  QImage _claim(const QString& key);
  void _arrived(const QString& key);

  Hooks _hooks;
  QColor _background;
  mutable QHash<QString, int> _heights;
  mutable QHash<QString, QImage> _pictures;
  mutable QList<QString> _order;  // the one shown longest ago first
  mutable qint64 _keptBytes = 0;
  qint64 _mostBytes = qint64(kScreens) * 1024 * 1024 * 4;  // until the screen is known
  mutable int _painted = 0, _paintedInFrame = 0;
  QHash<QString, std::shared_ptr<Ticket>> _coming;  // painted ahead, not back yet
};

namespace history_screen {

// Where rows are painted ahead: on the lists' worker by default; tests run them at once.
using AheadRunner = std::function<void(std::function<void()> job)>;
void setAheadRunner(AheadRunner runner);

}  // namespace history_screen

// A list view of painted rows that scrolls by pixels and reports taps by row and point. Rows are measured
// as they come into view (at an estimated height until then, where the list gives one).
class CardListView : public RowListView {
  Q_OBJECT
 public:
  explicit CardListView(QWidget* parent = nullptr);
  // The page the rows lie on.
  void setBackground(QColor colour);
  QColor background() const { return _background; }
  // Paints row i again without laying the list out anew (its picture came, its clip plays).
  void repaintRow(int row);

 protected:
  // Paints what is in view, the worker taking some of it, then has the rows just past it painted ahead.
  void paintEvent(QPaintEvent* event) override;
  // A tap (press and release on one row without a drag) at pos in that row's coordinates.
  virtual void tapped(int row, const QPointF& pos) = 0;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPoint _pressAt;
  int _pressRow = -1;
  QColor _background;
};

// What both lists set up alike: the model, a delegate over the hooks on the view's page colour, and a
// shelf of pictures read from the source (through the shared cache, or each by a read of its own).
struct PaintedList {
  CardDelegate* delegate = nullptr;
  PictureShelf* pictures = nullptr;
};
PaintedList setUpPaintedList(CardListView* view, QAbstractItemModel* model, CardDelegate::Hooks hooks,
                             const std::shared_ptr<HistorySource>& source, QSize pictureBox,
                             bool sharedPictures);
