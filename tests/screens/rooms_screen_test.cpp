// The rooms page and its dialogs driven as a person would over the fake server: the cards by current and
// kind, a new room made and joined (once, however often the button is hit), an invite by ticks and names,
// the owner's kind switch, leaving, and refusals that keep a dialog open; with pictures of the page, the
// picker sheet and the new-room dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include "app/core/bidi.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/screens/room_card.h"
#include "app/screens/room_dialogs.h"
#include "app/screens/rooms_screen.h"
#include "app/ui/dialogs.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/overlay_host.h"
#include "app/ui/room_picker.h"
#include "app/ui/router.h"
#include "app/ui/switch.h"
#include "app/ui/text_field.h"
#include "app/ui/wrap_label.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/drawn_text.h"
#include "tests/support/screens.h"

namespace {

Json user(qint64 id, const char* name, const char* nick) {
  return {{"id", id}, {"username", name}, {"nickname", nick}, {"charVersion", 0}, {"status", "online"}};
}

QAbstractButton* buttonWithText(QWidget* in, const QString& text) {
  for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

}  // namespace

class RoomsScreenTest : public ScreenRig {
 protected:
  void SetUp() override {
    const Json mina = me;
    rooms = Json::array({room(3, "연못", 7, {mina, user(8, "sky", "하늘")}),
                         room(4, "숲", 8, {user(8, "sky", "하늘"), mina, user(10, "star", "별")}),
                         room(6, "수다방", 7, {mina, user(9, "wind", "바람")}, "messenger")});
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    server.on("POST", "/api/rooms", [this](const FakeRequest& r) {
      const Json body = r.json();
      if (refusal) return FakeResponse::error(400, QStringLiteral("bad"), *refusal);
      Json members = Json::array({me});
      for (const Json& id : body["memberIds"])
        for (const Json& f : friends)
          if (f["id"] == id) members.push_back(f);
      const Json made = room(50, body.value("name", "").c_str(), 7, members);
      rooms.push_back(made);
      return FakeResponse::json(made);
    });
    server.otherwise([this](const FakeRequest& r) { return roomCall(r); });
    ASSERT_NO_FATAL_FAILURE(await(Prefs::setLastRoom(3)));
    tokenStored();
    startIdle();
    ASSERT_TRUE(until(
        [&] { return session->friendsLoaded() && session->rooms().size() == 3 && session->roomId() == 3; }));
  }

  static Json room(qint64 id, const char* name, qint64 owner, std::vector<Json> members,
                   const char* kind = "character") {
    Json list = Json::array();
    for (const Json& m : members)
      list.push_back(m);
    return {{"id", id},     {"name", name},    {"ownerId", owner},
            {"kind", kind}, {"members", list}, {"createdAt", 1}};
  }

  FakeResponse roomCall(const FakeRequest& r) {
    static const QRegularExpression re(QStringLiteral("^/api/rooms/(\\d+)(/invite|/leave)?$"));
    const auto m = re.match(r.path);
    if (!m.hasMatch()) return FakeResponse::error(404, QStringLiteral("not_found"));
    if (refusal) return FakeResponse::error(403, QStringLiteral("no"), *refusal);
    const qint64 id = m.captured(1).toLongLong();
    auto it = std::find_if(rooms.begin(), rooms.end(), [&](const Json& x) { return x["id"] == id; });
    if (it == rooms.end()) return FakeResponse::error(404, QStringLiteral("not_found"));
    const QString tail = m.captured(2);
    if (tail == QLatin1String("/leave")) {
      rooms.erase(it);
      return FakeResponse::json({{"ok", true}});
    }
    if (tail == QLatin1String("/invite")) {
      // Kim and Lee come in; anyone else is asked to be a friend first.
      Json pending = Json::array();
      for (const Json& n : r.json().value("usernames", Json::array())) {
        if (n == "kim")
          (*it)["members"].push_back(user(21, "kim", "김"));
        else if (n == "lee")
          (*it)["members"].push_back(user(22, "lee", "이"));
        else
          pending.push_back(user(23, n.get<std::string>().c_str(), "박"));
      }
      for (const Json& uid : r.json().value("userIds", Json::array()))
        for (const Json& f : friends)
          if (f["id"] == uid) (*it)["members"].push_back(f);
      Json answer = *it;
      answer["pending"] = pending;
      return FakeResponse::json(answer);
    }
    (*it)["kind"] = r.json().value("kind", "character");
    return FakeResponse::json(*it);
  }

