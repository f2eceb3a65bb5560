#include "host/win32/overlay.h"

#include <dwmapi.h>

#include "engine/overlay_protocol.h"
#include "host/win32/region_picker.h"
#include "host/win32/win_util.h"

namespace op = overlay_protocol;
using engine::MethodReply;
using engine::Value;

namespace {

constexpr COLORREF kColorKey = RGB(255, 0, 255);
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

LRESULT CALLBACK MouseHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && lparam) {
    mouseHook.last = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam)->pt;
    mouseHook.seen = true;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void RemoveMouseHook() {
  if (mouseHook.hook) UnhookWindowsHookEx(mouseHook.hook);
  mouseHook.hook = nullptr;
  mouseHook.seen = false;
}

// The desktop window manager's calls, from the system folder when the library exists at all.
struct Dwm {
  using Extend = HRESULT(WINAPI*)(HWND, const MARGINS*);
  using Blur = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);
  Extend extend = nullptr;
  Blur blur = nullptr;
};

const Dwm& DwmCalls() {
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

bool ExtendFrame(HWND window, int margin) {
  const Dwm& dwm = DwmCalls();
  MARGINS m{margin, margin, margin, margin};
  return dwm.extend && SUCCEEDED(dwm.extend(window, &m));
}

bool SetBlurBehind(HWND window, bool enable) {
  const Dwm& dwm = DwmCalls();
  if (!dwm.blur) return false;
  HRGN region = CreateRectRgn(0, 0, -1, -1);
  DWM_BLURBEHIND bb{};
  bb.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
  bb.fEnable = enable;
  bb.hRgnBlur = region;
  bb.fTransitionOnMaximized = FALSE;
  HRESULT hr = dwm.blur(window, &bb);
  if (region) DeleteObject(region);
  return SUCCEEDED(hr);
}

// The accent policy has no published declaration: its function is looked up by name each time, and its
// record is four 32-bit fields.
bool SetAccentPolicy(HWND window, int32_t state) {
  struct AccentPolicy {
    int32_t state, flags, gradientColor, animationId;
  };
  struct CompositionData {
    DWORD attribute;
    void* data;
    SIZE_T size;
  };
  using SetAttribute = BOOL(WINAPI*)(HWND, CompositionData*);
  auto set = SystemFunction<SetAttribute>(L"user32.dll", "SetWindowCompositionAttribute");
  if (!set) return false;
  AccentPolicy accent{state, 2, 0, 0};
  CompositionData data{kAccentAttribute, &accent, sizeof accent};
  return set(window, &data) != FALSE;
}

void UpdateExStyle(HWND window, LONG_PTR set, LONG_PTR clear) {
  LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  SetWindowLongPtrW(window, GWL_EXSTYLE, (ex | set) & ~clear);
}

void Answer(ReplyPtr& reply, Value v) {
  reply->Send(MethodReply::success(std::move(v)));
}

}  // namespace

CursorReaders SystemCursorReaders() {
  return {[](POINT* p) { return GetCursorPos(p); }, [](POINT* p) { return GetPhysicalCursorPos(p); }};
}

