/*
 * Runs the whole app through the engine's C interface against an in-process server and feeds it
 * the oversized or odd data of the worst_shapes table. The fixture fills the local server with two
 * friends sharing a room, and start() brings the app up, signs in and waits for that room. One
 * sweep then pushes each table message over the socket, the other swaps each table answer into its
 * route and asks for it. Both end a row with handled(), whose marker status shows that the app
 * still processes messages. A separate test checks the table itself without starting the app.
 */
#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include "app/core/launch.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/router.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/local_server.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"
#include "tests/support/worst_asks.h"
#include "tests/support/worst_shapes.h"

namespace {

// A made-up person whose status marks the end of what came before it on the socket.
constexpr qint64 kMarker = 999'999;

// The whole app against the local server, signed in on the floor of a room with a friend: every worst
// shape, smaller, goes through it under the sanitizers, and the app still answers after each.
class WorstShapes : public testing::Test {
 protected:
  // The ids the server hands out go into cast, from which the tables build their shapes, so the
  // shapes speak of people and a room the app knows. start() signs in with the name and password
  // given here.
  WorstShapes() {
    cast.me = local.addUser(QStringLiteral("mina"), QStringLiteral("pw"), QStringLiteral("미나"));
    cast.friend_ = local.addUser(QStringLiteral("jun"), QStringLiteral("pw"), QStringLiteral("준"));
    cast.room = local.addRoom(QStringLiteral("연못"), {cast.me, cast.friend_});
    local.makeFriends(cast.me, cast.friend_);
  }
  // The engine goes first, while the window it is parented to and the server it talks to still
  // exist; members are destroyed only after this body.
  ~WorstShapes() override {
    if (engine) api->destroy(engine);
    QCoreApplication::processEvents();
  }

  void start() {
    AppEnvironment env;
    // The system runtime, not a fake clock: time passes by itself, so the tests wait by spinning
    // and never advance it.
    env.runtime = []() -> Runtime& { return Runtime::system(); };
    env.credentials = [this] { return std::shared_ptr<CredentialStore>(creds); };
    env.server = server.baseUrl();
    env.documents = TempHome::current().documents();
    env.followAppState = false;
    api = engine_app::api(POND_ENGINE_API_VERSION, std::move(env));
    ASSERT_NE(api, nullptr);
    window.resize(480, 816);
    PondEngineConfig config{};
    config.size = sizeof(config);
    config.parent_window = window.winId();
    config.width = window.width();
    config.height = window.height();
    engine = api->create(&config);
    ASSERT_NE(engine, nullptr);
    window.show();
    // The order of the checks matters: session() dereferences session::current(), so booting() may
    // be asked only once that is non-null.
    ASSERT_TRUE(spinUntil([&] { return root() && session::current() && !session().booting(); }))
        << "the app starting";
    auto in = capture(session().login(QStringLiteral("mina"), QStringLiteral("pw"), false));
    ASSERT_TRUE(spinUntil([&] { return in.done(); })) << "the sign-in";
    // Shapes name cast.room, so none is sent before the session stands in it.
    ASSERT_TRUE(spinUntil([&] { return session().roomId() == cast.room; })) << "the room on the floor";
  }

  PondlarkApp* root() const { return window.findChild<PondlarkApp*>(); }
  Session& session() const { return *session::current(); }

  void go(const QString& screen) {
    // Going to the current location is skipped, so a caller that needs a screen entered anew must
    // leave it first.
    if (root()->router()->location() != screen) root()->router()->go(screen);
    QCoreApplication::processEvents();
  }

  // The frames, then the marker: true once the marker has been handled after them.
  bool handled(const QList<Json>& frames) {
    // The awaited status alternates, since a marker equal to the last one would be satisfied
    // before the new frames were read. With busy false at first, call one pushes and awaits
    // "busy", call two "online", call three "busy" again.
    const Status want = busy ? Status::online : Status::busy;
    busy = !busy;
    for (const Json& frame : frames)
      server.push(frame);
    server.push({{"t", "status"}, {"uid", kMarker}, {"v", want == Status::busy ? "busy" : "online"}});
    const bool done = spinUntil([&] { return session().statusOf(kMarker) == want; });
    (void)window.grab();
    return done;
  }