  // The page under a router whose start is a plain label: "바닥에 띄우기" leads there.
  RoomsScreen* page() {
    if (!router) {
      const ScreenContext c = ctx();
      Route rooms{
          QStringLiteral("rooms"), [c](const RouteMatch&) -> QWidget* { return new RoomsScreen(c); }, {}};
      Route home{QStringLiteral("/"),
                 [](const RouteMatch&) -> QWidget* { return new QLabel(QStringLiteral("home")); },
                 {rooms}};
      router = new Router({home});
      router->go(QStringLiteral("/"));
      show(router);
      router->go(QStringLiteral("/rooms"));
      settle();
    }
    return qobject_cast<RoomsScreen*>(router->top());
  }
  // Korean comes through the input method: the syllable being composed, then the commit.
  void typeKorean(QWidget* edit, const QString& text) {
    edit->setFocus();
    QInputMethodEvent composing(text.right(1), {});
    QApplication::sendEvent(edit, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
    settle();
  }
  void openPopup() {
    rt.clock.advance(300);
    settle();
  }
  template <class W>
  W* dialog() {
    return host->top() ? host->top()->findChild<W*>() : nullptr;
  }
  QStringList toastTexts() {
    QStringList out;
    for (const ToastMsg& t : toasts)
      out << t.text;
    return out;
  }
  void claimToasts() {
    claim = session->appToast().claim([this](const ToastMsg& t) { toasts.append(t); });
  }

  Json rooms;
  Json friends = Json::array({user(8, "sky", "하늘"), user(9, "wind", "바람"), user(10, "star", "별")});
  std::optional<QString> refusal;
  Router* router = nullptr;
  QList<ToastMsg> toasts;
  ToastSlot::Claim claim;
};

TEST_F(RoomsScreenTest, TheCardsByCurrentRoomAndKind) {
  claimToasts();
  RoomsScreen* p = page();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->cards().size(), 3);
  EXPECT_FALSE(p->emptyCard()->isVisible());
  const struct {
    qint64 id;
    bool current, floatShown, floatEnabled, messengerLine, ownerSwitch;
    const char* tag;
  } cases[] = {
      {3, true, false, false, false, true, "🎈 캐릭터"},
      {4, false, true, true, false, false, "🎈 캐릭터"},
      {6, false, true, false, true, true, "💬 메신저"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    RoomCard* card = p->cardOf(c.id);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->current(), c.current);
    EXPECT_EQ(card->nowPill()->isVisible(), c.current);
    EXPECT_EQ(card->color(), c.current ? pal::highlight : pal::card);
    EXPECT_EQ(card->floatButton()->isVisible(), c.floatShown);
    if (c.floatShown) {
      EXPECT_EQ(card->floatButton()->isEnabled(), c.floatEnabled);
    }
    EXPECT_TRUE(card->inviteButton()->isVisible());
    EXPECT_TRUE(card->leaveButton()->isVisible());
    EXPECT_EQ(card->messengerLine()->isVisible(), c.messengerLine);
    EXPECT_EQ(card->kindSwitch() != nullptr, c.ownerSwitch);
    EXPECT_EQ(card->kindTag()->text(), QString::fromUtf8(c.tag));
  }
  // Me as "나", the owner's star on another's room, the member's status mark.
  const QList<MemberChip> chips = p->cardOf(4)->chips();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_EQ(chips[0].name, QStringLiteral("하늘"));
  EXPECT_TRUE(chips[0].star);
  EXPECT_EQ(chips[1].name, QStringLiteral("나"));
  EXPECT_FALSE(chips[1].star);
  EXPECT_EQ(chips[2].markStatus, Status::online);
  server.push({{"t", "status"}, {"uid", 10}, {"v", "dnd"}});
  ASSERT_TRUE(until([&] { return p->cardOf(4)->chips()[2].markStatus == Status::dnd; }));
  EXPECT_EQ(p->cardOf(3)->switchSubtitle(), QStringLiteral("켜면 바닥 캐릭터·던지기가 빠지고 채팅만 남아요"));
  EXPECT_EQ(p->cardOf(6)->switchSubtitle(),
            QStringLiteral("지금은 메신저 방 — 바닥 캐릭터·던지기 없이 채팅만 해요"));
  (void)saveScreen(window, QStringLiteral("rooms_page"));

