// The page of "/desktop" in desktop mode: the floor's characters and items straight over the desktop, the
// live video tiles over sharers' characters, the strip of controls in the top-right corner and the
// desktop's toasts under it.
#pragma once

#include <QWidget>

#include "app/screens/screen_context.h"

class DeskStrip;
class DesktopFloorSeat;
class FloorView;
class LiveVideoLayer;
class ToastHost;

class DesktopOverlayScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStripTop = 10, kStripRight = 10;
  static constexpr int kToastTop = 58, kToastRight = 10, kToastWidth = 320;

  // seat: where desktop mode asks after the floor; the page takes it while it lives (none: nobody asks).
  explicit DesktopOverlayScreen(const ScreenContext& ctx, DesktopFloorSeat* seat = nullptr,
                                QWidget* parent = nullptr);

  // A live video tile lies under the point, in the window's logical pixels.
  bool tileHit(double x, double y) const;

  FloorView* floor() const { return _floor; }
  LiveVideoLayer* videoLayer() const { return _video; }
  DeskStrip* strip() const { return _strip; }
  ToastHost* toasts() const { return _toasts; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _placeStrip();

  ScreenContext _ctx;
  FloorView* _floor;
  LiveVideoLayer* _video;
  DeskStrip* _strip;
  ToastHost* _toasts;
};
