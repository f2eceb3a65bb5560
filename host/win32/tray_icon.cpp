/*
 * Keeps one icon in the notification area and turns its mouse events and menu commands into
 * actions on the window. Requests to the shell go through _notify with the same window and icon
 * id. _added records whether the shell took the icon; add sets it, and hideToTray and showBalloon
 * call add again when it is false. Menu choices come back through handleMessage as WM_COMMAND.
 */
#include "host/win32/tray_icon.h"

#include <cwchar>

#include "engine/utf8.h"
#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"

namespace {

std::wstring cut(const std::wstring& text, size_t units) {
  const std::u16string wide(text.begin(), text.end());
  const std::u16string_view kept = engine::cutUtf16(wide, units);
  return std::wstring(kept.begin(), kept.end());
}

// Truncates to N - 1 units and always terminates: a 64-unit field takes at most 63. The cut may
// split a surrogate pair, which is why showBalloon shortens its texts first.
template <size_t N>
void copyInto(wchar_t (&field)[N], const std::wstring& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

HICON appIcon() {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource));
  return icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* the default application icon */);
}

}  // namespace

std::wstring cutBalloonTitle(const std::wstring& title) {
  return cut(title, 63);
}

std::wstring cutBalloonText(const std::wstring& body) {
  return cut(body, 255);
}

TrayIcon::TrayIcon(HWND window, ShellNotify notify) : _window(window), _notify(std::move(notify)) {
  if (!_notify) _notify = [](DWORD m, NOTIFYICONDATAW* d) { return Shell_NotifyIconW(m, d); };
  _taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  add();
}

TrayIcon::~TrayIcon() {
  remove();
}

NOTIFYICONDATAW TrayIcon::_data() const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = _window;
  d.uID = kTrayIconId;
  return d;
}

void TrayIcon::add() {
  NOTIFYICONDATAW d = _data();
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = kTrayCallbackMessage;
  d.hIcon = appIcon();
  copyInto(d.szTip, kAppTitle);
  _added = _notify(NIM_ADD, &d);
}

// Does nothing without an icon, so an explicit call followed by the destructor sends just one
// NIM_DELETE.
void TrayIcon::remove() {
  if (!_added) return;
  NOTIFYICONDATAW d = _data();
  _notify(NIM_DELETE, &d);
  _added = false;
}

std::optional<LRESULT> TrayIcon::handleMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* quit) {
  // Registering the message can fail and leave 0, which equals the WM_NULL that _showMenu posts;
  // the zero test keeps that from adding the icon again.
  if (_taskbarCreated && message == _taskbarCreated) {
    // The notification area was made anew: the icon goes back in, and the message goes on.
    _added = false;
    add();
    return std::nullopt;
  }
  if (message == kTrayCallbackMessage) {
    switch (LOWORD(lparam)) {
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU:
        _showMenu();
        break;
      case WM_LBUTTONDBLCLK:
        restore();
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == WM_COMMAND) {
    switch (LOWORD(wparam)) {
      case kTrayMenuOpen:
        restore();
        return 0;
      case kTrayMenuQuit:
        if (quit) *quit = true;
        return 0;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

void TrayIcon::_showMenu() {
  POINT at{};
  GetCursorPos(&at);
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kTrayMenuOpen, kTrayMenuOpenText);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayMenuQuit, kTrayMenuQuitText);
  // The menu closes on a click outside it only if its owner is the foreground window.
  SetForegroundWindow(_window);
  TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, _window, nullptr);
  PostMessageW(_window, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void TrayIcon::hideToTray() {
  ShowWindow(_window, SW_HIDE);
  if (!_added) add();
  // The hint appears once per TrayIcon. Without an icon it is not marked as shown, so a later hide
  // can still show it.
  if (_balloonShown || !_added) return;
  _balloonShown = true;
  NOTIFYICONDATAW d = _data();
  d.uFlags = NIF_INFO;
  copyInto(d.szInfoTitle, kAppTitle);
  copyInto(d.szInfo, kHideBalloonText);
  d.dwInfoFlags = NIIF_NONE;
  _notify(NIM_MODIFY, &d);
}

void TrayIcon::restore() {
  ShowWindow(_window, SW_SHOW);
  // SW_SHOW alone would leave a minimized window minimized.
  ShowWindow(_window, SW_RESTORE);
  SetForegroundWindow(_window);
}

void TrayIcon::showBalloon(const std::wstring& title, const std::wstring& body) {
  if (!_added) add();
  if (!_added) return;
  NOTIFYICONDATAW d = _data();
  d.uFlags = NIF_INFO;
  copyInto(d.szInfoTitle, cutBalloonTitle(title));
  copyInto(d.szInfo, cutBalloonText(body));
  d.dwInfoFlags = NIIF_INFO;
  _notify(NIM_MODIFY, &d);
}
