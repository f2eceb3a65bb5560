#include "host/linux/overlay.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>

#include "engine/overlay_protocol.h"
#include "host/linux/capture.h"
#include "host/linux/compositor_watch.h"
#include "host/linux/global_hotkey.h"
#include "host/linux/region_picker.h"

namespace op = overlay_protocol;
using engine::MethodReply;
using engine::Value;

namespace {

void answer(const ReplyPtr& reply, Value v) {
  reply->send(MethodReply::success(std::move(v)));
}

QScreen* primary() {
  return QGuiApplication::primaryScreen();
}

// Takes the window's input shape away, so that input follows its bounds again: Qt gives input back as a
// rectangle of the window's size at that moment, which stays when the window is resized; and a window
// manager that frames a window with an input shape gives the frame the same shape, its title bar left out
// (openbox does), so that close, minimise and drag take no clicks.
void clearInputShape(QWindow* w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || !w->handle()) return;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!ext || !ext->present) return;
  xcb_xfixes_set_window_shape_region(c, xcb_window_t(w->winId()), XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
  xcb_flush(c);
}

}  // namespace

Overlay::Overlay(HostWindow* window, EngineLink* link) : _window(window), _link(link) {
  _topmost.setInterval(kTopmostMs);
  connect(&_topmost, &QTimer::timeout, this, [this] {
    if (_overlayOn && _window) _window->raise();
  });
}

Overlay::~Overlay() {
  _alive.reset();
  // A capture under way ends before what it may answer through goes.
  if (_captureThread.joinable()) _captureThread.join();
  if (_link) {
    _link->setChannelHandler(op::kChannel, {});
    _link->setChannelHandler(op::kKeepAliveChannel, {});
  }
}

void Overlay::attach() {
  _link->setChannelHandler(op::kChannel, [this](const engine::MethodCall& call, ReplyPtr reply) {
    handleCall(call, std::move(reply));
  });
  _link->setChannelHandler(op::kKeepAliveChannel, [this](const engine::MethodCall& call, ReplyPtr reply) {
    if (call.method != op::kOpenNotifSettings) return reply->send(MethodReply::notImplemented());
    answer(reply, Value::flag(notif_settings::open(notifSettingsFolders)));
  });
  _hotkey = std::make_unique<GlobalHotkey>(GlobalHotkey::kKeysymO, GlobalHotkey::kControlShift);
  connect(_hotkey.get(), &GlobalHotkey::activated, this,
          [this] { _link->sendEvent(op::kChannel, op::kHotkeyEvent); });
  _compositor = std::make_unique<CompositorWatch>();
  connect(_compositor.get(), &CompositorWatch::lost, this, &Overlay::_onCompositorLost);
  _watchScreen();
  _primaryConn = connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] {
    _watchScreen();
    _onWorkAreaChanged();
  });
}

bool Overlay::hotkeyGrabbed() const {
  return _hotkey && _hotkey->grabbed();
}

void Overlay::_watchScreen() {
  disconnect(_areaConn);
  if (QScreen* s = primary())
    _areaConn = connect(s, &QScreen::availableGeometryChanged, this, &Overlay::_onWorkAreaChanged);
}

void Overlay::_onWorkAreaChanged() {
  if (!_overlayOn) return;
  fitToWorkArea();
  _link->sendEvent(op::kChannel, op::kWorkAreaChangedEvent);
}

