// Desktop mode's controller: the switch between the window and the overlay over the desktop with its order
// of host calls, the click-through poller it owns, the keyboard-focus requests of the strip's pane and of
// popups, and the popup counter that lets the whole window take clicks while a popup is open.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/services/session_services.h"

class ClickThroughPoller;
class DesktopFloor;
class OverlayHost;
class QWidget;
class Router;
class Session;
struct Runtime;

// Tells the root view when the mode changes.
class DesktopModeNotifier : public QObject {
  Q_OBJECT
 signals:
  void modeChanged(const QString& mode);
};

class DesktopMode {
 public:
  static inline const QString kDesktop = QStringLiteral("desktop");
  static inline const QString kWindow = QStringLiteral("window");
  static constexpr int kRemoteFps = 24;

  // "window" or "desktop".
  static QString mode();
  static DesktopModeNotifier& notifier();
  // The session's view of the mode.
  static std::shared_ptr<DesktopModeService> service();

  // Once per process: the remote-session check, then the channel's handlers (hot key, work area) and the
  // popup counter's focus handler. The poller's timers come from runtime; it asks floor what lies under
  // the cursor (none: nothing on the floor takes a click).
  static QCoro::Task<> init(Runtime& runtime, std::shared_ptr<const DesktopFloor> floor = nullptr);
  // Anything but "desktop" is window mode. True when the requested mode took effect; a failed entry ends
  // in window mode with the overlay turned off again.
  static QCoro::Task<bool> setMode(QString mode);
  // The strip's pane wants the keyboard (or no longer does).
  static QCoro::Task<> setFocusable(bool on);
  // A sheet is about to open from the strip: the keyboard comes first.
  static QCoro::Task<> prefocus();

  // The router the hot key moves; the root view sets it.
  static void setRouter(Router* router);
  // The strip's hit test while the strip exists, in the window's logical pixels.
  static inline std::function<bool(double x, double y)> stripHit;

  // Null until the first successful entry.
  static ClickThroughPoller* poller();
  static bool paneFocus();
  static bool modalFocus();
  // Back to the state of a fresh process.
  static void reset();

 private:
  static QCoro::Task<> _initWindows();
  static QCoro::Task<bool> _setModeWindows(QString mode);
  static QCoro::Task<> _applyFocus();
  static QCoro::Task<> _onHotkey();
  static void _navTo(const QString& mode);
};

// Switches modes for a screen's button: to "/desktop" on success, a toast when the overlay could not be
// had, to "/" when leaving. Answers whether the switch succeeded; ends there, as alive() does, when the
// screen went meanwhile.
QCoro::Task<bool> goDesktopMode(QWidget* from, Session& session, bool on);

// Counts open popup routes (sheets, dialogs, menus) of the app's one navigator.
class DesktopModal {
 public:
  static constexpr int kMaxCount = 1048576;
  enum class RouteKind { page, popup };

  class Observer {
   public:
    void didPush(RouteKind route);
    void didPop(RouteKind route);
    void didRemove(RouteKind route);
    void didReplace(RouteKind oldRoute, RouteKind newRoute);
  };
  static Observer& observer();
  // Feeds the observer from the popups of host for as long as it lives.
  static void watch(OverlayHost* host);

  static int count();
  // Called when the count moves between zero and above zero.
  static inline std::function<void(bool open)> onChanged;

 private:
  friend class Observer;
  static void _adjust(RouteKind route, int delta);
};
