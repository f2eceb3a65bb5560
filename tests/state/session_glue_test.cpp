// The session's glue in tables: arriving chats, the relays' toasts, notification taps and push tags,
// emptying the notification book, throws from a conversation, the floor made from one presence list,
// emote cool-downs, and a new nickname.
#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"
#include "tests/support/wire_json.h"

namespace {

using wire_json::room;
using wire_json::user;

// Pads the number with zeros to 32 digits, so 7 gives "c-", 31 zeros and a 7. The same number
// gives the same id, which is why the tests count upwards.
std::string chatId(int n) {
  return QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

// Builds the world the tables below rely on: room 3 on the floor, a second floor, a messenger room
// and a room with nobody else in it. Rooms, friends and presence are fixed here, so a change to
// them shifts expected results in several tests.
class GlueTest : public SessionTest {
 protected:
  void SetUp() override {
    const Json me = meJson;
    // Who appears where matters later: 10 is found only in room 4 and 11 only in the messenger
    // room 6, while 12 is a friend who shares no room with me.
    rooms = Json::array({
        room(3, "연못",
             {me, user(8, "하늘"), user(9, "바람"), user(14, "해"), user(15, "눈"), user(16, "비")}),
        room(4, "숲", {me, user(10, "별")}),
        room(6, "수다방", {me, user(11, "달")}, "messenger"),
        room(13, "혼자", {me}),
    });
    // Answers from the member at the time of each request, so a test that changes rooms changes
    // what the next load returns.
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends",
              FakeResponse::json({{"friends", Json::array({user(8, "하늘"), user(12, "구름")})},
                                  {"incoming", Json::array()},
                                  {"outgoing", Json::array()}}));
    // The answers and the last room must be in place before the sign-in, which loads the lists and
    // puts the room on the floor.
    await(Prefs::setLastRoom(3));
    startSignedIn();
    // Both lists are waited for, so the presence list that follows meets members and friends the
    // session already knows.
    ASSERT_TRUE(until([&] { return !s->rooms().isEmpty() && s->friendsLoaded(); }));
    // On the floor: 8 present, 9 away from it, 14 present in do-not-disturb, 15 present but hidden,
    // 16 online elsewhere.
    pushAndSettle(presence(3, "character"));
    // Before the first presence list every member waited behind the door; those who left the floor set
    // with it go after their grace.
    rt.clock.advance(4'000);
    settle();
  }

  // The kind is a parameter so that a test can send the same members again and have the room turn
  // into a messenger room.
  static Json presence(qint64 roomId, const char* kind) {
    return {{"t", "presence"},
            {"room", roomId},
            {"kind", kind},
            {"members", Json::array({
                            {{"id", kMe}, {"online", true}, {"here", true}},
                            {{"id", 8}, {"online", true}, {"here", true}},
                            {{"id", 9}, {"online", false}, {"here", false}},
                            {{"id", 14}, {"online", true}, {"here", true}, {"status", "dnd"}},
                            {{"id", 15}, {"online", true}, {"here", true}, {"hidden", true}},
                            {{"id", 16}, {"online", true}, {"here", false}},
                        })}};
  }
  // Keeps the order in which the toasts came, so that a whole sequence can be compared at once.
  QStringList toastTexts() const {
    QStringList out;
    for (const ToastMsg& t : toasts)
      out << t.text;
    return out;
  }
  // Joins only when the floor shows another room, so a case that stayed in place adds no join
  // frame. Settling the requests keeps a late answer out of the next case.
  void backTo(qint64 roomId) {
    if (s->roomId() != roomId) await(s->joinRoom(roomId));
    settleHttp();
  }

  Json rooms;
};

}  // namespace

// Sends one chat per row and checks all four outcomes each time, including those that must not
// happen. The steps after the table follow what one chat leads to: a toast's action, and a
// notification withdrawn.
TEST_F(GlueTest, AnArrivingChatBecomesABubbleAToastANotificationOrAReadMark) {
  const QString forty(40, u'ㄱ');
  struct Case {
    const char* what;
    Json conv;
    qint64 from;
    QString text;
    // Empty means that no toast may appear.
    std::optional<QString> toast;
    bool bubble;
    // Whether a read mark must go to the server; this is expected only when the conversation is
    // open on screen.
    bool read;
    // The key of the conversation open on screen, or empty for none.
    QString open;
    Lifecycle life;
    bool notifyPref;
    Status status;
    std::optional<QString> line;  // the notification's line
  };
  const Json dm{{"dm", kMe}};
  // The app is in front, online and with notifications on; a null conversation becomes a
  // one-to-one chat to me. These rows expect a toast and no notification.
  const auto front = [&](const char* what, qint64 from, const QString& text, std::optional<QString> toast,
                         bool bubble = false, Json conv = Json()) {
    return Case{what, conv.is_null() ? dm : conv, from, text,           std::move(toast), bubble, false,
                {},   Lifecycle::resumed,         true, Status::online, std::nullopt};
  };
  // The app is in the background and the chat comes from 12. No toast is expected in these rows; a
  // notification line depends on the setting and on my status.
  const auto back = [&](const char* what, const QString& text, bool notifyPref, Status status,
                        std::optional<QString> line) {
    return Case{
        what,           dm, 12, text, std::nullopt, false, false, {}, Lifecycle::paused, notifyPref, status,
        std::move(line)};
  };
  // The floor as a view steps it: whoever may stand on the floor comes out of the door.
  FloorScene& floor = s->scene();
  floor.resize(360, 480, 1);
  // Steps the scene until 8 has come out, for at most 1,200 steps of 1/60, or 20 seconds of scene
  // time. 14 is in do-not-disturb and must still be inside afterwards.
  for (int i = 0; i < 60 * 20 && FloorSceneProbe(floor).chr(8)->inside; ++i)
    floor.update(1.0 / 60);
  ASSERT_FALSE(FloorSceneProbe(floor).chr(8)->inside);
  ASSERT_TRUE(FloorSceneProbe(floor).chr(14)->inside);
  const Status online = Status::online;
  // Toasts cut the text at 40 UTF-16 units and notifications at 120. In the surrogate row 39
  // letters, an emoji of two units and a "b" make 42; a cut at 40 would halve the emoji, so 39
  // letters remain. A sender with no known name gets a general word, and a room chat puts the
  // room's name first.
  const Case cases[] = {
      front("a member on the floor writes", 8, QStringLiteral("안녕"), QStringLiteral("하늘: 안녕"), true),
      front("a member behind the door writes", 14, QStringLiteral("방해 금지 중"),
            QStringLiteral("해: 방해 금지 중")),
      front("someone in no room and no friend", 42, QStringLiteral("안녕"), QStringLiteral("친구: 안녕")),
      front("a room chat from a member away from the floor", 16, QStringLiteral("모두 안녕"),
            QStringLiteral("연못 · 비: 모두 안녕"), false, Json{{"room", 3}}),
      front("forty units whole", 12, forty, QStringLiteral("구름: ") + forty),
      front("forty-one units cut", 12, forty + u'ㄴ', QStringLiteral("구름: ") + forty + QStringLiteral("…")),
      front("a cut that would split a surrogate pair", 12, QString(39, u'a') + QStringLiteral("😀b"),
            QStringLiteral("구름: ") + QString(39, u'a') + QStringLiteral("…")),
      front("line breaks become blanks", 12, QStringLiteral("줄\n바꿈\r\n끝"),
            QStringLiteral("구름: 줄 바꿈 끝")),
      front("rich text stays text", 12, QStringLiteral("<b>굵게</b>"), QStringLiteral("구름: <b>굵게</b>")),
      Case{"the conversation is open", dm, 8, QStringLiteral("보고 있어"), std::nullopt, true, true,
           QStringLiteral("d8"), Lifecycle::resumed, true, online, std::nullopt},
      back("in the background", QStringLiteral("자니?"), true, online, QStringLiteral("자니?")),
      back("in the background, a long one", QString(121, u'x'), true, online,
           QString(120, u'x') + QStringLiteral("…")),
      back("in the background with notifications off", QStringLiteral("자니?"), false, online, std::nullopt),
      back("in the background in do-not-disturb", QStringLiteral("자니?"), true, Status::dnd, std::nullopt),
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toasts.clear();
    // The lists of posts and frames grow through the whole table, so each row counts from where
    // the last one ended.
    const qsizetype posts = notify->posts.size();
    const qsizetype reads = framesOf("chatread").size();
    await(Prefs::setNotify(c.notifyPref));
    if (s->myStatus() != c.status) await(s->setStatus(c.status));
    s->onAppLifecycle(c.life);
    // Closes what the row before may have opened; otherwise its conversation would still count as
    // being read.
    s->chatClosed(s->openConvKey());
    if (!c.open.isEmpty()) s->chatOpened(c.open);

    pushAndSettle({{"t", "chat"},
                   {"id", chatId(++n)},
                   {"conv", c.conv},
                   {"text", c.text.toStdString()},
                   {"ts", rt.clock.nowMs()},
                   {"from", c.from}});

    if (c.toast) {
      ASSERT_EQ(toasts.size(), 1);
      EXPECT_EQ(toasts[0].text, *c.toast);
      EXPECT_EQ(toasts[0].action, QStringLiteral("보기"));
    } else {
      EXPECT_TRUE(toasts.isEmpty());
    }
    if (c.line) {
      ASSERT_EQ(notify->posts.size(), posts + 1);
      EXPECT_EQ(notify->posts.last().lines.last().text, *c.line);
    } else {
      EXPECT_EQ(notify->posts.size(), posts);
    }
    // The read mark travels to the server on its own.
    if (c.read) {
      // Waits for the mark to arrive; the exact count after it then catches a second mark, or one
      // in a row that should send none.
      EXPECT_TRUE(until([&] { return framesOf("chatread").size() == reads + 1; }));
    }
    EXPECT_EQ(framesOf("chatread").size(), reads + (c.read ? 1 : 0));
    // A bubble from an earlier row may still hang over the same character, so it counts only if it
    // shows this row's text.
    const std::optional<scenetest::BubbleView> bubble = FloorSceneProbe(s->scene()).bubble(int(c.from));
    EXPECT_EQ(bubble && bubble->text == c.text, c.bubble);
    s->onAppLifecycle(Lifecycle::resumed);
  }

  // A member on the floor who turns to do-not-disturb belongs behind the door at once: still on the way
  // there, it speaks no more.
  pushAndSettle({{"t", "status"}, {"uid", 8}, {"v", "dnd"}});
  // No scene step has run since the status changed, so 8 is still outside. The chat must stay
  // without a bubble because of where 8 belongs, not where it stands.
  ASSERT_FALSE(FloorSceneProbe(s->scene()).chr(8)->inside) << "on its way to the door";
  pushAndSettle(
      {{"t", "chat"}, {"id", chatId(++n)}, {"conv", {{"dm", kMe}}}, {"text", "조용히"}, {"from", 8}});
  const std::optional<scenetest::BubbleView> quiet = FloorSceneProbe(s->scene()).bubble(8);
  EXPECT_FALSE(quiet && quiet->text == QStringLiteral("조용히"));
  pushAndSettle({{"t", "status"}, {"uid", 8}, {"v", "online"}});

  // A toast's action asks for its conversation.
  toasts.clear();
  pushAndSettle({{"t", "chat"}, {"id", chatId(++n)}, {"conv", {{"dm", kMe}}}, {"text", "봐"}, {"from", 8}});
  QList<NavRequest> heard;
  auto listening = s->listenNav([&](const NavRequest& r) { heard.append(r); });
  ASSERT_EQ(toasts.size(), 1);
  // Runs the action by hand, as a tap on the button would. The request is waited for, since it
  // need not reach the listener at once.
  toasts[0].onAction();
  ASSERT_TRUE(until([&] { return !heard.isEmpty(); }));
  EXPECT_EQ(heard[0], NavRequest({NavKind::chat, 0, QStringLiteral("d8")}));

  // My own message from another device withdraws the conversation's notification and shows nothing.
  s->onAppLifecycle(Lifecycle::paused);
  pushAndSettle({{"t", "chat"}, {"id", chatId(++n)}, {"conv", {{"dm", kMe}}}, {"text", "밤"}, {"from", 12}});
  // The id of the notification the background chat has just posted; the cancellation is looked for
  // under it.
  const qint64 shown = notify->posts.last().id;
  toasts.clear();
  s->onAppLifecycle(Lifecycle::resumed);
  // My own message names the other side, 12, while the one from 12 named me. Both have to lead to
  // the same conversation, or the notification would stay.
  pushAndSettle({{"t", "chat"}, {"id", chatId(++n)}, {"conv", {{"dm", 12}}}, {"text", "응"}, {"from", kMe}});
  EXPECT_TRUE(notify->cancelled.contains(shown));
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(GlueTest, TheRelaysEventsBecomeToastsAndLogLines) {
  // No throw is made under this id in the test, so the toasts must come from the frames alone and
  // not from a stored item.
  const std::string item = "i-0123456789abcdef0123456789abcdef";
  struct Case {
    const char* what;
    Json frame;
    std::optional<QString> toast;
  };
  // A messenger room shows the server's sentence as it is, or a built-in one if none came. Other
  // refusals put a fixed beginning before the sentence, or before the bare code: "too_big" shows
  // only when there is no message.
  const Case cases[] = {
      {"a messenger room, no message",
       {{"t", "throw_err"}, {"id", item}, {"error", "messenger_room"}},
       QStringLiteral("메신저 방은 채팅만 돼요")},
      {"a messenger room with the server's message",
       {{"t", "throw_err"}, {"id", item}, {"error", "messenger_room"}, {"message", "여기선 못 던져요"}},
       QStringLiteral("여기선 못 던져요")},
      {"too many: retried quietly", {{"t", "throw_err"}, {"id", item}, {"error", "too_many"}}, std::nullopt},
      {"another refusal, no message",
       {{"t", "throw_err"}, {"id", item}, {"error", "too_big"}},
       QStringLiteral("못 보냈어요: too_big")},
      {"another refusal with a message",
       {{"t", "throw_err"}, {"id", item}, {"error", "too_big"}, {"message", "너무 커요"}},
       QStringLiteral("못 보냈어요: 너무 커요")},
      {"waiting for do-not-disturb",
       {{"t", "undelivered"}, {"id", item}, {"to", 8}, {"reason", "dnd"}},
       QStringLiteral("상대가 방해 금지예요. 끄면 한꺼번에 도착해요")},
      {"waiting for someone offline",
       {{"t", "undelivered"}, {"id", item}, {"to", 8}, {"reason", "offline"}},
       QStringLiteral("친구가 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요")},
      {"delivered", {{"t", "delivered"}, {"id", item}, {"to", 8}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toasts.clear();
    pushAndSettle(c.frame);
    settle();
    if (c.toast) {
      ASSERT_EQ(toasts.size(), 1);
      EXPECT_EQ(toasts[0].text, *c.toast);
    } else {
      EXPECT_TRUE(toasts.isEmpty());
    }
  }
  // The log keeps both the code and the sentence, where the toast shows just one of them.
  EXPECT_TRUE(logHas(
      QStringLiteral("E [app] 던지기 거절 item=i-0123456789abcdef0123456789abcdef: too_big 너무 커요")));
  EXPECT_TRUE(logHas(QStringLiteral("I [app] 전달 대기 item=i-0123456789abcdef0123456789abcdef reason=dnd")));
}

TEST_F(GlueTest, AnOpeningOfMyThrowCountsItsReaders) {
  ThrowArgs group;
  group.kind = ItemKind::note;
  group.text = QStringLiteral("모두에게");
  // Three recipients give the total of 3 in the toasts; the count before it grows with each new
  // reader.
  group.tos = QList<qint64>{8, 9, 12};
  auto c = capture(s->throwItem(group));
  ASSERT_TRUE(c.wait());
  const std::string id = c.get().id.toStdString();
  ThrowArgs one;
  one.kind = ItemKind::drawing;
  one.image = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
  one.to = 8;
  auto d = capture(s->throwItem(one));
  ASSERT_TRUE(d.wait());
  const std::string single = d.get().id.toStdString();

  // Drops whatever the throwing itself may have shown, so that the sizes awaited below count
  // openings alone.
  toasts.clear();
  // Each opening is followed by a wait for its toast before the next goes out; that fixes the
  // order and so the counts 1/3 and 2/3. The drawing went to one friend, so its toast carries no
  // count.
  pushAndSettle({{"t", "opened"}, {"item", id}, {"by", 8}, {"room", 3}});
  ASSERT_TRUE(until([&] { return toasts.size() == 1; }));
  pushAndSettle({{"t", "opened"}, {"item", id}, {"by", 9}, {"room", 3}});
  ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
  pushAndSettle({{"t", "opened"}, {"item", single}, {"by", 8}, {"room", 3}});
  ASSERT_TRUE(until([&] { return toasts.size() == 3; }));
  EXPECT_EQ(toastTexts(), QStringList({QStringLiteral("하늘 님이 쪽지를 읽었어요 (1/3명)"),
                                       QStringLiteral("바람 님이 쪽지를 읽었어요 (2/3명)"),
                                       QStringLiteral("하늘 님이 그림을 읽었어요")}));
}

TEST_F(GlueTest, NotificationTapsAndPushTagsAskForAPageAndMayJoinARoom) {
  QList<NavRequest> heard;
  auto listening = s->listenNav([&](const NavRequest& r) { heard.append(r); });
  const NavRequest home{NavKind::home, 0, {}};
  struct Case {
    const char* what;
    // Run inside the loop, once the floor is back in room 3 and the old requests are cleared.
    std::function<void()> tap;
    NavRequest asked;
    qint64 roomAfter;
  };
  // A tag that cannot be read leads home and leaves the floor alone. A room's number leads home as
  // well and joins that room if it is another one. The push tag "r4" acts like "room:4", and "d8"
  // like "chat:d8".
  const Case cases[] = {
      {"a conversation",
       [&] { s->onNotificationTap(QStringLiteral("chat:d8")); },
       {NavKind::chat, 0, QStringLiteral("d8")},
       3},
      {"a conversation key that is not one", [&] { s->onNotificationTap(QStringLiteral("chat:x1")); }, home,
       3},
      {"the conversation list",
       [&] { s->onNotificationTap(QStringLiteral("chats")); },
       {NavKind::chats, 0, {}},
       3},
      {"the history", [&] { s->onNotificationTap(QStringLiteral("history")); }, {NavKind::history, 0, {}}, 3},
      {"a room that is not a number", [&] { s->onNotificationTap(QStringLiteral("room:abc")); }, home, 3},
      {"the room on the floor", [&] { s->onNotificationTap(QStringLiteral("room:3")); }, home, 3},
      {"another room", [&] { s->onNotificationTap(QStringLiteral("room:4")); }, home, 4},
      {"something else", [&] { s->onNotificationTap(QStringLiteral("zzz")); }, home, 3},
      {"a throw pushed for room 4", [&] { s->onPushTag(QStringLiteral("r4"), QStringLiteral("throw")); },
       home, 4},
      {"a chat pushed",
       [&] { s->onPushTag(QStringLiteral("d8"), QStringLiteral("chat")); },
       {NavKind::chat, 0, QStringLiteral("d8")},
       3},
      {"a push with a bad tag", [&] { s->onPushTag(QStringLiteral("q"), QStringLiteral("chat")); }, home, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backTo(3);
    heard.clear();
    const qsizetype joins = framesOf("join").size();
    c.tap();
    // Waits for both effects, because the page request and the change of room need not happen in
    // the same step.
    ASSERT_TRUE(until([&] { return heard.size() == 1 && s->roomId() == c.roomAfter; }));
    settleHttp();
    EXPECT_EQ(heard[0], c.asked);
    // A tap on the room already on the floor must not join it again; a join frame is expected only
    // where the room changes.
    EXPECT_EQ(framesOf("join").size(), joins + (c.roomAfter != 3 ? 1 : 0));
  }
}

TEST_F(GlueTest, AThrowFromAConversationFindsAFloorWithThePeer) {
  struct Case {
    const char* what;
    Conv conv;
    // Who the throw goes to: a peer's id, 0 for the whole room, or empty if no throw can be made.
    std::optional<qint64> answer;
    qint64 roomAfter;
    std::optional<QString> toast;
  };
  const QString noRoom = QStringLiteral("먼저 같은 방을 만들어요 — 던지기는 방 안에서 해요");
  // 10 is only in room 4, so the floor moves there and a toast says so. 11 shares just a messenger
  // room with me, which cannot be used for throws. Room 13 does come to the floor although the
  // answer is empty, since only the company is lacking. Room 99 is in no list of mine.
  const Case cases[] = {
      {"a peer on this floor", Conv{0, 8}, 8, 3, std::nullopt},
      {"a peer on another floor", Conv{0, 10}, 10, 4, QStringLiteral("숲 방을 띄웠어요")},
      {"a peer only in a messenger room", Conv{0, 11}, std::nullopt, 3, noRoom},
      {"a friend in no room of mine", Conv{0, 12}, std::nullopt, 3, noRoom},
      {"a room I left", Conv{99, 0}, std::nullopt, 3, QStringLiteral("이 방에서 나갔어요")},
      {"a room of mine alone", Conv{13, 0}, std::nullopt, 13,
       QStringLiteral("방에 친구를 먼저 초대해 주세요")},
      {"another room with a friend", Conv{4, 0}, 0, 4, std::nullopt},
      {"a messenger room", Conv{6, 0}, std::nullopt, 3, QStringLiteral("메신저 방은 채팅만 돼요")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backTo(3);
    toasts.clear();
    auto asked = capture(s->prepareThrowFor(c.conv));
    ASSERT_TRUE(asked.wait());
    // The comparison keeps 0 and empty apart: the first allows a throw to the room, the second
    // refuses it.
    EXPECT_EQ(asked.get(), c.answer);
    EXPECT_EQ(s->roomId(), c.roomAfter);
    EXPECT_EQ(toastTexts(), c.toast ? QStringList{*c.toast} : QStringList());
  }
}

TEST_F(GlueTest, OnePresenceListDecidesWhoStandsOnTheFloorAndWhoBehindTheDoor) {
  struct Case {
    qint64 id;
    const char* what;
    bool shown;
    bool door;
  };
  // Members who are offline or in do-not-disturb keep a character behind the door. One who is
  // hidden, or online but not here, has none at all.
  const Case cases[] = {
      {8, "present", true, false},
      {9, "offline", true, true},
      {14, "do-not-disturb", true, true},
      {15, "hidden", false, false},
      {16, "online elsewhere", false, false},
  };
  FloorSceneProbe probe(s->scene());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(probe.chr(int(c.id)).has_value(), c.shown);
    if (c.shown) {
      // Checks where the character is meant to be, not where it is, because it may still be on its
      // way.
      EXPECT_EQ(probe.chr(int(c.id))->doorWish, c.door);
    }
  }
  // My own entry adds no second character of mine.
  std::vector<int> ids;
  for (const auto& c : probe.snap().chars)
    ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  // Sorted first, as the order of the snapshot is not what is tested. My id comes first in the
  // expected list, so it has to be lower than 8.
  EXPECT_EQ(ids, (std::vector<int>{int(kMe), 8, 9, 14}));

  // The same room, now a messenger room: the floor is left.
  pushAndSettle(presence(3, "messenger"));
  // Room 0 means that no room is on the floor.
  EXPECT_EQ(s->roomId(), 0);
  EXPECT_EQ(s->roomKindOf(3), RoomKind::messenger);
}

TEST_F(GlueTest, EmotesWaitTheirCoolDown) {
  struct Case {
    Emote emote;
    QList<qint64> gaps;  // ms before each try after the first
    int sent;
  };
  // The waits are 1,400 ms for a wave, 500 for a jump and 600 for a heart. In the first row the
  // try at 700 is refused and the one at 1,400 goes out, which makes 2; had the refusal restarted
  // the wait, it would be 1. The sent number includes the first try.
  const Case cases[] = {
      {Emote::wave, {700, 700}, 2},  // the second is refused and does not restart the wait
      {Emote::wave, {1'399, 1}, 2}, {Emote::jump, {499, 1}, 2},
      {Emote::heart, {599, 1}, 2},  {Emote::jump, {500, 500}, 3},
  };
  for (const Case& c : cases) {
    const QLatin1String name = kinds::wire(c.emote);
    SCOPED_TRACE(name.data());
    // Longer than the longest wait, so an emote of the row before cannot hold back the first try
    // of this one.
    rt.clock.advance(5'000);
    // Counts only frames of this row's emote, since the list of sent frames holds those of the
    // other rows too.
    const auto count = [&] {
      int n = 0;
      for (const Json& f : framesOf("emote"))
        n += f.value("e", "") == name.data() ? 1 : 0;
      return n;
    };
    settle();
    const int before = count();
    s->emote(c.emote);
    for (qint64 gap : c.gaps) {
      rt.clock.advance(gap);
      s->emote(c.emote);
    }
    settle();
    EXPECT_EQ(count() - before, c.sent);
  }
}

TEST_F(GlueTest, AThrowToOneFriendStaysPiledWhenTheFloorWasRebuiltBeforeItsAcknowledgement) {
  ThrowArgs note;
  note.kind = ItemKind::note;
  note.text = QStringLiteral("기다릴게");
  note.to = 9;  // behind the door
  auto c = capture(s->throwItem(note));
  ASSERT_TRUE(c.wait());
  const std::string id = c.get().id.toStdString();
  // A presence list in between: the rebuild still finds the throw in the outbox and piles it.
  pushAndSettle(presence(3, "character"));
  // Cards on their way out are not counted, though they are still drawn. With no pile for 9 the
  // result is 0.
  const auto cards = [&] {
    int n = 0;
    if (const auto pile = FloorSceneProbe(s->scene()).pile(9))
      for (const auto& card : pile->cards)
        n += card.leaving ? 0 : 1;
    return n;
  };
  EXPECT_EQ(cards(), 1);
  // The acknowledgement takes the throw out of the outbox; the friend still has not got it.
  pushAndSettle({{"t", "throwack"},
                 {"id", id},
                 {"delivered", Json::array()},
                 {"pending", {9}},
                 {"old", Json::array()},
                 {"dnd", Json::array()}});
  settle();
  // Ninety steps of 1/30 are three seconds of scene time, enough for a card that had wrongly begun
  // to leave to be gone.
  for (int i = 0; i < 90; ++i)
    s->scene().update(1.0 / 30);
  EXPECT_EQ(cards(), 1);
  // Delivered: it leaves the pile.
  pushAndSettle({{"t", "delivered"}, {"id", id}, {"to", 9}});
  settle();
  for (int i = 0; i < 90; ++i)
    s->scene().update(1.0 / 30);
  EXPECT_EQ(cards(), 0);
}

TEST_F(GlueTest, TheRoomListLoadsOnceAnInstantAndThenOnlyAfterItsGapOrWhenForced) {
  rt.clock.advance(31'000);  // the loads of the sign-in are long past their gap
  settle();
  const int before = requests(QStringLiteral("/api/rooms"));
  // The held answer keeps the first load under way while the second is asked for. Even a forced
  // refresh then joins the running load, so both calls finish with one request.
  server.hold("GET", "/api/rooms");
  auto first = capture(s->refreshRooms());
  auto second = capture(s->refreshRooms(true));
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  server.release("GET", "/api/rooms");
  ASSERT_TRUE(first.wait() && second.wait());
  EXPECT_EQ(requests(QStringLiteral("/api/rooms")), before + 1);

  rt.clock.advance(10'000);
  // Ten seconds after the last load the default gap still holds, so the call finishes without a
  // request.
  auto soon = capture(s->refreshRooms());
  ASSERT_TRUE(soon.wait());
  EXPECT_EQ(requests(QStringLiteral("/api/rooms")), before + 1);
  // The same ten seconds are more than the gap of 3,000 ms given here, so this one loads. The
  // forced call after it loads again, although no time has passed since.
  auto shorter = capture(s->refreshRooms(false, 3'000));
  ASSERT_TRUE(shorter.wait());
  EXPECT_EQ(requests(QStringLiteral("/api/rooms")), before + 2);
  auto forced = capture(s->refreshRooms(true));
  ASSERT_TRUE(forced.wait());
  EXPECT_EQ(requests(QStringLiteral("/api/rooms")), before + 3);
}

TEST_F(GlueTest, ARequestMadeWhileSignedOutWaitsForTheNextSignInAndIsTakenOnce) {
  await(s->logout());
  // Asked for while nobody is signed in, so it has to be kept for the next sign-in.
  s->openChat(QStringLiteral("d8"));
  s->scene().callbacks.onCharTap.publish(8);  // about a character: never kept
  // Lets queued events run first; otherwise the empty result below might only mean that the tap
  // had not arrived yet.
  QCoreApplication::processEvents();
  // The refusal must not use up the request: the take after the login still has to return it.
  EXPECT_EQ(s->takePendingNav(), std::nullopt);  // nobody is signed in to take it
  await(s->login(QStringLiteral("mina"), QStringLiteral("pw"), true));
  EXPECT_EQ(s->takePendingNav(), NavRequest({NavKind::chat, 0, QStringLiteral("d8")}));
  EXPECT_EQ(s->takePendingNav(), std::nullopt);
}

TEST_F(GlueTest, SwitchingNotificationsOffAndLoggingOutEmptyTheBook) {
  // Two ways to empty the notifications, each put through the same steps before and after.
  struct Case {
    const char* what;
    std::function<void()> clear;
  };
  const Case cases[] = {
      {"notifications switched off", [&] { await(s->clearNotifications()); }},
      {"a logout and the next login",
       [&] {
         await(s->logout());
         await(s->login(QStringLiteral("mina"), QStringLiteral("pw"), false));
         // The next chat comes over the socket into the chat store, so both must be ready again
         // after the login.
         ASSERT_TRUE(until([&] { return s->connected() && s->chat().store; }));
         settle();
       }},
  };
  // Runs on through both cases, so that no chat repeats the id of an earlier one.
  int n = 1000;
  auto chat = [&](qint64 ts) {
    pushAndSettle({{"t", "chat"},
                   {"id", chatId(++n)},
                   {"conv", {{"dm", kMe}}},
                   {"text", "자니?"},
                   {"ts", ts},
                   {"from", 8}});
  };
  // One millisecond more than ten minutes. A chat this old goes to the notification for missed
  // messages and not to its conversation's own.
  const qint64 tooOld = 600'001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s->onAppLifecycle(Lifecycle::paused);
    chat(rt.clock.nowMs());
    // Compared as a step of one, since the starting count need not be 1.
    const qint64 before = notify->posts.last().count;
    rt.clock.advance(3'000);
    chat(rt.clock.nowMs());
    ASSERT_EQ(notify->posts.last().count, before + 1);
    chat(rt.clock.nowMs() - tooOld);
    ASSERT_EQ(notify->posts.last().key, QStringLiteral("missed"));
    const int cancels = notify->cancelAlls;

    c.clear();
    EXPECT_EQ(notify->cancelAlls, cancels + 1);

    // What comes next starts afresh: one line, and a summary that counts only itself.
    s->onAppLifecycle(Lifecycle::paused);
    // From here on the counts are exact: a 1 shows that neither the conversation's notification
    // nor the missed summary kept something from before the clearing.
    rt.clock.advance(3'000);
    chat(rt.clock.nowMs());
    EXPECT_EQ(notify->posts.last().key, QStringLiteral("chat:d8"));
    EXPECT_EQ(notify->posts.last().count, 1);
    EXPECT_EQ(notify->posts.last().lines.size(), 1);
    chat(rt.clock.nowMs() - tooOld);
    EXPECT_EQ(notify->posts.last().title, QStringLiteral("연결이 끊긴 사이 온 것 1개"));
    s->onAppLifecycle(Lifecycle::resumed);
  }
}

TEST_F(GlueTest, ANewNicknameShowsWhereverMyNameDoes) {
  // Answers with the profile and the name that was sent, but leaves meJson as it was. Later logins
  // therefore get the old nickname again.
  server.on("PUT", "/api/me", [this](const FakeRequest& r) {
    Json answer = meJson;
    answer["nickname"] = r.json().value("nickname", "");
    return FakeResponse::json(answer);
  });
  int notified = 0;
  // Ends the connection when it goes out of scope. It is declared after the counter and so
  // destroyed before it, which keeps the lambda from touching a dead variable.
  QObject scope;
  QObject::connect(s.get(), &Session::changed, &scope, [&notified] { ++notified; });

  await(s->updateNickname(QStringLiteral("달빛")));
  // At least one signal is asked for and not exactly one, as the name is changed in several
  // places.
  EXPECT_GE(notified, 1);
  EXPECT_EQ(s->user()->nickname, QStringLiteral("달빛"));
  EXPECT_EQ(s->user()->username, QStringLiteral("mina"));
  EXPECT_EQ(s->nameOf(kMe), QStringLiteral("달빛"));
  // Each room carries its own entry for me, so the new name has to reach them one by one.
  for (const Room& r : s->rooms()) {
    SCOPED_TRACE(r.name.toStdString());
    EXPECT_EQ(r.member(kMe)->nickname, QStringLiteral("달빛"));
  }
  EXPECT_EQ(s->convMembers(Conv{.room = 4}).front().displayName(), QStringLiteral("달빛"));
  for (const MemberView& m : s->members()) {
    if (!m.isMe) continue;
    EXPECT_EQ(m.user.displayName(), QStringLiteral("달빛"));
  }
  EXPECT_EQ(FloorSceneProbe(s->scene()).local().name, QStringLiteral("나"))
      << "my own tag names me, not my name";
  // The whole body is compared: the nickname is sent and nothing else.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/me")).last().json(), Json({{"nickname", "달빛"}}));

  // A refusal reaches the caller and changes nothing.
  server.on("PUT", "/api/me",
            FakeResponse::error(400, QStringLiteral("bad_name"), QStringLiteral("쓸 수 없는 이름이에요")));
  // The refusal stays in the captured call until get(), which throws it; so the wait itself
  // succeeds.
  auto refused = capture(s->updateNickname(QStringLiteral("나쁜")));
  ASSERT_TRUE(refused.wait());
  EXPECT_THROW(refused.get(), ApiError);
  EXPECT_EQ(s->user()->nickname, QStringLiteral("달빛"));
  EXPECT_EQ(s->rooms().front().member(kMe)->nickname, QStringLiteral("달빛"));

  // An answer that comes after a logout and another login belongs to nobody.
  server.on("PUT", "/api/me", [this](const FakeRequest&) {
    Json answer = meJson;
    answer["nickname"] = "늦음";
    return FakeResponse::json(answer);
  });
  // Held before the call is made, so that the answer cannot arrive before the logout.
  server.hold("PUT", "/api/me");
  auto late = capture(s->updateNickname(QStringLiteral("늦음")));
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  await(s->logout());
  await(s->login(QStringLiteral("mina"), QStringLiteral("pw"), false));
  // Released only after the new login. The late answer thus meets a signed-in session of the same
  // user and has to be told apart by the login it belongs to.
  server.release("PUT", "/api/me");
  ASSERT_TRUE(late.wait());
  // This is the nickname the new login brought. The late one would show here if the old call still
  // wrote its answer into the session.
  EXPECT_EQ(s->user()->nickname, QStringLiteral("미나"));
}