void Overlay::handleCall(const engine::MethodCall& call, ReplyPtr reply) {
  const Value& a = call.arguments;
  switch (op::methodFromName(call.method)) {
    case op::Method::supported:
      return answer(reply, Value::flag(true));
    case op::Method::setOverlay: {
      const bool on = op::readFlag(a, "on", false);
      const int32_t mode = op::readInt(a, "alphaMode", _alphaMode);
      return answer(reply, on ? turnOn(mode) : turnOff());
    }
    case op::Method::setAlphaMode: {
      std::string how;
      const bool ok = applyAlphaMode(op::readInt(a, "alphaMode", _alphaMode), how);
      return answer(reply, op::alphaModeAnswer(ok, how));
    }
    case op::Method::setClickThrough:
      return answer(reply, Value::flag(setClickThrough(op::readFlag(a, "on", false))));
    case op::Method::setFocusable:
      return answer(reply, Value::flag(setFocusable(op::readFlag(a, "on", false))));
    case op::Method::notify: {
      const std::string title = op::readText(a, "title"), body = op::readText(a, "body");
      return answer(reply, Value::flag(notify(title, body)));
    }
    case op::Method::pickRegion: {
      const std::optional<IntRect> r = RegionPicker::run();
      return answer(reply, r ? op::regionMap({r->left, r->top, r->right, r->bottom}) : Value());
    }
    case op::Method::captureRegion:
      return _capture(a, std::move(reply));
    case op::Method::isRemote:
      return answer(reply, Value::flag(false));
    case op::Method::getWorkArea:
      return answer(reply, workAreaMap());
    case op::Method::getCursor:
      return answer(reply, readCursor());
    case op::Method::unknown:
      break;
  }
  reply->send(MethodReply::notImplemented());
}

Value Overlay::turnOn(int32_t alphaMode) {
  if (!_window) return op::overlayAnswer(false, "", workAreaMap());
  // Without a compositor nothing would show through, and the window is left exactly as it is: a window
  // changed and then changed back flickers, and it is the app that decides what comes after the refusal.
  if (!compositing()) {
    _alphaMode = op::storedAlphaMode(alphaMode);
    return op::overlayAnswer(false, op::alphaModeHow(_alphaMode, false), workAreaMap());
  }
  if (!_overlayOn) {
    _savedFlags = _window->windowFlags();
    _savedGeometry = _window->geometry();
    _saved = true;
  }
  _overlayOn = true;
  _setFlags(kOverlayFlags);
  std::string how;
  const bool ok = applyAlphaMode(alphaMode, how);
  fitToWorkArea();
  _link->forceRedraw();
  _topmost.start();
  return op::overlayAnswer(ok, how, workAreaMap());
}

Value Overlay::turnOff() {
  if (_window) {
    setClickThrough(false);
    if (_overlayOn) {
      _overlayOn = false;
      _topmost.stop();
      _window->setClear(false);
      _setFlags(_saved ? _savedFlags : Qt::WindowFlags(Qt::Window));
      const QRect r = _saved && _savedGeometry.isValid() ? _savedGeometry : kRestoreRect;
      _window->setGeometry(r);
      _window->show();
      _link->forceRedraw();
    }
  }
  return op::overlayAnswer(true, op::kHowWindow, workAreaMap());
}

bool Overlay::applyAlphaMode(int32_t code, std::string& how) {
  if (!_window) return false;
  _alphaMode = op::storedAlphaMode(code);
  // Every mode comes to one thing here: the window, translucent from its creation, leaves its pixels clear
  // so that the desktop shows where the app draws nothing. That takes a compositing manager.
  const bool ok = compositing();
  if (_overlayOn) _window->setClear(ok);
  how = op::alphaModeHow(_alphaMode, ok);
  return ok;
}

void Overlay::_setFlags(Qt::WindowFlags flags) {
  // On the native window in place: changing a shown widget's flags hides and shows it again. The widget
  // keeps the same flags so that nothing of it sets the old ones back. Click-through is the native
  // window's own and stays as it is.
  QWindow* w = _window->windowHandle();
  const Qt::WindowFlags now = w ? w->flags() : _window->windowFlags();
  flags = (flags & ~Qt::WindowTransparentForInput) | (now & Qt::WindowTransparentForInput);
  _window->overrideWindowFlags(flags);
  if (w) w->setFlags(flags);
}

void Overlay::_onCompositorLost() {
  if (!_overlayOn) return;
  // The window would stay a frozen picture of the screen over windows that clicks reach unseen. It goes
  // back to its window form at once, and the app leaves desktop mode as its hot key makes it do.
  turnOff();
  _link->sendEvent(op::kChannel, op::kHotkeyEvent);
}

