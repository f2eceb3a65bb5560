/*
 * Lets the user drag out a rectangle on a frozen picture of the screen and returns it in physical
 * pixels. The constructor takes the still, then run() shows the window and spins a nested event
 * loop until _end() sets _done. The mouse handlers store the drag in _origin and _current as
 * screen pixels, and paintEvent() converts them back to window units to draw. Release, Esc and
 * closing the window end through _end().
 */
#include "host/linux/region_picker.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

QPointer<RegionPicker>& running() {
  static QPointer<RegionPicker> p;
  return p;
}

constexpr int kDimAlpha = 110;

}  // namespace

RegionPicker* RegionPicker::current() {
  return running();
}

RegionPicker::RegionPicker()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // The picker lives on the stack of run(), so Qt must not delete it when it closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
  QScreen* primary = QGuiApplication::primaryScreen();
  _screen = primary->virtualGeometry();
  _scale = primary->devicePixelRatio();
  // Grabbed before the window is shown, so the picker is not in its own picture.
  _still = primary->grabWindow(0, _screen.x(), _screen.y(), _screen.width(), _screen.height()).toImage();
  setGeometry(_screen);
}

std::optional<IntRect> RegionPicker::run() {
  // The nested loop below keeps delivering other events, so a second request can arrive while a
  // picker is open; it gets the same empty answer as a cancel.
  if (running()) return std::nullopt;
  RegionPicker picker;
  running() = &picker;
  picker.show();
  picker.raise();
  picker.activateWindow();
  picker.grabKeyboard();
  QEventLoop loop;
  connect(&picker, &QObject::destroyed, &loop, &QEventLoop::quit);
  while (!picker._done)
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  picker.releaseKeyboard();
  picker.hide();
  running() = nullptr;
  if (!picker._accepted) return std::nullopt;
  return orderedRect(picker._origin, picker._current);
}

IntPoint RegionPicker::_screenPoint(const QPointF& local) const {
  const QPointF global = mapToGlobal(local);
  return {int32_t(std::lround(global.x() * _scale)), int32_t(std::lround(global.y() * _scale))};
}

// Inverse of _screenPoint(): at scale 2 with the window at 0,0, pixels 200 to 600 across become x
// 100 and width 200. toAlignedRect() rounds outwards, so a fraction does not cut the selection.
QRect RegionPicker::_selectionInWindow() const {
  const IntRect r = orderedRect(_origin, _current);
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  return QRectF(r.left / _scale - origin.x(), r.top / _scale - origin.y(), r.width() / _scale,
                r.height() / _scale)
      .toAlignedRect();
}

void RegionPicker::_end(bool accepted) {
  // The first ending wins: a close that follows an accepted release cannot turn it into a cancel.
  if (_done) return;
  _done = true;
  _accepted = accepted;
}

void RegionPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(rect(), _still);
  p.fillRect(rect(), QColor(0, 0, 0, kDimAlpha));
  if (_selecting) {
    const QRect hole = _selectionInWindow();
    p.drawImage(hole, _still,
                QRectF(hole.x() * _scale, hole.y() * _scale, hole.width() * _scale, hole.height() * _scale));
    p.setPen(QPen(QColor(0xE4, 0x57, 0x2E), 2));
    p.drawRect(hole.adjusted(0, 0, -1, -1));
    const IntRect r = orderedRect(_origin, _current);
    // QRect::right() is left + width - 1, so 1 is added to pass exclusive edges: left 10 and width
    // 40 give 50, not 49.
    const IntPoint at = sizeLabelOrigin({hole.left(), hole.top(), hole.right() + 1, hole.bottom() + 1});
    p.setPen(Qt::white);
    p.drawText(QPoint(at.x, at.y + fontMetrics().ascent()),
               QStringLiteral("%1 x %2").arg(r.width()).arg(r.height()));
    return;
  }
  QFont font(QStringLiteral("Round"));
  font.setPixelSize(28);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 40, width(), 40), Qt::AlignHCenter | Qt::AlignTop, kInstruction);
}

void RegionPicker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || _done) return;
  _selecting = true;
  _origin = _current = _screenPoint(event->position());
  update();
}

void RegionPicker::mouseMoveEvent(QMouseEvent* event) {
  if (!_selecting) return;
  _current = _screenPoint(event->position());
  update();
}

void RegionPicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return _end(false);
  if (event->button() != Qt::LeftButton || !_selecting) return;
  _current = _screenPoint(event->position());
  _selecting = false;
  _end(selectionAccepted(orderedRect(_origin, _current)));
}

void RegionPicker::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) _end(false);
}

void RegionPicker::closeEvent(QCloseEvent* event) {
  _end(false);
  event->accept();
}
