#include "app/overlay/desktop_overlay_screen.h"

#include "app/core/runtime.h"
#include "app/overlay/desk_strip.h"
#include "app/scene/floor_view.h"
#include "app/state/session.h"
#include "app/ui/toast_host.h"

DesktopOverlayScreen::DesktopOverlayScreen(const ScreenContext& ctx, QWidget* parent)
    : QWidget(parent), _ctx(ctx) {
  // Nothing of its own is painted: the desktop shows wherever the scene and the strip do not.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  _floor = new FloorView(ctx.session.scene(), 0, true, ctx.runtime, this);
  _strip = new DeskStrip(ctx, this);
  connect(_strip, &DeskStrip::resized, this, [this] { _placeStrip(); });
  _toasts = new ToastHost(ctx.runtime.timers, false, kToastWidth, this);
  _toasts->setCorner(kToastTop, kToastRight);
  _toasts->claim(ctx.session.deskToast);
}

void DesktopOverlayScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _floor->setGeometry(rect());
  _placeStrip();
}

void DesktopOverlayScreen::_placeStrip() {
  _strip->move(width() - kStripRight - _strip->width(), kStripTop);
  _strip->raise();
  _toasts->raise();
}
