// The home screen end to end over the fake server: from signed out to a room with a friend on the floor,
// a navigation request kept from before the sign-in, and the server's notices before the notification
// question.
#include <gtest/gtest.h>

#include <QCoroSignal>

#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/screens/home_floor.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/ui/dialogs.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/text_field.h"
#include "tests/screens/signed_in_rig.h"
#include "tests/support/drawn_text.h"
#include "tests/support/wire_json.h"

namespace {

using wire_json::room;
using wire_json::user;

class FlowTest : public SignedInTest {
 protected:
  FlowTest() {
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    server.on("GET", "/api/me/notices", [this](const FakeRequest&) { return FakeResponse::json(notices); });
    server.on("POST", "/api/me/notices/seen", FakeResponse::json({{"ok", true}}));
    HomeScreen::setThrowSheet([this](QWidget*, qint64 target) -> QCoro::Task<> {
      throws << target;
      co_return;
    });
  }

  HomeScreen* home() const { return top<HomeScreen>(); }
  Json presence(const std::vector<Json>& members) const {
    Json list = Json::array();
    for (const Json& m : members)
      list.push_back(m);
    return {{"t", "presence"}, {"room", 5}, {"kind", "character"}, {"members", list}};
  }
  int seenCalls() const { return requests(QStringLiteral("/api/me/notices/seen")); }

  Json rooms = Json::array();
  Json friends = Json::array();
  Json notices = Json::object();
  QList<qint64> throws;
};

}  // namespace

