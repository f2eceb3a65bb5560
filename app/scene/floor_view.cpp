#include "app/scene/floor_view.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/resets.h"
#include "app/core/runtime.h"
#include "app/scene/floor_scene.h"
#include "app/scene/kept_frame.h"
#include "app/scene/paper_bg.h"
#include "app/scene/window_seen.h"

using floor_scene::KeptFrame;

int FloorView::fpsCap = 60;

void FloorView::resetFpsCap() {
  fpsCap = 60;
}

namespace {
[[maybe_unused]] const bool kRegistered = resets::add(&FloorView::resetFpsCap);
}  // namespace

// One ticker per scene: two views ticking one scene would run it at double speed; the others only repaint
// when it changes.
std::vector<FloorView*>& FloorView::_views() {
  static std::vector<FloorView*> all;  // oldest shown first
  return all;
}

void FloorView::_syncTickers(FloorScene& scene) {
  FloorView* driver = nullptr;
  for (auto it = _views().rbegin(); it != _views().rend() && !driver; ++it)
    if (&(*it)->_scene == &scene && (*it)->_shown && (*it)->_seen && (*it)->_seen->seen()) driver = *it;
  for (FloorView* v : _views())
    if (&v->_scene == &scene) v->_setTicking(v == driver);
}

FloorView::FloorView(FloorScene& scene, double bottomInset, bool overlay, Runtime& runtime, QWidget* parent)
    : QWidget(parent), _scene(scene), _bottomInset(bottomInset), _overlay(overlay), _runtime(runtime) {
  // Minimised, unmapped or covered whole (where the system tells): no ticking until it is seen again.
  _seen = new WindowSeen(*this, [this] { _syncTickers(_scene); });
  // Every view repaints on every change; only the ticking one makes the changes.
  _repaint = _scene.listen([this](const SceneChanged&) { _changed(); });
  if (!_overlay) setAttribute(Qt::WA_OpaquePaintEvent);  // the room covers every pixel
}

FloorView::~FloorView() {
  delete std::exchange(_seen, nullptr);  // no calls from a view half gone
  _cancelPress();
  _ticker.cancel();
  std::erase(_views(), this);
  _syncTickers(_scene);
}

void FloorView::_layout() {
  _ratio = devicePixelRatioF();
  _scene.resize(width(), height() - _bottomInset, _ratio);
}

void FloorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
  _stale = true;
}

void FloorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _shown = true;
  _layout();
  _stale = true;
  std::erase(_views(), this);
  _views().push_back(this);
  _syncTickers(_scene);
}

void FloorView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _shown = false;
  _passedTo = nullptr;
  _cancelPress();
  _syncTickers(_scene);
}

void FloorView::_setTicking(bool on) {
  if (on == _ticking) return;
  _ticking = on;
  if (!on) {
    _ticker.cancel();
    return;
  }
  // A view that takes over starts afresh, so the scene does not jump by the time it was idle.
  _last = std::chrono::microseconds(0);
  _tickerStarted = false;
  _ticker = _runtime.timers.every(kFrameMs, [this] { _frame(); });
}

void FloorView::_frame() {
  const qint64 now = _runtime.clock.monoMs();
  if (!_tickerStarted) {  // the ticker's first frame is its time zero
    _tickerStarted = true;
    _tickerStartMs = now;
  }
  tick(std::chrono::milliseconds(now - _tickerStartMs));
}

void FloorView::tick(std::chrono::microseconds elapsed) {
  if (!_ticking) return;
  // Nothing processed yet, or a ticker that started over: the tick is a first frame.
  const bool first = _last.count() == 0 || elapsed < _last;
  const double since = double((elapsed - _last).count());
  if (!first && fpsCap > 0 && fpsCap < 60 && since < 1e6 / fpsCap - 1500) return;  // the next tick covers it
  const double dt = first ? 1.0 / 60 : since / 1e6;
  _last = elapsed;
  _scene.update(dt);
}

