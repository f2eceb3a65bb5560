#include "app/overlay/desktop_floor.h"

#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"

void DesktopFloorSeat::take(DesktopOverlayScreen* page) {
  _page = page;
}

DesktopOverlayScreen* DesktopFloorSeat::page() const {
  return _page;
}

bool DesktopFloorSeat::hit(double x, double y) const {
  // The floor fills the page, and the page the window: the scene's points are the window's.
  return _page && (_page->floor()->scene().hitTest(x, y) || _page->tileHit(x, y));
}

bool DesktopFloorSeat::dragging() const {
  return _page && _page->floor()->scene().pressing;
}
