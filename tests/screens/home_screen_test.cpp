// The home screen as a signed-in person sees and uses it: the room bar and hints without rooms and in a
// room, the throw sheet's guards, the header's ways to the other pages, its own update check, and a page
// that goes while its sheet is open.
#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QTest>

#include "app/screens/home_floor.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "app/screens/home_screen.h"
#include "app/ui/widgets.h"
#include "tests/screens/signed_in_rig.h"

namespace {

// The throw sheet until it exists: records each opening and stays open until closed.
struct SheetRecorder {
  QList<qint64> targets;
  Notifier closer;
  int open = 0;

  HomeScreen::ThrowSheet sheet() {
    return [this](QWidget*, qint64 target) -> QCoro::Task<> {
      targets << target;
      ++open;
      co_await qCoro(&closer, &Notifier::changed);
      --open;
    };
  }
  void close() { closer.notify(); }
};

User friend_(qint64 id, const char* name) {
  User u;
  u.id = id;
  u.username = QStringLiteral("f%1").arg(id);
  u.nickname = QString::fromUtf8(name);
  return u;
}

class HomeTest : public SignedInTest {
 protected:
  HomeTest() { HomeScreen::setThrowSheet(recorder.sheet()); }
  ~HomeTest() override { recorder.close(); }

  // Signed in on an installation that already asked about notifications.
  void openHome(bool askedBefore = true) {
    if (askedBefore) await(Prefs::setNotifAsked());
    startSignedIn();
    openRouter(QStringLiteral("/"));
    home = top<HomeScreen>();
    ASSERT_NE(home, nullptr);
    ASSERT_FALSE(home->waiting());
  }
  // The server's room list holds one room, with me and others, and that room is on the floor.
  void inRoom(const QList<User>& others) {
    Json members = Json::array({s->user()->toJson()});
    for (const User& u : others)
      members.push_back(u.toJson());
    server.on("GET", "/api/rooms",
              FakeResponse::json(Json::array({{{"id", 5},
                                               {"name", "우리 거실"},
                                               {"ownerId", kMe},
                                               {"kind", "character"},
                                               {"members", members}}})));
    // The load the sign-in began may still be on its way, answered before the list above was served, and a
    // refresh while a load runs only waits for it: its end is awaited, then the list is loaded anew.
    await(s->refreshRooms(true));
    await(s->refreshRooms(true));
    if (s->roomId() != 5) await(s->joinRoom(5));
    settleUi();
  }

  SheetRecorder recorder;
  HomeScreen* home = nullptr;
};

}  // namespace

TEST_F(HomeTest, WithoutRoomsItSaysSoAndThrowingIsRefused) {
  openHome();
  EXPECT_EQ(home->roomBar()->title(), QStringLiteral("방 없음"));
  EXPECT_EQ(home->roomBar()->line(), QStringLiteral("눌러서 방 고르기"));
  EXPECT_EQ(home->floor()->hint(),
            QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요"));
  EXPECT_FALSE(home->floor()->throwButton()->isEnabled());
  EXPECT_FALSE(home->roomBar()->avatarsShown());
  EXPECT_TRUE(home->openAllChip()->parentWidget()->isHidden());
  advance(600);
  saveScreen(window, QStringLiteral("home_no_room"));

  // A throw asked for some other way (a character's tap, the strip) is refused the same way.
  launch(home->openThrow(8));
  settleUi();
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("먼저 방을 만들거나 골라 주세요")});
  EXPECT_TRUE(recorder.targets.isEmpty());
  EXPECT_FALSE(home->throwing());
}

TEST_F(HomeTest, AloneInARoomTheThrowAsksForFriendsFirst) {
  openHome();
  inRoom({});
  EXPECT_EQ(home->roomBar()->title(), QStringLiteral("우리 거실"));
  EXPECT_EQ(home->floor()->hint(),
            QStringLiteral("방에 친구를 초대하면\n여기 바닥에 친구 캐릭터가 같이 서요"));
  clickOn(home->floor()->throwButton());
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("방에 친구를 먼저 초대해 주세요")});
  EXPECT_TRUE(recorder.targets.isEmpty());
}

