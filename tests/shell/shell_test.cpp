// The app as a host starts it: through the engine's C interface into a window, with the session over the
// fake server. What a person sees first (the spinner, then the login screen), signing in to "/", the route
// table, the app-level toasts, the phone column and the panic handlers.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/screens/character_screen.h"
#include "app/screens/character_tile.h"
#include "app/screens/chat_list_screen.h"
#include "app/screens/chat_screen.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/settings_screen.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/overlay_host.h"
#include "app/ui/phone_column.h"
#include "app/ui/router.h"
#include "app/ui/text_field.h"
#include "app/ui/toast_host.h"
#include "app/ui/widgets.h"
#include "tests/support/capture.h"
#include "tests/support/fake_characters.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"

namespace {

class ShellTest : public testing::Test {
 protected:
  ShellTest() {
    server.on("GET", "/api/me", FakeResponse::json(me));
    server.on("POST", "/api/auth/login", [this](const FakeRequest&) {
      return FakeResponse::json({{"token", "tok-1"}, {"user", me}});
    });
    server.on("GET", "/api/sync", FakeResponse::json({{"now", 0}, {"more", false}}));
    server.on("POST", "/api/desk/log", FakeResponse::json(Json::object()));
    auto c = capture(Prefs::init(creds, rt.secure));
    EXPECT_TRUE(c.done());
    window.resize(480, 816);
  }
  ~ShellTest() override {
    if (engine) api->destroy(engine);
    if (settleAfter) QCoreApplication::processEvents();
  }

  void tokenStored() {
    auto c = capture(Prefs::setServer(server.baseUrl()));
    ASSERT_TRUE(c.wait());
    creds->entries[Prefs::kTokenKey] = QStringLiteral("tok-0");
  }

  // Starts the app in the window and waits for its root view.
  void start() {
    create();
    ASSERT_TRUE(spinUntil([&] { return root() != nullptr; }));
    settle();
  }
  // Starts the app in the window.
  void create() {
    AppEnvironment env;
    env.runtime = [this]() -> Runtime& { return rt.runtime; };
    env.credentials = [this] { return std::shared_ptr<CredentialStore>(creds); };
    env.server = server.baseUrl();
    env.documents = TempHome::current().documents();
    env.followAppState = false;
    api = engine_app::api(POND_ENGINE_API_VERSION, std::move(env));
    ASSERT_NE(api, nullptr);
    PondEngineConfig config{};
    config.size = sizeof(config);
    config.parent_window = window.winId();
    config.width = window.width();
    config.height = window.height();
    engine = api->create(&config);
    ASSERT_NE(engine, nullptr);
    window.show();
  }

  PondlarkApp* root() const { return window.findChild<PondlarkApp*>(); }
  Router* router() const { return root()->router(); }
  Session& session() const { return *session::current(); }
  template <class Page>
  Page* top() const {
    return qobject_cast<Page*>(router()->top());
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }

  Json me{{"id", 7}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  FakeServer server;
  FakeRuntime rt;
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  QWidget window;
  const PondEngineApi* api = nullptr;
  PondEngine* engine = nullptr;
  bool settleAfter = true;  // a last turn of the event loop after the app has gone
};

// Names this program's own test to run alone in a child process, whose leak check at its end is the test.
constexpr char kChildTest[] = "POND_CHILD_TEST";

TEST_F(ShellTest, WhileBootingNobodyMovesThenTheSignedOutUserReachesTheLoginScreen) {
  tokenStored();
  server.hold("GET", "/api/me");
  start();
  ASSERT_TRUE(session().booting());
  EXPECT_EQ(router()->location(), QStringLiteral("/"));
  HomeScreen* home = top<HomeScreen>();
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->waiting());
  EXPECT_TRUE(home->findChild<Spinner*>()->isVisible());
  saveScreen(window, QStringLiteral("app-booting"));

