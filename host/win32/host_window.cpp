#include "host/win32/host_window.h"

HostWindow::HostWindow(EngineProject project, bool consoleOpened)
    : _project(std::move(project)), _consoleOpened(consoleOpened) {}

HostWindow::~HostWindow() {
  _tearDown();
}

bool HostWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;
  const RECT client = ClientBounds();
  _engine = EngineHost::Start(_project, GetHandle(), client.right - client.left, client.bottom - client.top);
  if (!_engine || !_engine->ViewWindow()) {
    _engine.reset();
    return false;
  }
  if (_consoleOpened) _engine->ReopenOutput();
  EmbedChild(_engine->ViewWindow());
  _overlay = std::make_unique<Overlay>(GetHandle(), _engine.get());
  _overlay->Attach(*_engine);
  _tray = std::make_unique<TrayIcon>(GetHandle());
  _overlay->NotifyCallback = [this](const std::wstring& title, const std::wstring& body) {
    if (_tray) _tray->ShowBalloon(title, body);
  };
  // Shown with the first frame, so the window never shows empty; the redraw makes sure a frame comes.
  _engine->OnNextFrame([this] { Show(); });
  _engine->ForceRedraw();
  return true;
}

void HostWindow::_tearDown() {
  _tray.reset();
  _overlay.reset();
  _engine.reset();
}

void HostWindow::OnDestroy() {
  _tearDown();
}

void HostWindow::_quit() {
  _quitting = true;
  DestroyWindow(GetHandle());
}

LRESULT HostWindow::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (_engine) {
    LRESULT result = 0;
    if (_engine->HandleWindowMessage(window, message, wparam, lparam, &result)) return result;
  }
  if (_overlay)
    if (auto handled = _overlay->HandleWindowMessage(window, message, wparam, lparam)) return *handled;
  if (_tray) {
    bool quit = false;
    auto handled = _tray->HandleMessage(message, wparam, lparam, &quit);
    if (quit) {
      if (_overlay && _overlay->PickerRunning()) {
        // The picker's loop runs inside a call of the app: the engine must not go from under it.
        _overlay->CancelPicker();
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
        _tray->HideToTray();
        return 0;
      }
      break;
    case WM_FONTCHANGE:
      if (_engine) _engine->ReloadFonts();
      break;
    default:
      break;
  }
  return Win32Window::OnMessage(window, message, wparam, lparam);
}
