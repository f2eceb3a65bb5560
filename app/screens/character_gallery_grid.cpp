/*
 * Shows two lists of characters while doing work only for what is near or in sight. The grid keeps
 * real tile widgets for the cells around the viewport: scrolling, moving, resizing or a new count
 * leads to _sync, which retires tiles to a spare list, reuses them for cells coming in and has the
 * bind callback fill them. The list of own characters has no child widgets: it paints the rows in
 * the dirty area, asks for a face when its row is first painted, and tests the mouse against the
 * same rectangles it draws.
 */
#include "app/screens/character_gallery_grid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/core/launch.h"
#include "app/screens/character_tile.h"
#include "app/ui/char_avatar.h"
#include "app/ui/picture_worker.h"
#include "app/ui/tokens.h"

namespace {

// Tiles kept aside for cells that come into sight.
constexpr int kSpare = 6;

}  // namespace

GalleryGrid::GalleryGrid(Timers& timers, double previewSize, int columns, double aspect, QWidget* parent)
    : QWidget(parent), _timers(timers), _previewSize(previewSize), _columns(columns), _aspect(aspect) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void GalleryGrid::setBind(std::function<void(CharTile*, int)> bind) {
  _bind = std::move(bind);
  rebind();
}

// Tiles past the new count are retired before the rebind, so the callback gets no index outside
// the list. This can't be left to _sync, which returns early when the count is zero.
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

// Refills the tiles already live; _sync then binds only those it adds, so no tile is filled twice.
void GalleryGrid::rebind() {
  if (_bind)
    for (auto it = _live.cbegin(); it != _live.cend(); ++it)
      _bind(it.value(), it.key());
  _sync();
}

int GalleryGrid::heightForWidth(int width) const {
  if (_count == 0) return 0;
  const double cell = (width - kGap * (_columns - 1)) / double(_columns);
  // Rounds up to whole rows: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, with two gaps between
  // them.
  const int rows = (_count + _columns - 1) / _columns;
  return int(std::ceil(rows * cell / _aspect + (rows - 1) * kGap));
}

QSize GalleryGrid::sizeHint() const {
  return QSize(320, heightForWidth(320));
}

QRect GalleryGrid::cellRect(int i) const {
  if (i < 0 || i >= _count) return {};
  const double cell = (width() - kGap * (_columns - 1)) / double(_columns);
  const double h = cell / _aspect;
  const int r = i / _columns, c = i % _columns;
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

// A move within the parent shifts the grid under the viewport even when the scroll value stays the
// same.
void GalleryGrid::moveEvent(QMoveEvent*) {
  _sync();
}

// Finds the nearest scroll area above the grid. It runs on show, when the grid has normally been
// placed in its page, and connects once while _scroll is set.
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
    // The viewport's rectangle in the grid's own coordinates. With its top at 1000 and a height of
    // 600, the sight below spans 400 to 2199 before it is clipped to the grid.
    const QRect shown(mapFrom(vp, QPoint(0, 0)), vp->size());
    sight = shown.adjusted(0, -shown.height(), 0, shown.height()) & rect();
  }
  // The distance from one row's top to the next, gap included, so dividing a y by it gives the
  // row.
  const double h = (width() - kGap * (_columns - 1)) / double(_columns) / _aspect + kGap;
  const int firstRow = std::max(0, int(std::floor(sight.top() / h)));
  const int lastRow = int(std::floor(sight.bottom() / h));
  const int first = firstRow * _columns;
  // The last cell of the last row in sight, held to the list: with 3 columns, lastRow 2 and 7
  // items, it is min(6, 8) = 6.
  const int last = std::min(_count - 1, (lastRow + 1) * _columns - 1);
  // Retiring comes before filling, so tiles that just left the sight serve the cells that come in.
  // An invalid sight retires them all.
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
    // Filled before it is shown, as a reused tile still carries its former character.
    if (_bind) _bind(tile, i);
    tile->show();
  }
  while (_spare.size() > kSpare)
    delete _spare.takeFirst();
}

// ---- MineList ----

namespace {

const QString kTakeDown = QStringLiteral("내리기");

QFont nameFont() {
  return ui::roundFont(textstyle::paragraphStrong);
}
QFont usesFont() {
  return ui::roundFont(textstyle::caption);
}
QFont takeDownFont() {
  return ui::roundFont(14, 700);
}

QString nameOf(const GalleryChar& item) {
  return item.name + (item.hidden ? QStringLiteral(" (숨겨짐)") : QString());
}

// A face read on the kit's worker at twice the side shown; one broken or past the bound is none.
QCoro::Task<QImage> readFace(QByteArray bytes) {
  if (bytes.isEmpty()) co_return QImage();
  const QSize shown(MineList::kFace * 2, MineList::kFace * 2);
  co_return (co_await picture_worker::read(std::move(bytes), bounds::kFace, shown)).image;
}

}  // namespace

MineList::MineList(QWidget* parent) : QWidget(parent) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  // Without tracking, moves arrive only while a button is held, and the hover wash would not
  // follow the pointer.
  setMouseTracking(true);
  connect(_emoji.get(), &emoji_pictures::Maker::arrived, this, [this] { update(); });
}

