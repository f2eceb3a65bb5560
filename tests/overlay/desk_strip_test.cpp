// The desktop strip and its chat pane over the fake server, in desktop mode with a scripted host: the
// room chooser, the hit rectangle, the navigation requests it answers, the chat button's badge and
// tooltip, the status control, the pane's states, lists, previews and times, a conversation's head in the
// pane with its ⋮ menu, and pictures of both.
#include <gtest/gtest.h>

#include <QDir>
#include <QLinearGradient>
#include <QPainter>

#include "app/core/bidi.h"
#include "app/overlay/desk_strip.h"
#include "app/overlay/desktop_floor.h"
#include "app/overlay/desktop_mode.h"
#include "app/overlay/desktop_overlay_screen.h"
#include "app/scene/floor_view.h"
#include "app/screens/chat_screen.h"
#include "app/screens/live_video_layer.h"
#include "app/screens/share_parts.h"
#include "app/screens/share_toggle.h"
#include "app/services/live_share.h"
#include "app/services/overlay_channel.h"
#include "app/ui/char_avatar.h"
#include "app/ui/chat_input.h"
#include "app/ui/item_timeline_body.h"
#include "app/ui/message_list.h"
#include "app/ui/report_sheet.h"
#include "app/ui/room_picker.h"
#include "app/ui/status_ui.h"
#include "app/ui/toast_host.h"
#include "app/ui/widgets.h"
#include "tests/overlay/fake_host.h"
#include "tests/screens/signed_in_rig.h"
#include "tests/ui/note_ink.h"

namespace {

Json user(qint64 id, const char* nickname) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nickname},
          {"charVersion", 0},
          {"status", "online"}};
}

