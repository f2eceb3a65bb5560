#include "app/ui/history_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/ui/history_pictures.h"
#include "app/ui/history_source.h"
#include "app/ui/tokens.h"

CardDelegate::CardDelegate(Hooks hooks, QObject* parent)
    : QStyledItemDelegate(parent), _hooks(std::move(hooks)) {}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const int w = view ? view->viewport()->width() : option.rect.width();
  const QString key = _hooks.measureKey(index.row()) + u'|' + QString::number(w);
  auto it = _heights.constFind(key);
  if (it == _heights.constEnd()) {
    if (_heights.size() > 20000) _heights.clear();
    it = _heights.insert(key, _hooks.height(index.row(), w));
  }
  return QSize(w, *it);
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QString key = _hooks.paintKey(index.row()) + u'|' + QString::number(option.rect.width()) + u'x' +
                      QString::number(option.rect.height()) + u'|' + QString::number(dpr);
  auto it = _pictures.constFind(key);
  if (it == _pictures.constEnd()) {
    QPixmap pm(option.rect.size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(_background.isValid() ? _background : QColor(Qt::transparent));
    {
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      _hooks.paint(p, index.row(), QRect(QPoint(0, 0), option.rect.size()));
    }
    ++_painted;
    while (_order.size() >= kKept)
      _pictures.remove(_order.takeFirst());
    _order.append(key);
    it = _pictures.insert(key, pm);
  }
  painter->drawPixmap(option.rect.topLeft(), *it);
}

// ---- CardListView ----

CardListView::CardListView(QWidget* parent) : RowListView(parent) {
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  verticalScrollBar()->setSingleStep(24);
  setBackground(pal::c(pal::page));
}

void CardListView::setBackground(QColor colour) {
  _background = colour;
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, colour);
  pal.setColor(QPalette::Window, colour);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  if (auto* d = qobject_cast<CardDelegate*>(itemDelegate())) d->setBackground(colour);
  viewport()->update();
}

void CardListView::repaintRow(int row) {
  if (row < 0 || !model() || row >= model()->rowCount()) return;
  const QRect r = visualRect(model()->index(row, 0));
  if (r.isValid() && r.intersects(viewport()->rect())) viewport()->update(r);
}

void CardListView::mousePressEvent(QMouseEvent* event) {
  _pressAt = event->position().toPoint();
  _pressRow = event->button() == Qt::LeftButton ? indexAt(_pressAt).row() : -1;
  event->accept();
}

void CardListView::mouseMoveEvent(QMouseEvent* event) {
  if (_pressRow >= 0 && (event->position().toPoint() - _pressAt).manhattanLength() > 12) _pressRow = -1;
  event->accept();
}

void CardListView::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void CardListView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int row = indexAt(at).row();
  const bool tap = event->button() == Qt::LeftButton && row >= 0 && row == _pressRow &&
                   (at - _pressAt).manhattanLength() <= 12;
  _pressRow = -1;
  event->accept();
  if (!tap) return;
  const QRect r = visualRect(model()->index(row, 0));
  tapped(row, QPointF(at - r.topLeft()));
}

PaintedList setUpPaintedList(CardListView* view, QAbstractItemModel* model, CardDelegate::Hooks hooks,
                             const std::shared_ptr<HistorySource>& source, QSize pictureBox,
                             bool sharedPictures) {
  PaintedList out;
  out.delegate = new CardDelegate(std::move(hooks), view);
  view->setItemDelegate(out.delegate);
  out.delegate->setBackground(view->background());
  view->setModel(model);
  std::weak_ptr<HistorySource> weak = source;
  out.pictures = new PictureShelf(
      [weak](QString id) -> QCoro::Task<ImgCache::Bytes> {
        const std::shared_ptr<HistorySource> s = weak.lock();
        if (!s) co_return std::nullopt;
        co_return co_await s->image(id);
      },
      pictureBox, sharedPictures, view);
  return out;
}
