// The app's routes and its router: the sign-in redirect and every page by its location.
#pragma once

#include <QList>

#include "app/screens/screen_context.h"
#include "app/ui/router.h"

class DesktopFloorSeat;

namespace app_routes {

// "/login", "/desktop" and "/" with its children chats (and a conversation under it), history, friends,
// rooms, character and settings. The page of "/desktop" takes desktopFloor (may be null).
QList<Route> table(const ScreenContext& ctx, DesktopFloorSeat* desktopFloor);

// The router over the table: nobody is redirected while the session boots, then a signed-out user goes to
// "/login" and a signed-in one away from it, on every navigation and every notice of the session. It is
// at no location yet: the caller sends it to "/" once it sits where its pages will show, so that the first
// page is built into its place rather than moved there.
Router* makeRouter(const ScreenContext& ctx, DesktopFloorSeat* desktopFloor, QWidget* parent = nullptr);

}  // namespace app_routes
