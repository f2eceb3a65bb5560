/*
 * Builds the tree of pages and a router over it. The table holds builders rather than widgets, so
 * making it creates no screen. The same context feeds the screens and, through its session, the
 * redirect that the router applies.
 */
#include "app/shell/app_routes.h"

#include "app/overlay/desktop_overlay_screen.h"
#include "app/screens/character_screen.h"
#include "app/screens/chat_list_screen.h"
#include "app/screens/chat_screen.h"
#include "app/screens/friends_screen.h"
#include "app/screens/history_screen.h"
#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/rooms_screen.h"
#include "app/screens/settings_screen.h"
#include "app/state/session.h"

namespace {

// Fits screens whose constructor needs nothing but the context; the match is ignored. The builder
// outlives this call, so it captures ctx by value.
template <class Screen>
Route page(const QString& path, const ScreenContext& ctx, QList<Route> children = {}) {
  return Route{path, [ctx](const RouteMatch&) -> QWidget* { return new Screen(ctx); }, std::move(children)};
}

}  // namespace

QList<Route> app_routes::table(const ScreenContext& ctx, DesktopFloorSeat* desktopFloor) {
  // A conversation is keyed by its path parameter: another key builds a fresh page.
  Route chat{
      QStringLiteral(":key"),
      [ctx](const RouteMatch& m) -> QWidget* { return new ChatScreen(ctx, m.param(QStringLiteral("key"))); },
      {}};
  // Child paths are relative to their parent: ":key" under "chats" under "/" makes "/chats/abc" a
  // ChatScreen with the key "abc".
  return {
      page<LoginScreen>(QStringLiteral("/login"), ctx),
      Route{QStringLiteral("/desktop"),
            [ctx, desktopFloor](const RouteMatch&) -> QWidget* {
              return new DesktopOverlayScreen(ctx, desktopFloor);
            },
            {}},
      page<HomeScreen>(QStringLiteral("/"), ctx,
                       {
                           page<ChatListScreen>(QStringLiteral("chats"), ctx, {chat}),
                           page<HistoryScreen>(QStringLiteral("history"), ctx),
                           page<FriendsScreen>(QStringLiteral("friends"), ctx),
                           page<RoomsScreen>(QStringLiteral("rooms"), ctx),
                           page<CharacterScreen>(QStringLiteral("character"), ctx),
                           page<SettingsScreen>(QStringLiteral("settings"), ctx),
                       }),
  };
}

Router* app_routes::makeRouter(const ScreenContext& ctx, DesktopFloorSeat* desktopFloor, QWidget* parent) {
  auto* router = new Router(table(ctx, desktopFloor), parent);
  // The redirect stays with the router and may be asked after the session is gone; it then answers
  // nullopt, which redirects nobody.
  QPointer<Session> session(&ctx.session);
  router->setRedirect([session](const QString& location) -> std::optional<QString> {
    if (!session) return std::nullopt;
    return router::signInRedirect(session->booting(), session->user().has_value(), location);
  });
  // The redirect reads just the user and the boot state, so a change of either must make the
  // router ask it again.
  router->refreshOn(ctx.accountChanges({AccountPart::user, AccountPart::boot}));
  return router;
}
