#include "app/ui/row_delegate.h"

#include <QAbstractItemView>
#include <QPainter>

RowDelegate::RowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void RowDelegate::forget() {
  _heights.clear();
  _pictures.clear();
  _order.clear();
}

int RowDelegate::_width(const QStyleOptionViewItem& option) {
  if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
  return option.rect.width();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int w = _width(option);
  const QString key = rowKey(index) + u'|' + QString::number(w);
  auto it = _heights.constFind(key);
  if (it == _heights.constEnd()) {
    if (_heights.size() > kMaxKept * 4) _heights.clear();
    it = _heights.insert(key, rowHeight(index, w));
  }
  return QSize(w, *it);
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  const bool hovered = option.state & QStyle::State_MouseOver;
  const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QString key = rowKey(index) + u'|' + QString::number(option.rect.width()) + u'x' +
                      QString::number(option.rect.height()) + u'|' + QString::number(dpr) +
                      (hovered ? QStringLiteral("|h") : QString());
  auto it = _pictures.constFind(key);
  if (it == _pictures.constEnd()) {
    QPixmap pm(option.rect.size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      paintRow(p, index, QRect(QPoint(0, 0), option.rect.size()), hovered);
    }
    while (_order.size() >= kMaxKept)
      _pictures.remove(_order.takeFirst());
    _order.append(key);
    it = _pictures.insert(key, pm);
  }
  painter->drawPixmap(option.rect.topLeft(), *it);
}
