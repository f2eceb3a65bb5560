/*
 * Assembles the root view and connects it to the session, desktop mode and the avatar source.
 * Construction goes from the outside in: the overlay enters the column, the router enters the
 * overlay, and only then is "/" opened. Afterwards events drive it: resizes, mode changes and
 * presses. The destructor undoes the two process-wide hooks, the event filter and the avatar
 * source.
 */
#include "app/shell/pondlark_app.h"

#include <QApplication>
#include <QMouseEvent>

#include "app/core/runtime.h"
#include "app/overlay/desktop_mode.h"
#include "app/shell/app_routes.h"
#include "app/state/session.h"
#include "app/ui/anim.h"
#include "app/ui/overlay_host.h"
#include "app/ui/phone_column.h"
#include "app/ui/router.h"
#include "app/ui/toast_host.h"
#include "app/ui/tokens.h"

PondlarkApp::PondlarkApp(const ScreenContext& ctx, DesktopFloorSeat* desktopFloor, QWidget* parent)
    : QWidget(parent), _ctx(ctx) {
  setWindowTitle(kTitle);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(p);

  // Avatars may ask for a picture after the session is gone; they then get a finished future with
  // empty bytes.
  QPointer<Session> session(&ctx.session);
  _avatarsBefore = CharAvatar::setSource([session](qint64 uid, qint64 version) -> QFuture<QByteArray> {
    if (!session) return QtFuture::makeReadyFuture(QByteArray());
    return session->charPng(uid, version);
  });

  _ticker = new Ticker(ctx.runtime, this);
  _column = new PhoneColumn(nullptr, this);
  _overlay = new OverlayHost;
  // The pages' place first, then the first page: with the app's style sheet every move of a built page
  // polishes and lays it out again.
  _column->setPage(_overlay);
  _router = app_routes::makeRouter(ctx, desktopFloor, nullptr);
  _overlay->setBase(_router);
  _router->go(QStringLiteral("/"));
  // The signal connected below tells only of later changes, so the current mode is applied by
  // hand.
  setDesktop(ctx.session.services().desktop->mode() == WindowMode::desktop);
  DesktopMode::setRouter(_router);
  DesktopModal::watch(_overlay);
  connect(&DesktopMode::notifier(), &DesktopModeNotifier::modeChanged, this,
          [this](const QString& mode) { setDesktop(mode == DesktopMode::kDesktop); });

  // Created after the column, so Qt stacks it above its sibling.
  _toasts = new ToastHost(ctx.runtime.timers, true, kToastWidth, this);
  _toasts->claim(ctx.session.appToast());

  qApp->installEventFilter(this);
}

PondlarkApp::~PondlarkApp() {
  qApp->removeEventFilter(this);
  CharAvatar::setSource(std::move(_avatarsBefore));
}

void PondlarkApp::setDesktop(bool desktop) {
  _column->setDesktop(desktop);
  // Over the desktop only the scene and the strip paint.
  setAutoFillBackground(!desktop);
  setAttribute(Qt::WA_TranslucentBackground, desktop);
}

void PondlarkApp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the column, so it must be given the view's size here.
  _column->setGeometry(rect());
}

bool PondlarkApp::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (t == QEvent::MouseButtonPress || t == QEvent::TouchBegin || t == QEvent::TabletPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    // A press travels up from the widget under the pointer to its parents: it counts once.
    const ulong at = static_cast<QInputEvent*>(event)->timestamp();
    // When one press reaches a label and then its parent button as the same event, the second pass
    // matches both pointer and timestamp and is skipped. The pointer alone wouldn't do, since a
    // later event can reuse the address.
    if (w && (w == this || isAncestorOf(w)) && (event != _lastPress || at != _lastPressAt)) {
      _lastPress = event;
      _lastPressAt = at;
      _ctx.session.interact();
    }
  }
  return QWidget::eventFilter(watched, event);
}
