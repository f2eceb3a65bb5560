// The page of "/desktop" in desktop mode: the floor's characters and items straight over the desktop, the
// strip of controls in the top-right corner and the desktop's toasts under it.
#pragma once

#include <QWidget>

#include "app/screens/screen_context.h"

class DeskStrip;
class FloorView;
class ToastHost;

class DesktopOverlayScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStripTop = 10, kStripRight = 10;
  static constexpr int kToastTop = 58, kToastRight = 10, kToastWidth = 320;

  explicit DesktopOverlayScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  FloorView* floor() const { return _floor; }
  DeskStrip* strip() const { return _strip; }
  ToastHost* toasts() const { return _toasts; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _placeStrip();

  ScreenContext _ctx;
  FloorView* _floor;
  DeskStrip* _strip;
  ToastHost* _toasts;
};
