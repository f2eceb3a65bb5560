// What desktop mode asks of the floor shown over the desktop, and the seat through which the page of
// "/desktop" lends it its floor while it lives.
#pragma once

#include <QPointer>

#include "app/overlay/desktop_overlay_screen.h"

// Points are in the window's logical pixels.
class DesktopFloor {
 public:
  virtual ~DesktopFloor() = default;
  // The scene or a live video tile takes a tap there.
  virtual bool hit(double x, double y) const = 0;
  // A press is held on the floor.
  virtual bool dragging() const = 0;
};

// Made once at start-up by whoever makes both desktop mode and the pages; empty, it answers false to
// everything. The newest page holds it, and an older page that goes does not empty it.
class DesktopFloorSeat final : public DesktopFloor {
 public:
  void take(DesktopOverlayScreen* page);
  DesktopOverlayScreen* page() const;

  bool hit(double x, double y) const override;
  bool dragging() const override;

 private:
  QPointer<DesktopOverlayScreen> _page;
};
