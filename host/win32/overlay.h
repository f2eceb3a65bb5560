// The host's side of the overlay channel: turns the main window into the desktop-mode overlay and back,
// switches click-through and focus, keeps it on top and fitted to the work area, reads the cursor, owns the
// hot key, hands notifications on, and runs captures and the region picker for the app.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/method_codec.h"
#include "host/win32/engine_link.h"

inline constexpr int kOverlayHotkeyId = 177;
inline constexpr UINT_PTR kTopmostTimerId = 178;
inline constexpr UINT kTopmostTimerMs = 2000;
inline constexpr UINT kCaptureDoneMessage = WM_APP + 41;

// Where the cursor comes from: the logical read first, the physical one when it fails. Tests make them
// fail.
struct CursorReaders {
  std::function<BOOL(POINT*)> cursor;
  std::function<BOOL(POINT*)> physical;
};
CursorReaders systemCursorReaders();

class Overlay {
 public:
  using NotifyFn = std::function<void(const std::wstring& title, const std::wstring& body)>;

  // One capture whose answer is owed; shared by the job table, the worker and the call that made it.
  struct CaptureJob {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t maxW = 0;
    int32_t quality = 0;
    ReplyPtr reply;  // only ever touched on the UI thread
    engine::Bytes bytes;
    bool ok = false;
  };

  // `view` is asked to redraw after the window changes form; it may be null.
  Overlay(HWND window, EngineLink* view, CursorReaders cursor = systemCursorReaders());
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Listens on the overlay channel of the messenger and registers the hot key.
  void attach(EngineLink& messenger);
  // Answers the messages of the overlay's window that concern it; nothing for the rest.
  std::optional<LRESULT> handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void handleMethodCall(const engine::MethodCall& call, ReplyPtr reply);

  // Shows a notification; set by the main window.
  NotifyFn notifyCallback;

  // A region picker of this overlay is running its own message loop; cancelling ends it as cancelled.
  bool pickerRunning() const { return _pickerRunning; }
  void cancelPicker();

  // The operations of the channel's methods; each answers what the channel answers.
  engine::Value turnOn(int32_t alphaMode);
  engine::Value turnOff();
  bool applyAlphaMode(int32_t code, std::string& how);
  void resetAlphaMode();
  bool setClickThrough(bool on);
  bool setFocusable(bool on);
  engine::Value readCursor();
  engine::Value workAreaMap() const;
  bool notify(const std::string& title, const std::string& body);
  void fitToWorkArea();

  bool overlayOn() const { return _overlayOn; }
  bool clickThrough() const { return _clickThrough; }
  int32_t alphaMode() const { return _alphaMode; }

 private:
  void _sendEvent(const char* method);
  void _refit();
  void _pickRegion(ReplyPtr reply);
  void _acceptCapture(int32_t x, int32_t y, int32_t w, int32_t h, int32_t maxW, int32_t quality,
                      ReplyPtr reply);
  void _finishCapture(int32_t id);
  void _dropCaptures();

  // Releases the channel's handler when the overlay goes.
  struct Channel {
    EngineLink* messenger = nullptr;
    ~Channel();
  };

  std::mutex _lock;  // the capture jobs, the job counter and the busy flag
  std::map<int32_t, std::shared_ptr<CaptureJob>> _captureJobs;
  int32_t _jobCounter = 0;
  bool _captureBusy = false;

  HWND _window;
  EngineLink* _view;
  CursorReaders _cursor;
  std::unique_ptr<Channel> _channel;
  bool _overlayOn = false;
  bool _clickThrough = false;
  POINT _lastCursor{0, 0};
  bool _hotkeyRegistered = false;
  int32_t _alphaMode = 0;
  LONG_PTR _savedStyle = 0;
  LONG_PTR _savedExStyle = 0;
  RECT _savedRect{0, 0, 0, 0};

  bool _pickerRunning = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);  // watched across nested message loops
};

// The primary monitor's work rectangle (the monitor at (0, 0), else the primary); the primary screen from
// (0, 0) when it cannot be read.
RECT primaryWorkArea();
UINT primaryMonitorDpi();
double primaryMonitorScale();
