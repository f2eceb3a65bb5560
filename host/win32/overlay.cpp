/*
 * Turns the main window into a borderless topmost overlay at the app's request, and back again.
 * Calls come in through the channel set by attach; handleMethodCall answers most of them on the
 * spot, while region picks and captures take the reply along. turnOn saves the window's styles and
 * rectangle for turnOff, and the alpha mode, click-through and focus calls change bits of the same
 * extended style in between. Window messages keep the overlay fitted to the work area and on top,
 * and pass the hotkey on to the app.
 */
#include "host/win32/overlay.h"

#include <dwmapi.h>

#include "engine/overlay_protocol.h"
#include "engine/utf8.h"
#include "host/win32/dpi.h"
#include "host/win32/region_picker.h"
#include "winbase/system.h"

namespace op = overlay_protocol;
using engine::MethodReply;
using engine::Value;

namespace {

// In colour key mode, pixels of exactly this colour are see-through.
constexpr COLORREF kColorKey = RGB(255, 0, 255);
// Used by turnOff when the saved rectangle is empty: 1100 by 700 at 60, 60.
constexpr RECT kRestoreRect = {60, 60, 1160, 760};
constexpr DWORD kAccentAttribute = 19;

// One low-level mouse hook for the process, while an overlay is on: the cursor's last known point when the
// cursor cannot be read.
struct MouseHookState {
  HHOOK hook = nullptr;
  POINT last{0, 0};
  bool seen = false;
};
MouseHookState mouseHook;

// Windows calls a low-level hook on the thread that installed it, through that thread's message
// loop, so the state needs no lock. The event is always passed on, so the mouse keeps working for
// everyone else.
LRESULT CALLBACK mouseHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && lparam) {
    mouseHook.last = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam)->pt;
    mouseHook.seen = true;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void removeMouseHook() {
  if (mouseHook.hook) UnhookWindowsHookEx(mouseHook.hook);
  mouseHook.hook = nullptr;
  // A point from an earlier overlay would be out of date, so it is forgotten along with the hook.
  mouseHook.seen = false;
}

// The desktop window manager's calls, from the system folder when the library exists at all.
struct Dwm {
  using Extend = HRESULT(WINAPI*)(HWND, const MARGINS*);
  using Blur = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);
  Extend extend = nullptr;
  Blur blur = nullptr;
};

// Looked up once, on first use. The library is never freed, so the pointers stay valid; a function
// that is not found stays null, and the callers below then report failure.
const Dwm& dwmCalls() {
  static Dwm dwm = [] {
    Dwm d;
    if (HMODULE lib = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      d.extend = reinterpret_cast<Dwm::Extend>(
          reinterpret_cast<void*>(GetProcAddress(lib, "DwmExtendFrameIntoClientArea")));
      d.blur = reinterpret_cast<Dwm::Blur>(
          reinterpret_cast<void*>(GetProcAddress(lib, "DwmEnableBlurBehindWindow")));
    }
    return d;
  }();
  return dwm;
}

bool extendFrame(HWND window, int margin) {
  const Dwm& dwm = dwmCalls();
  // A margin of -1 extends the frame over the whole client area, and 0 takes it back.
  MARGINS m{margin, margin, margin, margin};
  return dwm.extend && SUCCEEDED(dwm.extend(window, &m));
}

bool setBlurBehind(HWND window, bool enable) {
  const Dwm& dwm = dwmCalls();
  if (!dwm.blur) return false;
  // The region lies outside the client area, so the window's alpha is honoured without any visible
  // part being blurred.
  HRGN region = CreateRectRgn(0, 0, -1, -1);
  DWM_BLURBEHIND bb{};
  bb.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
  bb.fEnable = enable;
  bb.hRgnBlur = region;
  bb.fTransitionOnMaximized = FALSE;
  HRESULT hr = dwm.blur(window, &bb);
  // The window manager does not take over the region, so it is deleted here whether or not the
  // call succeeded.
  if (region) DeleteObject(region);
  return SUCCEEDED(hr);
}

// The accent policy has no published declaration: its function is looked up by name each time, and its
// record is four 32-bit fields.
bool setAccentPolicy(HWND window, int32_t state) {
  struct AccentPolicy {
    int32_t state, flags, gradientColor, animationId;
  };
  struct CompositionData {
    DWORD attribute;
    void* data;
    SIZE_T size;
  };
  using SetAttribute = BOOL(WINAPI*)(HWND, CompositionData*);
  auto set = systemFunction<SetAttribute>(L"user32.dll", "SetWindowCompositionAttribute");
  if (!set) return false;
  AccentPolicy accent{state, 2, 0, 0};
  CompositionData data{kAccentAttribute, &accent, sizeof accent};
  return set(window, &data) != FALSE;
}