void MineList::setRows(QList<GalleryChar> rows) {
  _rows = std::move(rows);
  // The hovered index may now stand for another character, so it is cleared until the mouse moves
  // again.
  _hover(-1);
  // Faces of rows no longer listed go; those still listed stay read.
  QSet<qint64> listed;
  for (const GalleryChar& r : std::as_const(_rows))
    listed.insert(r.id);
  for (auto it = _faces.begin(); it != _faces.end();)
    it = listed.contains(it.key()) ? std::next(it) : _faces.erase(it);
  // Forgetting an id makes a face still on its way be dropped on arrival, and lets it be asked for
  // anew if the row returns.
  _asked.intersect(listed);
  updateGeometry();
  update();
}

int MineList::heightForWidth(int) const {
  return int(_rows.size()) * kRowHeight;
}

QSize MineList::sizeHint() const {
  return QSize(320, heightForWidth(320));
}

// The one source for the button's place: painting, hovering and clicking all use it, so they
// agree. An index outside the rows gives an empty rectangle, which contains no point.
QRect MineList::takeDownRect(int i) const {
  if (i < 0 || i >= _rows.size()) return {};
  const QFontMetricsF fm(takeDownFont());
  const int w = int(std::ceil(fm.horizontalAdvance(kTakeDown) + 24)), h = int(std::ceil(fm.height() + 16));
  return QRect(width() - w, i * kRowHeight + (kRowHeight - h) / 2, w, h);
}

QString MineList::shownName(int i) const {
  if (i < 0 || i >= _rows.size()) return {};
  return _nameText(i).shown();
}

// Needs a valid index; shownName checks it first. The room runs from 10 px after the face to 10 px
// before the button, as in paintEvent.
emoji_pictures::Text MineList::_nameText(int i) const {
  const double room = takeDownRect(i).left() - 10 - (kFace + 10);
  emoji_pictures::Text t(nameOf(_rows[i]), nameFont(), pal::ink);
  t.layOut(std::max(0.0, room), true);
  return t;
}

void MineList::_askFace(qint64 id) {
  if (_asked.contains(id) || !_pictures) return;
  // Marked before the request, so repaints in the meantime don't ask again. A failed face stays
  // marked too and keeps the doll while its row is listed.
  _asked.insert(id);
  widgets::whenPng(_pictures(id), this, [this, id](const QByteArray& bytes, bool failed) {
    if (!_asked.contains(id)) return;  // the row went meanwhile
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    launch(
        [](QPointer<MineList> self, QByteArray bytes, qint64 id) -> QCoro::Task<> {
          const QImage face = co_await alive(self, readFace(std::move(bytes)));
          // Checked again, since setRows may have dropped the row during the read.
          if (!self->_asked.contains(id)) co_return;
          self->_faces.insert(id, face.isNull() ? widgets::defaultCharImage() : face);
          self->update();
        }(this, failed ? QByteArray() : bytes, id),
        QStringLiteral("gallery face"));
  });
}

void MineList::paintEvent(QPaintEvent* event) {
  if (_rows.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  const int first = std::max(0, dirty.top() / kRowHeight);
  const int last = std::min(int(_rows.size()) - 1, dirty.bottom() / kRowHeight);
  const QFont name = nameFont(), uses = usesFont(), takeDown = takeDownFont();
  const QFontMetricsF nm(name), um(uses);
  static const QImage doll = widgets::defaultCharImage();
  for (int i = first; i <= last; ++i) {
    const GalleryChar& item = _rows[i];
    const int top = i * kRowHeight;
    _askFace(item.id);
    const QRectF face(0, top + (kRowHeight - kFace) / 2.0, kFace, kFace);
    // The doll stands until the face is read.
    CharAvatar::paintFitted(p, _faces.value(item.id, doll), face);
    // Centres the name and the uses line as one block in the row.
    const double textTop = top + (kRowHeight - nm.height() - um.height()) / 2;
    const QRect down = takeDownRect(i);
    const double left = kFace + 10, room = std::max(0.0, down.left() - 10 - left);
    const emoji_pictures::Text shown = _nameText(i);
    shown.paint(p, QPointF(left, textTop + (nm.height() - shown.height()) / 2));
    p.setFont(uses);
    p.setPen(pal::c(pal::muted));
    p.drawText(QRectF(left, textTop + nm.height(), room, um.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::number(item.uses) + QStringLiteral("명 사용"));
    if (i == _hovered) {
      QColor wash = pal::c(pal::danger);
      wash.setAlphaF(0.1);
      p.setPen(Qt::NoPen);
      p.setBrush(wash);
      p.drawRoundedRect(QRectF(down).adjusted(2, 2, -2, -2), 8, 8);
    }
    p.setFont(takeDown);
    p.setPen(pal::c(pal::danger));
    p.drawText(down, Qt::AlignCenter | Qt::TextSingleLine, kTakeDown);
  }
}

void MineList::mouseMoveEvent(QMouseEvent* event) {
  const int i = int(event->position().y()) / kRowHeight;
  _hover(takeDownRect(i).contains(event->position().toPoint()) ? i : -1);
}

void MineList::leaveEvent(QEvent*) {
  _hover(-1);
}

// Takes -1 for no row, and repaints only the button left and the one entered.
void MineList::_hover(int row) {
  if (row == _hovered) return;
  if (_hovered >= 0) update(takeDownRect(_hovered));
  _hovered = row;
  if (row >= 0) {
    setCursor(Qt::PointingHandCursor);
    update(takeDownRect(row));
  } else {
    unsetCursor();
  }
}

void MineList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int i = int(event->position().y()) / kRowHeight;
  if (i < 0 || i >= _rows.size() || !takeDownRect(i).contains(event->position().toPoint())) return;
  const GalleryChar item = _rows[i];  // the handler may change the rows
  if (_onTakeDown) _onTakeDown(item);
}
