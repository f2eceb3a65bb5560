/*
 * Lays out equal cells by arithmetic and leaves their content, regions and reactions to a set of
 * hooks. A paint turns the exposed strip into a range of cell numbers; a cell that is neither
 * hovered nor pressed and has a key is copied from a kept picture, the others are painted live
 * with their state. Pointer and tooltip events go the other way, from a point to a cell to the
 * first region that takes it. A press is remembered in _down, and the tap is reported only if the
 * left button's release lands on the same cell and region.
 */
#include "app/ui/painted_rows.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "app/ui/plain_text.h"

PaintedRows::PaintedRows(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), _orientation(orientation) {
  setMouseTracking(true);
  if (_orientation == Qt::Vertical)
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  else
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  _resize();
}

void PaintedRows::setHooks(Hooks hooks) {
  _hooks = std::move(hooks);
  refreshAll();
}

void PaintedRows::setCell(int extent, int gap) {
  // At least 1, because the step _extent + _gap divides positions in cellAt and paintEvent.
  _extent = std::max(1, extent);
  _gap = std::max(0, gap);
  _resize();
  refreshAll();
}

void PaintedRows::setCount(int count) {
  count = std::max(0, count);
  if (count == _count) return;
  _count = count;
  // Hover and press are cell numbers, so they lapse when their cell is gone; pictures go by key
  // and stay.
  if (_hover >= _count) _hover = -1;
  if (_down.cell >= _count) _down = {};
  _resize();
  update();
}

// n cells have only n - 1 gaps, hence the added _gap in the division: with cells of 40 and no gap,
// 16777215 / 40 lets 419430 stand.
int PaintedRows::shownCount() const {
  // Qt caps a widget's length; cells beyond it could never be reached.
  const qint64 fit = (qint64(QWIDGETSIZE_MAX) + _gap) / (_extent + _gap);
  return int(std::min<qint64>(_count, fit));
}

void PaintedRows::_resize() {
  const int n = shownCount();
  const int length = n == 0 ? 0 : n * _extent + (n - 1) * _gap;
  if (_orientation == Qt::Vertical)
    setFixedHeight(length);
  else
    setFixedWidth(length);
  updateGeometry();
}

QSize PaintedRows::sizeHint() const {
  const int n = shownCount();
  const int length = n == 0 ? 0 : n * _extent + (n - 1) * _gap;
  if (_orientation == Qt::Vertical) return QSize(_breadth >= 0 ? _breadth : 240, length);
  return QSize(length, _breadth >= 0 ? _breadth : _extent);
}

void PaintedRows::setHintBreadth(int px) {
  _breadth = px;
  updateGeometry();
}

QRect PaintedRows::cellRect(int i) const {
  if (i < 0 || i >= shownCount()) return {};
  const int at = i * (_extent + _gap);
  return _orientation == Qt::Vertical ? QRect(0, at, width(), _extent) : QRect(at, 0, _extent, height());
}

int PaintedRows::cellAt(const QPoint& pos) const {
  if (!rect().contains(pos)) return -1;
  const int along = _orientation == Qt::Vertical ? pos.y() : pos.x();
  const int i = along / (_extent + _gap);
  // With cells of 40 and gaps of 8, position 90 gives cell 1 and an offset of 42, past its 40, so
  // it belongs to none; 87 gives offset 39 and cell 1.
  if (i >= shownCount() || along - i * (_extent + _gap) >= _extent) return -1;  // in a gap
  return i;
}

QRect PaintedRows::hitRect(int i, const QString& hit) const {
  const QRect cell = cellRect(i);
  if (cell.isEmpty() || !_hooks.hits) return {};
  for (const Hit& h : _hooks.hits(i, cell.size()))
    if (h.name == hit) return h.rect.toAlignedRect().translated(cell.topLeft()) & cell;
  return {};
}

// The first match in the hook's order wins. A named region needs the point inside it; an unnamed
// one without a rectangle takes the whole cell, so named regions must be listed before it. A point
// no region takes yields cell -1, even inside a cell.
PaintedRows::Target PaintedRows::_targetAt(const QPoint& pos) const {
  Target t;
  t.cell = cellAt(pos);
  if (t.cell < 0 || !_hooks.hits) return {};
  const QRect cell = cellRect(t.cell);
  const QPointF in = QPointF(pos - cell.topLeft());
  for (const Hit& h : _hooks.hits(t.cell, cell.size())) {
    if (!h.rect.contains(in) && !h.name.isEmpty()) continue;
    if (h.name.isEmpty() && !h.rect.isEmpty() && !h.rect.contains(in)) continue;
    if (!h.enabled) return {t.cell, QStringLiteral("\x1f"), false};  // taken, and nothing happens
    t.hit = h.name;
    t.whole = h.name.isEmpty();
    return t;
  }
  return {};
}

void PaintedRows::refresh(int i) {
  const QRect r = cellRect(i);
  if (r.isEmpty()) return;
  if (_hooks.key) {
    const QString k = _hooks.key(i);
    for (auto it = _pictures.begin(); it != _pictures.end();) {
      // A picture's key is the cell's key plus size and pixel ratio, so the prefix finds its
      // pictures of each size. Pictures under a former key are not found here; they wait for
      // eviction or refreshAll.
      if (it.key().startsWith(k + u'|')) {
        _order.removeAll(it.key());
        it = _pictures.erase(it);
      } else {
        ++it;
      }
    }
  }
  update(r);
}

void PaintedRows::refreshAll() {
  _pictures.clear();
  _order.clear();
  update();
}