Json room(qint64 id, const char* name, const std::vector<Json>& members, const char* kind = "character") {
  Json list = Json::array();
  for (const Json& m : members)
    list.push_back(m);
  return {{"id", id},     {"name", name},    {"ownerId", 7},
          {"kind", kind}, {"members", list}, {"createdAt", 1'700'000'000}};
}

std::string chatId(int n) {
  return "c-" + QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

// A desktop-like picture under a grab of a page that paints only its own things.
QImage overDesktop(QWidget& page) {
  QImage out(page.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  QLinearGradient g(0, 0, page.width(), page.height());
  g.setColorAt(0, QColor(0x3a, 0x6e, 0xa5));
  g.setColorAt(1, QColor(0x7f, 0xb0, 0x8a));
  p.fillRect(out.rect(), g);
  p.setPen(QColor(255, 255, 255, 200));
  for (int i = 0; i < 4; ++i)  // desktop icons
    p.drawRoundedRect(QRect(24, 24 + i * 90, 56, 56), 10, 10);
  page.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return out;
}

void savePicture(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(POND_SCREENS_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
}

class StripTest : public SignedInTest {
 protected:
  StripTest() {
    _console = OverlayChannel::setConsole([](const QString&) {});
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    HomeScreen::setThrowSheet([this](QWidget* from, qint64 target) -> QCoro::Task<> {
      throws << target;
      focusAtThrow = DesktopMode::modalFocus();
      sheetFrom = from;
      co_return;
    });
    DeskStrip::setShareViewer([this](QWidget*, qint64 uid) -> QCoro::Task<> {
      shares << uid;
      co_return;
    });
  }
  ~StripTest() override {
    // The base settles after these members are gone; a late refresh gets their last answers.
    server.on("GET", "/api/rooms", FakeResponse::json(rooms));
    server.on(
        "GET", "/api/friends",
        FakeResponse::json({{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    OverlayChannel::setConsole(std::move(_console));
  }

  // Signed in, on the floor of room 5 with friend 8 (and friend 9 elsewhere), in desktop mode with the
  // overlay page shown.
  void openDesktop(bool withFriendHere = true) {
    friends = Json::array({user(8, "하나"), user(9, "두리"), user(10, "세찬")});
    rooms = Json::array({room(5, "우리 방", {meJson, user(8, "하나")})});
    startSignedIn();
    ASSERT_TRUE(until([&] { return s->roomId() == 5 && s->friendsLoaded(); }));
    if (withFriendHere) {
      pushAndSettle({{"t", "presence"},
                     {"room", 5},
                     {"kind", "character"},
                     {"members", Json::array({{{"id", kMe}, {"online", true}, {"here", true}},
                                              {{"id", 8}, {"online", true}, {"here", true}}})}});
    }
    done(DesktopMode::init(rt.runtime, seat));
    ASSERT_TRUE(done(DesktopMode::setMode(QStringLiteral("desktop"))));
    page = new DesktopOverlayScreen(ctx(), seat.get());
    show(page, QSize(1000, 700));
    advance(50);
  }
  template <class T>
  static T done(QCoro::Task<T> task) {
    auto c = capture(std::move(task));
    EXPECT_TRUE(c.wait());
    if constexpr (!std::is_void_v<T>) return c.get();
  }
  DeskStrip* strip() const { return page->strip(); }
  void chatFrom(int n, qint64 from, Json conv, const char* text, qint64 ts) {
    server.push(
        {{"t", "chat"}, {"id", chatId(n)}, {"conv", conv}, {"text", text}, {"ts", ts}, {"from", from}});
    settle();
    advance(20);
  }
  std::vector<bool> focusCalls() const {
    std::vector<bool> out;
    for (const FakeHost::Call& c : fake.of("setFocusable"))
      out.push_back(c.flag("on"));
    return out;
  }

  FakeHost fake;
  Json rooms = Json::array();
  Json friends = Json::array();
  QList<qint64> throws, shares;
  bool focusAtThrow = false;
  QPointer<QWidget> sheetFrom;
  std::shared_ptr<DesktopFloorSeat> seat = std::make_shared<DesktopFloorSeat>();
  DesktopOverlayScreen* page = nullptr;

 private:
  OverlayChannel::Console _console;
};

TEST_F(StripTest, TheRoomChooserAndTheHitRectangle) {
  openDesktop();
  DeskStrip* st = strip();
  // The card sits 10 from the top and the right edge.
  const QRect card(st->mapTo(&window, QPoint(0, 0)), st->size());
  EXPECT_EQ(card.top(), 10);
  EXPECT_EQ(window.width() - (card.left() + card.width()), 10);
  EXPECT_EQ(st->roomButton()->label(), QStringLiteral("우리 방"));
  EXPECT_EQ(st->roomButton()->arrow(), 1);

  const double l = card.left() - 4, r = card.left() + card.width() + 4;
  const double t = card.top() - 4, b = card.top() + card.height() + 4;
  const double my = card.center().y(), mx = card.center().x();
  const struct {
    const char* what;
    double x, y;
    bool hit;
  } edges[] = {
      {"left edge", l, my, true},
      {"just left of it", l - 0.01, my, false},
      {"right edge", r, my, false},
      {"just inside the right", r - 0.01, my, true},
      {"top edge", mx, t, true},
      {"bottom edge", mx, b, false},
      {"the desktop far away", 20, 600, false},
  };
  for (const auto& e : edges)
    EXPECT_EQ(st->hit(e.x, e.y), e.hit) << e.what;
  // The poller asks through desktop mode's slot.
  ASSERT_TRUE(bool(DesktopMode::stripHit));
  EXPECT_TRUE(DesktopMode::stripHit(mx, my));

  // The list of floor rooms opens under the bar; the chooser arrow turns.
  clickOn(st->roomButton());
  EXPECT_TRUE(st->roomsOpen());
  EXPECT_EQ(st->roomButton()->arrow(), -1);
  ASSERT_EQ(st->roomRows().size(), 1);
  clickOn(st->roomRows().front());
  EXPECT_FALSE(st->roomsOpen());

  // Off the floor with one floor room: "방 고르기"; with none: "방 없음", and a tap does nothing.
  done(s->joinRoom(0));
  advance(20);
  EXPECT_EQ(st->roomButton()->label(), QStringLiteral("방 고르기"));
  rooms = Json::array();
  done(s->refreshRooms(true));
  advance(20);
  EXPECT_EQ(st->roomButton()->label(), QStringLiteral("방 없음"));
  EXPECT_FALSE(st->roomButton()->isEnabled());
  EXPECT_EQ(st->roomButton()->arrow(), 0);

  // Gone, the strip takes its test out of the slot.
  delete page;
  page = nullptr;
  EXPECT_FALSE(bool(DesktopMode::stripHit));
}

TEST_F(StripTest, NavigationRequestsTheStripAnswers) {
  openDesktop();
  DeskStrip* st = strip();
  fake.calls.clear();
  // A friend's character tapped: the sheet for that friend, after the keyboard was asked for.
  s->requestThrow(8);
  advance(20);
  EXPECT_EQ(throws, QList<qint64>{8});
  EXPECT_TRUE(focusAtThrow);
  EXPECT_EQ(focusCalls(), std::vector<bool>{true});
  EXPECT_EQ(sheetFrom, st);
  // The strip's own throw button: no target.
  clickOn(st->throwButton());
  EXPECT_EQ(throws, (QList<qint64>{8, 0}));
  EXPECT_EQ(st->throwButton()->toolTip(), QStringLiteral("던지기 (쪽지·그림·사진)"));

  // Kinds the strip leaves alone, and the ones it opens.
  st->onNav(NavRequest{NavKind::share, 9, QString()});
  advance(20);
  EXPECT_EQ(shares, QList<qint64>{9});
  for (const NavKind kind : {NavKind::chat, NavKind::chats, NavKind::history, NavKind::home}) {
    st->onNav(NavRequest{kind, 0, QStringLiteral("d8")});
    advance(20);
    EXPECT_FALSE(st->chatOpen() || st->statusOpen()) << int(kind);
  }
  s->openChat(QStringLiteral("d8"));
  advance(20);
  EXPECT_FALSE(st->chatOpen());
  st->onNav(NavRequest{NavKind::status, 0, QString()});
  EXPECT_TRUE(st->statusOpen());
  EXPECT_TRUE(st->statusPicker()->isVisible());

  // Nobody else in the room, then no room at all: toasts in the strip's own host.
  pushAndSettle({{"t", "presence"},
                 {"room", 5},
                 {"kind", "character"},
                 {"members", Json::array({{{"id", kMe}, {"online", true}, {"here", true}}})}});
  rooms = Json::array({room(5, "우리 방", {meJson})});
  done(s->refreshRooms(true));
  advance(20);
  clickOn(st->throwButton());
  ASSERT_TRUE(page->toasts()->current());
  EXPECT_EQ(page->toasts()->current()->text, QStringLiteral("방에 친구를 먼저 초대해 주세요"));
  done(s->joinRoom(0));
  advance(20);
  clickOn(st->throwButton());
  EXPECT_EQ(page->toasts()->current()->text, QStringLiteral("먼저 방을 만들거나 골라 주세요"));
  EXPECT_EQ(throws.size(), 2);
}

TEST_F(StripTest, TheChatButtonsBadgeAndTooltipAndTheStatusControl) {
  const struct {
    bool open;
    qint64 total;
    const char* tip;
  } tips[] = {{false, 0, "채팅 · 받은 것"},
              {false, 1, "새 소식 1"},
              {false, 100, "새 소식 100"},
              {true, 100, "채팅 닫기"}};
  for (const auto& t : tips)
    EXPECT_EQ(DeskStrip::chatTooltip(t.open, t.total), QString::fromUtf8(t.tip));
  EXPECT_EQ(widgets::badgeText(100, 99), QStringLiteral("99+"));

  openDesktop();
  DeskStrip* st = strip();
  EXPECT_EQ(st->chatButton()->badge(), QString());
  EXPECT_EQ(st->chatButton()->toolTip(), QStringLiteral("채팅 · 받은 것"));
  chatFrom(1, 8, {{"dm", kMe}}, "안녕!\n잘 지내?", rt.clock.nowMs());
  EXPECT_EQ(st->chatButton()->badge(), QStringLiteral("1"));
  EXPECT_EQ(st->chatButton()->toolTip(), QStringLiteral("새 소식 1"));
  // The latest message shows under the bar on one line.
  EXPECT_EQ(st->latestText(), QStringLiteral("하나: 안녕! 잘 지내?"));

  // A tap on the status switches it on or off; a long press opens the picker.
  const struct {
    Status before;
    Status after;
  } taps[] = {{Status::invisible, Status::online},
              {Status::away, Status::dnd},
              {Status::dnd, Status::online},
              {Status::online, Status::dnd}};
  for (const auto& tap : taps) {
    done(s->setStatus(tap.before));
    advance(20);
    clickOn(st->statusButton());
    advance(20);
    EXPECT_EQ(s->myStatus(), tap.after) << kinds::wire(tap.before).data();
  }
  EXPECT_TRUE(st->statusButton()->toolTip().startsWith(QStringLiteral("지금 꺼짐")));
  clickOn(st->emoteButton());
  EXPECT_TRUE(st->emotesOpen());
  st->statusButton()->longPress();
  EXPECT_TRUE(st->statusOpen());
  EXPECT_FALSE(st->emotesOpen());
  clickOn(st->emoteButton());
  EXPECT_FALSE(st->statusOpen());
  EXPECT_EQ(st->emoteButtons().size(), 3);
  EXPECT_EQ(st->emoteButtons().front()->label(), QStringLiteral("손 흔들기"));
}

TEST_F(StripTest, ThePaneOpensSwitchesAndClosesAndAsksForTheKeyboard) {
  openDesktop();
  DeskStrip* st = strip();
  fake.calls.clear();
  struct Step {
    const char* what;
    std::function<void()> act;
    bool open;
    QString key;
    bool personal;
  };
  const std::vector<Step> steps{
      {"open on a conversation", [&] { done(st->toggleChat(QStringLiteral("d7"))); }, true, "d7", false},
      {"the chat button with nothing unread closes", [&] { clickOn(st->chatButton()); }, false, "d7", false},
      {"and opens again on what was shown", [&] { clickOn(st->chatButton()); }, true, "d7", false},
      {"another key switches", [&] { done(st->toggleChat(QStringLiteral("d8"))); }, true, "d8", false},
      {"the same key closes", [&] { done(st->toggleChat(QStringLiteral("d8"))); }, false, "d8", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    advance(20);
    EXPECT_EQ(st->chatOpen(), step.open);
    EXPECT_EQ(st->openKey(), step.key);
    EXPECT_EQ(st->personal(), step.personal);
  }
  EXPECT_EQ(focusCalls(), (std::vector<bool>{true, false, true, true, false}));

  // Closed with the personal list on; the latest-message line of room 5 opens the pane on it.
  done(st->toggleChat(std::nullopt));
  clickOn(st->personalChip());
  EXPECT_TRUE(st->personal());
  done(st->toggleChat(std::nullopt));
  chatFrom(2, 8, {{"room", 5}}, "방에서 안녕", rt.clock.nowMs());
  ASSERT_TRUE(st->latestLine()->isVisible());
  advance(5500);  // the message's toast lies over the line for a while
  clickOn(st->latestLine());
  advance(20);
  EXPECT_TRUE(st->chatOpen());
  EXPECT_EQ(st->openKey(), QStringLiteral("r5"));
  EXPECT_FALSE(st->personal());
  EXPECT_TRUE(st->roomChip()->filled());
  EXPECT_EQ(st->roomChip()->label(), QStringLiteral("방 채팅 · 우리 방"));
  ASSERT_NE(st->paneChat(), nullptr);
  EXPECT_TRUE(st->paneChat()->pane());
  EXPECT_EQ(st->paneChat()->objectName(), QStringLiteral("deskchat-r5"));
  EXPECT_EQ(st->width(), DeskStrip::kPaneWidth);

  // Back to the list of all conversations; the received tab shows the compact history.
  clickOn(st->backButton());
  EXPECT_EQ(st->openKey(), QString());
  EXPECT_EQ(st->paneRows().size(), 1);
  EXPECT_EQ(st->paneRows().front()->preview(), QStringLiteral("하나: 방에서 안녕"));
  clickOn(st->inboxTabButton());
  ASSERT_NE(st->paneInbox(), nullptr);
  EXPECT_TRUE(st->paneInbox()->compact());

  // Without a room on the floor the room chip explains itself.
  clickOn(st->chatTab());
  done(s->joinRoom(0));
  advance(20);
  clickOn(st->roomChip());
  EXPECT_EQ(page->toasts()->current()->text,
            QStringLiteral("바닥에 띄운 방이 없어요 — 왼쪽 방 이름을 눌러 골라 주세요"));
}

TEST_F(StripTest, ThePersonalListPreviewsAndTimes) {
  openDesktop();
  DeskStrip* st = strip();
  // Friends 8, 9, 10 in that order; only 9 has a conversation, from long ago.
  chatFrom(3, 9, {{"dm", kMe}}, "예전 이야기", 500);
  const QList<ChatEntry> dms = DeskStrip::dmEntries(*s);
  QStringList keys;
  for (const ChatEntry& e : dms)
    keys << e.key;
  EXPECT_EQ(keys, (QStringList{"d9", "d8", "d10"}));
  EXPECT_EQ(dms[1].title, QStringLiteral("하나"));
  EXPECT_EQ(dms[1].members.size(), 1);

  advance(5500);  // the message's toast lies over the pane's chips for a while
  done(st->toggleChat(std::nullopt));
  clickOn(st->personalChip());
  ASSERT_EQ(st->paneRows().size(), 3);
  EXPECT_EQ(st->paneRows()[1]->preview(), QStringLiteral("눌러서 1:1 시작"));
  EXPECT_EQ(st->paneRows()[0]->pill(), QStringLiteral("1"));

  // Previews of the other kinds of last message.
  ChatEntry room;
  room.key = QStringLiteral("r5");
  room.conv = *Conv::fromKey(room.key);
  const auto nameOf = [](qint64 id) { return id == 8 ? QStringLiteral("하나") : QStringLiteral("친구"); };
  bool light = false;
  EXPECT_EQ(DeskStrip::previewOf(room, kMe, nameOf, &light), QStringLiteral("대화를 시작해 보세요"));
  EXPECT_TRUE(light);
  room.last = ChatMsg{QStringLiteral("c-1"), kMe, QStringLiteral("둘\n줄"), 1, 1, QStringLiteral("refused")};
  EXPECT_EQ(DeskStrip::previewOf(room, kMe, nameOf, &light), QStringLiteral("못 보냄 · 둘 줄"));
  EXPECT_FALSE(light);
  room.last = ChatMsg{QStringLiteral("c-2"), 8, QStringLiteral("안녕"), 1, 1, {}};
  EXPECT_EQ(DeskStrip::previewOf(room, kMe, nameOf), QStringLiteral("하나: 안녕"));
  room.unread = 150;
  EXPECT_EQ(DeskPaneRow(room, {}, false, {}, nullptr).pill(), QStringLiteral("99+"));

  // Times: today's as the time of day, any other day's as month/day.
  FakeClock clock;
  clock.setWallMs(QDateTime(QDate(2026, 3, 8), QTime(10, 0), QTimeZone(0)).toMSecsSinceEpoch());
  const LocalClock local{clock, QTimeZone(0)};
  const auto at = [](int d, int h, int m) {
    return QDateTime(QDate(2026, 3, d), QTime(h, m), QTimeZone(0)).toMSecsSinceEpoch();
  };
  EXPECT_EQ(DeskStrip::when(at(7, 23, 59), local), QStringLiteral("3/7"));
  EXPECT_EQ(DeskStrip::when(at(8, 9, 5), local), QStringLiteral("오전 9:05"));
  EXPECT_EQ(DeskStrip::when(at(8, 0, 0), local), QStringLiteral("오전 12:00"));
}

TEST_F(StripTest, APaneConversationHasItsHeadAndReachesReportAndBlock) {
  server.on("POST", "/api/reports", FakeResponse::json({{"ok", true}}));
  server.on("POST", "/api/blocks", FakeResponse::json({{"ok", true}}));
  openDesktop();
  DeskStrip* st = strip();
  chatFrom(6, 8, {{"room", 5}}, "창밖에 눈 와! 나와 봐", rt.clock.nowMs());
  advance(5500);  // the message's toast goes
  done(st->toggleChat(QStringLiteral("r5")));
  advance(300);

  // A room: a door, the title with the kind chip, the member count, and ⋮, all inside the head.
  ChatScreen* chat = st->paneChat();
  ASSERT_NE(chat, nullptr);
  PaneHead* head = chat->paneHead();
  ASSERT_NE(head, nullptr);
  ASSERT_TRUE(head->isVisible());
  EXPECT_EQ(head->height(), PaneHead::kHeight);
  EXPECT_EQ(head->mapTo(chat, QPoint(0, 0)), QPoint(0, 0)) << "the head stands where the app bar would";
  EXPECT_TRUE(head->showsDoor());
  EXPECT_EQ(head->titleLabel()->text(), QStringLiteral("우리 방"));
  ASSERT_NE(chat->kindTag(), nullptr);
  EXPECT_EQ(chat->kindTag()->text(), QStringLiteral("🎈 캐릭터"));
  EXPECT_EQ(head->countLabel()->text(), QStringLiteral("2명"));
  const auto inHead = [head](QWidget* w) { return QRect(w->mapTo(head, QPoint(0, 0)), w->size()); };
  EXPECT_TRUE(head->rect().contains(inHead(head->menuButton())));
  EXPECT_TRUE(head->rect().contains(inHead(chat->kindTag())));
  EXPECT_LE(inHead(chat->kindTag()).right(), inHead(head->menuButton()).left());
  savePicture(overDesktop(*page), QStringLiteral("desktop-strip-pane-head-room"));

  // ⋮ → 신고하기 in a room of two: the report sheet for the other member at once.
  clickOn(head->menuButton());
  advance(300);
  clickOn(popupButton(QStringLiteral("신고하기")));
  advance(400);
  auto* sheet = popupContent<ReportSheet>();
  ASSERT_NE(sheet, nullptr);
  clickOn(sheet->chips().at(0));
  clickOn(sheet->blockBox());  // the report alone
  clickOn(sheet->sendButton());
  ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/reports")).size() == 1; }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/reports")).at(0).json().value("userId", 0), 8);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/reports")).at(0).json().value("conv", ""), "r5");
  advance(400);
  ASSERT_TRUE(until([&] { return host->popupCount() == 0; }));

  // A friend: the face, no chip, and ⋮ → 차단하기 asks about that friend.
  done(st->toggleChat(QStringLiteral("d8")));
  advance(300);
  chat = st->paneChat();
  ASSERT_NE(chat, nullptr);
  head = chat->paneHead();
  ASSERT_NE(head, nullptr);
  EXPECT_FALSE(head->showsDoor());
  EXPECT_TRUE(head->avatar()->isVisible());
  EXPECT_EQ(head->titleLabel()->text(), QStringLiteral("하나"));
  EXPECT_EQ(chat->kindTag(), nullptr);
  savePicture(overDesktop(*page), QStringLiteral("desktop-strip-pane-head-friend"));
  clickOn(head->menuButton());
  advance(300);
  clickOn(popupButton(QStringLiteral("차단하기")));
  advance(400);
  ASSERT_NE(popupContent(), nullptr);
  clickOn(popupButton(QStringLiteral("차단")));
  ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/blocks")).size() == 1; }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/blocks")).at(0).json().value("userId", 0), 8);
}

// The pane's invitation to talk names even the longest room name the app allows (30 characters, no blank to
// wrap at) whole within the narrow pane.
TEST_F(StripTest, APaneInvitationShowsTheLongestRoomNameWhole) {
  openDesktop();
  const QString name(30, u'W');
  rooms = Json::array({room(5, name.toStdString().c_str(), {meJson, user(8, "하나")})});
  done(s->refreshRooms(true));
  advance(20);
  done(strip()->toggleChat(QStringLiteral("r5")));
  advance(300);
  ChatScreen* chat = strip()->paneChat();
  ASSERT_NE(chat, nullptr);
  ASSERT_EQ(chat->messages()->emptyText(), bidi::name(name) + QStringLiteral(" 방 사람들과 이야기해 보세요"));
  auto* note = chat->messages()->findChild<EmptyNote*>();
  ASSERT_NE(note, nullptr);
  EXPECT_GT(shownInkShare(note), 0.97);
  savePicture(overDesktop(*page), QStringLiteral("desktop-strip-pane-long-name"));
}

TEST_F(StripTest, PicturesOfTheStripWithItsPaneOverTheDesktop) {
  openDesktop();
  DeskStrip* st = strip();
  chatFrom(4, 8, {{"room", 5}}, "오늘 저녁에 같이 산책할래?", rt.clock.nowMs());
  chatFrom(5, 9, {{"dm", kMe}}, "사진 잘 받았어 😊", rt.clock.nowMs());
  advance(200);
  savePicture(overDesktop(*page), QStringLiteral("desktop-floor"));
  done(st->toggleChat(std::nullopt));
  advance(100);
  savePicture(overDesktop(*page), QStringLiteral("desktop-strip-pane-list"));
  clickOn(st->paneRows().front());
  advance(300);
  savePicture(overDesktop(*page), QStringLiteral("desktop-strip-pane-chat"));
  done(st->toggleChat(std::nullopt));
  clickOn(st->emoteButton());
  advance(100);
  savePicture(overDesktop(*page), QStringLiteral("desktop-strip-emotes"));
}

TEST_F(StripTest, LiveTilesLieOverTheDesktopFloorAndTakeTheirClicks) {
  openDesktop();
  LiveVideoLayer* layer = page->videoLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->geometry(), page->floor()->geometry());
  auto clickThrough = [&] { return fake.of("setClickThrough").back().flag("on"); };
  auto pointAt = [&](QPointF at) {
    fake.cursor.clientX = int(at.x());
    fake.cursor.clientY = int(at.y());
    advance(70);
  };
  auto tileOver = [&](qint64 uid) {
    const QPointF head = *s->scene().charHead(int(uid));
    return share_parts::tileRect(head.x(), head.y(), page->width());
  };
  // The friend came in offline and steps out of the door first: behind it there is no tile.
  for (int i = 0; i < 100 && !s->scene().charHead(8); ++i)
    advance(100);
  ASSERT_TRUE(s->scene().charHead(8).has_value()) << "friend 8 never stepped out of the door";
  // Above the character's head, where only the tile will be.
  QPointF onTile(tileOver(8).center().x(), tileOver(8).top() + 20);
  pointAt(onTile);
  ASSERT_TRUE(clickThrough()) << "nothing of the app lies there yet";

  // The friend shares live: a tile over their character, counted by the poller's scene test.
  pushAndSettle({{"t", "share"}, {"uid", 8}, {"state", "on"}, {"live", true}, {"room", 5}});
  advance(LiveVideoLayer::kRepaintMs);
  ASSERT_EQ(layer->tiles().size(), 1);
  EXPECT_EQ(layer->tiles()[0].entry.uid, 8);
  const QRectF box = layer->tiles()[0].rect;
  EXPECT_EQ(box, tileOver(8));
  EXPECT_TRUE(layer->ticking());
  onTile = QPointF(box.center().x(), box.top() + 20);
  pointAt(onTile);
  EXPECT_FALSE(clickThrough()) << "a click on the tile must reach the app";
  pointAt(QPointF(box.center().x(), box.top() - 30));
  EXPECT_TRUE(clickThrough());

  // A click on it opens the share viewer the strip's way, with the keyboard asked for first.
  const int focusBefore = fake.count("setFocusable");
  clickAt(onTile.toPoint());
  advance(50);
  EXPECT_EQ(shares, QList<qint64>{8});
  ASSERT_GT(fake.count("setFocusable"), focusBefore);
  EXPECT_TRUE(focusCalls().back());

  // Behind the door the friend is neither drawn nor counted by the scene: its tile goes with it, and the
  // desktop has the clicks there again. Stepping out brings the tile back.
  s->scene().setCharDoor(8, true);
  advance(4000);
  ASSERT_FALSE(s->scene().charHead(8).has_value()) << "friend 8 never went in";
  EXPECT_TRUE(layer->tiles().isEmpty());
  pointAt(onTile);
  EXPECT_TRUE(clickThrough());
  s->scene().setCharDoor(8, false);
  for (int i = 0; i < 100 && !s->scene().charHead(8); ++i)
    advance(100);
  advance(LiveVideoLayer::kRepaintMs);
  ASSERT_EQ(layer->tiles().size(), 1) << "out of the door, the tile is back";
  EXPECT_EQ(layer->tiles()[0].entry.uid, 8);

  // The own share joins at the bottom of the stack; a picture of the floor with both.
  const LiveFeed* feed = live->feed(8);
  ASSERT_NE(feed, nullptr);
  QImage frame(320, 180, QImage::Format_RGB32);
  frame.fill(QColor(0x4A, 0x7F, 0xB5));
  QPainter(&frame).fillRect(QRect(16, 14, 120, 84), QColor(0xFF, 0xFD, 0xF7));  // clear of "연결 중…"
  feed->renderer->present(frame);
  live->isSharing = true;
  emit live->changed();
  advance(LiveVideoLayer::kRepaintMs);
  ASSERT_EQ(layer->tiles().size(), 2);
  EXPECT_EQ(layer->tiles()[0].entry.uid, kMe);
  savePicture(overDesktop(*page), QStringLiteral("desktop-live-tiles"));

  // Both shares end: no tile, no box left in the scene, the desktop takes the clicks again.
  live->isSharing = false;
  pushAndSettle({{"t", "share"}, {"uid", 8}, {"state", "off"}, {"room", 5}});
  advance(LiveVideoLayer::kRepaintMs);
  EXPECT_TRUE(layer->tiles().isEmpty());
  EXPECT_FALSE(layer->ticking());
  EXPECT_FALSE(s->scene().hitTest(onTile.x(), onTile.y()));
  pointAt(onTile);
  EXPECT_TRUE(clickThrough());
}

TEST_F(StripTest, DesktopModeAsksTheFloorOfTheNewestPage) {
  openDesktop();
  for (int i = 0; i < 100 && !s->scene().charHead(8); ++i)
    advance(100);
  ASSERT_TRUE(s->scene().charHead(8).has_value()) << "friend 8 never stepped out of the door";
  const QPointF head = *s->scene().charHead(8);
  const QPointF friendAt(head.x(), head.y() + 20);
  ASSERT_TRUE(s->scene().hitTest(friendAt.x(), friendAt.y()));
  const QPointF bare(20, 20);
  ASSERT_FALSE(s->scene().hitTest(bare.x(), bare.y()));

  EXPECT_FALSE(DesktopFloorSeat().hit(friendAt.x(), friendAt.y())) << "an empty seat has nothing there";
  EXPECT_EQ(seat->page(), page);
  EXPECT_TRUE(seat->hit(friendAt.x(), friendAt.y()));
  EXPECT_FALSE(seat->hit(bare.x(), bare.y()));

  // A second page takes the seat; a press held on its floor is a drag for the poller.
  auto newer = std::make_unique<DesktopOverlayScreen>(ctx(), seat.get());
  newer->resize(page->size());
  newer->show();
  advance(50);
  EXPECT_EQ(seat->page(), newer.get());
  EXPECT_FALSE(seat->dragging());
  QTest::mousePress(newer->floor(), Qt::LeftButton, {}, friendAt.toPoint());
  EXPECT_TRUE(seat->dragging());
  QTest::mouseRelease(newer->floor(), Qt::LeftButton, {}, friendAt.toPoint());
  EXPECT_FALSE(seat->dragging());

  // The older page going leaves the seat to the newer; the newer going empties it.
  delete page;
  page = nullptr;
  EXPECT_EQ(seat->page(), newer.get());
  EXPECT_TRUE(seat->hit(friendAt.x(), friendAt.y()));
  newer.reset();
  EXPECT_FALSE(seat->hit(friendAt.x(), friendAt.y()));
  EXPECT_FALSE(seat->dragging());
}

TEST_F(StripTest, AUsualRoomNameShowsWholeBesideTheShareToggle) {
  openDesktop();
  DeskStrip* st = strip();
  auto* share = st->findChild<ShareToggleButton*>();
  ASSERT_NE(share, nullptr);
  ASSERT_TRUE(share->compact());
  const QList<QWidget*> cells{st->statusButton(), st->throwButton(), share,
                              st->emoteButton(),  st->chatButton(),  st->windowButton()};
  const struct {
    const char* name;
    bool whole;
    const char* picture;
  } cases[] = {
      {"우리 팀", true, "desktop-strip-bar-short-name"},
      {"주말 그림 모임", true, "desktop-strip-bar-usual-name"},
      {"회사 동기 점심 모임 그리고 주말 등산", false, "desktop-strip-bar-long-name"},
  };
  for (const auto& c : cases) {
    rooms = Json::array({room(5, c.name, {meJson, user(8, "하나")})});
    done(s->refreshRooms(true));
    advance(20);
    const QString name = QString::fromUtf8(c.name);
    ASSERT_EQ(st->roomButton()->label(), name);
    const QString shown = st->roomButton()->shownLabel();
    if (c.whole) {
      EXPECT_EQ(shown, name);
    } else {
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(name.startsWith(shown.chopped(1)));
      EXPECT_GE(shown.size(), 5) << "a long name still shows its start";
    }
    // Every other cell keeps its own size and lies inside the card.
    for (QWidget* w : cells) {
      EXPECT_EQ(w->width(), w->sizeHint().width()) << c.name;
      EXPECT_LE(w->mapTo(st, QPoint(w->width(), 0)).x(), st->width() - 3) << c.name;
    }
    EXPECT_EQ(st->width(), DeskStrip::kWidth);
    const QRect around = st->geometry().adjusted(-12, -8, 8, 12);
    savePicture(overDesktop(*page).copy(around), QString::fromLatin1(c.picture));
  }
}

}  // namespace