  FakeServer server;
  // Holds a reference to server, so it must be declared after it.
  LocalServer local{server};
  worst_shapes::Cast cast;
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  QWidget window;
  const PondEngineApi* api = nullptr;
  PondEngine* engine = nullptr;
  bool busy = false;
};

// Plain TEST, as the table needs only ids: 1, 2 and 3 stand for the two people and the room.
TEST(WorstShapesTable, EveryMessageKindHasItsShape) {
  const worst_shapes::Cast cast{1, 2, 3};
  QSet<MsgType> shaped;
  for (const worst_shapes::Frame& f : worst_shapes::frames(cast, worst_shapes::Scale::small())) {
    shaped.insert(f.type);
    // Each shape is of the kind it names, so that the sweep weighs what its row says.
    EXPECT_EQ(QString::fromStdString(f.worst.value("t", std::string())), QString(kinds::wire(f.type)))
        << f.name.toStdString();
    EXPECT_EQ(QString::fromStdString(f.ordinary.value("t", std::string())), QString(kinds::wire(f.type)))
        << f.name.toStdString();
  }
  // The reverse direction: a message kind added without a row in the table fails here by its wire
  // name.
  for (MsgType t : worst_shapes::messageKinds())
    EXPECT_TRUE(shaped.contains(t)) << "no worst shape for " << kinds::wire(t).data();
}

TEST_F(WorstShapes, EveryMessageOfItsWorstShapeLeavesTheAppAnswering) {
  start();
  for (const worst_shapes::Frame& shape : worst_shapes::frames(cast, worst_shapes::Scale::small())) {
    SCOPED_TRACE(shape.name.toStdString());
    go(shape.screen);
    // Set once the screen is open, so that requests the frames cause meet these answers.
    for (const auto& [path, answer] : shape.worstGets)
      server.on("GET", path, answer);
    // Sent twice, so the second copy meets whatever state the first one left.
    ASSERT_TRUE(handled({shape.worst, shape.worst}));
    EXPECT_TRUE(session().user().has_value());
  }
}

TEST_F(WorstShapes, EveryAnswerOfItsWorstShapeLeavesTheAppAnswering) {
  start();
  for (const worst_shapes::Answer& shape : worst_shapes::answers(cast, worst_shapes::Scale::small())) {
    SCOPED_TRACE(shape.name.toStdString());
    server.on(shape.method, shape.path, shape.worst);
    server.clearRequests();
    // A detour makes the next go() a real navigation: for "/" it runs through "/settings", for any
    // other screen through "/". The worst answer is already in place, so what the screen loads on
    // opening can meet it too.
    go(shape.screen == QStringLiteral("/") ? QStringLiteral("/settings") : QStringLiteral("/"));
    go(shape.screen);
    auto asked = capture(worst_shapes::ask(session(), shape.ask, cast));
    ASSERT_TRUE(spinUntil([&] { return asked.done(); })) << "the answer read";
    // The local server takes the route back before the next sign-in, which would otherwise be
    // given the worst answer again.
    server.on(shape.method, shape.path, [this](const FakeRequest& r) { return local.answer(r); });
    if (shape.ask == worst_shapes::Ask::signIn || shape.ask == worst_shapes::Ask::sync) {
      // The worst token is none the server knows: signing in again must still work.
      auto again = capture(session().login(QStringLiteral("mina"), QStringLiteral("pw"), false));
      ASSERT_TRUE(spinUntil([&] { return again.done() && session().connected(); })) << "signing in again";
    }
    // With no frames only the marker travels, which still needs a working socket and session.
    ASSERT_TRUE(handled({})) << "the app answering after it";
  }
}

}  // namespace
