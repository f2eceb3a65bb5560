/*
 * Joins the engine, the overlay and the tray icon in one top-level window. onCreate builds them in
 * that order, since the overlay keeps a pointer to the engine, and _tearDown releases them in
 * reverse. A message is offered to the engine, the overlay and the tray in turn, and the first to
 * claim it ends the dispatch; what remains goes through the switch to the base class.
 */
#include "host/win32/host_window.h"

HostWindow::HostWindow(EngineProject project, bool consoleOpened)
    : _project(std::move(project)), _consoleOpened(consoleOpened) {}

HostWindow::~HostWindow() {
  _tearDown();
}

bool HostWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;
  const RECT client = clientBounds();
  _engine = EngineHost::start(_project, getHandle(), client.right - client.left, client.bottom - client.top);
  if (!_engine || !_engine->viewWindow()) {
    // Dropped at once, so that onMessage passes nothing to an engine without a view.
    _engine.reset();
    return false;
  }
  if (_consoleOpened) _engine->reopenOutput();
  embedChild(_engine->viewWindow());
  _overlay = std::make_unique<Overlay>(getHandle(), _engine.get());
  _overlay->attach(*_engine);
  _tray = std::make_unique<TrayIcon>(getHandle());
  _overlay->notifyCallback = [this](const std::wstring& title, const std::wstring& body) {
    // _tearDown drops the tray before the overlay, so the callback can outlive the icon.
    if (_tray) _tray->showBalloon(title, body);
  };
  // Shown with the first frame, so the window never shows empty; the redraw makes sure a frame comes.
  _engine->onNextFrame([this] { show(); });
  _engine->forceRedraw();
  return true;
}

// Called from onDestroy and again from the destructor; the second run finds empty pointers and
// does nothing.
void HostWindow::_tearDown() {
  _tray.reset();
  _overlay.reset();
  _engine.reset();
}

void HostWindow::onDestroy() {
  _tearDown();
}

void HostWindow::_quit() {
  // Once this is set, WM_CLOSE is no longer turned into hiding to the tray.
  _quitting = true;
  DestroyWindow(getHandle());
}

LRESULT HostWindow::onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (_engine) {
    LRESULT result = 0;
    if (_engine->handleWindowMessage(window, message, wparam, lparam, &result)) return result;
  }
  if (_overlay)
    if (auto handled = _overlay->handleWindowMessage(window, message, wparam, lparam)) return *handled;
  if (_tray) {
    bool quit = false;
    auto handled = _tray->handleMessage(message, wparam, lparam, &quit);
    if (quit) {
      if (_overlay && _overlay->pickerRunning()) {
        // The picker's loop runs inside a call of the app: the engine must not go from under it.
        _overlay->cancelPicker();
        PostMessageW(window, kQuitLaterMessage, 0, 0);
        return 0;
      }
      _quit();
      return 0;
    }
    if (handled) return *handled;
  }
  switch (message) {
    case kQuitLaterMessage:
      _quit();
      return 0;
    case WM_CLOSE:
      if (!_quitting && _tray) {
        _tray->hideToTray();
        return 0;
      }
      break;
    case WM_FONTCHANGE:
      if (_engine) _engine->reloadFonts();
      // The base class gets the message as well.
      break;
    default:
      break;
  }
  return Win32Window::onMessage(window, message, wparam, lparam);
}