TEST_F(FlowTest, FromSignedOutToAFriendOnTheFloor) {
  await(Prefs::setNotifAsked());
  start();  // nobody stored: signed out
  openRouter(QStringLiteral("/"));
  ASSERT_TRUE(until([&] { return !s->booting(); }));
  settleUi();
  EXPECT_EQ(router->location(), QStringLiteral("/login"));

  LoginScreen* login = top<LoginScreen>();
  ASSERT_NE(login, nullptr);
  login->idField()->edit()->setFocus();
  QTest::keyClicks(login->idField()->edit(), QStringLiteral("mina"));
  QTest::keyClicks(login->passwordField()->edit(), QStringLiteral("secret1"));
  QTest::keyClick(login->passwordField()->edit(), Qt::Key_Return);
  ASSERT_TRUE(until([&] { return s->connected() && home(); }));
  advance(100);
  EXPECT_EQ(home()->roomBar()->title(), QStringLiteral("방 없음"));
  EXPECT_EQ(home()->floor()->hint(),
            QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요"));
  EXPECT_FALSE(home()->floor()->throwButton()->isEnabled());

  // The server now lists one floor room: the app joins it.
  rooms = Json::array({room(5, "우리 거실", {meJson, user(8, "준")})});
  launch(s->refreshRooms(true));  // the join goes on with the floor, in fake time
  ASSERT_TRUE(until([&] { return s->roomId() == 5; }));
  // The load that joined has ended: the next one reaches the server.
  const int loads = requests(QStringLiteral("/api/rooms"));
  await(s->refreshRooms(true));
  EXPECT_EQ(requests(QStringLiteral("/api/rooms")), loads + 1);
  pushAndSettle(presence({{{"id", kMe}, {"online", true}, {"here", true}}}));
  advance(100);
  EXPECT_EQ(home()->roomBar()->title(), QStringLiteral("우리 거실"));
  EXPECT_EQ(home()->roomBar()->line(), QStringLiteral("1명 접속 · 1명 바닥에"));
  EXPECT_TRUE(home()->floor()->throwButton()->isEnabled());

  // A second user comes onto the floor: the bar and the floor show them.
  pushAndSettle(presence(
      {{{"id", kMe}, {"online", true}, {"here", true}}, {{"id", 8}, {"online", true}, {"here", true}}}));
  advance(1500);
  EXPECT_EQ(home()->roomBar()->line(), QStringLiteral("2명 접속 · 2명 바닥에"));
  ASSERT_EQ(home()->roomBar()->avatars().size(), 2);
  EXPECT_TRUE(home()->floor()->hint().isEmpty());
  saveScreen(window, QStringLiteral("home_floor"));

  // A tap on that friend's face asks for the throw sheet with them chosen.
  clickIn(home()->roomBar()->avatarStrip(), home()->roomBar()->avatarRect(1));
  EXPECT_EQ(throws, QList<qint64>{8});
}

TEST_F(FlowTest, AChatRequestFromBeforeTheSignInOpensOnceAfterTheFirstFrame) {
  await(Prefs::setNotifAsked());
  start();
  ASSERT_TRUE(until([&] { return !s->booting(); }));
  s->openChat(QStringLiteral("d8"));  // a notification tapped while the app was starting
  openRouter(QStringLiteral("/"));
  await(s->login(QStringLiteral("mina"), QStringLiteral("pw"), true));
  ASSERT_TRUE(until([&] { return router->location() == QStringLiteral("/chats/d8"); }));
  router->go(QStringLiteral("/"));
  advance(300);
  EXPECT_EQ(router->location(), QStringLiteral("/")) << "replayed once only";
}

TEST_F(FlowTest, NavigationRequestsTable) {
  await(Prefs::setNotifAsked());
  startSignedIn();
  openRouter(QStringLiteral("/"));
  advance(100);
  const struct {
    const char* payload;  // a tapped notification's
    const char* location;
  } cases[] = {
      {"chat:d8", "/chats/d8"}, {"chats", "/chats"}, {"history", "/history"},
      {"room:0", "/"},          {"nonsense", "/"},
  };
  for (const auto& c : cases) {
    router->go(QStringLiteral("/friends"));
    settleUi();
    s->onNotificationTap(QString::fromLatin1(c.payload));
    advance(50);
    EXPECT_EQ(router->location(), QString::fromLatin1(c.location)) << c.payload;
  }
  // A conversation request without a key changes nothing.
  router->go(QStringLiteral("/friends"));
  settleUi();
  s->openChat(QString());
  advance(50);
  EXPECT_EQ(router->location(), QStringLiteral("/friends"));
  // The desktop strip's throw reaches the home screen's throw sheet; with nobody else in a room it is
  // refused.
  s->requestThrow(8);
  advance(50);
  EXPECT_TRUE(throws.isEmpty());
  EXPECT_EQ(toasts.last().text, QStringLiteral("먼저 방을 만들거나 골라 주세요"));
}

TEST_F(FlowTest, TwoWarningsInOneDialogThenTheStorageNoticeThenTheQuestion) {
  notices = {{"storeNotice", true},
             {"retentionDays", 30},
             {"warnings", Json::array({{{"text", "욕설은 안 돼요"}}, {{"text", "도배는 안 돼요"}}})}};
  startSignedIn();
  openRouter(QStringLiteral("/"));
  ASSERT_TRUE(until([&] { return popupButton(QStringLiteral("확인했어요")) != nullptr; }));
  advance(300);
  const QList<QLabel*> lines = host->top()->findChildren<QLabel*>();
  QStringList texts;
  for (QLabel* l : lines)
    texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("욕설은 안 돼요")) &&
              texts.contains(QStringLiteral("도배는 안 돼요")));
  saveScreen(window, QStringLiteral("home_warning"));
  clickAt(QPoint(4, 4));  // a tap beside it does not close it
  advance(300);
  ASSERT_NE(popupButton(QStringLiteral("확인했어요")), nullptr);
  EXPECT_EQ(seenCalls(), 0);
  clickOn(popupButton(QStringLiteral("확인했어요")));
  advance(300);
  ASSERT_NE(popupButton(QStringLiteral("알겠어요")), nullptr) << "the storage notice follows";
  texts.clear();
  for (QLabel* l : host->top()->findChildren<QLabel*>())
    texts << l->text();
  EXPECT_TRUE(
      texts.contains(QStringLiteral("그림만 30일 서버에 보관돼요 — 쪽지·사진·채팅은 기기에만 남아요")));
  clickOn(popupButton(QStringLiteral("알겠어요")));
  ASSERT_TRUE(until([&] { return seenCalls() == 1; }));
  advance(300);
  EXPECT_NE(popupButton(QStringLiteral("켜기")), nullptr) << "the notification question comes last";
}

