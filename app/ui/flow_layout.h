// A layout that flows its items in rows, wrapping at the width it gets, each row left-aligned or centred.
#pragma once

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
  Q_OBJECT
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 4, int vSpacing = 4);
  ~FlowLayout() override;

  void setSpacings(int hSpacing, int vSpacing);
  // Qt::AlignLeft (default) or Qt::AlignHCenter for the items of each row; AlignVCenter centres the rows
  // in the height given.
  void setRowAlignment(Qt::Alignment alignment);

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(_items.size()); }
  QLayoutItem* itemAt(int index) const override { return _items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int _arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _h, _v;
  Qt::Alignment _rowAlign = Qt::AlignLeft;
};
