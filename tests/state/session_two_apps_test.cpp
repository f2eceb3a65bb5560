// Two users' apps on one local server: the floor, items, chats and what a change of room, socket or
// account leaves behind.
#include "app/core/chat_store.h"
#include "app/core/item_store.h"
#include "tests/state/two_apps.h"

namespace {

const ScenePos kAt{0.25, 0, 1, QStringLiteral("walk")};

}  // namespace

TEST_F(TwoAppsTest, BothFloorsHoldBothCharactersAndReplayPositionsAndWaves) {
  local.setCharacter(bId, png(0xFF3366AA), png(0xFF3366AB));
  // B's picture is not there at A's first try (B's own app fetches it too, and gets it).
  int standTries = 0;
  const QString bStand = QStringLiteral("/api/users/%1/character/stand.png").arg(bId);
  const QByteArray fromA = "Bearer " + local.tokenOf(aId).toUtf8();
  server.on("GET", bStand, [&](const FakeRequest& r) {
    if (r.header("authorization") != fromA) return local.answer(r);
    return ++standTries == 1 ? FakeResponse::error(404, QStringLiteral("not_found")) : local.answer(r);
  });
  startBoth();

  ASSERT_TRUE(until([&] { return standTries == 1 && b.hasChar(aId); }));
  settle();
  // A has no drawing: B's floor shows A as the default doll at once. A's floor waits for B's picture.
  EXPECT_TRUE(b.probe().chr(int(aId))->hasLook);
  EXPECT_FALSE(a.hasChar(bId));
  pass(1'750);
  EXPECT_FALSE(a.hasChar(bId));
  pass(250);
  ASSERT_TRUE(until([&] { return a.hasChar(bId); }));
  EXPECT_EQ(standTries, 2);
  EXPECT_EQ(a.probe().chr(int(bId))->name, QStringLiteral("준"));
  EXPECT_EQ(b.probe().chr(int(aId))->name, QStringLiteral("미나"));

  // Positions: the first at once, the next after 125 ms, the newest of those reported meanwhile.
  pass(1'000);
  const qsizetype before = local.sentBy(aId, "pos").size();
  a.s->scene().callbacks.onLocalPos.publish(kAt);
  rt.clock.advance(10);
  a.s->scene().callbacks.onLocalPos.publish(ScenePos{0.5, 0, -1, QStringLiteral("walk")});
  a.s->scene().callbacks.onLocalPos.publish(ScenePos{0.75, 0, -1, QStringLiteral("idle")});
  settle();
  EXPECT_EQ(local.sentBy(aId, "pos").size(), before + 1);
  rt.clock.advance(114);
  settle();
  EXPECT_EQ(local.sentBy(aId, "pos").size(), before + 1);
  rt.clock.advance(1);
  settle();
  ASSERT_EQ(local.sentBy(aId, "pos").size(), before + 2);
  EXPECT_EQ(local.sentBy(aId, "pos")[before].value("x", 0.0), 0.25);
  EXPECT_EQ(local.sentBy(aId, "pos")[before + 1].value("x", 0.0), 0.75);
  // B's floor walks A's character there (A's own floor stands still, so it reports nothing more).
  const double width = b.s->scene().width;
  runFloors(2, {&b});
  EXPECT_NEAR(b.probe().chr(int(aId))->x, 0.75 * width, 20.0);
  EXPECT_EQ(b.probe().chr(int(aId))->dir, -1);

  a.s->emote(Emote::wave);
  ASSERT_TRUE(until([&] { return b.probe().chr(int(aId))->waveLeft > 0; }));

  // A presence list for another room changes nothing on B's floor, only the kind noted for that room.
  const auto chars = b.charIds();
  const QHash<qint64, Member> presence = b.s->presence();
  local.peerOf(bId)->send({{"t", "presence"},
                           {"room", 5},
                           {"kind", "messenger"},
                           {"members", Json::array({{{"id", aId}, {"online", true}, {"here", false}}})}});
  settle();
  EXPECT_EQ(b.charIds(), chars);
  EXPECT_EQ(b.s->presence().keys(), presence.keys());
  EXPECT_TRUE(b.s->presence().value(aId).here);
  EXPECT_EQ(b.s->roomId(), 3);
  EXPECT_EQ(b.s->roomKindOf(5), RoomKind::messenger);
}

TEST_F(TwoAppsTest, AnItemForAFriendAwayPilesAtTheDoorAndFliesWhenTheFriendIsBack) {
  startBoth();
  ASSERT_TRUE(until([&] { return a.hasChar(bId) && b.hasChar(aId); }));
  quit(b, bId);
  settle();
  // B waits behind A's door.
  ASSERT_TRUE(until([&] { return a.s->presence().contains(bId) && !a.s->presence().value(bId).online; }));
  EXPECT_TRUE(a.probe().chr(int(bId))->doorWish);
  EXPECT_TRUE(a.hasChar(bId));

  ThrowArgs note;
  note.kind = ItemKind::note;
  note.text = QStringLiteral("문 앞에서 기다릴게");
  note.to = bId;
  auto thrown = capture(a.s->throwItem(note));
  ASSERT_TRUE(thrown.wait());
  const StoredItem item = thrown.get();
  ASSERT_TRUE(until([&] {
    return a.toastTexts().contains(
        QStringLiteral("1명은 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요"));
  }));
  EXPECT_TRUE(floorsUntil([&] { return a.pileSize(bId) == 1; }));

  // B comes back: the waiting item reaches B's app, which stores and acknowledges it.
  start(b);
  settle();
  ASSERT_TRUE(until([&] { return b.s->store().get(bId, item.id).has_value(); }));
  settle();
  EXPECT_TRUE(floorsUntil([&] { return a.pileSize(bId) == 0; }));
  // It flies to B's own character, and A's floor sees it fly across.
  ASSERT_EQ(b.probe().items().size(), 1u);
  EXPECT_TRUE(b.probe().items()[0].mine);
  ASSERT_TRUE(until([&] { return a.probe().items().size() == 1; }));
  EXPECT_FALSE(a.probe().items()[0].mine);

  // B opens it once it lies at B's feet; A's floor shows B opening it.
  ASSERT_TRUE(floorsUntil([&] { return b.probe().items()[0].phase == floor_scene::Ph::floor; }));
  b.s->scene().callbacks.onItemOpen.publish(b.probe().items()[0].handle);
  ASSERT_TRUE(until([&] { return !local.sentBy(bId, "open").isEmpty(); }));
  ASSERT_TRUE(until([&] {
    const auto opened = a.s->store().get(aId, item.id);
    return opened && opened->openedAt != 0;
  }));
  EXPECT_TRUE(a.toastTexts().contains(QStringLiteral("준 님이 쪽지를 읽었어요")));
  settle();
  bool watched = false;
  for (int i = 0; i < 30 && !watched; ++i) {
    runFloors(0.1);
    watched = a.probe().items()[0].phase == floor_scene::Ph::spectate;
  }
  EXPECT_TRUE(watched);
}

TEST_F(TwoAppsTest, AChatShowsAsTheReadersPlaceAndStatusAllow) {
  startBoth();
  const Conv toB{0, bId};
  const QString key = QStringLiteral("d%1").arg(aId);
  // Once the server has the chat, whatever it passed on reaches B before the next settle's mark.
  auto send = [&](const QString& text) {
    const qsizetype sent = local.sentBy(aId, "chat").size();
    ASSERT_TRUE(a.s->sendChat(toB, text).has_value());
    ASSERT_TRUE(until([&] { return local.sentBy(aId, "chat").size() == sent + 1; }));
    settle();
  };

  // B's conversation is open: read at once, no toast.
  b.s->chatOpened(key);
  const qsizetype reads = local.sentBy(bId, "chatread").size();
  send(QStringLiteral("보고 있어?"));
  ASSERT_TRUE(until([&] { return local.sentBy(bId, "chatread").size() == reads + 1; }));
  EXPECT_TRUE(b.toasts.isEmpty());

  // B is on another screen: a toast with "보기", which asks for the conversation.
  b.s->chatClosed(b.s->openConvKey());
  send(QStringLiteral("다른 화면이구나"));
  ASSERT_EQ(b.toasts.size(), 1);
  EXPECT_EQ(b.toasts[0].text, QStringLiteral("미나: 다른 화면이구나"));
  EXPECT_EQ(b.toasts[0].action, QStringLiteral("보기"));
  std::optional<NavRequest> asked;
  auto nav = b.s->listenNav([&](const NavRequest& r) { asked = r; });
  b.toasts[0].onAction();
  ASSERT_TRUE(until([&] { return asked.has_value(); }));
  EXPECT_EQ(*asked, (NavRequest{NavKind::chat, 0, key}));

  // B's app is in the background with notifications on: one notification.
  b.s->onAppLifecycle(Lifecycle::paused);
  send(QStringLiteral("자니?"));
  ASSERT_TRUE(until([&] { return b.notify->posts.size() == 1; }));
  EXPECT_EQ(b.notify->posts[0].payload, QStringLiteral("chat:") + key);
  EXPECT_EQ(b.toasts.size(), 1);

  // B in do-not-disturb: nothing at all.
  b.s->onAppLifecycle(Lifecycle::resumed);
  await(b.s->setStatus(Status::dnd));
  settle();
  send(QStringLiteral("방해 금지네"));
  b.s->onAppLifecycle(Lifecycle::paused);
  send(QStringLiteral("뒤에서도"));
  EXPECT_EQ(b.toasts.size(), 1);
  EXPECT_EQ(b.notify->posts.size(), 1);
  b.s->onAppLifecycle(Lifecycle::resumed);

  // Typing marks last 4 s after the last notice.
  await(b.s->setStatus(Status::online));
  settle();
  a.s->chatTyping(toB);
  ASSERT_TRUE(until([&] { return b.s->chat().typingIn(key) == QList<qint64>{aId}; }));
  rt.clock.advance(4'000);
  EXPECT_EQ(b.s->chat().typingIn(key), QList<qint64>{aId});
  rt.clock.advance(1);
  EXPECT_TRUE(b.s->chat().typingIn(key).isEmpty());
}

TEST_F(TwoAppsTest, ANewRoomAReconnectAndALogoutLeaveNothingOfTheOldFloor) {
  startBoth();
  ASSERT_TRUE(until([&] { return a.hasChar(bId); }));
  // B throws A a note that lies on A's floor; B leaves and A's throw piles at the door.
  ThrowArgs toA;
  toA.kind = ItemKind::note;
  toA.text = QStringLiteral("받아");
  toA.to = aId;
  auto c = capture(b.s->throwItem(toA));
  ASSERT_TRUE(c.wait());
  ASSERT_TRUE(until([&] { return !a.probe().items().empty(); }));
  quit(b, bId);
  settle();
  ThrowArgs toB;
  toB.kind = ItemKind::note;
  toB.text = QStringLiteral("기다릴게");
  toB.to = bId;
  auto t = capture(a.s->throwItem(toB));
  ASSERT_TRUE(t.wait());
  settle();
  ASSERT_TRUE(floorsUntil([&] { return a.pileSize(bId) == 1; }));

  // A room of A's alone.
  await(a.s->joinRoom(4));
  EXPECT_EQ(a.pileCount(), 0);
  EXPECT_TRUE(a.probe().items().empty());
  EXPECT_EQ(a.charIds(), std::vector<int>{int(aId)});

  // Back in room 3 a new throw piles at B's door again; a reconnect clears the pile with the rest.
  await(a.s->joinRoom(3));
  settle();
  auto again = capture(a.s->throwItem(toB));
  ASSERT_TRUE(again.wait());
  settle();
  ASSERT_TRUE(floorsUntil([&] { return a.pileSize(bId) == 1; }));
  local.peerOf(aId)->drop();
  ASSERT_TRUE(until([&] { return !a.s->connected(); }));
  for (int i = 0; i < 12 && !a.s->connected(); ++i) {
    rt.clock.advance(250);
    until([&] { return a.s->connected(); }, 50);
  }
  ASSERT_TRUE(until([&] { return a.s->connected(); }));
  settle();
  runFloors(1);
  EXPECT_EQ(a.pileCount(), 0);

  await(a.s->logout());
  runFloors(1);
  EXPECT_EQ(a.pileCount(), 0);
  EXPECT_TRUE(a.probe().items().empty());
  EXPECT_TRUE(a.charIds().empty());

  // Another account on A's install starts with an empty floor.
  const qint64 cId = local.addUser(QStringLiteral("sora"), QStringLiteral("pw-s"), QStringLiteral("소라"));
  local.addRoom(QStringLiteral("새 방"), {cId});
  await(a.s->login(QStringLiteral("sora"), QStringLiteral("pw-s"), true));
  ASSERT_TRUE(until([&] { return a.s->connected(); }));
  settle();
  runFloors(1);
  EXPECT_EQ(a.pileCount(), 0);
  EXPECT_TRUE(a.probe().items().empty());
  EXPECT_EQ(a.charIds(), std::vector<int>{int(cId)});
}

TEST_F(TwoAppsTest, AMemberWithoutADrawingOrWhosePictureNeverComesStandsAsTheDoll) {
  local.setCharacter(bId, png(0xFF3366AA), png(0xFF3366AB));
  const QString bStand = QStringLiteral("/api/users/%1/character/stand.png").arg(bId);
  const QByteArray fromA = "Bearer " + local.tokenOf(aId).toUtf8();
  int tries = 0;
  server.on("GET", bStand, [&](const FakeRequest& r) {
    if (r.header("authorization") != fromA) return local.answer(r);
    ++tries;
    return FakeResponse::error(500, QStringLiteral("down"));
  });
  startBoth();
  // A (version 0) is on B's floor at once, with no request for a picture.
  ASSERT_TRUE(until([&] { return b.hasChar(aId); }));
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/users/%1/character/stand.png").arg(aId)).isEmpty());
  // B's picture fails on the first fetch and six retries, 2 to 7 s apart; then B stands as the doll.
  const QString failed = QStringLiteral("[app] 캐릭터 %1 그림 못 받음").arg(bId);
  const auto failures = [&] {
    int n = 0;
    for (const QString& line : AppLog::recent())
      n += line.contains(failed) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(until([&] { return failures() == 1; }));
  for (int gap = 2; gap <= 7; ++gap) {
    SCOPED_TRACE(gap);
    EXPECT_FALSE(a.hasChar(bId));
    rt.clock.advance(gap * 1'000 - 1);
    settle();
    EXPECT_EQ(failures(), gap - 1);
    rt.clock.advance(1);
    ASSERT_TRUE(until([&] { return failures() == gap; }));
  }
  ASSERT_TRUE(until([&] { return a.hasChar(bId); }));
  EXPECT_EQ(tries, 7);
  EXPECT_TRUE(a.probe().chr(int(bId))->hasLook);
}

TEST_F(TwoAppsTest, AThrowToTwoWaitsInTheOutboxAndGoesAgainWhenTheServerSaysOneIsOnline) {
  const qint64 room = local.addRoom(QStringLiteral("셋이서"), {aId, bId, cId});
  prepare(a, aId, room);
  prepare(b, bId, room);
  start(a);
  start(b);
  settle();
  quit(b, bId);
  settle();

  ThrowArgs note;
  note.kind = ItemKind::note;
  note.text = QStringLiteral("둘 다 기다릴게");
  note.tos = QList<qint64>{bId, cId};
  auto thrown = capture(a.s->throwItem(note));
  ASSERT_TRUE(thrown.wait());
  const QString id = thrown.get().id;
  ASSERT_TRUE(until([&] {
    return a.toastTexts().contains(
        QStringLiteral("2명은 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요"));
  }));
  // Both wait at the door, from the outbox.
  ASSERT_TRUE(floorsUntil([&] { return a.pileSize(bId) == 1 && a.pileSize(cId) == 1; }));
  // The next probe asks after both.
  pass(30'000, 500);
  ASSERT_FALSE(local.sentBy(aId, "probe").isEmpty());

  start(b);
  settle();
  // The server names B online: A's relay sends the throw again, to B alone.
  ASSERT_TRUE(until([&] { return local.sentBy(aId, "throw").size() == 2; }));
  const Json again = local.sentBy(aId, "throw")[1];
  EXPECT_EQ(again.value("id", ""), id.toStdString());
  EXPECT_EQ(again["to"], Json::array({bId}));
  ASSERT_TRUE(until([&] { return b.s->store().get(bId, id).has_value(); }));
  settle();
  EXPECT_TRUE(floorsUntil([&] { return a.pileSize(bId) == 0; }));
  EXPECT_EQ(a.pileSize(cId), 1);
}

TEST_F(TwoAppsTest, BeforeAThrowFromAConversationTheRightFloorIsJoined) {
  prepare(a, aId, 3);
  start(a);
  settle();
  const qint64 lonely = 4;  // A's alone
  const struct {
    const char* name;
    qint64 from;  // the room on the floor first
    Conv conv;
    std::optional<qint64> target;
    qint64 roomAfter;
    QString toast;
  } cases[] = {
      {"the friend is on this floor", 3, Conv{0, bId}, bId, 3, {}},
      {"the friend is on another floor", lonely, Conv{0, bId}, bId, 3, QStringLiteral("연못 방을 띄웠어요")},
      {"no room holds them", 3, Conv{0, cId}, std::nullopt, 3,
       QStringLiteral("먼저 같은 방을 만들어요 — 던지기는 방 안에서 해요")},
      {"a room left", 3, Conv{1, 0}, std::nullopt, 3, QStringLiteral("이 방에서 나갔어요")},
      {"a room of one", 3, Conv{lonely, 0}, std::nullopt, lonely,
       QStringLiteral("방에 친구를 먼저 초대해 주세요")},
      {"another room with a friend", 3, Conv{5, 0}, 0, 5, {}},
  };
  for (const auto& c : cases) {
    await(a.s->joinRoom(c.from));
    settle();
    a.toasts.clear();
    auto prepared = capture(a.s->prepareThrowFor(c.conv));
    ASSERT_TRUE(prepared.wait()) << c.name;
    settle();
    EXPECT_EQ(prepared.get(), c.target) << c.name;
    EXPECT_EQ(a.s->roomId(), c.roomAfter) << c.name;
    EXPECT_EQ(a.toastTexts(), c.toast.isEmpty() ? QStringList() : QStringList{c.toast}) << c.name;
    EXPECT_EQ(local.roomOf(aId), c.roomAfter) << c.name << ": the server has A there too";
  }
}
