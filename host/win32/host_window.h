// The main window: hosts the app's view, the overlay and the tray icon, and hides to the tray on close.
#pragma once

#include <memory>

#include "host/win32/engine_host.h"
#include "host/win32/overlay.h"
#include "host/win32/tray_icon.h"
#include "host/win32/win32_window.h"

// Posted to itself when "종료" comes while a region picker's loop runs inside a call of the app: the window
// goes once that call has returned.
inline constexpr UINT kQuitLaterMessage = WM_APP + 42;

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(EngineProject project, bool consoleOpened = false);
  ~HostWindow() override;

 protected:
  LRESULT onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool onCreate() override;
  void onDestroy() override;

 private:
  void _quit();
  void _tearDown();

  EngineProject _project;
  bool _consoleOpened;
  std::unique_ptr<EngineHost> _engine;
  std::unique_ptr<Overlay> _overlay;
  std::unique_ptr<TrayIcon> _tray;
  bool _quitting = false;
};