  // A messenger room's button is drawn disabled but says why.
  clickOn(p->cardOf(6)->floatButton());
  EXPECT_EQ(toastTexts(), QStringList({QStringLiteral("메신저 방은 채팅만 돼요")}));
  EXPECT_EQ(session->roomId(), 3);

  // A floor room goes on the floor, and the page gives way to the start.
  clickOn(p->cardOf(4)->floatButton());
  ASSERT_TRUE(until([&] { return session->roomId() == 4; }));
  EXPECT_EQ(router->location(), QStringLiteral("/"));
}

TEST_F(RoomsScreenTest, ANewRoomAnInviteAndLeavingIt) {
  claimToasts();
  RoomsScreen* p = page();
  clickOn(p->newRoomButton());
  openPopup();
  auto* create = dialog<CreateRoomDialog>();
  ASSERT_TRUE(create);
  EXPECT_TRUE(create->nameField()->edit()->hasFocus());
  ASSERT_EQ(create->ticks().size(), 3);
  typeKorean(create->nameField()->edit(), QStringLiteral("우리 팀"));
  clickIn(create->tickList(), create->tickRect(1));
  EXPECT_EQ(create->picked(), QList<qint64>({9}));
  (void)saveScreen(window, QStringLiteral("rooms_create_dialog"));
  // Hit twice in a row: one room.
  QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {},
                     create->actionButton()->mapTo(&window, create->actionButton()->rect().center()));
  clickOn(create->actionButton());
  ASSERT_TRUE(until([&] { return session->roomId() == 50; }));
  ASSERT_TRUE(until([&] { return toasts.size() == 1; }));
  QList<FakeRequest> posts;
  for (const FakeRequest& r : server.requestsTo(QStringLiteral("/api/rooms")))
    if (r.method == "POST") posts.append(r);
  ASSERT_EQ(posts.size(), 1);
  const Json body = posts[0].json();
  EXPECT_EQ(body, Json({{"name", "우리 팀"}, {"memberIds", {9}}, {"kind", "character"}}));
  EXPECT_EQ(toasts[0].text, QStringLiteral("\"우리 팀\" 방을 만들었어요"));
  rt.clock.advance(400);
  settle();
  EXPECT_FALSE(host->top());
  ASSERT_TRUE(until([&] { return p->cardOf(50) && p->cardOf(50)->current(); }));

  // The invite: ticks and names; friends already in the room are not offered.
  clickOn(p->cardOf(50)->inviteButton());
  openPopup();
  auto* invite = dialog<InviteDialog>();
  ASSERT_TRUE(invite);
  ASSERT_EQ(invite->ticks().size(), 2);
  EXPECT_EQ(invite->ticks()[0].displayName(), QStringLiteral("하늘"));
  ASSERT_TRUE(invite->friendsLine());
  typeInto(invite->namesField()->edit(), QStringLiteral("Kim, lee  park,,"));
  (void)saveScreen(window, QStringLiteral("rooms_invite_dialog"));
  clickOn(invite->actionButton());
  ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
  const QList<FakeRequest> invites = server.requestsTo(QStringLiteral("/api/rooms/50/invite"));
  ASSERT_EQ(invites.size(), 1);
  EXPECT_EQ(invites[0].json(), Json({{"usernames", {"kim", "lee", "park"}}}));
  EXPECT_EQ(toasts[1].text,
            QStringLiteral("2명이 방에 들어왔어요\n박 님에게 친구 요청을 보냈어요 — 수락하면 방에 들어와요"));

  // Leaving the room on the floor: the floor empties, then the list puts the first floor room on it.
  rt.clock.advance(400);
  settle();
  clickOn(p->cardOf(50)->leaveButton());
  openPopup();
  ASSERT_TRUE(host->top());
  EXPECT_TRUE(buttonWithText(host->top(), QStringLiteral("아니요")));
  clickOn(buttonWithText(host->top(), QStringLiteral("나가기")));
  ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/rooms/50/leave")).size() == 1; }));
  ASSERT_TRUE(until([&] { return session->roomId() == 3 && !p->cardOf(50); }));
  EXPECT_EQ(p->cards().size(), 3);
}