TEST_F(HomeTest, TheThrowButtonAndAFriendsAvatarOpenOneSheet) {
  openHome();
  inRoom({friend_(8, "준"), friend_(9, "하늘")});
  ASSERT_EQ(home->roomBar()->avatars().size(), 3);
  clickIn(home->roomBar()->avatarStrip(), home->roomBar()->avatarRect(0));  // my own: nothing
  EXPECT_TRUE(recorder.targets.isEmpty());

  QTest::mouseDClick(
      window.windowHandle(), Qt::LeftButton, {},
      home->floor()->throwButton()->mapTo(&window, home->floor()->throwButton()->rect().center()));
  settleUi();
  EXPECT_EQ(recorder.targets, QList<qint64>{0}) << "a double click opens one sheet";
  EXPECT_TRUE(home->throwing());
  clickIn(home->roomBar()->avatarStrip(), home->roomBar()->avatarRect(2));
  EXPECT_EQ(recorder.open, 1) << "no second sheet while one is open";
  recorder.close();
  settleUi();
  EXPECT_FALSE(home->throwing());

  clickIn(home->roomBar()->avatarStrip(),
          home->roomBar()->avatarRect(1));  // a friend offline, dimmed, still takes a throw
  EXPECT_EQ(recorder.targets, (QList<qint64>{0, 8}));
  recorder.close();
  settleUi();
}

TEST_F(HomeTest, TheHeaderLeadsToThePagesOverTheFloor) {
  openHome();
  const struct {
    HomeHeader::Button button;
    const char* location;
  } cases[] = {{HomeHeader::history, "/history"},   {HomeHeader::friends, "/friends"},
               {HomeHeader::rooms, "/rooms"},       {HomeHeader::character, "/character"},
               {HomeHeader::settings, "/settings"}, {HomeHeader::desktop, "/desktop"}};
  for (const auto& c : cases) {
    router->go(QStringLiteral("/"));
    settleUi();
    clickOn(top<HomeScreen>()->header()->button(c.button));
    EXPECT_EQ(router->location(), QString::fromLatin1(c.location));
  }
  router->go(QStringLiteral("/"));
  settleUi();
  clickOn(top<HomeScreen>()->floor()->chat()->button());
  EXPECT_EQ(router->location(), QStringLiteral("/chats"));
}