  // The stored token is refused: booting ends, the session notifies, the redirect runs.
  server.on("GET", "/api/me", FakeResponse::error(401, QStringLiteral("unauthorized")));
  server.release("GET", "/api/me");
  ASSERT_TRUE(spinUntil([&] { return router()->location() == QStringLiteral("/login"); }));
  LoginScreen* login = top<LoginScreen>();
  ASSERT_NE(login, nullptr);
  EXPECT_TRUE(login->formShown());
  EXPECT_EQ(window.windowTitle(), QString());  // the host names its window
  EXPECT_EQ(root()->windowTitle(), QStringLiteral("폰드라크"));
}

TEST_F(ShellTest, SigningInOverTheServerLandsOnHome) {
  start();
  ASSERT_TRUE(spinUntil([&] { return router()->location() == QStringLiteral("/login"); }));
  LoginScreen* login = top<LoginScreen>();
  ASSERT_NE(login, nullptr);
  login->idField()->edit()->setFocus();
  QTest::keyClicks(login->idField()->edit(), QStringLiteral("Mina"));
  QTest::keyClicks(login->passwordField()->edit(), QStringLiteral("secret1"));
  QTest::keyClick(login->passwordField()->edit(), Qt::Key_Return);

  ASSERT_TRUE(spinUntil([&] { return router()->location() == QStringLiteral("/"); }));
  ASSERT_TRUE(session().user().has_value());
  HomeScreen* home = top<HomeScreen>();
  ASSERT_NE(home, nullptr);
  settle();
  EXPECT_FALSE(home->waiting());
  EXPECT_EQ(home->roomBar()->title(), QStringLiteral("방 없음"));
  const Json body = server.requestsTo(QStringLiteral("/api/auth/login")).first().json();
  EXPECT_EQ(body.value("username", ""), "mina");
  // A few frames of the floor, so that the picture shows me standing on it.
  for (int i = 0; i < 10; ++i) {
    rt.clock.advance(16);
    settle();
  }
  saveScreen(window, QStringLiteral("app-home"));
}

TEST_F(ShellTest, RoutesStackChildPagesKeyConversationsAndShowTheErrorPage) {
  tokenStored();
  start();
  ASSERT_TRUE(spinUntil([&] { return !session().booting() && session().user(); }));
  settle();
  HomeScreen* home = top<HomeScreen>();
  ASSERT_NE(home, nullptr);

  // A signed-in user never sees the login screen.
  router()->go(QStringLiteral("/login"));
  settle();
  EXPECT_EQ(router()->location(), QStringLiteral("/"));
  EXPECT_EQ(top<HomeScreen>(), home);

  router()->go(QStringLiteral("/chats/d5"));
  settle();
  ASSERT_EQ(router()->pages().size(), 3);
  EXPECT_EQ(router()->pages()[0], home);  // the same live home page underneath
  EXPECT_NE(qobject_cast<ChatListScreen*>(router()->pages()[1]), nullptr);
  ChatScreen* d5 = top<ChatScreen>();
  ASSERT_NE(d5, nullptr);
  EXPECT_EQ(d5->key(), QStringLiteral("d5"));
  QPointer<ChatScreen> first(d5);

  router()->go(QStringLiteral("/chats/r12"));
  settle();
  ChatScreen* r12 = top<ChatScreen>();
  ASSERT_NE(r12, nullptr);
  EXPECT_EQ(r12->key(), QStringLiteral("r12"));
  EXPECT_TRUE(first.isNull());  // another key builds a fresh page
  EXPECT_EQ(router()->pages()[0], home);

  // Every route of the table has its page.
  for (const char* location : {"/friends", "/rooms", "/history", "/character", "/settings"}) {
    router()->go(QString::fromLatin1(location));
    settle();
    EXPECT_EQ(router()->location(), QString::fromLatin1(location));
    EXPECT_TRUE(router()->error().isEmpty()) << location;
  }
  router()->go(QStringLiteral("/settings"));
  settle();
  EXPECT_NE(top<SettingsScreen>(), nullptr);
  EXPECT_EQ(router()->pages()[0], home);

  router()->go(QStringLiteral("/desktop"));
  settle();
  EXPECT_EQ(router()->location(), QStringLiteral("/desktop"));
  EXPECT_EQ(router()->pages().size(), 1);

  router()->go(QStringLiteral("/nope"));
  settle();
  EXPECT_FALSE(router()->error().isEmpty());
  bool shown = false;
  for (QLabel* l : router()->top()->findChildren<QLabel*>())
    shown = shown || l->text().startsWith(QStringLiteral("페이지 없음: "));
  EXPECT_TRUE(shown);
}

TEST_F(ShellTest, TheCharacterPageOpensOnItsRouteAndAPresetBecomesTheSessionsCharacter) {
  FakeCharacters characters(server, [this](const FakeRequest&) { return &me; });
  server.on("GET", "/api/me", [this](const FakeRequest&) { return FakeResponse::json(me); });
  tokenStored();
  start();
  ASSERT_TRUE(spinUntil([&] { return !session().booting() && session().user(); }));
  settle();
  RoundIconButton* way = top<HomeScreen>()->header()->button(HomeHeader::character);
  ASSERT_NE(way, nullptr);
  click(way);
  EXPECT_EQ(router()->location(), QStringLiteral("/character"));
  CharacterScreen* page = top<CharacterScreen>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(spinUntil([&] { return !page->presets().isEmpty() && !page->galleryLoading(); }));
  settle();
  EXPECT_EQ(page->bar()->title(), QStringLiteral("내 캐릭터"));
  EXPECT_TRUE(page->bar()->backShown());

  CharTile* cat = nullptr;
  for (CharTile* t : page->findChildren<CharTile*>())
    if (t->name() == QStringLiteral("고양이")) cat = t;
  ASSERT_NE(cat, nullptr);
  page->scrollArea()->ensureWidgetVisible(cat);
  settle();
  click(cat);
  ASSERT_TRUE(spinUntil([&] { return session().user()->charVersion == 1; }));
  EXPECT_EQ(session().user()->charName, QStringLiteral("고양이"));
  ASSERT_TRUE(spinUntil([&] { return cat->selected() && page->busyKey().isEmpty(); }));
  // The floor and the page share the session's pictures of the new character.
  ASSERT_TRUE(spinUntil([&] { return session().charPng(7, 1, QStringLiteral("walk")).isFinished(); }));
  settle();
  saveScreen(window, QStringLiteral("app-character"));

  click(page->bar()->backButton());
  ASSERT_TRUE(spinUntil([&] { return router()->location() == QStringLiteral("/"); }));
}

TEST_F(ShellTest, TheSessionsToastsShowInTheRootAndGoAfterTheirTime) {
  start();
  ToastHost* toasts = root()->toastHost();
  session().toast(QStringLiteral("첫 번째"));
  rt.clock.advance(900);
  session().toast(QStringLiteral("두 번째"));
  settle();
  ASSERT_TRUE(toasts->current().has_value());
  EXPECT_EQ(toasts->current()->text, QStringLiteral("두 번째"));
  rt.clock.advance(2900);  // the second's own 3 s have not run out
  settle();
  EXPECT_TRUE(toasts->current().has_value());
  rt.clock.advance(200);
  settle();
  EXPECT_FALSE(toasts->current().has_value());
}

TEST_F(ShellTest, ThePhoneColumnFollowsTheWindow) {
  start();
  struct Row {
    QSize window;
    QSize column;
    bool framed;
    double radius;
  };
  for (const Row& row : {Row{{1000, 600}, {480, 600}, true, 0}, Row{{500, 900}, {500, 816}, true, 12},
                         Row{{600, 800}, {600, 800}, false, 0}}) {
    window.resize(row.window);
    settle();
    EXPECT_EQ(root()->size(), row.window);
    const ColumnGeometry g = root()->column()->column();
    EXPECT_EQ(g.rect.size(), row.column) << row.window.width() << "x" << row.window.height();
    EXPECT_EQ(g.framed, row.framed);
    if (row.framed) {
      EXPECT_EQ(g.radius, row.radius);
    }
  }
  window.resize(1000, 900);
  settle();
  saveScreen(window, QStringLiteral("app-login-wide"));
}

TEST_F(ShellTest, AnUncaughtFailureIsLoggedAsAPanicAndTheAppGoesOn) {
  start();
  launch([]() -> QCoro::Task<> {
    throw std::runtime_error("boom");
    co_return;
  }());
  settle();
  bool logged = false;
  for (const QString& line : AppLog::recent())
    logged = logged || (line.contains(QStringLiteral("[panic] ")) && line.contains(QStringLiteral("boom")));
  EXPECT_TRUE(logged);
  EXPECT_NE(root(), nullptr);
}

TEST_F(ShellTest, OneAppAtATimeAndTheLibraryAnswersOnlyItsOwnVersion) {
  EXPECT_EQ(engine_app::api(POND_ENGINE_API_VERSION + 1, {}), nullptr);
  start();
  PondEngineConfig config{};
  config.size = sizeof(config);
  EXPECT_EQ(api->create(&config), nullptr);
  config.size = 4;  // a config too old to hold the fields
  EXPECT_EQ(api->create(&config), nullptr);
}

// Qt's own file dialog, as the photo picker shows it: its buttons speak Korean while the app runs, and the
// application's texts are as they were once the app has gone.
TEST_F(ShellTest, QtsOwnDialogsSpeakKoreanWhileTheAppRuns) {
  const auto buttons = [] {
    QFileDialog dialog(nullptr, QString(), TempHome::current().path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList out;
    for (QPushButton* b : dialog.findChildren<QDialogButtonBox*>().value(0)->findChildren<QPushButton*>())
      out << b->text().remove(u'&');
    out.sort();
    return out;
  };
  EXPECT_EQ(buttons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Open")}));
  start();
  EXPECT_EQ(buttons(), (QStringList{QStringLiteral("열기(O)"), QStringLiteral("취소")}));
  api->destroy(std::exchange(engine, nullptr));
  EXPECT_EQ(buttons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Open")}));
}

// The log's last line says that the app ended as asked, which a crash never writes; a quit that comes while
// the app still starts (a signal at launch) lets the start end first, so the line is there too.
TEST_F(ShellTest, AQuitIsTheLogsLastLineEvenWhileTheAppStarts) {
  const QString log = TempHome::current().documents() + QStringLiteral("/Pondlark/logs/app.log");
  const auto lines = [&log] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                       : QStringList();
  };
  for (const bool starting : {false, true}) {
    SCOPED_TRACE(starting);
    const qsizetype before = lines().size();
    if (starting) {
      // The secret service answers only once the quit is under way.
      creds->holdReads();
      create();
      QTimer::singleShot(0, [c = creds] { c->release(); });
    } else {
      start();
    }
    api->destroy(std::exchange(engine, nullptr));
    const QStringList now = lines();
    ASSERT_GT(now.size(), before);
    EXPECT_TRUE(now.last().endsWith(QStringLiteral(" I [app] 종료"))) << now.last().toStdString();
    EXPECT_TRUE(now.mid(before).join(u'\n').contains(QStringLiteral(" I [app] 시작 v")));
    EXPECT_EQ(window.findChild<PondlarkApp*>(), nullptr);
  }
}

// The app closed while its notification question is open, as the host closes it: no turn of the event loop
// follows. Run alone in a child process by the test below.
TEST_F(ShellTest, ClosedWhileTheNotificationQuestionIsOpen) {
  if (qEnvironmentVariable(kChildTest) != QStringLiteral("ClosedWhileTheNotificationQuestionIsOpen"))
    GTEST_SKIP() << "run alone in a child process by ClosingWhileAQuestionIsOpenLeavesNoTaskBehind";
  settleAfter = false;
  start();
  ASSERT_TRUE(spinUntil([&] { return router()->location() == QStringLiteral("/login"); }));
  LoginScreen* login = top<LoginScreen>();
  ASSERT_NE(login, nullptr);
  login->idField()->edit()->setFocus();
  QTest::keyClicks(login->idField()->edit(), QStringLiteral("mina"));
  QTest::keyClicks(login->passwordField()->edit(), QStringLiteral("secret1"));
  QTest::keyClick(login->passwordField()->edit(), Qt::Key_Return);
  const auto asking = [&] {
    rt.clock.advance(16);
    Popup* top = root() ? root()->overlayHost()->top() : nullptr;
    if (!top) return false;
    for (const QLabel* l : top->content()->findChildren<QLabel*>())
      if (l->text() == QStringLiteral("알림을 켜 둘까요?")) return true;
    return false;
  };
  ASSERT_TRUE(spinUntil(asking));
  api->destroy(std::exchange(engine, nullptr));
}

// What awaited a popup of the app when it closed ends with it: left for a turn of the event loop that never
// comes, its coroutine would be lost, which the leak checker at the child's end reports.
TEST(ShellEnd, ClosingWhileAQuestionIsOpenLeavesNoTaskBehind) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildTest), QStringLiteral("ClosedWhileTheNotificationQuestionIsOpen"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=ShellTest.ClosedWhileTheNotificationQuestionIsOpen")});
  ASSERT_TRUE(child.waitForStarted(kSpinTimeoutMs));
  ASSERT_TRUE(child.waitForFinished(kSpinTimeoutMs * spinScale)) << "the child did not end";
  const QString out = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("LeakSanitizer"))) << out.toStdString();
}

}  // namespace