TEST_F(RoomsScreenTest, RefusalsStayInTheDialogsAndTheSwitchSnapsBack) {
  claimToasts();
  RoomsScreen* p = page();
  refusal = QStringLiteral("방을 더 만들 수 없어요 <i>");

  // The new-room dialog: a blank name is caught here; the server's refusal keeps name and picks.
  clickOn(p->newRoomButton());
  openPopup();
  auto* create = dialog<CreateRoomDialog>();
  ASSERT_TRUE(create);
  typeInto(create->nameField()->edit(), QStringLiteral("   "));
  clickOn(create->actionButton());
  EXPECT_EQ(create->error(), QStringLiteral("방 이름을 적어 주세요"));
  create->nameField()->setText(QString());
  typeKorean(create->nameField()->edit(), QStringLiteral("우리 팀"));
  clickIn(create->tickList(), create->tickRect(0));
  clickOn(create->actionButton());
  ASSERT_TRUE(until([&] { return create->error() == *refusal && !create->busy(); }));
  EXPECT_EQ(create->nameField()->text(), QStringLiteral("우리 팀"));
  EXPECT_EQ(create->picked(), QList<qint64>({8}));
  EXPECT_TRUE(host->top());
  for (QLabel* l : create->findChildren<QLabel*>())
    EXPECT_NE(l->textFormat(), Qt::RichText);
  clickOn(create->cancelButton());
  openPopup();
  EXPECT_FALSE(host->top());

  // The invite dialog: nothing picked or named is caught here; the refusal keeps what was typed.
  clickOn(p->cardOf(3)->inviteButton());
  openPopup();
  auto* invite = dialog<InviteDialog>();
  ASSERT_TRUE(invite);
  clickOn(invite->actionButton());
  EXPECT_EQ(invite->error(), QStringLiteral("초대할 친구를 고르거나 아이디를 적어 주세요"));
  typeInto(invite->namesField()->edit(), QStringLiteral("kim"));
  clickOn(invite->actionButton());
  ASSERT_TRUE(until([&] { return invite->error() == *refusal && !invite->busy(); }));
  EXPECT_EQ(invite->namesField()->text(), QStringLiteral("kim"));
  clickOn(invite->cancelButton());
  openPopup();

  // The kind switch: refused, it shows the room's kind again; allowed, the new one.
  Switch* sw = p->cardOf(3)->kindSwitch();
  ASSERT_TRUE(sw);
  clickOn(sw);
  ASSERT_TRUE(until([&] { return toasts.size() == 1; }));
  EXPECT_EQ(toasts[0].text, *refusal);
  EXPECT_FALSE(sw->isChecked());
  EXPECT_EQ(session->roomKindOf(3), RoomKind::character);

  refusal.reset();
  clickOn(sw);
  ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
  EXPECT_EQ(toasts[1].text, QStringLiteral("💬 메신저 방으로 바꿨어요"));
  ASSERT_TRUE(until([&] { return p->cardOf(3) && p->cardOf(3)->messenger(); }));
  // The room on the floor became chat only: the floor empties.
  ASSERT_TRUE(until([&] { return session->roomId() != 3; }));
  EXPECT_TRUE(p->cardOf(3)->kindSwitch()->isChecked());
}

TEST_F(RoomsScreenTest, EightTicksAllowSevenAndAnEmptyListShowsItsCard) {
  friends = Json::array();
  for (int i = 0; i < 8; ++i)
    friends.push_back(user(100 + i, QStringLiteral("f%1").arg(i).toUtf8().constData(), "친구"));
  rooms = Json::array();
  await(session->refreshFriends(true));
  await(session->refreshRooms(true));
  RoomsScreen* p = page();
  ASSERT_TRUE(until([&] { return p->cards().isEmpty(); }));
  EXPECT_TRUE(p->emptyCard()->isVisible());
  EXPECT_TRUE(p->newRoomButton()->primary());
  (void)saveScreen(window, QStringLiteral("rooms_empty"));

  clickOn(p->newRoomAction());
  openPopup();
  auto* create = dialog<CreateRoomDialog>();
  ASSERT_TRUE(create);
  for (int i = 0; i < create->ticks().size(); ++i)
    clickIn(create->tickList(), create->tickRect(i));
  EXPECT_EQ(create->picked().size(), 7);
  EXPECT_FALSE(create->ticked(7));
  clickIn(create->tickList(), create->tickRect(2));
  clickIn(create->tickList(), create->tickRect(7));
  EXPECT_EQ(create->picked(), QList<qint64>({100, 101, 103, 104, 105, 106, 107}));
  EXPECT_TRUE(create->ticked(7));
  EXPECT_FALSE(create->ticked(2));
}