// Changes only the named bits and keeps the others. A bit given in both arguments ends up cleared.
void updateExStyle(HWND window, LONG_PTR set, LONG_PTR clear) {
  LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  SetWindowLongPtrW(window, GWL_EXSTYLE, (ex | set) & ~clear);
}

void answer(ReplyPtr& reply, Value v) {
  reply->send(MethodReply::success(std::move(v)));
}

}  // namespace

CursorReaders systemCursorReaders() {
  return {[](POINT* p) { return GetCursorPos(p); }, [](POINT* p) { return GetPhysicalCursorPos(p); }};
}

RECT primaryWorkArea() {
  // The point 0, 0 lies on the primary monitor by definition.
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  // The fallback is the whole primary screen, taskbar included.
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

UINT primaryMonitorDpi() {
  UINT dpi = monitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  return dpi ? dpi : 96;
}

double primaryMonitorScale() {
  // 96 DPI gives 1.0 and 144 gives 1.5.
  return primaryMonitorDpi() / 96.0;
}

Overlay::Channel::~Channel() {
  // The handler holds a plain pointer to the overlay, so it has to be gone before the overlay is.
  if (messenger) messenger->setChannelHandler(op::kChannel, nullptr);
}

Overlay::Overlay(HWND window, EngineLink* view, CursorReaders cursor)
    : _window(window), _view(view), _cursor(std::move(cursor)) {}

Overlay::~Overlay() {
  removeMouseHook();
  if (_window) {
    if (_hotkeyRegistered) UnregisterHotKey(_window, kOverlayHotkeyId);
    KillTimer(_window, kTopmostTimerId);
  }
  notifyCallback = nullptr;
  // The channel goes before the captures, so no new call can come in while the pending ones are
  // dropped.
  _channel.reset();
  _dropCaptures();
}

void Overlay::attach(EngineLink& messenger) {
  // The old channel has to go before the new handler is set: its destructor clears the handler
  // under the same name and would otherwise remove the new one.
  _channel.reset();
  messenger.setChannelHandler(op::kChannel, [this](const engine::MethodCall& call, ReplyPtr reply) {
    handleMethodCall(call, std::move(reply));
  });
  _channel = std::make_unique<Channel>();
  _channel->messenger = &messenger;
  if (_window)
    _hotkeyRegistered =
        RegisterHotKey(_window, kOverlayHotkeyId, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'O');
}

void Overlay::_sendEvent(const char* method) {
  if (_channel) _channel->messenger->sendEvent(op::kChannel, method);
}

void Overlay::handleMethodCall(const engine::MethodCall& call, ReplyPtr reply) {
  const Value& a = call.arguments;
  switch (op::methodFromName(call.method)) {
    case op::Method::supported:
      return answer(reply, Value::flag(true));
    case op::Method::setOverlay: {
      const bool on = op::readFlag(a, "on", false);
      // When the call names no mode, the one used last applies again.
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
    case op::Method::pickRegion:
      // The reply moves along, because the answer comes only after the user has finished picking.
      return _pickRegion(std::move(reply));
    case op::Method::captureRegion: {
      const int32_t x = op::readInt(a, "x", 0), y = op::readInt(a, "y", 0), w = op::readInt(a, "w", 0),
                    h = op::readInt(a, "h", 0), maxW = op::readInt(a, "maxW", 720),
                    quality = op::readInt(a, "quality", 60);
      return _acceptCapture(x, y, w, h, maxW, quality, std::move(reply));
    }
    case op::Method::isRemote:
      return answer(reply, Value::flag(GetSystemMetrics(SM_REMOTESESSION) != 0));
    case op::Method::getWorkArea:
      return answer(reply, workAreaMap());
    case op::Method::getCursor:
      return answer(reply, readCursor());
    case op::Method::unknown:
      break;
  }
  // Reached by unknown names only; every other case has returned.
  reply->send(MethodReply::notImplemented());
}

Value Overlay::turnOn(int32_t alphaMode) {
  if (!_window) return op::overlayAnswer(false, "", workAreaMap());
  // Saved only on the way from window to overlay. A second turnOn would otherwise save the
  // overlay's own style and rectangle, and turnOff could not bring the window back.
  if (!_overlayOn) {
    _savedStyle = GetWindowLongPtrW(_window, GWL_STYLE);
    _savedExStyle = GetWindowLongPtrW(_window, GWL_EXSTYLE);
    GetWindowRect(_window, &_savedRect);
  }
  _overlayOn = true;
  if (!mouseHook.hook)
    mouseHook.hook = SetWindowsHookExW(WH_MOUSE_LL, mouseHookProc, GetModuleHandleW(nullptr), 0);
  // A bare popup style removes the title bar and borders.
  SetWindowLongPtrW(_window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  // The overlay does not take the focus when clicked, has no taskbar button and stays above
  // ordinary windows.
  updateExStyle(_window, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_EX_APPWINDOW);
  std::string how;
  const bool ok = applyAlphaMode(alphaMode, how);
  fitToWorkArea();
  if (_view) _view->forceRedraw();
  // Setting a timer with the same id replaces it, so repeated calls leave a single timer running.
  SetTimer(_window, kTopmostTimerId, kTopmostTimerMs, nullptr);
  return op::overlayAnswer(ok, how, workAreaMap());
}

Value Overlay::turnOff() {
  if (_window) {
    // Done even when the overlay is off, because click-through can be switched on without it.
    updateExStyle(_window, 0, WS_EX_TRANSPARENT);
    _clickThrough = false;
    removeMouseHook();
    if (_overlayOn) {
      _overlayOn = false;
      KillTimer(_window, kTopmostTimerId);
      resetAlphaMode();
      // A saved style of 0 means that none could be read, so an ordinary window style takes its
      // place.
      SetWindowLongPtrW(_window, GWL_STYLE, _savedStyle ? _savedStyle : (WS_OVERLAPPEDWINDOW | WS_VISIBLE));
      SetWindowLongPtrW(_window, GWL_EXSTYLE, _savedExStyle);
      RECT r = _savedRect;
      if (r.right <= r.left || r.bottom <= r.top) r = kRestoreRect;
      // SWP_FRAMECHANGED makes Windows work out the frame again; without it the window could keep
      // the borderless look after the style change.
      SetWindowPos(_window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
      if (_view) _view->forceRedraw();
    }
  }
  return op::overlayAnswer(true, op::kHowWindow, workAreaMap());
}

// Switches to one way of making the window see-through and reports in `how` which one it was.
// Without a window it answers false and leaves `how` as it is.
bool Overlay::applyAlphaMode(int32_t code, std::string& how) {
  if (!_window) return false;
  // The modes leave different traces: accent, blur, extended frame and the layered bit. All are
  // undone first, so that two modes never mix.
  resetAlphaMode();
  _alphaMode = op::storedAlphaMode(code);
  bool ok = false;
  switch (_alphaMode) {
    case op::kAlphaDwm: {
      // Both calls are made before the results are joined; written inside the ||, a successful
      // first call would skip the second.
      const bool extended = extendFrame(_window, -1);
      const bool blurred = setBlurBehind(_window, true);
      ok = extended || blurred;
      break;
    }
    case op::kAlphaLayeredAccent:
      updateExStyle(_window, WS_EX_LAYERED, 0);
      // A layered window is not shown until its attributes are set, so it is given full opacity
      // here and the accent makes the transparency.
      SetLayeredWindowAttributes(_window, 0, 255, LWA_ALPHA);
      ok = setAccentPolicy(_window, 2);
      break;
    case op::kAlphaColorKey:
      updateExStyle(_window, WS_EX_LAYERED, 0);
      ok = SetLayeredWindowAttributes(_window, kColorKey, 0, LWA_COLORKEY) != FALSE;
      break;
    default:
      ok = setAccentPolicy(_window, 2);
  }
  how = op::alphaModeHow(_alphaMode, ok);
  // Moves and resizes nothing; it only makes the changed styles take effect.
  SetWindowPos(_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return ok;
}

void Overlay::resetAlphaMode() {
  if (!_window) return;
  setAccentPolicy(_window, 0);
  setBlurBehind(_window, false);
  extendFrame(_window, 0);
  // Clearing the layered bit also drops the colour key and the opacity that were set with it.
  updateExStyle(_window, 0, WS_EX_LAYERED);
}

void Overlay::fitToWorkArea() {
  if (!_window) return;
  const RECT wa = primaryWorkArea();
  SetWindowPos(_window, HWND_TOPMOST, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top,
               SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

Value Overlay::workAreaMap() const {
  const RECT wa = primaryWorkArea();
  return op::workAreaMap({wa.left, wa.top, wa.right, wa.bottom}, primaryMonitorDpi());
}

bool Overlay::setClickThrough(bool on) {
  // Without a window nothing changes, and the answer is the state as it stands, not the one asked
  // for.
  if (_window && on != _clickThrough) {
    _clickThrough = on;
    updateExStyle(_window, on ? WS_EX_TRANSPARENT : 0, on ? 0 : WS_EX_TRANSPARENT);
  }
  return _clickThrough;
}

bool Overlay::setFocusable(bool on) {
  if (!_window) return on;
  if (on) {
    // The no-activate bit is removed before the window is brought to the front, so that it can
    // take the keyboard.
    updateExStyle(_window, 0, WS_EX_NOACTIVATE);
    SetForegroundWindow(_window);
    SetFocus(_window);
  } else if (_overlayOn) {
    // Only the overlay refuses activation; the ordinary window stays usable after a call with
    // false.
    updateExStyle(_window, WS_EX_NOACTIVATE, 0);
  }
  return on;
}

// Tries the normal reading, then the physical one, then the hook's last point. If all fail, ok is
// false and the position reported is the last one known.
Value Overlay::readCursor() {
  op::CursorReading r;
  POINT p{};
  if (_cursor.cursor && _cursor.cursor(&p)) {
    _lastCursor = p;
  } else {
    // Read before the next system call can overwrite it. It stays in the answer even when a
    // fallback succeeds.
    r.err = GetLastError();
    if (_cursor.physical && _cursor.physical(&p)) {
      _lastCursor = p;
    } else if (mouseHook.seen) {
      _lastCursor = mouseHook.last;
    } else {
      r.ok = false;
    }
  }
  r.screenX = _lastCursor.x;
  r.screenY = _lastCursor.y;
  // ScreenToClient converts in place, so it works on a copy and the screen position is kept.
  POINT client = _lastCursor;
  RECT area{0, 0, 0, 0};
  if (_window && ScreenToClient(_window, &client) && GetClientRect(_window, &area)) {
    r.clientX = client.x;
    r.clientY = client.y;
    r.clientWidth = area.right;
    r.clientHeight = area.bottom;
  } else {
    r.clientX = r.clientY = -1;  // nowhere inside
  }
  r.scale = primaryMonitorScale();
  return op::cursorMap(r);
}

bool Overlay::notify(const std::string& title, const std::string& body) {
  if (!notifyCallback) return false;
  notifyCallback(engine::wideFromUtf8(title), engine::wideFromUtf8(body));
  return true;
}

void Overlay::_refit() {
  fitToWorkArea();
  _sendEvent(op::kWorkAreaChangedEvent);
}

// An empty result means that the message is not used up and the window goes on handling it; a
// value ends the handling there.
std::optional<LRESULT> Overlay::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM) {
  if (!_window || window != _window) return std::nullopt;
  switch (message) {
    case WM_SETTINGCHANGE:
      // WM_SETTINGCHANGE comes for many settings; only a changed work area matters here.
      if (!_overlayOn || wparam != SPI_SETWORKAREA) break;
      _refit();
      return 0;
    case WM_MOUSEACTIVATE:
      if (!_overlayOn) break;
      // The click still reaches the overlay, but the window in use before keeps its activation.
      return MA_NOACTIVATE;
    case WM_DISPLAYCHANGE:
      if (_overlayOn) _refit();
      break;  // the default handling goes on
    case WM_TIMER:
      if (wparam != kTopmostTimerId) break;
      if (_overlayOn)
        SetWindowPos(_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return 0;
    case WM_DPICHANGED:
      if (!_overlayOn) break;
      _refit();  // the overlay covers the work area, whatever the system suggests
      return 0;
    case WM_HOTKEY:
      if (wparam != kOverlayHotkeyId || !_channel) break;
      _sendEvent(op::kHotkeyEvent);
      return 0;
    case kCaptureDoneMessage:
      _finishCapture(static_cast<int32_t>(wparam));
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

void Overlay::cancelPicker() {
  cancelRunningPicker();
}

void Overlay::_pickRegion(ReplyPtr reply) {
  if (_pickerRunning) {  // asked again from inside the running picker's loop
    answer(reply, Value());
    return;
  }
  // Held outside the overlay, so it can tell after the loop whether the object still exists
  // without touching a member.
  std::weak_ptr<bool> alive = _alive;
  _pickerRunning = true;
  IntRect picked;
  const bool ok = regionPicker(picked);
  // The picker's loop dispatched every message of the thread: the overlay may be gone by now.
  if (alive.expired()) {
    // From here on only locals may be used, as the members are gone; the app gets null, as it does
    // for a cancelled pick.
    reply->send(MethodReply::success(Value()));
    return;
  }
  _pickerRunning = false;
  answer(reply, ok ? op::regionMap({picked.left, picked.top, picked.right, picked.bottom}) : Value());
}