TEST_F(HomeTest, EightSecondsAfterItOpensThePageAsksForAnUpdate) {
  openHome();
  const Json offer{{"version", "1.3.0"}, {"build", 46}};
  struct Case {
    const char* what;
    std::optional<Json> answer;
  };
  const Case cases[] = {{"nothing newer", std::nullopt}, {"an update", offer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storeUpdate->answer = c.answer;
    storeUpdate->checks = 0;
    router->go(QStringLiteral("/desktop"));  // the page goes; coming back makes it anew
    settleUi();
    router->go(QStringLiteral("/"));
    settleUi();
    home = top<HomeScreen>();
    ASSERT_NE(home, nullptr);
    RoundIconButton* settings = home->header()->button(HomeHeader::settings);

    rt.clock.advance(HomeScreen::kUpdateCheckMs - 1);
    settleUi();
    EXPECT_EQ(storeUpdate->checks, 0);
    rt.clock.advance(1);
    settleUi();
    EXPECT_EQ(storeUpdate->checks, 1);
    EXPECT_EQ(s->updateInfo(), c.answer);
    EXPECT_EQ(settings->cornerText(), c.answer ? QStringLiteral("•") : QString());
    ASSERT_EQ(storeUpdate->prompts.size(), c.answer ? 1 : 0);
    if (c.answer) {
      EXPECT_EQ(storeUpdate->prompts[0].first, home);
      EXPECT_EQ(storeUpdate->prompts[0].second, offer);
      saveScreen(window, QStringLiteral("home_update_offer"));
    }
  }
  EXPECT_GE(storeUpdate->cleanups, 2) << "every opening clears what earlier downloads left";
}

TEST_F(HomeTest, TheRoomBarOpensThePicker) {
  openHome();
  inRoom({friend_(8, "준")});
  clickOn(home->roomBar()->tapArea());
  advance(400);
  ASSERT_EQ(host->popupCount(), 1);
  ASSERT_NE(popupButton(QStringLiteral("방 관리 · 새 방 만들기")), nullptr);
  clickOn(popupButton(QStringLiteral("방 관리 · 새 방 만들기")));
  advance(400);
  EXPECT_EQ(host->popupCount(), 0);
  EXPECT_EQ(router->location(), QStringLiteral("/rooms"));
}

TEST_F(HomeTest, SigningOutWhileTheSheetIsOpenLeavesNothingBehind) {
  openHome();
  inRoom({friend_(8, "준")});
  clickOn(home->floor()->throwButton());
  ASSERT_EQ(recorder.open, 1);
  QPointer<HomeScreen> gone(home);
  await(s->logout());
  settleUi();
  EXPECT_EQ(router->location(), QStringLiteral("/login"));
  EXPECT_TRUE(gone.isNull());
  recorder.close();  // the sheet closes after its page went
  settleUi();
  EXPECT_EQ(recorder.open, 0);
}

struct AskCase {
  const char* answer;  // the button tapped, or "" for a tap beside the dialog
  bool requested;
};

class HomeAskTest : public HomeTest, public testing::WithParamInterface<AskCase> {};

TEST_P(HomeAskTest, TheNotificationQuestionIsAskedOncePerInstallation) {
  const AskCase c = GetParam();
  openHome(false);
  advance(300);
  // The question follows the notices, asked of the server: the real event loop runs until they came.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        advance(16);
        return popupButton(QStringLiteral("켜기")) != nullptr;
      },
      5000))
      << "asked after the first frame";
  EXPECT_TRUE(Prefs::notifAsked()) << "noted before the answer";
  if (*c.answer) {
    clickOn(popupButton(QString::fromUtf8(c.answer)));
  } else {
    clickAt(QPoint(4, 4));
  }
  advance(300);
  EXPECT_EQ(host->popupCount(), 0);
  EXPECT_EQ(logHas(QStringLiteral("[notify] 권한 요청 → false")), c.requested);

  // The home screen made anew (back from desktop mode) does not ask again.
  router->go(QStringLiteral("/desktop"));
  settleUi();
  router->go(QStringLiteral("/"));
  advance(300);
  EXPECT_EQ(host->popupCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, HomeAskTest,
                         testing::Values(AskCase{"켜기", true}, AskCase{"나중에", false},
                                         AskCase{"", false}));

TEST_F(HomeTest, BackWhileAnItemIsOpenRefoldsItAndStaysHome) {
  openHome();
  FloorScene& scene = s->scene();
  int handle = 0;
  for (const char* how : {"Esc", "the mouse's back button"}) {
    SCOPED_TRACE(how);
    SceneItem note;
    note.handle = ++handle;
    note.kind = ItemKind::note;
    note.from = 8;
    note.to = int(kMe);
    note.mine = true;
    note.text = QStringLiteral("안녕");
    scene.placeItem(note);
    advance(300);
    scene.openAll();
    advance(1500);
    ASSERT_TRUE(scene.hasOpenItem());
    if (std::string(how) == "Esc") {
      key(Qt::Key_Escape);
    } else {
      clickAt(home->floor()->mapTo(&window, home->floor()->rect().center()), Qt::BackButton);
    }
    advance(1500);
    EXPECT_FALSE(scene.hasOpenItem());
    EXPECT_EQ(router->location(), QStringLiteral("/"));
  }
  // With nothing open a back press changes nothing on the root page.
  key(Qt::Key_Escape);
  EXPECT_EQ(router->location(), QStringLiteral("/"));
  EXPECT_EQ(top<HomeScreen>(), home);
}

// The room the tests put on the floor shows even when the room load the sign-in began is still on its way
// with the list from before, as it was once under load (no avatars): the fixture waits for a load of its
// own list, not for turns of the loop.
TEST_F(HomeTest, TheRoomShowsWhileTheSignInsRoomLoadIsStillOnItsWay) {
  server.hold("GET", "/api/rooms");
  openHome();
  ASSERT_EQ(server.heldRequests(), 1);
  server.release("GET", "/api/rooms");  // answered "not found", on its way back
  inRoom({friend_(8, "준"), friend_(9, "하늘")});
  EXPECT_EQ(home->roomBar()->avatars().size(), 3);
}
