// The host's side of the overlay channel on X11: turns the main window into the desktop-mode overlay over
// the work area and back in place, switches click-through and focus in place, keeps the overlay on top and
// fitted to the work area, gives the window back when the compositing manager goes, reads the cursor, owns
// the Ctrl+Shift+O hot key, hands notifications on, opens the desktop's notification settings, and runs the
// region picker and screen captures.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/method_codec.h"
#include "host/linux/engine_link.h"
#include "host/linux/host_window.h"
#include "host/linux/notif_settings.h"

class CompositorWatch;
class GlobalHotkey;

class Overlay : public QObject {
  Q_OBJECT
 public:
  using NotifyFn = std::function<void(const QString& title, const QString& body)>;

  static constexpr int kTopmostMs = 2000;
  // Where the window goes back to when nothing usable was saved.
  static inline const QRect kRestoreRect{120, 40, 480, 760};

  Overlay(HostWindow* window, EngineLink* link);
  ~Overlay() override;

  // Answers the app's calls on the overlay channel, grabs the hot key and follows the work area.
  void attach();
  void handleCall(const engine::MethodCall& call, ReplyPtr reply);

  // Shows a notification; set by the main window. Without one, notify answers false.
  NotifyFn notifyCallback;
  // Where the desktop's notification settings program is looked for.
  QStringList notifSettingsFolders = notif_settings::kFolders;

  // The operations of the channel's methods; each answers what the channel answers.
  engine::Value turnOn(int32_t alphaMode);
  engine::Value turnOff();
  bool applyAlphaMode(int32_t code, std::string& how);
  bool setClickThrough(bool on);
  bool setFocusable(bool on);
  engine::Value readCursor() const;
  engine::Value workAreaMap() const;
  bool notify(const std::string& title, const std::string& body);
  void fitToWorkArea();

  bool overlayOn() const { return _overlayOn; }
  bool clickThrough() const { return _clickThrough; }
  int32_t alphaMode() const { return _alphaMode; }
  bool hotkeyGrabbed() const;
  bool captureBusy() const { return _captureBusy; }

  // The primary screen's work area in physical pixels, and its scale.
  static QRect primaryWorkArea();
  static double primaryScale();
  // A compositing manager runs on the display: without one nothing shows through a window.
  static bool compositing();
  // The window's flags in overlay form and in window form, set on its native window in place.
  static constexpr Qt::WindowFlags kOverlayFlags =
      Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool;

 private:
  void _capture(const engine::Value& args, ReplyPtr reply);
  void _onWorkAreaChanged();
  void _watchScreen();
  void _onCompositorLost();
  void _setFlags(Qt::WindowFlags flags);

  QPointer<HostWindow> _window;
  EngineLink* _link;
  bool _overlayOn = false;
  bool _clickThrough = false;
  int32_t _alphaMode = 0;
  Qt::WindowFlags _savedFlags;
  QRect _savedGeometry;
  bool _saved = false;
  bool _captureBusy = false;
  std::thread _captureThread;  // the capture worker, joined before the next one and when the overlay goes
  QTimer _topmost;
  std::unique_ptr<GlobalHotkey> _hotkey;
  std::unique_ptr<CompositorWatch> _compositor;
  QMetaObject::Connection _areaConn, _primaryConn;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