RECT PrimaryWorkArea() {
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

UINT PrimaryMonitorDpi() {
  UINT dpi = MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  return dpi ? dpi : 96;
}

double PrimaryMonitorScale() {
  return PrimaryMonitorDpi() / 96.0;
}

Overlay::Channel::~Channel() {
  if (messenger) messenger->SetChannelHandler(op::kChannel, nullptr);
}

Overlay::Overlay(HWND window, EngineLink* view, CursorReaders cursor)
    : _window(window), _view(view), _cursor(std::move(cursor)) {}

Overlay::~Overlay() {
  RemoveMouseHook();
  if (_window) {
    if (_hotkeyRegistered) UnregisterHotKey(_window, kOverlayHotkeyId);
    KillTimer(_window, kTopmostTimerId);
  }
  NotifyCallback = nullptr;
  _channel.reset();
  _dropCaptures();
}

void Overlay::Attach(EngineLink& messenger) {
  _channel.reset();
  messenger.SetChannelHandler(op::kChannel, [this](const engine::MethodCall& call, ReplyPtr reply) {
    HandleMethodCall(call, std::move(reply));
  });
  _channel = std::make_unique<Channel>();
  _channel->messenger = &messenger;
  if (_window)
    _hotkeyRegistered =
        RegisterHotKey(_window, kOverlayHotkeyId, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'O');
}

void Overlay::_sendEvent(const char* method) {
  if (_channel) _channel->messenger->SendEvent(op::kChannel, method);
}

void Overlay::HandleMethodCall(const engine::MethodCall& call, ReplyPtr reply) {
  const Value& a = call.arguments;
  switch (op::methodFromName(call.method)) {
    case op::Method::supported:
      return Answer(reply, Value::flag(true));
    case op::Method::setOverlay: {
      const bool on = op::readFlag(a, "on", false);
      const int32_t mode = op::readInt(a, "alphaMode", _alphaMode);
      return Answer(reply, on ? TurnOn(mode) : TurnOff());
    }
    case op::Method::setAlphaMode: {
      std::string how;
      const bool ok = ApplyAlphaMode(op::readInt(a, "alphaMode", _alphaMode), how);
      return Answer(reply, op::alphaModeAnswer(ok, how));
    }
    case op::Method::setClickThrough:
      return Answer(reply, Value::flag(SetClickThrough(op::readFlag(a, "on", false))));
    case op::Method::setFocusable:
      return Answer(reply, Value::flag(SetFocusable(op::readFlag(a, "on", false))));
    case op::Method::notify: {
      const std::string title = op::readText(a, "title"), body = op::readText(a, "body");
      return Answer(reply, Value::flag(Notify(title, body)));
    }
    case op::Method::pickRegion:
      return _pickRegion(std::move(reply));
    case op::Method::captureRegion: {
      const int32_t x = op::readInt(a, "x", 0), y = op::readInt(a, "y", 0), w = op::readInt(a, "w", 0),
                    h = op::readInt(a, "h", 0), maxW = op::readInt(a, "maxW", 720),
                    quality = op::readInt(a, "quality", 60);
      return _acceptCapture(x, y, w, h, maxW, quality, std::move(reply));
    }
    case op::Method::isRemote:
      return Answer(reply, Value::flag(GetSystemMetrics(SM_REMOTESESSION) != 0));
    case op::Method::getWorkArea:
      return Answer(reply, WorkAreaMap());
    case op::Method::getCursor:
      return Answer(reply, ReadCursor());
    case op::Method::unknown:
      break;
  }
  reply->Send(MethodReply::notImplemented());
}

Value Overlay::TurnOn(int32_t alphaMode) {
  if (!_window) return op::overlayAnswer(false, "", WorkAreaMap());
  if (!_overlayOn) {
    _savedStyle = GetWindowLongPtrW(_window, GWL_STYLE);
    _savedExStyle = GetWindowLongPtrW(_window, GWL_EXSTYLE);
    GetWindowRect(_window, &_savedRect);
  }
  _overlayOn = true;
  if (!mouseHook.hook)
    mouseHook.hook = SetWindowsHookExW(WH_MOUSE_LL, MouseHookProc, GetModuleHandleW(nullptr), 0);
  SetWindowLongPtrW(_window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  UpdateExStyle(_window, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_EX_APPWINDOW);
  std::string how;
  const bool ok = ApplyAlphaMode(alphaMode, how);
  FitToWorkArea();
  if (_view) _view->ForceRedraw();
  SetTimer(_window, kTopmostTimerId, kTopmostTimerMs, nullptr);
  return op::overlayAnswer(ok, how, WorkAreaMap());
}

Value Overlay::TurnOff() {
  if (_window) {
    UpdateExStyle(_window, 0, WS_EX_TRANSPARENT);
    _clickThrough = false;
    RemoveMouseHook();
    if (_overlayOn) {
      _overlayOn = false;
      KillTimer(_window, kTopmostTimerId);
      ResetAlphaMode();
      SetWindowLongPtrW(_window, GWL_STYLE, _savedStyle ? _savedStyle : (WS_OVERLAPPEDWINDOW | WS_VISIBLE));
      SetWindowLongPtrW(_window, GWL_EXSTYLE, _savedExStyle);
      RECT r = _savedRect;
      if (r.right <= r.left || r.bottom <= r.top) r = kRestoreRect;
      SetWindowPos(_window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
      if (_view) _view->ForceRedraw();
    }
  }
  return op::overlayAnswer(true, op::kHowWindow, WorkAreaMap());
}

bool Overlay::ApplyAlphaMode(int32_t code, std::string& how) {
  if (!_window) return false;
  ResetAlphaMode();
  _alphaMode = op::storedAlphaMode(code);
  bool ok = false;
  switch (_alphaMode) {
    case op::kAlphaDwm: {
      const bool extended = ExtendFrame(_window, -1);
      const bool blurred = SetBlurBehind(_window, true);
      ok = extended || blurred;
      break;
    }
    case op::kAlphaLayeredAccent:
      UpdateExStyle(_window, WS_EX_LAYERED, 0);
      SetLayeredWindowAttributes(_window, 0, 255, LWA_ALPHA);
      ok = SetAccentPolicy(_window, 2);
      break;
    case op::kAlphaColorKey:
      UpdateExStyle(_window, WS_EX_LAYERED, 0);
      ok = SetLayeredWindowAttributes(_window, kColorKey, 0, LWA_COLORKEY) != FALSE;
      break;
    default:
      ok = SetAccentPolicy(_window, 2);
  }
  how = op::alphaModeHow(_alphaMode, ok);
  SetWindowPos(_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return ok;
}

void Overlay::ResetAlphaMode() {
  if (!_window) return;
  SetAccentPolicy(_window, 0);
  SetBlurBehind(_window, false);
  ExtendFrame(_window, 0);
  UpdateExStyle(_window, 0, WS_EX_LAYERED);
}

void Overlay::FitToWorkArea() {
  if (!_window) return;
  const RECT wa = PrimaryWorkArea();
  SetWindowPos(_window, HWND_TOPMOST, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top,
               SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

Value Overlay::WorkAreaMap() const {
  const RECT wa = PrimaryWorkArea();
  return op::workAreaMap({wa.left, wa.top, wa.right, wa.bottom}, PrimaryMonitorDpi());
}

bool Overlay::SetClickThrough(bool on) {
  if (_window && on != _clickThrough) {
    _clickThrough = on;
    UpdateExStyle(_window, on ? WS_EX_TRANSPARENT : 0, on ? 0 : WS_EX_TRANSPARENT);
  }
  return _clickThrough;
}

bool Overlay::SetFocusable(bool on) {
  if (!_window) return on;
  if (on) {
    UpdateExStyle(_window, 0, WS_EX_NOACTIVATE);
    SetForegroundWindow(_window);
    SetFocus(_window);
  } else if (_overlayOn) {
    UpdateExStyle(_window, WS_EX_NOACTIVATE, 0);
  }
  return on;
}

Value Overlay::ReadCursor() {
  op::CursorReading r;
  POINT p{};
  if (_cursor.cursor && _cursor.cursor(&p)) {
    _lastCursor = p;
  } else {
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
  r.scale = PrimaryMonitorScale();
  return op::cursorMap(r);
}

bool Overlay::Notify(const std::string& title, const std::string& body) {
  if (!NotifyCallback) return false;
  NotifyCallback(Utf8ToWide(title), Utf8ToWide(body));
  return true;
}

void Overlay::_refit() {
  FitToWorkArea();
  _sendEvent(op::kWorkAreaChangedEvent);
}

std::optional<LRESULT> Overlay::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM) {
  if (!_window || window != _window) return std::nullopt;
  switch (message) {
    case WM_SETTINGCHANGE:
      if (!_overlayOn || wparam != SPI_SETWORKAREA) break;
      _refit();
      return 0;
    case WM_MOUSEACTIVATE:
      if (!_overlayOn) break;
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

void Overlay::CancelPicker() {
  CancelRunningPicker();
}

void Overlay::_pickRegion(ReplyPtr reply) {
  if (_pickerRunning) {  // asked again from inside the running picker's loop
    Answer(reply, Value());
    return;
  }
  std::weak_ptr<bool> alive = _alive;
  _pickerRunning = true;
  IntRect picked;
  const bool ok = RegionPicker(picked);
  // The picker's loop dispatched every message of the thread: the overlay may be gone by now.
  if (alive.expired()) {
    reply->Send(MethodReply::success(Value()));
    return;
  }
  _pickerRunning = false;
  Answer(reply, ok ? op::regionMap({picked.left, picked.top, picked.right, picked.bottom}) : Value());
}
