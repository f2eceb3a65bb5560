#include "app/screens/character_gallery_grid.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/screens/character_tile.h"

namespace {

// Tiles kept aside for cells that come into sight.
constexpr int kSpare = 6;

}  // namespace

GalleryGrid::GalleryGrid(Timers& timers, double previewSize, QWidget* parent)
    : QWidget(parent), _timers(timers), _previewSize(previewSize) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void GalleryGrid::setBind(std::function<void(CharTile*, int)> bind) {
  _bind = std::move(bind);
  rebind();
}

void GalleryGrid::setCount(int count) {
  count = std::max(0, count);
  for (auto it = _live.begin(); it != _live.end();) {
    if (it.key() < count) {
      ++it;
      continue;
    }
    it.value()->hide();
    _spare.append(it.value());
    it = _live.erase(it);
  }
  _count = count;
  updateGeometry();
  rebind();
}

void GalleryGrid::rebind() {
  if (_bind)
    for (auto it = _live.cbegin(); it != _live.cend(); ++it)
      _bind(it.value(), it.key());
  _sync();
}

int GalleryGrid::heightForWidth(int width) const {
  if (_count == 0) return 0;
  const double cell = (width - kGap * (kColumns - 1)) / double(kColumns);
  const int rows = (_count + kColumns - 1) / kColumns;
  return int(std::ceil(rows * cell / kAspect + (rows - 1) * kGap));
}

QSize GalleryGrid::sizeHint() const {
  return QSize(320, heightForWidth(320));
}

QRect GalleryGrid::cellRect(int i) const {
  if (i < 0 || i >= _count) return {};
  const double cell = (width() - kGap * (kColumns - 1)) / double(kColumns);
  const double h = cell / kAspect;
  const int r = i / kColumns, c = i % kColumns;
  return QRectF(QPointF(c * (cell + kGap), r * (h + kGap)), QSizeF(cell, h)).toRect();
}

void GalleryGrid::resizeEvent(QResizeEvent*) {
  for (auto it = _live.cbegin(); it != _live.cend(); ++it)
    it.value()->setGeometry(cellRect(it.key()));
  _sync();
}

void GalleryGrid::showEvent(QShowEvent*) {
  _watchScroll();
  _sync();
}

void GalleryGrid::moveEvent(QMoveEvent*) {
  _sync();
}

void GalleryGrid::_watchScroll() {
  if (_scroll) return;
  for (QWidget* p = parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      _scroll = area;
      connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _sync(); });
      connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _sync(); });
      return;
    }
}

void GalleryGrid::_sync() {
  if (_count == 0 || width() <= 0) return;
  // What the page shows of the grid, a screen more above and below; everything when nothing scrolls it.
  QRect sight = rect();
  if (_scroll && _scroll->viewport()) {
    const QWidget* vp = _scroll->viewport();
    const QRect shown(mapFrom(vp, QPoint(0, 0)), vp->size());
    sight = shown.adjusted(0, -shown.height(), 0, shown.height()) & rect();
  }
  const double h = (width() - kGap * (kColumns - 1)) / double(kColumns) / kAspect + kGap;
  const int firstRow = std::max(0, int(std::floor(sight.top() / h)));
  const int lastRow = int(std::floor(sight.bottom() / h));
  const int first = firstRow * kColumns;
  const int last = std::min(_count - 1, (lastRow + 1) * kColumns - 1);
  for (auto it = _live.begin(); it != _live.end();) {
    if (sight.isValid() && it.key() >= first && it.key() <= last) {
      ++it;
      continue;
    }
    it.value()->hide();
    _spare.append(it.value());
    it = _live.erase(it);
  }
  for (int i = first; sight.isValid() && i <= last; ++i) {
    if (_live.contains(i)) continue;
    CharTile* tile = _spare.isEmpty() ? new CharTile(_timers, _previewSize, this) : _spare.takeLast();
    _live.insert(i, tile);
    tile->setGeometry(cellRect(i));
    if (_bind) _bind(tile, i);
    tile->show();
  }
  while (_spare.size() > kSpare)
    delete _spare.takeFirst();
}
