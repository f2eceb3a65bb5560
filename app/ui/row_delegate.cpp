/*
 * Sizes and paints rows through two caches built on the subclass's rowKey(): sizeHint() keeps a
 * height per key and width, paint() a pixmap per key, size, pixel ratio and hover state. _order
 * and _bytes mirror _pictures, so the three must change together.
 */
#include "app/ui/row_delegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <cmath>

RowDelegate::RowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void RowDelegate::forget() {
  _heights.clear();
  _pictures.clear();
  _order.clear();
  _bytes = 0;
}

// option.rect counts just when no item view stands behind the option.
int RowDelegate::_width(const QStyleOptionViewItem& option) {
  if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
  return option.rect.width();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int w = _width(option);
  const QString key = rowKey(index) + u'|' + QString::number(w);
  auto it = _heights.constFind(key);
  if (it == _heights.constEnd()) {
    // Past 2048 heights all are dropped at once; this comes before the insert, so the iterator
    // taken there stays valid.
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
    // Four bytes a pixel: 800 x 100 at ratio 2 is 1600 * 200 * 4 = 1,280,000 bytes and is kept;
    // 800 x 700 comes to 8,960,000, over the limit.
    const qint64 bytes =
        qint64(std::ceil(option.rect.width() * dpr)) * qint64(std::ceil(option.rect.height() * dpr)) * 4;
    if (bytes > kMaxPictureBytes) {
      // Only what the view shows of it is drawn.
      painter->save();
      painter->setClipRect(option.rect, Qt::IntersectClip);
      painter->translate(option.rect.topLeft());
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setRenderHint(QPainter::TextAntialiasing);
      paintRow(*painter, index, QRect(QPoint(0, 0), option.rect.size()), hovered);
      painter->restore();
      return;
    }
    QPixmap pm(option.rect.size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
      // This painter must end with the block, before pm is copied into the hash.
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      paintRow(p, index, QRect(QPoint(0, 0), option.rect.size()), hovered);
    }
    // Evicts in order of insertion; a cache hit doesn't make a picture younger. One picture is far
    // below the whole budget, so the loop can always make room.
    while (!_order.isEmpty() && (_order.size() >= kMaxKept || _bytes + bytes > kMaxKeptBytes)) {
      const QPixmap old = _pictures.take(_order.takeFirst());
      _bytes -= qint64(old.width()) * old.height() * 4;
    }
    _order.append(key);
    _bytes += qint64(pm.width()) * pm.height() * 4;
    it = _pictures.insert(key, pm);
  }
  painter->drawPixmap(option.rect.topLeft(), *it);
}
