/*
 * Pushes websocket messages from a fake server into a signed-in session and checks the part of the
 * app that each one should change: the floor's characters, the live share, the item store and
 * outbox, the chat store, statuses and the lists of rooms and friends. A message goes in through
 * the server or straight into the session's receive; the result is read from the stores, the scene
 * probe, the log, or the frames the client sent back. Later tests move a hand-driven clock to
 * check when the socket rests, reconnects and probes. Baseline counts are taken before a push,
 * because sign-in and earlier steps may already have left frames or lines.
 */
#include <limits>

#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"

namespace {

class DispatchTest : public SessionTest {
 protected:
  // Signed in with room 3 on the floor.
  void SetUp() override {
    // The room has to be stored before the sign-in, which takes the floor's room from it. The
    // assert stops the setup if that did not happen, since the tests send room 3 as the current
    // room.
    await(Prefs::setLastRoom(3));
    startSignedIn();
    ASSERT_EQ(s->roomId(), 3);
  }

  // Throws a note in room 3 and waits until the throw call has finished, so the returned id can be
  // used to look up the outbox row and the stored item. With no list of recipients it goes to `to`
  // alone.
  QString throwNote(qint64 to, QList<qint64> tos = {}) {
    ThrowArgs a;
    a.kind = ItemKind::note;
    a.text = QStringLiteral("안녕");
    a.paper = QStringLiteral("#fff4c2");
    a.room = 3;
    a.to = to;
    if (!tos.isEmpty()) a.tos = tos;
    auto c = capture(s->relay().throwItem(a));
    EXPECT_TRUE(c.wait());
    return c.get().id;
  }
  // Reads the row afresh on each call, so it can be polled. An empty result means the row is gone,
  // which the tests take as settled. The type matters because an item and its opening are filed
  // under the same id.
  std::optional<OutEntry> outRow(const QString& id, OutType type = OutType::item) const {
    return s->store().getOut(kMe, type, id);
  }
};

// Works on its own copy of the frame. Without a value the key is left out altogether, which is the
// case of a message that names no room.
Json inRoom(Json frame, std::optional<qint64> room) {
  if (room) frame["room"] = *room;
  return frame;
}

}  // namespace

