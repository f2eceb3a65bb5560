// A top-level window of the main window's class, scaled to the DPI, with the system's title-bar theme.
#pragma once

#include <windows.h>

#include <string>

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden at the origin and outer size (logical pixels) scaled to the DPI of the monitor
  // there. False when it cannot be made or the create step refuses.
  bool create(const std::wstring& title, POINT origin, SIZE size);
  bool show();
  void destroy();
  void setExitOnClose(bool exitOnClose) { _quitOnClose = exitOnClose; }

  HWND getHandle() const { return _window; }
  RECT clientBounds() const;
  // Makes the window a child filling the client area, with the keyboard focus.
  void embedChild(HWND content);

  static void applyTitleBarTheme(HWND window);

 protected:
  virtual LRESULT onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool onCreate();
  virtual void onDestroy();

 private:
  static LRESULT CALLBACK _wndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND _window = nullptr;
  HWND _child = nullptr;
  bool _quitOnClose = false;
};