void Overlay::fitToWorkArea() {
  if (!_window) return;
  const QRect wa = primaryWorkArea();
  const double s = primaryScale();
  _window->setGeometry(QRectF(wa.x() / s, wa.y() / s, wa.width() / s, wa.height() / s).toRect());
  _window->show();
  _window->raise();
}

Value Overlay::workAreaMap() const {
  const QRect wa = primaryWorkArea();
  return op::workAreaMap({wa.left(), wa.top(), wa.left() + wa.width(), wa.top() + wa.height()},
                         uint32_t(std::lround(96 * primaryScale())));
}

bool Overlay::setClickThrough(bool on) {
  if (!_window) return false;
  // In place on the window's handle: no unmap, no flicker.
  if (QWindow* w = _window->windowHandle()) {
    w->setFlag(Qt::WindowTransparentForInput, on);
    if (!on) clearInputShape(w);
  }
  _clickThrough = on;
  return on;
}

bool Overlay::setFocusable(bool on) {
  if (!_window) return on;
  if (QWindow* w = _window->windowHandle()) {
    w->setFlag(Qt::WindowDoesNotAcceptFocus, _overlayOn && !on);
    if (on) _window->activateWindow();
  }
  return on;
}

Value Overlay::readCursor() const {
  op::CursorReading c;
  const double s = primaryScale();
  const QPoint global = QCursor::pos();
  c.screenX = int32_t(std::lround(global.x() * s));
  c.screenY = int32_t(std::lround(global.y() * s));
  c.scale = s;
  if (_window) {
    const QPoint local = _window->mapFromGlobal(global);
    c.clientX = int32_t(std::lround(local.x() * s));
    c.clientY = int32_t(std::lround(local.y() * s));
    c.clientWidth = int32_t(std::lround(_window->width() * s));
    c.clientHeight = int32_t(std::lround(_window->height() * s));
  }
  return op::cursorMap(c);
}

bool Overlay::notify(const std::string& title, const std::string& body) {
  if (!notifyCallback) return false;
  notifyCallback(QString::fromStdString(title), QString::fromStdString(body));
  return true;
}

void Overlay::_capture(const Value& args, ReplyPtr reply) {
  if (_captureBusy) return answer(reply, Value());
  const int32_t x = op::readInt(args, "x", 0), y = op::readInt(args, "y", 0), w = op::readInt(args, "w", 0),
                h = op::readInt(args, "h", 0), maxW = op::readInt(args, "maxW", 720),
                quality = op::readInt(args, "quality", 60);
  _captureBusy = true;
  struct Job {
    IntRect rect;
    int32_t maxW = 0, quality = 0;
    engine::Bytes bytes;
    bool ok = false;
  };
  auto job = std::make_shared<Job>();
  job->rect = {x, y, int32_t(int64_t(x) + w), int32_t(int64_t(y) + h)};
  job->maxW = maxW;
  job->quality = quality;
  auto pending = std::make_shared<ReplyPtr>(std::move(reply));
  const std::weak_ptr<bool> alive = _alive;
  if (_captureThread.joinable()) _captureThread.join();  // the last one has answered: it is done
  _captureThread = std::thread([job, pending, alive, this] {
    job->ok = captureScreenRegion(job->rect, job->maxW, job->quality, job->bytes);
    // The answer is given on the UI thread; an overlay gone meanwhile drops it.
    QMetaObject::invokeMethod(
        qApp,
        [job, pending, alive, this] {
          if (alive.expired()) return;
          _captureBusy = false;
          answer(*pending, job->ok ? Value::bytes(std::move(job->bytes)) : Value());
        },
        Qt::QueuedConnection);
  });
}

QRect Overlay::primaryWorkArea() {
  QScreen* s = primary();
  if (!s) return {};
  const QRect a = s->availableGeometry();
  const double k = s->devicePixelRatio();
  return QRectF(a.x() * k, a.y() * k, a.width() * k, a.height() * k).toRect();
}

double Overlay::primaryScale() {
  QScreen* s = primary();
  return s ? s->devicePixelRatio() : 1.0;
}

bool Overlay::compositing() {
  return CompositorWatch::present();
}