TEST_F(DispatchTest, RoomMessagesActOnlyForTheRoomOnTheFloor) {
  const FloorSceneProbe probe(s->scene());
  // A friend of its own for each case, so that a wave one case started tells nothing of the next.
  struct Case {
    const char* what;
    // Empty means that the frame carries no room key; such a frame acts as if it named the room on
    // the floor.
    std::optional<qint64> room;
    bool acts;
    int uid;
  };
  const Case cases[] = {
      {"another room", 5, false, 6}, {"this room", 3, true, 5}, {"no room", std::nullopt, true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The character must be in the scene before its samples are counted through probe.chr, which
    // would otherwise have nothing to point to.
    s->scene().setRemote(c.uid, nullptr);
    const size_t samples = probe.chr(c.uid)->samples.size();
    const int signalsBefore = int(live->signalsSeen.size());
    pushAndSettle(inRoom(
        {{"t", "pos"}, {"uid", c.uid}, {"x", 0.25}, {"y", 0}, {"dir", -1}, {"state", "walk"}}, c.room));
    pushAndSettle(inRoom({{"t", "emote"}, {"uid", c.uid}, {"e", "wave"}}, c.room));
    pushAndSettle(inRoom({{"t", "rtc"}, {"from", c.uid}, {"kind", "offer"}, {"sdp", "v=0"}}, c.room));
    // The checks compare differences, so earlier samples and signals do not matter: a frame for
    // room 5 adds 0 samples and 0 signals, one for room 3 or for no room adds 1 of each.
    EXPECT_EQ(probe.chr(c.uid)->samples.size(), samples + (c.acts ? 1 : 0));
    EXPECT_EQ(probe.chr(c.uid)->waveLeft > 0, c.acts);
    EXPECT_EQ(int(live->signalsSeen.size()), signalsBefore + (c.acts ? 1 : 0));
  }
  // uid 5 was the case for this very room, so its position frame must have placed it, with x =
  // 0.25 as the newest sample.
  EXPECT_TRUE(probe.chr(5)->placed);
  EXPECT_DOUBLE_EQ(probe.chr(5)->samples.back().fx, 0.25);

  // The signal's parts reach the live share as they came; a candidate that is no object ends the message.
  pushAndSettle(
      {{"t", "rtc"}, {"from", 5}, {"kind", "ice"}, {"cand", {{"candidate", "c"}, {"sdpMLineIndex", 0}}}});
  // Neither this signal nor those after it name a room, so they count as meant for the floor's
  // room and get as far as the check of their fields.
  const Signal last = live->signalsSeen.last();
  EXPECT_EQ(last.from, 5);
  EXPECT_EQ(last.kind, RtcKind::ice);
  EXPECT_EQ(last.cand, Json({{"candidate", "c"}, {"sdpMLineIndex", 0}}));
  EXPECT_FALSE(last.sdp);
  const int heard = int(live->signalsSeen.size());
  pushAndSettle({{"t", "rtc"}, {"from", 5}, {"kind", "ice"}, {"cand", "c"}});
  // Text in place of a number ends the message before the scene sees it, so the newest sample
  // keeps its 0.25.
  pushAndSettle({{"t", "pos"}, {"uid", 5}, {"x", "left"}, {"y", 0}});
  EXPECT_EQ(int(live->signalsSeen.size()), heard);
  EXPECT_DOUBLE_EQ(probe.chr(5)->samples.back().fx, 0.25);
}

TEST_F(DispatchTest, FramesThatAreNoMessageAreDropped) {
  // A reconnection would show as one more upgrade. The count therefore proves that the connection
  // lived through the bad frames, where connected() alone could also be true after a quick return.
  const int upgrades = int(server.upgrades().size());
  // These go out as raw text because two of them are no JSON object at all. sendText does not
  // wait; the settling pushes further down give the session time to read them before the checks.
  peer()->sendText(QStringLiteral("[1, 2]"));
  // Valid JSON and an object, but its type is a number, so there is nothing to dispatch on.
  peer()->sendText(QStringLiteral("{\"t\": 5, \"uid\": 1}"));
  peer()->sendText(QStringLiteral("not json"));
  pushAndSettle({{"t", "no-such-type"}, {"uid", 9}});
  pushAndSettle({{"t", "pong"}});
  EXPECT_TRUE(s->connected());
  EXPECT_EQ(int(server.upgrades().size()), upgrades);
}

TEST_F(DispatchTest, ItemMessagesReachTheItemRelay) {
  // item: stored and acknowledged.
  const QString received = QStringLiteral("i-") + QString(32, u'a');
  // A plain push is enough here, because the wait that follows is for the client's own ack frame.
  server.push({{"t", "item"},
               {"item",
                {{"id", received.toStdString()},
                 {"room", 3},
                 {"kind", "note"},
                 {"from", 42},
                 {"to", kMe},
                 {"text", "hi"},
                 {"createdAt", 100}}}});
  ASSERT_TRUE(until([&] { return !framesOf("ack").isEmpty(); }));
  EXPECT_EQ(framesOf("ack")[0].value("id", ""), received.toStdString());
  // Checked without a further wait, so the item has to be in the store by the time its ack is
  // seen.
  EXPECT_TRUE(s->store().get(kMe, received));
  EXPECT_TRUE(
      logHas(QStringLiteral("I [app] 받음 item=") + received + QStringLiteral(" kind=note from=42 room=3")));

  // throwack with both recipients still pending, then undelivered, then delivered to each.
  const QString a = throwNote(42, {42, 43});
  // One frame carries both recipients; the outbox row then tracks them one by one.
  ASSERT_TRUE(until([&] { return framesOf("throw").size() == 1; }));
  pushAndSettle({{"t", "throwack"}, {"id", a.toStdString()}, {"pending", {42, 43}}});
  ASSERT_TRUE(until([&] { return outRow(a) && outRow(a)->pending == QList<qint64>({42, 43}); }));
  // The reason is noted on the row, but 42 stays owed. The pending list goes from [42, 43] to [43]
  // with the first delivery, and the second delivery removes the row.
  pushAndSettle({{"t", "undelivered"}, {"id", a.toStdString()}, {"to", 42}, {"reason", "dnd"}});
  ASSERT_TRUE(until([&] { return outRow(a) && outRow(a)->reason == UndeliveredReason::dnd; }));
  pushAndSettle({{"t", "delivered"}, {"id", a.toStdString()}, {"to", 42}});
  ASSERT_TRUE(until([&] { return outRow(a) && outRow(a)->pending == QList<qint64>({43}); }));
  pushAndSettle({{"t", "delivered"}, {"id", a.toStdString()}, {"to", 43}});
  ASSERT_TRUE(until([&] { return !outRow(a); }));
  // The outbox row is gone by now; the stored item is what remembers who received it.
  EXPECT_EQ(s->store().get(kMe, a)->deliveredTo.keys(), QList<qint64>({42, 43}));

  // throw_err: the item fails with the server's sentence.
  const QString b = throwNote(43);
  // The item keeps the readable message as its error, not the code "blocked".
  pushAndSettle(
      {{"t", "throw_err"}, {"id", b.toStdString()}, {"error", "blocked"}, {"message", "차단됐어요"}});
  ASSERT_TRUE(until([&] { return s->store().get(kMe, b)->error == QStringLiteral("차단됐어요"); }));

  // opened: the recipient opened my item.
  pushAndSettle({{"t", "opened"}, {"item", a.toStdString()}, {"by", 42}, {"room", 3}});
  // Found through the stored item, since the outbox row of this throw was removed by its last
  // delivery.
  ASSERT_TRUE(until([&] { return s->store().get(kMe, a)->openedBy.contains(42); }));

  // open_ack: my opening reached the sender.
  auto opened = capture(s->relay().markOpened(received));
  // Opening a received item leaves an outbox row of type open under the sender's item id. It stays
  // owed until open_ack says the sender was told.
  ASSERT_TRUE(opened.wait());
  ASSERT_TRUE(outRow(received, OutType::open));
  pushAndSettle({{"t", "open_ack"}, {"id", received.toStdString()}, {"delivered", true}});
  ASSERT_TRUE(until([&] { return !outRow(received, OutType::open); }));
}

TEST_F(DispatchTest, OnlineResendsWhatIsOwedAndSaysSo) {
  const QString a = throwNote(42, {42, 43});
  pushAndSettle({{"t", "throwack"}, {"id", a.toStdString()}, {"pending", {42, 43}}});
  const ChatMsg chat = s->chat().sendText(Conv{0, 42}, QStringLiteral("안녕"));
  // Delivered to nobody and pending for 42, so the chat stays owed and can be sent again when 42
  // comes online.
  pushAndSettle(
      {{"t", "chatack"}, {"id", chat.id.toStdString()}, {"delivered", Json::array()}, {"pending", {42}}});
  // Taken after the first sends and their acks, so whatever is counted above these numbers was
  // sent again.
  const int throws = int(framesOf("throw").size()), chats = int(framesOf("chat").size());

  rt.clock.advance(8'000);  // outbox entries go again at most once in 8 s
  pushAndSettle({{"t", "online"}, {"uids", {42, 9}}});
  // The throw still waits for 42 and 43, but it goes out once more as a single frame, not once per
  // recipient.
  ASSERT_TRUE(until([&] { return int(framesOf("throw").size()) == throws + 1; }));
  EXPECT_EQ(int(framesOf("chat").size()), chats + 1);
  // The number counts the entries sent again, while the list repeats the uids of the message,
  // including 9, who is owed nothing. Items and chats each write a line under their own tag.
  ASSERT_TRUE(until([&] { return logHas(QStringLiteral("I [app] 보낼 함 재전송 1개 → [42, 9]")); }));
  EXPECT_TRUE(logHas(QStringLiteral("I [chat] 보낼 함 재전송 1개 → [42, 9]")));

  // Nothing owed to these: no lines.
  pushAndSettle({{"t", "online"}, {"uids", {77}}});
  EXPECT_FALSE(logHas(QStringLiteral("→ [77]")));
}

TEST_F(DispatchTest, ChatMessagesReachTheChatRelay) {
  // Room 0 with a peer makes a one-to-one conversation; its key is what the chat store files
  // messages, reads and typing under.
  const Conv dm{0, 42};
  const ChatMsg mine = s->chat().sendText(dm, QStringLiteral("안녕"));
  ASSERT_TRUE(until([&] { return framesOf("chat").size() == 1; }));
  EXPECT_EQ(s->chat().status(mine), MsgStatus::sending);
  pushAndSettle(
      {{"t", "chatack"}, {"id", mine.id.toStdString()}, {"delivered", Json::array()}, {"pending", {42}}});
  // The ack ends the sending state even though 42 has not got the message. It stays in the store's
  // chats as owed until chatgot arrives from the last one pending.
  EXPECT_EQ(s->chat().status(mine), MsgStatus::none);
  EXPECT_TRUE(s->chat().store->chats.contains(mine.id));
  pushAndSettle({{"t", "chatgot"}, {"id", mine.id.toStdString()}, {"by", 42}});
  EXPECT_FALSE(s->chat().store->chats.contains(mine.id));

  const ChatMsg refused = s->chat().sendText(dm, QStringLiteral("또"));
  pushAndSettle(
      {{"t", "chat_err"}, {"id", refused.id.toStdString()}, {"error", "blocked"}, {"message", "차단"}});
  // As with a refused throw, the message's sentence is kept as the error, here on the chat itself.
  EXPECT_EQ(s->chat().store->find(dm.key(), refused.id)->err, QStringLiteral("차단"));

  const QString theirs = QStringLiteral("c-") + QString(32, u'b');
  rt.clock.advance(1'000);
  // An incoming one-to-one chat names its recipient, so dm holds my own id. The session has to
  // file it by the sender, which is why it is looked up under the conversation with 42.
  pushAndSettle({{"t", "chat"},
                 {"id", theirs.toStdString()},
                 {"from", 42},
                 {"conv", {{"dm", kMe}}},
                 {"text", "반가워"},
                 {"ts", rt.clock.nowMs()}});
  EXPECT_TRUE(s->chat().store->find(dm.key(), theirs));

  pushAndSettle({{"t", "chatread"}, {"by", 42}, {"conv", {{"dm", kMe}}}, {"upTo", mine.ts}});
  EXPECT_EQ(s->chat().store->index.find(dm.key())->reads.at(42), mine.ts);

  // Marking as read moves my own mark and sends a chatread frame. The read stays listed as owed
  // while its ack still names someone pending, and an ack with an empty list removes it.
  s->markChatRead(dm.key());
  ASSERT_TRUE(until([&] { return !framesOf("chatread").isEmpty(); }));
  const qint64 upTo = s->chat().store->index.find(dm.key())->readUpTo;
  // Here dm is 42 and not me: the ack speaks of my own read mark, so it names the other side. Both
  // forms must lead to the same key.
  pushAndSettle({{"t", "chatreadack"}, {"conv", {{"dm", 42}}}, {"upTo", upTo}, {"pending", {42}}});
  EXPECT_EQ(s->chat().store->reads.at(dm.key()).pending, QList<qint64>{42});
  pushAndSettle({{"t", "chatreadack"}, {"conv", {{"dm", 42}}}, {"upTo", upTo}, {"pending", Json::array()}});
  EXPECT_FALSE(s->chat().store->reads.count(dm.key()));

  pushAndSettle({{"t", "typing"}, {"from", 42}, {"conv", {{"dm", kMe}}}});
  EXPECT_EQ(s->chat().typingIn(dm.key()), QList<qint64>{42});
}

TEST_F(DispatchTest, StatusMessagesSetOthersAndAdoptMine) {
  pushAndSettle({{"t", "status"}, {"uid", 12}, {"v", "dnd"}, {"until", 0}});
  EXPECT_EQ(s->statusOf(12), Status::dnd);
  EXPECT_TRUE(s->isDnd(12));
  // An unknown value counts as online. It also replaces the dnd set just before, rather than
  // leaving it in place.
  pushAndSettle({{"t", "status"}, {"uid", 12}, {"v", "sleepy"}});
  EXPECT_EQ(s->statusOf(12), Status::online);

  // The end of a status is counted in seconds, unlike the chat times, which are in milliseconds.
  const qint64 soon = rt.clock.nowSec() + 60;
  pushAndSettle({{"t", "status"}, {"uid", kMe}, {"v", "busy"}, {"until", soon}});
  EXPECT_EQ(s->status(), Status::busy);
  EXPECT_EQ(s->statusUntil(), soon);
  EXPECT_EQ(Prefs::statusUntil(), soon);
  EXPECT_TRUE(framesOf("status").isEmpty());  // taken over, not sent back
}

// ---- the app's place on screen ----

TEST_F(DispatchTest, TenMinutesInTheBackgroundRestTheSocketUntilTheReturn) {
  s->onAppLifecycle(Lifecycle::paused);
  EXPECT_TRUE(logHas(QStringLiteral("I [app] 생명주기: paused")));
  for (int minute = 0; minute < 9; ++minute) {  // the server keeps talking, so the socket stays
    rt.clock.advance(60'000);
    settle();
  }
  // Nine steps of 60,000 make 540,000 ms; with 59,999 more it is 599,999, one short of ten
  // minutes. The next single millisecond must rest the socket.
  rt.clock.advance(59'999);
  EXPECT_TRUE(s->connected());
  rt.clock.advance(1);
  EXPECT_TRUE(logHas(QStringLiteral("I [app] 뒤에서 10분 → 연결 쉼")));
  EXPECT_FALSE(s->connected());
  ASSERT_TRUE(until([&] { return server.peers().isEmpty(); }));
  const int upgrades = int(server.upgrades().size());
  rt.clock.advance(120'000);
  // This wait is meant to run out: two minutes of app time have passed, and no reconnection may
  // follow while the app rests in the background.
  EXPECT_FALSE(until([&] { return int(server.upgrades().size()) > upgrades; }, 200));

  s->onAppLifecycle(Lifecycle::resumed);
  ASSERT_TRUE(until([&] { return s->connected() && server.peers().size() == 1; }));
  EXPECT_EQ(int(server.upgrades().size()), upgrades + 1);
}

TEST_F(DispatchTest, AReturnWithinTenMinutesNudgesOrKicksByWhenTheServerWasHeard) {
  // The peer serves as the identity of the connection, so that a silent reconnection cannot pass
  // for the old socket.
  FakeWsPeer* first = peer();
  s->onAppLifecycle(Lifecycle::hidden);
  rt.clock.advance(30'000);
  settle();  // heard just now
  s->onAppLifecycle(Lifecycle::resumed);
  // Eleven minutes are more than the ten after which a running background timer would have rested
  // the socket.
  for (int minute = 0; minute < 11; ++minute) {  // the background timer was cancelled
    rt.clock.advance(60'000);
    settle();
  }
  EXPECT_TRUE(s->connected());
  EXPECT_EQ(peer(), first);
  EXPECT_EQ(int(server.upgrades().size()), 1);

  // There is no settling between here and the return, so nothing the server sends is heard during
  // the 40,001 ms.
  s->onAppLifecycle(Lifecycle::inactive);
  rt.clock.advance(40'001);  // not heard for more than 40 s: the connection is made again
  s->onAppLifecycle(Lifecycle::resumed);
  // The drop has to be seen before the clock moves on, because the reconnection wait starts from
  // it.
  ASSERT_TRUE(until([&] { return !s->connected(); }));
  rt.clock.advance(1'500);  // the first reconnection wait
  ASSERT_TRUE(until([&] { return server.upgrades().size() == 2 && s->connected() && peer() != first; }));
}

TEST_F(DispatchTest, AlwaysOnKeepsTheSocketInTheBackground) {
  // The flag the app never writes, put in the file by hand and read again.
  QFile f(Prefs::filePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  Json values = Json::parse(f.readAll().toStdString());
  f.close();
  // The other values are written back as they were read, so the stored room and the rest survive
  // the change of this one flag.
  values["alwaysOn"] = true;
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray::fromStdString(values.dump()));
  f.close();
  openPrefs();
  ASSERT_TRUE(Prefs::alwaysOn());
  s->onAppLifecycle(Lifecycle::paused);
  for (int minute = 0; minute < 11; ++minute) {
    rt.clock.advance(60'000);
    settle();
  }
  EXPECT_TRUE(s->connected());
  EXPECT_FALSE(logHas(QStringLiteral("연결 쉼")));
}

TEST_F(DispatchTest, TheProbeRunsEveryThirtySecondsWhileASocketIsOpen) {
  const QString a = throwNote(42, {42, 43});
  pushAndSettle({{"t", "throwack"}, {"id", a.toStdString()}, {"pending", {42, 43}}});
  // Probes may have gone out already, so the test counts from here.
  const int probes = int(framesOf("probe").size());
  rt.clock.advance(30'000);
  ASSERT_TRUE(until([&] { return int(framesOf("probe").size()) == probes + 1; }));
  // The uids are those the outbox still owes, here the two recipients the ack left pending.
  EXPECT_EQ(framesOf("probe").last(), Json({{"t", "probe"}, {"uids", {42, 43}}}));
}

// A refresh loads again what it names, however lately that was loaded; another name is logged once.
TEST_F(DispatchTest, ARefreshLoadsAgainWhatItNames) {
  const QString rooms = QStringLiteral("/api/rooms");
  const QString friends = QStringLiteral("/api/friends");
  struct Case {
    const char* what;
    int rooms;
    int friends;
  };
  // The two numbers are the loads expected for each list. "Rooms" with a capital is not "rooms":
  // the name has to match exactly.
  const Case cases[] = {{"rooms", 1, 0}, {"friends", 0, 1}, {"groups", 0, 0}, {"Rooms", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both lists are loaded right before the push, so a refresh that respected the usual gap
    // between loads would ask for nothing and the case would fail.
    await(s->refreshRooms(true));
    await(s->refreshFriends(true));
    const int roomsBefore = requests(rooms);
    const int friendsBefore = requests(friends);
    AppLog::i(kLogMark);
    pushAndSettle({{"t", "refresh"}, {"what", c.what}});
    ASSERT_TRUE(until([&] {
      return requests(rooms) == roomsBefore + c.rooms && requests(friends) == friendsBefore + c.friends;
    }));
    // For a case with no loads the wait above is true at once. Settling gives an unwanted request
    // time to show before the exact counts are checked.
    settle();
    EXPECT_EQ(requests(rooms), roomsBefore + c.rooms);
    EXPECT_EQ(requests(friends), friendsBefore + c.friends);
    const bool known = c.rooms + c.friends > 0;
    EXPECT_EQ(logCount(QStringLiteral("[ws] 모르는 새로 고침 \"") + QString::fromLatin1(c.what) + u'"'),
              known ? 0 : 1);
  }
  // Counting starts again from this mark. "groups" already had its line in the loop, so a second
  // one must leave none.
  AppLog::i(kLogMark);
  pushAndSettle({{"t", "refresh"}, {"what", "groups"}});
  EXPECT_EQ(logCount(QStringLiteral("모르는 새로 고침")), 0);
}

TEST_F(DispatchTest, AnUnreadableOrUnknownMessageLeavesOneLogLineAndNothingElse) {
  const FloorSceneProbe probe(s->scene());
  s->scene().setRemote(5, nullptr);
  pushAndSettle({{"t", "pos"}, {"uid", 5}, {"x", 0.25}, {"y", 0}, {"dir", -1}, {"state", "walk"}});
  const size_t samples = probe.chr(5)->samples.size();
  const int heard = int(live->signalsSeen.size());
  struct Case {
    const char* what;
    Json msg;
    const char* line;  // the one line it leaves, in part
  };
  // A bad message names the type and the first field at fault: in the third case y is absent too,
  // but only x is reported.
  const Case cases[] = {
      {"no object", Json::array({"pos", 5}), "[ws] 메시지 버림 t=?: not an object"},
      {"no type", {{"t", 5}, {"uid", 5}}, "[ws] 메시지 버림 t=?: no type"},
      {"a bad field", {{"t", "pos"}, {"uid", 5}, {"x", "left"}}, "[ws] 메시지 버림 t=pos: x is not a number"},
      // A number past a real's range reads as infinite: no place to stand.
      {"an infinite field",
       {{"t", "pos"}, {"uid", 5}, {"x", 0.5}, {"y", -std::numeric_limits<double>::infinity()}},
       "[ws] 메시지 버림 t=pos: y is not a number"},
      {"a bad signal",
       {{"t", "rtc"}, {"from", 5}, {"kind", "cand"}, {"cand", "c"}},
       "[ws] 메시지 버림 t=rtc: cand is not an object"},
      {"a long unknown type", {{"t", std::string(500, 'z')}}, "[ws] 모르는 메시지 종류 \"zzzzzzzz"},
      {"an unknown type", {{"t", "teleport"}, {"uid", 5}}, "[ws] 모르는 메시지 종류 \"teleport\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppLog::i(kLogMark);
    // Given straight to the session, so its lines are there at once. The infinite value also
    // arrives as it is; JSON text has no way to write it.
    s->receive(c.msg);
    s->receive(c.msg);  // an unknown name is logged once, a bad message each time
    const QStringList lines = logLines();
    // Tells the two kinds apart by the expected line: an unknown type leaves one line for two
    // receipts, a bad message two.
    const bool unknown = QString::fromUtf8(c.line).contains(QStringLiteral("모르는"));
    ASSERT_EQ(lines.size(), unknown ? 1 : 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.line))) << lines[0].toStdString();
    // The type of 500 letters must be cut before it is logged; this bound would fail if it were
    // written whole.
    EXPECT_LE(lines[0].size(), 260);
    EXPECT_EQ(probe.chr(5)->samples.size(), samples);
    EXPECT_EQ(int(live->signalsSeen.size()), heard);
  }
  // A flood of new names stops leaving lines.
  AppLog::i(kLogMark);
  for (int i = 0; i < 2 * kinds::kUnknownLogged; ++i)
    s->receive({{"t", "new" + std::to_string(i)}});
  // The limit counts distinct names over the whole session. The long name and "teleport" took two
  // places in the loop above, so the flood gets what is left.
  EXPECT_EQ(logCount(QStringLiteral("모르는 메시지 종류")), kinds::kUnknownLogged - 2);
  settle();
  EXPECT_TRUE(s->connected());
  EXPECT_TRUE(s->relay().items(0).isEmpty());
}
