// The icon in the notification area: bring the hidden window back, quit, and the app's notifications as
// balloons.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <optional>
#include <string>

inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 17;
inline constexpr UINT kTrayMenuOpen = 0xE001;
inline constexpr UINT kTrayMenuQuit = 0xE002;

// The title and text of a balloon, cut to what the fixed fields hold (63 and 255 UTF-16 units) without
// splitting a surrogate pair.
std::wstring cutBalloonTitle(const std::wstring& title);
std::wstring cutBalloonText(const std::wstring& body);

class TrayIcon {
 public:
  // How the icon talks to the notification area; the system's call unless a test listens in between.
  using ShellNotify = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

  explicit TrayIcon(HWND window, ShellNotify notify = nullptr);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void add();
  void remove();
  // Nothing when the message is not the tray's; *quit is set when the user chose "종료".
  std::optional<LRESULT> handleMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* quit);
  void hideToTray();
  void restore();
  void showBalloon(const std::wstring& title, const std::wstring& body);

  bool added() const { return _added; }

 private:
  NOTIFYICONDATAW _data() const;
  void _showMenu();

  HWND _window;
  ShellNotify _notify;
  UINT _taskbarCreated = 0;
  bool _added = false;
  bool _balloonShown = false;
};
