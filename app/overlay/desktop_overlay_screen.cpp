#include "app/overlay/desktop_overlay_screen.h"

#include "app/core/runtime.h"
#include "app/overlay/desk_strip.h"
#include "app/overlay/desktop_floor.h"
#include "app/scene/floor_view.h"
#include "app/screens/share_ui.h"
#include "app/state/session.h"
#include "app/ui/toast_host.h"

DesktopOverlayScreen::DesktopOverlayScreen(const ScreenContext& ctx, DesktopFloorSeat* seat, QWidget* parent)
    : QWidget(parent), _ctx(ctx) {
  // Nothing of its own is painted: the desktop shows wherever the scene and the strip do not.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  _floor = new FloorView(ctx.session.scene(), 0, true, ctx.runtime, this);
  _strip = new DeskStrip(ctx, this);
  // A tap on a tile goes the strip's way, so the viewer gets the keyboard as the strip's other sheets do.
  QPointer<DeskStrip> strip(_strip);
  QPointer<Session> session(&ctx.session);
  LiveVideoLayer::Feed feed{
      [session] { return session ? share_ui::tileEntries(*session) : QList<LiveTileEntry>{}; },
      share_ui::shareChanges(ctx.session),
      [strip](QWidget*, qint64 uid) {
        if (strip) strip->onNav(NavRequest{NavKind::share, uid, QString()});
      }};
  _video = new LiveVideoLayer(ctx.session.scene(), ctx.runtime, std::move(feed), this);
  _video->stackUnder(_strip);
  if (seat) seat->take(this);
  connect(_strip, &DeskStrip::resized, this, [this] { _placeStrip(); });
  _toasts = new ToastHost(ctx.runtime.timers, false, kToastWidth, this);
  _toasts->setCorner(kToastTop, kToastRight);
  _toasts->claim(ctx.session.deskToast());
}

bool DesktopOverlayScreen::tileHit(double x, double y) const {
  if (!_video->isVisible()) return false;
  const QPointF at = _video->mapFrom(_video->window(), QPointF(x, y));
  for (const LiveTile& t : _video->tiles())
    if (t.rect.contains(at)) return true;
  return false;
}

void DesktopOverlayScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _floor->setGeometry(rect());
  // Over exactly the floor's rectangle: the tiles' boxes are in the scene's coordinates.
  _video->setGeometry(rect());
  _placeStrip();
}

void DesktopOverlayScreen::_placeStrip() {
  _strip->move(width() - kStripRight - _strip->width(), kStripTop);
  _strip->raise();
  _toasts->raise();
}
