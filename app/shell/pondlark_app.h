// The root view: the router's pages under the overlay host (sheets, dialogs, menus), in the phone column
// that follows desktop mode, with the app-level toast host above them. Every pointer press in it counts as
// the user's presence for the session.
#pragma once

#include <QWidget>

#include "app/screens/screen_context.h"
#include "app/ui/char_avatar.h"

class DesktopFloorSeat;
class OverlayHost;
class PhoneColumn;
class Router;
class Ticker;
class ToastHost;

class PondlarkApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kToastWidth = 340;
  static inline const QString kTitle = QStringLiteral("폰드라크");

  // desktopFloor: what the page of "/desktop" lends its floor to; it outlives the view.
  PondlarkApp(const ScreenContext& ctx, DesktopFloorSeat* desktopFloor, QWidget* parent = nullptr);
  ~PondlarkApp() override;

  Router* router() const { return _router; }
  // Desktop mode counts its popups through this host's popupCountChanged.
  OverlayHost* overlayHost() const { return _overlay; }
  PhoneColumn* column() const { return _column; }
  ToastHost* toastHost() const { return _toasts; }

  // In desktop mode the page fills the window unframed.
  void setDesktop(bool desktop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ScreenContext _ctx;
  Ticker* _ticker;
  PhoneColumn* _column;
  OverlayHost* _overlay;
  Router* _router;
  ToastHost* _toasts;
  CharPngSource _avatarsBefore;
  const QEvent* _lastPress = nullptr;
  ulong _lastPressAt = 0;
};
