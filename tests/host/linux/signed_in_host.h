// The app started by the Linux host through the engine interface on a real X server and signed in against
// the fake server: one member in room 5 with friend 8 and any others the test names.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>
#include <memory>
#include <optional>

#include "app/core/prefs.h"
#include "app/services/overlay_channel.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "host/linux/engine_link.h"
#include "host/linux/host_window.h"
#include "host/linux/overlay.h"
#include "host/win32/host_geometry.h"
#include "tests/host/linux/x_programs.h"
#include "tests/host/linux/xtest_input.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

// Starts the app in `window` through the engine interface, as the host program does.
inline std::unique_ptr<EngineLink> startAppIn(QWidget& window, FakeRuntime& rt,
                                              const std::shared_ptr<FakeCredentialStore>& creds,
                                              const QString& server) {
  window.setWindowTitle(QStringLiteral("폰드라크"));
  window.setGeometry(kWindowOrigin.x, kWindowOrigin.y, kWindowSize.width, kWindowSize.height);
  AppEnvironment env;
  env.runtime = [&rt]() -> Runtime& { return rt.runtime; };
  env.credentials = [&creds] { return std::shared_ptr<CredentialStore>(creds); };
  env.server = server;
  env.documents = TempHome::current().documents();
  env.followAppState = false;
  return EngineLink::start(engine_app::api(POND_ENGINE_API_VERSION, std::move(env)), &window, {});
}

class SignedInHost : public testing::Test {
 public:
  static bool exposed(QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }
  static QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
  static void click(QPoint at) {
    xtest::moveTo(at.x(), at.y());
    xtest::button(1, true);
    xtest::button(1, false);
  }

 protected:
  static constexpr qint64 kMe = 7;

  static Json user(qint64 id, const char* nickname) {
    return {{"id", id},
            {"username", QStringLiteral("u%1").arg(id).toStdString()},
            {"nickname", nickname},
            {"charVersion", 0},
            {"status", "online"}};
  }

  // Serves the signed-in state and stores the token; the test adds its own routes before `start`. With
  // withCompositor a compositing manager runs on the display.
  explicit SignedInHost(Json friends, bool withCompositor = false) {
    if (withCompositor) compositor = xtest::startCompositor();
    _console = OverlayChannel::setConsole([](const QString&) {});
    const Json me = user(kMe, "미나");
    const Json room = {{"id", 5},
                       {"name", "우리 방"},
                       {"ownerId", kMe},
                       {"kind", "character"},
                       {"members", Json::array({me, user(8, "하나")})},
                       {"createdAt", 1'700'000'000}};
    server.on("GET", "/api/me", FakeResponse::json(me));
    server.on("GET", "/api/rooms", FakeResponse::json(Json::array({room})));
    server.on(
        "GET", "/api/friends",
        FakeResponse::json(
            {{"friends", std::move(friends)}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    server.on("GET", "/api/sync", FakeResponse::json({{"now", 0}, {"more", false}}));
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    auto c = capture(Prefs::init(creds, rt.secure));
    EXPECT_TRUE(c.done());
    auto n = capture(Prefs::setNotifAsked());
    EXPECT_TRUE(n.done());
    auto at = capture(Prefs::setServer(server.baseUrl()));  // the token belongs to this server
    EXPECT_TRUE(at.done());
    creds->entries[Prefs::kTokenKey] = QStringLiteral("tok-1");
  }
  ~SignedInHost() override {
    overlay.reset();
    link.reset();
    OverlayChannel::setConsole(std::move(_console));
  }

  // Starts the app in the host's window, as the host program does.
  void start() {
    server.otherwise([](const FakeRequest&) { return FakeResponse::json(Json::object()); });
    link = startAppIn(window, rt, creds, server.baseUrl());
    overlay = std::make_unique<Overlay>(&window, link.get());
    overlay->attach();
    window.show();
  }

  Session* session() const { return session::current(); }
  PondlarkApp* app() const { return window.findChild<PondlarkApp*>(); }
  // Messages of one type the app sent over its sockets.
  QList<Json> sent(const char* type) const {
    QList<Json> out;
    for (FakeWsPeer* p : server.peers())
      for (const Json& f : p->received())
        if (f.value("t", "") == type) out << f;
    return out;
  }

  FakeServer server;
  FakeRuntime rt;
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  std::unique_ptr<xtest::Program> compositor;  // before the window, so it outlives it
  HostWindow window;
  std::unique_ptr<EngineLink> link;
  std::unique_ptr<Overlay> overlay;

 private:
  OverlayChannel::Console _console;
};
