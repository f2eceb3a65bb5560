/*
 * Ties one top-level window to each object, in both directions: create() hands the object to
 * CreateWindowExW, and _wndProc stores it in the window's user data at WM_NCCREATE and sets
 * _window. From then on messages go to the virtual onMessage, with onCreate and onDestroy as
 * further hooks for derived classes. All objects share one window class, registered by the first
 * create() that succeeds in it. destroy() is reached from create(), the destructor and WM_DESTROY,
 * so it has to bear repeated and nested calls.
 */
#include "host/win32/win32_window.h"

#include "host/win32/dpi.h"
#include "host/win32/host_geometry.h"
#include "host/win32/host_names.h"
#include "winbase/system.h"

namespace {

// Counts Win32Window objects, not open windows: an object whose window was closed still counts.
int liveWindows = 0;
bool classRegistered = false;

void registerWindowClass(WNDPROC proc) {
  if (classRegistered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* arrow */);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kAppIconResource));
  wc.lpszClassName = kWindowClass;
  // Stays false when registration fails, so the next create() tries again.
  classRegistered = RegisterClassExW(&wc) != 0;
}

}  // namespace

Win32Window::Win32Window() {
  ++liveWindows;
}

// The count drops first because destroy() tests it for zero. Virtual calls made from here reach
// this class's own onDestroy and onMessage, not a derived class's, so a derived class must do its
// cleanup in its own destructor.
Win32Window::~Win32Window() {
  --liveWindows;
  destroy();
}

bool Win32Window::create(const std::wstring& title, POINT origin, SIZE size) {
  destroy();
  registerWindowClass(&Win32Window::_wndProc);
  const UINT dpi = monitorDpi(MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST));
  // By the time this returns, WM_NCCREATE has already set _window; the local handle serves to
  // detect failure and to set the theme.
  HWND window =
      CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, scaleToDpi(origin.x, dpi),
                      scaleToDpi(origin.y, dpi), scaleToDpi(size.cx, dpi), scaleToDpi(size.cy, dpi), nullptr,
                      nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  applyTitleBarTheme(window);
  return onCreate();
}

// Answers what ShowWindow does: whether the window was visible before, so the first successful
// show gives false.
bool Win32Window::show() {
  return ShowWindow(_window, SW_SHOWNORMAL);
}

// onDestroy runs even when there is no window, as on a first create(), and again through the
// WM_DESTROY that DestroyWindow sends, so overrides must tolerate repeats.
void Win32Window::destroy() {
  onDestroy();
  if (_window) {
    DestroyWindow(_window);
    _window = nullptr;
  }
  if (liveWindows == 0 && classRegistered) {
    UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    classRegistered = false;
  }
}

// The rectangle stays all zero when there is no window to ask.
RECT Win32Window::clientBounds() const {
  RECT r{0, 0, 0, 0};
  GetClientRect(_window, &r);
  return r;
}

void Win32Window::embedChild(HWND content) {
  _child = content;
  const RECT r = clientBounds();
  SetParent(content, _window);
  MoveWindow(content, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  SetFocus(content);
}

void Win32Window::applyTitleBarTheme(HWND window) {
  DWORD light = 1, size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size) !=
      ERROR_SUCCESS) {
    return;
  }
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);
  // Looked up once, on the first call that gets this far; the library stays loaded because the
  // pointer is kept. Null means the title bar keeps its default look.
  static SetAttribute set = [] {
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dwm ? reinterpret_cast<SetAttribute>(
                     reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
               : nullptr;
  }();
  const BOOL dark = light == 0;
  if (set) set(window, kDarkModeAttribute, &dark, sizeof dark);
}

LRESULT CALLBACK Win32Window::_wndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    using EnableScaling = BOOL(WINAPI*)(HWND);
    if (auto enable = systemFunction<EnableScaling>(L"user32.dll", "EnableNonClientDpiScaling"))
      enable(window);
    // Set before creation goes on, so that handlers run from inside CreateWindowExW can already
    // use _window.
    self->_window = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // A message sent ahead of WM_NCCREATE, as WM_GETMINMAXINFO is, finds no object yet and gets the
  // default handling.
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->onMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so that the nested destroy() does not call DestroyWindow on a window
      // already being destroyed.
      _window = nullptr;
      destroy();
      if (_quitOnClose) PostQuitMessage(0);
      return 0;
    case WM_SIZE: {
      const RECT r = clientBounds();
      if (_child) MoveWindow(_child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      return 0;
    }
    case WM_ACTIVATE:
      if (_child) SetFocus(_child);
      return 0;
    case WM_GETMINMAXINFO: {
      const IntSize least = minTrackSize(windowDpi(window));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = least.width;
      info->ptMinTrackSize.y = least.height;
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      // The system's suggested rectangle is already scaled for the new DPI and keeps the window in
      // place under the pointer during a drag.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      applyTitleBarTheme(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool Win32Window::onCreate() {
  return true;
}

void Win32Window::onDestroy() {}
