#include "app/scene/floor_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/desktop_mode_hooks.h"
#include "app/core/resets.h"
#include "app/core/runtime.h"
#include "app/scene/floor_scene.h"
#include "app/scene/paper_bg.h"

int FloorView::fpsCap = 60;

void FloorView::resetFpsCap() {
  fpsCap = 60;
}

namespace {
[[maybe_unused]] const bool kRegistered = resets::add(&FloorView::resetFpsCap);
}  // namespace

bool SceneHitFn::operator()(double x, double y) const {
  return scene->hitTest(x, y);
}

// One ticker per scene: of the views of a scene, the one shown most recently that is still shown drives
// it; the others only repaint when it changes. Two views ticking one scene would run it at double speed.
class FloorViewTickers {
 public:
  static void shown(FloorView* view) {
    auto& all = _views();
    std::erase(all, view);
    all.push_back(view);
    _sync(view->_scene);
  }
  static void changed(FloorView* view) { _sync(view->_scene); }
  static void gone(FloorView* view) {
    std::erase(_views(), view);
    _sync(view->_scene);
  }

 private:
  static std::vector<FloorView*>& _views() {
    static std::vector<FloorView*> all;  // oldest shown first
    return all;
  }
  static void _sync(FloorScene& scene) {
    FloorView* driver = nullptr;
    for (auto it = _views().rbegin(); it != _views().rend() && !driver; ++it)
      if (&(*it)->_scene == &scene && (*it)->_shown) driver = *it;
    for (FloorView* v : _views())
      if (&v->_scene == &scene) v->_setTicking(v == driver);
  }
};

FloorView::FloorView(FloorScene& scene, double bottomInset, bool overlay, Runtime& runtime, QWidget* parent)
    : QWidget(parent), _scene(scene), _bottomInset(bottomInset), _overlay(overlay), _runtime(runtime) {
  // Every view repaints on every change; only the ticking one makes the changes.
  _repaint = _scene.listen([this](const SceneChanged&) { update(); });
  if (!_overlay) setAttribute(Qt::WA_OpaquePaintEvent);  // the room covers every pixel
  if (_overlay) {
    desktop_mode::sceneHit = SceneHitFn{&_scene, this};
    desktop_mode::sceneDragging = [scene = &_scene] { return scene->pressing; };
  }
}

FloorView::~FloorView() {
  _cancelPress();
  _ticker.cancel();
  FloorViewTickers::gone(this);
  if (_overlay) {
    // A newer overlay view keeps the hooks it installed.
    const SceneHitFn* mine = desktop_mode::sceneHit.target<SceneHitFn>();
    if (mine && mine->view == this) {
      desktop_mode::sceneHit = nullptr;
      desktop_mode::sceneDragging = nullptr;
    }
  }
}

void FloorView::_layout() {
  _scene.resize(width(), height() - _bottomInset, devicePixelRatioF());
}

void FloorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

void FloorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _shown = true;
  _layout();
  FloorViewTickers::shown(this);
}

void FloorView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _shown = false;
  _cancelPress();
  FloorViewTickers::changed(this);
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

const QImage& FloorView::_background() {
  const QSizeF size = this->size();
  const double ratio = devicePixelRatioF();
  const double floorY = size.height() - _bottomInset;
  const bool grain = !SceneAssets::paperGrain().isNull();
  if (_room.isNull() || _roomSize != size || _roomFloorY != floorY || _roomRatio != ratio ||
      _roomGrain != grain) {
    _room = QImage(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)),
                   QImage::Format_ARGB32_Premultiplied);
    _room.setDevicePixelRatio(ratio);
    QPainter p(&_room);
    RoomBackgroundPainter(floorY).paint(p, size);
    _roomSize = size;
    _roomFloorY = floorY;
    _roomRatio = ratio;
    _roomGrain = grain;
  }
  return _room;
}

void FloorView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!_overlay) p.drawImage(QPointF(0, 0), _background());
  _scene.paint(p);
}

void FloorView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (_pointerHeld || event->buttons() != event->button()) return;  // one pointer at a time
  _pointerHeld = true;
  _scene.pointerDown(event->position().x(), event->position().y());
}

void FloorView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (_pointerHeld) _scene.pointerMove(event->position().x(), event->position().y());
}

void FloorView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!_pointerHeld || event->buttons() != Qt::NoButton) return;
  _pointerHeld = false;
  _scene.pointerUp(event->position().x(), event->position().y());
}

void FloorView::_cancelPress() {
  if (!_pointerHeld) return;
  _pointerHeld = false;
  _scene.pointerCancel();
}