void FloorView::_changed() {
  _stale = true;
  if (_overlay) {
    update();
    return;
  }
  if (!isVisible()) return;  // a hidden view catches up when it is shown
  // Nothing to paint for a window no one sees (minimised, covered whole); it is painted when it shows.
  if (const QWindow* w = window()->windowHandle(); w && !w->isExposed()) {
    update();
    return;
  }
  update(_render());
}

QRegion FloorView::_render() {
  // A new pixel ratio without a new size (a move to another screen) brings no resize event.
  if (devicePixelRatioF() != _ratio) _layout();
  _room.fit(size(), height() - _bottomInset, _ratio);
  const QRegion changed = _kept.paint(_scene, _room);
  _stale = false;
  return KeptFrame::toLogical(changed, _ratio);
}

void FloorView::paintEvent(QPaintEvent* event) {
  if (_overlay) {  // over the desktop: a transparent canvas, nothing behind to fold the veil into
    if (devicePixelRatioF() != _ratio) _layout();
    QPainter p(this);
    _scene.paint(p);
    return;
  }
  // Asked before the frame was painted (shown, resized, grabbed): paint it now; what changed outside the
  // asked region follows in the next paint.
  if (_stale || devicePixelRatioF() != _ratio) {
    const QRegion rest = _render() - event->region();
    if (!rest.isEmpty()) update(rest);
  }
  QPainter p(this);
  _kept.show(p, KeptFrame::toDevice(event->region(), _ratio));
}

void FloorView::mousePressEvent(QMouseEvent* event) {
  if (_passedTo) {
    _forward(event, _passedTo);
    return;
  }
  if (_pointerHeld || event->buttons() != event->button()) {  // one pointer at a time
    event->accept();
    return;
  }
  const QPointF at = event->position();
  if (!_scene.hitTest(at.x(), at.y())) {
    if (!_passOn(event)) event->ignore();  // on to the parent, as Qt does
    return;
  }
  event->accept();
  _pointerHeld = true;
  _scene.pointerDown(at.x(), at.y());
}

void FloorView::mouseMoveEvent(QMouseEvent* event) {
  if (_passedTo) {
    _forward(event, _passedTo);
    return;
  }
  event->accept();
  if (_pointerHeld) _scene.pointerMove(event->position().x(), event->position().y());
}

void FloorView::mouseReleaseEvent(QMouseEvent* event) {
  if (_passedTo) {
    QPointer<QWidget> to = _passedTo;
    if (event->buttons() == Qt::NoButton) _passedTo = nullptr;
    _forward(event, to);
    return;
  }
  event->accept();
  if (!_pointerHeld || event->buttons() != Qt::NoButton) return;
  _pointerHeld = false;
  _scene.pointerUp(event->position().x(), event->position().y());
}

bool FloorView::_passOn(QMouseEvent* event) {
  QWidget* top = window();
  const QPoint global = event->globalPosition().toPoint();
  // The widget under this one: childAt passes over widgets transparent for the mouse.
  const bool wasTransparent = testAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  QWidget* below = top->childAt(top->mapFromGlobal(global));
  setAttribute(Qt::WA_TransparentForMouseEvents, wasTransparent);
  // Nothing below, or only what holds this view: Qt's own propagation to the parents does.
  if (!below || below == this || below->isAncestorOf(this) || isAncestorOf(below)) return false;
  _passedTo = below;
  _forward(event, below);
  return true;
}

void FloorView::_forward(QMouseEvent* event, QWidget* to) {
  event->accept();
  if (!to) return;
  const QPointF global = event->globalPosition();
  QMouseEvent copy(event->type(), to->mapFromGlobal(global), event->scenePosition(), global, event->button(),
                   event->buttons(), event->modifiers(), event->pointingDevice());
  QCoreApplication::sendEvent(to, &copy);
}

void FloorView::_cancelPress() {
  if (!_pointerHeld) return;
  _pointerHeld = false;
  _scene.pointerCancel();
}