// As many warnings as the server may send, each as long as a sentence may be: they scroll in their own
// box and the button stays in the window. One more arriving while they show keeps them unseen.
TEST_F(FlowTest, TheMostWarningsKeepTheButtonInTheWindowAndANewOneStaysUnseen) {
  await(Prefs::setNotifAsked());
  Json list = Json::array();
  for (qsizetype i = 0; i < 10 * bounds::kWarnings; ++i)
    list.push_back(
        {{"text", QStringLiteral("경고 ").repeated(bounds::kSentenceGraphemes / 3).toStdString()}});
  notices = {{"warnings", list}};
  startSignedIn();
  openRouter(QStringLiteral("/"));
  ASSERT_TRUE(until([&] { return popupButton(QStringLiteral("확인했어요")) != nullptr; }));
  advance(300);
  QWidget* button = popupButton(QStringLiteral("확인했어요"));
  const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
  EXPECT_TRUE(window.rect().contains(at)) << "the button at " << at.y() << " of " << window.height();
  int lines = 0;
  for (QLabel* l : host->top()->findChildren<QLabel*>())
    lines += l->text().startsWith(u'경') ? 1 : 0;
  EXPECT_EQ(lines, bounds::kWarnings);
  saveScreen(window, QStringLiteral("home_warnings_most"));

  pushAndSettle({{"t", "warn"}, {"text", "하나 더"}});
  clickOn(popupButton(QStringLiteral("확인했어요")));
  advance(300);
  settleHttp();
  EXPECT_EQ(seenCalls(), 0) << "the one that came meanwhile was not seen";
}

// Warnings and a notice in sentences of emoji joined by ZWJ: the dialogs shape and draw no emoji glyph
// themselves (each sentence would stall the window a quarter of a second); their pictures come from the
// worker.
TEST_F(FlowTest, WarningsAndANoticeInEmojiAreDrawnFromPicturesMadeAside) {
  await(Prefs::setNotifAsked());
  const QString couple = QString::fromUcs4(U"\U0001F469\u200D\U0001F469");
  const std::string sentence = (couple + u' ').repeated(bounds::kSentenceGraphemes / 2).toStdString();
  notices = {{"storeNotice", {{"on", true}, {"text", sentence}}},
             {"warnings", Json::array({{{"text", sentence}}, {{"text", sentence}}})}};
  startSignedIn();
  openRouter(QStringLiteral("/"));
  // Two warnings in the first dialog, the notice in the second.
  const struct {
    QString button;
    int emoji;
  } dialogs[] = {{QStringLiteral("확인했어요"), 2 * int(bounds::kSentenceGraphemes / 2)},
                 {QStringLiteral("알겠어요"), int(bounds::kSentenceGraphemes / 2)}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.button.toStdString());
    ASSERT_TRUE(until([&] { return popupButton(d.button) != nullptr; }));
    advance(300);
    EXPECT_FALSE(DrawnText(*host->top()).drewEmoji());
    ASSERT_TRUE(until([&] { return emoji_pictures::Maker::shared()->pending() == 0; }));
    const DrawnText drawn(*host->top());
    EXPECT_FALSE(drawn.drewEmoji());
    EXPECT_GE(drawn.pictures(), d.emoji) << "each emoji drawn from its picture";
    clickOn(popupButton(d.button));
    advance(300);
  }
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, 0);
}

TEST_F(FlowTest, WithoutNoticesNothingShowsAndNothingIsMarkedSeen) {
  await(Prefs::setNotifAsked());
  startSignedIn();
  openRouter(QStringLiteral("/"));
  ASSERT_TRUE(until([&] { return requests(QStringLiteral("/api/me/notices")) == 1; }));
  settleHttp();
  advance(300);
  EXPECT_EQ(host->popupCount(), 0);
  EXPECT_EQ(seenCalls(), 0);
}

TEST_F(FlowTest, NoticesShownToAScreenThatWentAreNotMarkedSeen) {
  await(Prefs::setNotifAsked());
  notices = {{"storeNotice", "새 보관 규칙"}, {"warnings", Json::array({{{"text", "욕설은 안 돼요"}}})}};
  startSignedIn();
  openRouter(QStringLiteral("/"));
  ASSERT_TRUE(until([&] { return popupButton(QStringLiteral("확인했어요")) != nullptr; }));
  advance(300);
  router->go(QStringLiteral("/desktop"));  // the home screen goes while its dialog shows
  settleUi();
  clickOn(popupButton(QStringLiteral("확인했어요")));
  advance(300);
  settleHttp();
  EXPECT_EQ(popupButton(QStringLiteral("알겠어요")), nullptr);
  EXPECT_EQ(seenCalls(), 0);
}