void PaintedRows::_paintCell(QPainter& p, int i, const QRect& r) {
  ++_painted;
  p.save();
  p.translate(r.topLeft());
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  State st;
  st.hovered = i == _hover;
  if (st.hovered) st.over = _over;
  // A press dragged off its region is painted as released until the pointer returns.
  if (_down.cell == i && _downInside) {
    st.down = _down.hit;
    st.downCell = _down.whole;
  }
  _hooks.paint(p, i, QRect(QPoint(0, 0), r.size()), st);
  p.restore();
}

void PaintedRows::paintEvent(QPaintEvent* event) {
  if (!_hooks.paint || shownCount() == 0) return;
  const QRect dirty = event->rect();
  const int step = _extent + _gap;
  const int from = _orientation == Qt::Vertical ? dirty.top() : dirty.left();
  const int to = _orientation == Qt::Vertical ? dirty.bottom() : dirty.right();
  const int first = std::max(0, from / step);
  const int last = std::min(shownCount() - 1, to / step);
  QPainter p(this);
  const double dpr = devicePixelRatioF();
  for (int i = first; i <= last; ++i) {
    const QRect r = cellRect(i);
    // Pictures carry no hover or press, so only a cell at rest may use or make one; cells with
    // equal keys and sizes share it.
    const bool atRest = i != _hover && _down.cell != i;
    const QString key = atRest && _hooks.key ? _hooks.key(i) : QString();
    if (key.isEmpty()) {
      _paintCell(p, i, r);
      continue;
    }
    const QString pictureKey = key + u'|' + QString::number(r.width()) + u'x' + QString::number(r.height()) +
                               u'@' + QString::number(dpr);
    auto it = _pictures.constFind(pictureKey);
    if (it == _pictures.constEnd()) {
      QPixmap pm(r.size() * dpr);
      pm.setDevicePixelRatio(dpr);
      pm.fill(Qt::transparent);
      {
        // The scope ends this painter before the picture is copied into the hash and drawn.
        QPainter pp(&pm);
        _paintCell(pp, i, QRect(QPoint(0, 0), r.size()));
      }
      // The oldest made goes first, however recently it was drawn.
      while (_order.size() >= kKept)
        _pictures.remove(_order.takeFirst());
      _order.append(pictureKey);
      it = _pictures.insert(pictureKey, pm);
    }
    p.drawPixmap(r.topLeft(), *it);
  }
}

void PaintedRows::mousePressEvent(QMouseEvent* event) {
  const Target t = _targetAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || t.cell < 0) {
    event->ignore();
    return;
  }
  event->accept();
  // A disabled region swallows the press without starting one, so it doesn't reach the parent.
  if (t.hit == QStringLiteral("\x1f")) return;
  _down = t;
  _downInside = true;
  update(cellRect(t.cell));
}

void PaintedRows::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (!(event->buttons() & Qt::LeftButton)) {
    // Before _over is compared, since a new cell clears it. With the left button held the hover
    // stays where it was.
    _setHover(cellAt(pos));
    const Target t = _targetAt(pos);
    const QString over = t.cell == _hover && !t.whole && t.hit != QStringLiteral("\x1f") ? t.hit : QString();
    if (over != _over) {
      _over = over;
      update(cellRect(_hover));
    }
  }
  _syncCursor(pos);
  if (_down.cell < 0) {
    event->ignore();
    return;
  }
  const Target t = _targetAt(pos);
  const bool inside = t.cell == _down.cell && t.hit == _down.hit;
  if (inside != _downInside) {
    _downInside = inside;
    update(cellRect(_down.cell));
  }
}

void PaintedRows::mouseReleaseEvent(QMouseEvent* event) {
  if (_down.cell < 0) {
    event->ignore();
    return;
  }
  // Cleared before anything is reported, so the cell is no longer painted as held. Release of
  // another button ends the press too, but doesn't tap.
  const Target was = std::exchange(_down, Target{});
  const Target t = _targetAt(event->position().toPoint());
  update(cellRect(was.cell));
  _setHover(cellAt(event->position().toPoint()));
  if (event->button() == Qt::LeftButton && t.cell == was.cell && t.hit == was.hit && _hooks.tapped) {
    const auto tapped = _hooks.tapped;  // the tap may replace the hooks or delete this
    tapped(was.cell, was.hit);
  }
}

void PaintedRows::leaveEvent(QEvent* event) {
  _setHover(-1);
  QWidget::leaveEvent(event);
}

void PaintedRows::_setHover(int cell) {
  if (cell == _hover) return;
  _over.clear();
  const int old = std::exchange(_hover, cell);
  update(cellRect(old));
  update(cellRect(cell));
}

void PaintedRows::_syncCursor(const QPoint& pos) {
  const Target t = _targetAt(pos);
  const bool live = t.cell >= 0 && t.hit != QStringLiteral("\x1f");
  if (live)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

bool PaintedRows::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int cell = cellAt(help->pos());
    const Target t = _targetAt(help->pos());
    // The whole cell and a disabled region both ask for the tip with an empty name.
    const QString hit = t.cell == cell && !t.whole && t.hit != QStringLiteral("\x1f") ? t.hit : QString();
    QString text;
    if (cell >= 0 && _hooks.tip) text = _hooks.tip(cell, hit);
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      // Given the cell's rectangle, Qt hides the tip once the pointer leaves it.
      QToolTip::showText(help->globalPos(), plain_text::tip(text), this, cellRect(cell));
    }
    return true;
  }
  return QWidget::event(event);
}
