// The app's routes and its router: the sign-in redirect, every page by its location, and the start at "/".
#pragma once

#include <QList>

#include "app/screens/screen_context.h"
#include "app/ui/router.h"

namespace app_routes {

// "/login", "/desktop" and "/" with its children chats (and a conversation under it), history, friends,
// rooms, character and settings.
QList<Route> table(const ScreenContext& ctx);

// The router over the table at "/": nobody is redirected while the session boots, then a signed-out user
// goes to "/login" and a signed-in one away from it, on every navigation and every notice of the session.
Router* makeRouter(const ScreenContext& ctx, QWidget* parent = nullptr);

}  // namespace app_routes
