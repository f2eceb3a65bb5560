// Rows of long lists (conversations, friends, messages): each row is measured once per width and painted
// from a kept picture until its key changes. The pictures together stay within a budget of bytes, and a
// row too tall for one is painted where it stands instead.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

class RowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kMaxKept = 512;                   // pictures kept before the oldest go
  static constexpr qint64 kMaxKeptBytes = 48ll << 20;    // and their pixels at most
  static constexpr qint64 kMaxPictureBytes = 4ll << 20;  // a taller row is not kept

  explicit RowDelegate(QObject* parent = nullptr);

  // What the row shows, in one text: a changed key measures and paints the row anew.
  virtual QString rowKey(const QModelIndex& index) const = 0;
  virtual int rowHeight(const QModelIndex& index, int width) const = 0;
  // Paints the row into rect (its top-left is (0, 0) in a kept picture).
  virtual void paintRow(QPainter& p, const QModelIndex& index, const QRect& rect, bool hovered) const = 0;

  // Drops every kept picture and height (after a change of look).
  void forget();
  int kept() const { return int(_pictures.size()); }
  qint64 keptBytes() const { return _bytes; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  static int _width(const QStyleOptionViewItem& option);

  mutable QHash<QString, int> _heights;
  mutable QHash<QString, QPixmap> _pictures;
  mutable QList<QString> _order;  // oldest first
  mutable qint64 _bytes = 0;
};