TEST_F(RoomsScreenTest, ThePickerSheetOverTheRooms) {
  RoomsScreen* p = page();
  RoomPickerHooks hooks;
  Session* s = session.get();
  hooks.rooms = [s] { return s->rooms(); };
  hooks.current = [s] { return s->roomId(); };
  hooks.messenger = [s](const Room& r) { return s->isMessengerRoom(r.id); };
  hooks.join = [](qint64) {};
  hooks.manage = [] {};
  launch(rooms_screen::showRoomPicker(p, hooks));
  openPopup();
  auto* picker = dialog<RoomPicker>();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->rows().size(), 2);
  (void)saveScreen(window, QStringLiteral("rooms_picker_sheet"));
}

TEST(InviteTextsTest, NamesAndTheMessage) {
  EXPECT_EQ(rooms_screen::inviteNames(QStringLiteral("Kim, lee  park,,")),
            QStringList({QStringLiteral("kim"), QStringLiteral("lee"), QStringLiteral("park")}));
  EXPECT_EQ(rooms_screen::inviteNames(QStringLiteral(" ,\t\n, ")), QStringList());

  const auto result = [](int members, QList<const char*> pending) {
    InviteResult r;
    for (int i = 0; i < members; ++i)
      r.room.members.append(User::known(i + 1));
    for (const char* n : pending) {
      User u;
      u.username = QString::fromUtf8(n);
      r.pending.append(u);
    }
    return r;
  };
  const struct {
    int before, after;
    QList<const char*> pending;
    const char* text;
  } cases[] = {
      {2, 4, {"park"}, "2명이 방에 들어왔어요\npark 님에게 친구 요청을 보냈어요 — 수락하면 방에 들어와요"},
      {2, 3, {}, "1명이 방에 들어왔어요"},
      {2, 2, {"a", "b"}, "a, b 님에게 친구 요청을 보냈어요 — 수락하면 방에 들어와요"},
      {2, 2, {}, "초대했어요"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rooms_screen::inviteMessage(c.before, result(c.after, c.pending)), QString::fromUtf8(c.text));
}

TEST_F(RoomsScreenTest, ARoomNameStopsAtThirtyCharactersHoweverItIsTyped) {
  claimToasts();
  RoomsScreen* p = page();
  const QString thirty = QString(30, u'가');
  const struct {
    const char* how;
    std::function<void(QLineEdit*)> type;
  } ways[] = {
      {"key by key", [this](QLineEdit* e) { typeInto(e, QString(31, u'a')); }},
      {"one commit of the input method", [this, thirty](QLineEdit* e) { typeKorean(e, thirty + u'나'); }},
      {"a 31st syllable composed after thirty",
       [this, thirty](QLineEdit* e) {
         typeKorean(e, thirty);
         typeKorean(e, QStringLiteral("나"));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    clickOn(p->newRoomAction());
    openPopup();
    auto* create = dialog<CreateRoomDialog>();
    ASSERT_TRUE(create);
    way.type(create->nameField()->edit());
    EXPECT_EQ(create->nameField()->text().size(), 30);
    EXPECT_EQ(create->nameField()->counterText(), QStringLiteral("30/30"));
    clickOn(create->cancelButton());
    openPopup();
  }
  // What is sent is what the field holds.
  clickOn(p->newRoomAction());
  openPopup();
  auto* create = dialog<CreateRoomDialog>();
  ASSERT_TRUE(create);
  typeKorean(create->nameField()->edit(), thirty + QStringLiteral("나다"));
  clickOn(create->actionButton());
  ASSERT_TRUE(until([&] { return session->roomId() == 50; }));
  for (const FakeRequest& r : server.requestsTo(QStringLiteral("/api/rooms"))) {
    if (r.method == "POST") {
      EXPECT_EQ(QString::fromStdString(r.json().value("name", "")), thirty);
    }
  }
}

TEST_F(RoomsScreenTest, ARoomOfSixShowsEveryMemberAndItsChatShowsFourFaces) {
  rooms[0]["members"] = Json::array({me, user(8, "sky", "하늘"), user(10, "star", "별"),
                                     user(11, "moon", "달"), user(12, "sun", "해"), user(13, "rain", "비")});
  await(session->refreshRooms(true));
  RoomsScreen* p = page();
  ASSERT_TRUE(until([&] { return p->cardOf(3) && p->cardOf(3)->chips().size() == 6; }));
  QStringList names;
  for (const MemberChip& c : p->cardOf(3)->chips())
    names << c.name;
  EXPECT_EQ(names, QStringList({QStringLiteral("나"), QStringLiteral("하늘"), QStringLiteral("별"),
                                QStringLiteral("달"), QStringLiteral("해"), QStringLiteral("비")}));
  EXPECT_EQ(rooms_screen::membersLine(session->rooms().at(0).members),
            QStringLiteral("미나, 하늘, 별, 달, 해, 비"));

  // Its conversation: the first four others as faces, the count of all six.
  const QList<ChatEntry> chats = session->chatList();
  const auto it = std::find_if(chats.begin(), chats.end(), [](const ChatEntry& e) { return e.key == "r3"; });
  ASSERT_NE(it, chats.end());
  EXPECT_EQ(it->count, 6);
  QList<qint64> faces;
  for (const User& u : it->members)
    faces << u.id;
  EXPECT_EQ(faces, (QList<qint64>{8, 10, 11, 12}));
}

// A room and its members named in emoji joined by ZWJ, at the bound of a name: the card shapes and draws
// no emoji glyph itself (each name cost 30 ms so), the pictures come from the worker, and each name shows,
// whole where it fits and cut with "…" where its line or chip ends.
TEST_F(RoomsScreenTest, NamesOfEmojiOnACardAreDrawnFromPicturesMadeAside) {
  const QString couple = QString::fromUcs4(U"\U0001F469\u200D\U0001F469");
  const QString longName = couple.repeated(int(bounds::kNameGraphemes));
  const QString shortName = QStringLiteral("바람 ") + couple;
  Json sky = user(8, "sky", "");
  sky["nickname"] = longName.toStdString();
  Json wind = user(9, "wind", "");
  wind["nickname"] = shortName.toStdString();
  rooms[1]["name"] = longName.toStdString();
  rooms[1]["members"] = Json::array({sky, wind, me});
  await(session->refreshRooms(true));
  RoomsScreen* p = page();
  ASSERT_TRUE(until([&] { return p->cardOf(4) && p->cardOf(4)->chips().size() == 3; }));
  RoomCard* card = p->cardOf(4);
  const auto drawn = [&] { return std::make_unique<DrawnText>(*card); };
  // The kind's tag draws the app's own emoji; the names' are looked for.
  const QString woman = QString::fromUcs4(U"\U0001F469");
  const auto drewNames = [&](const DrawnText& d) { return d.texts().join(QString()).contains(woman); };
  const int before = drawn()->pictures();
  EXPECT_FALSE(drewNames(*drawn()));

  ASSERT_TRUE(until([&] {
    return emoji_pictures::counts().arrived > 0 && emoji_pictures::Maker::shared()->pending() == 0;
  })) << "the emoji's pictures from the worker";
  settle();
  const auto after = drawn();
  EXPECT_FALSE(drewNames(*after));
  EXPECT_GT(after->pictures(), before);
  for (const QString& cut : {card->nameShown(), card->chipsView()->shownName(0)}) {
    EXPECT_TRUE(cut.endsWith(u'…')) << cut.toStdString();
    EXPECT_TRUE(longName.startsWith(cut.chopped(1))) << cut.toStdString();
    EXPECT_GE(cut.count(couple), 3) << cut.toStdString();
  }
  EXPECT_EQ(card->chipsView()->shownName(1), shortName);
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, 0);
  (void)saveScreen(window, QStringLiteral("rooms_emoji_names"));
}

namespace {

// Whole in sight: inside every widget that holds it up to the window, so nothing clips it.
bool wholeInSight(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (!p->rect().contains(QRect(w->mapTo(p, QPoint(0, 0)), w->size()))) return false;
    if (p == window) break;
  }
  return true;
}

}  // namespace

// A name without blanks, as long as a room's may be typed or as the server may send one: at the app's
// smallest window the invite and leave dialogs keep their buttons in sight and their titles whole on
// wrapped lines, and Enter acts in both.
TEST_F(RoomsScreenTest, DialogsAboutARoomWithALongNameWithoutBlanksStayWhole) {
  const struct {
    const char* what;
    QString name;
    const char* shot;
  } names[] = {
      {"30 Latin letters", QString(30, u'W'), "latin"},
      {"30 Korean syllables", QString(30, u'뷁'), "korean"},
      {"64 graphemes of two code points", QStringLiteral("W\u0301").repeated(64), "graphemes"},
  };
  claimToasts();
  RoomsScreen* p = page();
  window.resize(480, 640);
  settle();
  const Json floorRoom = rooms[0];
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    rooms[0] = floorRoom;
    rooms[0]["name"] = n.name.toStdString();
    await(session->refreshRooms(true));
    ASSERT_TRUE(until([&] { return p->cardOf(3) && p->cardOf(3)->room().name == n.name; }));
    server.clearRequests();

    // Checks the open dialog; false when it shows something cut.
    const auto whole = [&](const QString& shot) {
      Popup* top = host->top();
      if (!top) return false;
      bool ok = true;
      for (QAbstractButton* b : top->content()->findChildren<QAbstractButton*>())
        if (b->isVisible() && !wholeInSight(b, &window)) {
          ADD_FAILURE() << "button cut: " << b->text().toStdString();
          ok = false;
        }
      // The name as a sentence sets it: a name of 64 graphemes is cut there, at 48, with "…".
      WrapLabel* title = nullptr;
      for (WrapLabel* l : top->content()->findChildren<WrapLabel*>())
        if (l->text().contains(bidi::name(n.name))) title = l;
      if (!title) {
        ADD_FAILURE() << "no title names the room";
        return false;
      }
      EXPECT_TRUE(wholeInSight(title, &window));
      EXPECT_EQ(title->shownText(), title->text()) << "nothing of it is cut";
      EXPECT_GT(title->shownLines(), 1) << "it wraps";
      (void)saveScreen(window, shot + u'_' + QString::fromLatin1(n.shot));
      return ok && wholeInSight(title, &window);
    };

    // The invite: the id field in sight; Enter in it invites.
    clickOn(p->cardOf(3)->inviteButton());
    openPopup();
    auto* invite = dialog<InviteDialog>();
    ASSERT_TRUE(invite);
    EXPECT_TRUE(whole(QStringLiteral("rooms_invite_long_name")));
    EXPECT_TRUE(wholeInSight(invite->namesField(), &window));
    typeInto(invite->namesField()->edit(), QStringLiteral("kim"));
    enterIn(invite->namesField()->edit());
    ASSERT_TRUE(until([&] { return toasts.size() == 1; }));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/api/rooms/3/invite")).size(), 1);
    openPopup();
    EXPECT_FALSE(host->top());

    // Leaving: a bare Enter says no; Enter with the focus on the leave button leaves.
    clickOn(p->cardOf(3)->leaveButton());
    openPopup();
    ASSERT_TRUE(host->top());
    EXPECT_TRUE(whole(QStringLiteral("rooms_leave_long_name")));
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    openPopup();
    EXPECT_FALSE(host->top());
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/rooms/3/leave")).isEmpty());
    clickOn(p->cardOf(3)->leaveButton());
    openPopup();
    ASSERT_TRUE(host->top());
    auto* box = qobject_cast<DialogBox*>(host->top()->content());
    ASSERT_TRUE(box);
    box->action(1)->setFocus();
    QTest::keyClick(box->action(1), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/rooms/3/leave")).size() == 1; }));
    ASSERT_TRUE(until([&] { return !p->cardOf(3); }));
    openPopup();
    toasts.clear();
    rooms.insert(rooms.begin(), floorRoom);
  }
}
// Without friends to tick, the new-room dialog still fits the app's smallest window whole, and Enter in
// the name makes the room.
TEST_F(RoomsScreenTest, TheNewRoomDialogWithoutFriendsFitsTheSmallestWindow) {
  friends = Json::array();
  await(session->refreshFriends(true));
  RoomsScreen* p = page();
  window.resize(480, 640);
  settle();
  clickOn(p->newRoomAction());
  openPopup();
  auto* create = dialog<CreateRoomDialog>();
  ASSERT_TRUE(create);
  typeInto(create->nameField()->edit(), QString(30, u'W'));
  openPopup();
  for (QAbstractButton* b : host->top()->content()->findChildren<QAbstractButton*>())
    EXPECT_TRUE(wholeInSight(b, &window)) << b->text().toStdString();
  (void)saveScreen(window, QStringLiteral("rooms_create_no_friends"));
  enterIn(create->nameField()->edit());
  ASSERT_TRUE(until([&] { return session->roomId() == 50; }));
}

// As many rooms as a list holds make cards only for the rooms in and near sight, however far the page
// scrolls; the cards made act as any card does, tab to one another in the list's order, and a crowded room
// shows a card's worth of chips and counts the rest.
TEST_F(RoomsScreenTest, ManyRoomsMakeCardsOnlyForThoseInSight) {
  constexpr int kRooms = int(bounds::kRooms);  // as many as a list holds
  Json crowd = Json::array({me});
  for (int i = 0; i < 30; ++i)
    crowd.push_back(user(200 + i, QStringLiteral("p%1").arg(i).toUtf8().constData(), "사람"));
  rooms = Json::array();
  rooms.push_back(room(1'000, "광장", 8, crowd));
  for (int i = 1; i < kRooms; ++i)
    rooms.push_back(room(1'000 + i, QStringLiteral("방 %1").arg(i).toUtf8().constData(), i % 2 ? 7 : 8,
                         {me, user(8, "sky", "하늘")}, i % 5 == 0 ? "messenger" : "character"));
  await(session->refreshRooms(true));
  RoomsScreen* p = page();
  ASSERT_TRUE(until([&] { return p->list()->count() == kRooms; }));
  settle();
  const int made = p->list()->made();
  EXPECT_LE(made, 12) << "cards for the rooms in sight and a little beyond";
  EXPECT_GE(p->cards().size(), 3);

  // A crowded room: a card's worth of chips, then "+N".
  RoomCard* square = p->cardOf(1'000);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->chips().size(), bounds::kCardChips);
  EXPECT_EQ(square->chipsView()->more(), 31 - bounds::kCardChips);
  EXPECT_EQ(square->chipsView()->moreText(), QStringLiteral("+%1").arg(31 - bounds::kCardChips));
  (void)saveScreen(window, QStringLiteral("rooms_page_many"));

  // Far down the list, then back near the top: cards come and go, each room with at most one.
  for (const qint64 id : {qint64(1'000 + kRooms / 2), qint64(1'000 + kRooms - 1), qint64(1'003)}) {
    SCOPED_TRACE(id);
    RoomCard* card = p->list()->bringIntoSight(id);
    settle();
    ASSERT_TRUE(card);
    EXPECT_EQ(p->cardOf(id), card);
    EXPECT_LE(p->cards().size(), 12);
    QSet<qint64> ids;
    for (RoomCard* c : p->cards())
      ids.insert(c->room().id);
    EXPECT_EQ(ids.size(), p->cards().size());
  }
  EXPECT_LE(p->list()->made(), made + 40) << "what was scrolled past, not the whole list";

  // A tab from a card's last button goes to the next card's first.
  RoomCard* at = p->cardOf(1'003);
  RoomCard* next = p->cardOf(1'004);
  ASSERT_TRUE(at && next);
  at->leaveButton()->setFocus();
  QTest::keyClick(at->leaveButton(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), next->tabStops().first());

  // The last room's card puts it on the floor.
  RoomCard* last = p->list()->bringIntoSight(1'000 + kRooms - 1);
  ASSERT_TRUE(last);
  clickOn(last->floatButton());
  ASSERT_TRUE(until([&] { return session->roomId() == 1'000 + kRooms - 1; }));
}
