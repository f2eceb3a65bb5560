/*
 * Feeds server messages straight into a relay and checks what it then keeps, sends and announces
 * about items it receives and items that get opened. A message is built as JSON, handed to the
 * relay, and waited for with done(); the outcome is then read from the rig's store, its list of
 * sent messages and its list of events. Those two lists keep growing over a rig's life, so tests
 * clear them before the step they want to count. Time comes from the rig's fake clock, which lets
 * stored times be compared exactly with rig.now().
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/core/applog.h"
#include "tests/core/relay_rig.h"

namespace {

// The server's "item" message for me from user 6.
Json itemMsg(int n, qint64 to) {
  // A whole, acceptable note with no "tos" and no media. Tests that need something else edit the
  // returned JSON, so a case differs from a good message only in what it names.
  return {{"t", "item"},
          {"item",
           {{"id", itemId(n).toStdString()},
            {"room", 9},
            {"kind", "note"},
            {"from", 6},
            {"to", to},
            {"paper", "#fff4c2"},
            {"createdAt", 500},
            {"text", "안녕"}}}};
}

// Waits for onItem to finish. The result is empty both for a refused message and for a repeat of
// an item already held, so callers tell the two apart by the acks in rig.sent.
std::optional<StoredItem> receive(RelayRig& rig, const Json& msg) {
  return done(rig.relay->onItem(msg, QStringLiteral("보낸이"), QStringLiteral("우리 방")));
}

// The log is reached through a static call and not through the rig, so a match says that the line
// was written, not which case wrote it.
bool logHas(const QString& text) {
  for (const QString& line : AppLog::recent())
    if (line.contains(text)) return true;
  return false;
}

}  // namespace

// Storing and acking go together in this table: a refused item gets no ack at all. Each row makes
// one change to a good message or to the rig.
TEST(RelayInbox, ItemIsStoredAndAckedOnlyWhenItIsMineAndWhole) {
  const std::string b64 = QByteArray("media").toBase64().toStdString();
  struct Case {
    const char* what;
    // Takes the rig as well because the signed-out case leaves the message alone and changes the
    // relay's user.
    std::function<void(Json& item, RelayRig&)> change;
    bool stored;
    bool acked;
    const char* media;  // the media file's extension, "" for none
  };
  const Case cases[] = {
      {"plain note", [](Json&, RelayRig&) {}, true, true, ""},
      {"to someone else", [](Json& it, RelayRig&) { it["to"] = 7; }, false, false, ""},
      {"signed out", [](Json&, RelayRig& r) { r.relay->setMyUid(0); }, false, false, ""},
      {"bad id", [](Json& it, RelayRig&) { it["id"] = "i-XYZ"; }, false, false, ""},
      {"tos not a list", [](Json& it, RelayRig&) { it["tos"] = "1,2"; }, false, false, ""},
      {"drawing", [&](Json& it, RelayRig&) { it["kind"] = "drawing", it["image"] = b64; }, true, true,
       ".png"},
      {"photo", [&](Json& it, RelayRig&) { it["kind"] = "photo", it["image"] = b64; }, true, true, ".jpg"},
      {"bad base64", [](Json& it, RelayRig&) { it["kind"] = "photo", it["image"] = "!!notbase64"; }, false,
       false, ""},
      {"voice without audio", [](Json& it, RelayRig&) { it["kind"] = "voice"; }, false, false, ""},
      {"voice bad audio", [](Json& it, RelayRig&) { it["kind"] = "voice", it["audio"] = "@@"; }, false, false,
       ""},
      {"voice webm",
       [&](Json& it, RelayRig&) {
         // The codecs parameter after the semicolon must not keep the type from being recognised:
         // this still gives .webm, while a voice item with no mime at all gives .m4a.
         it["kind"] = "voice", it["audio"] = b64, it["mime"] = "audio/webm;codecs=opus";
       },
       true, true, ".webm"},
      {"voice without mime", [&](Json& it, RelayRig&) { it["kind"] = "voice", it["audio"] = b64; }, true,
       true, ".m4a"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig with its own name (v1, v2 and so on) for each case, so the counts of 0 or 1 below
    // can't include an earlier case's item.
    RelayRig rig(2, QStringLiteral("v%1").arg(++n));
    Json msg = itemMsg(1, 2);
    c.change(msg["item"], rig);
    const std::optional<StoredItem> got = receive(rig, msg);
    EXPECT_EQ(got.has_value(), c.stored);
    EXPECT_EQ(rig.store->list().size(), c.stored ? 1 : 0);
    // Must be an ASSERT, since sent[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(rig.sent.size(), c.acked ? 1 : 0);
    if (c.acked) {
      // Comparing the dumped text pins the order of the keys and the number types as well as the
      // values.
      EXPECT_EQ(rig.sent[0].dump(),
                R"({"t":"ack","id":")" + itemId(1).toStdString() + R"(","room":9,"from":6})");
    }
    if (!got) continue;
    // The item holds a file name made of its id and an extension, such as itemId(1) followed by
    // ".png" for a drawing, and an empty name when there is no media.
    EXPECT_EQ(got->image, *c.media ? itemId(1) + c.media : QString());
    if (*c.media) {
      // The file holds the decoded bytes, not the base64 text that came in the message.
      EXPECT_EQ(done(rig.store->image(2, got->id)), QByteArray("media"));
    }
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events[0].type, RelayEventType::received);
    EXPECT_EQ(rig.events[0].item, got);
  }

  // What the stored item holds; a repeat is acked again but neither stored nor announced.
  RelayRig rig(2, "fields");
  Json msg = itemMsg(1, 2);
  // A zero time counts as missing, and the item is given the time of receipt, checked against
  // rig.now() below.
  msg["item"]["createdAt"] = 0;
  // A list naming only the recipient makes no group: it is stored as an empty tos, and the label
  // stays the one for a single recipient.
  msg["item"]["tos"] = ids({2});
  msg["item"]["env"] = {{"style", "mint"}, {"seal", "wax"}};
  const StoredItem got = *receive(rig, msg);
  EXPECT_EQ(got.owner, 2);
  EXPECT_EQ(got.to, 2);
  EXPECT_EQ(got.from, 6);
  EXPECT_EQ(got.fromName, "보낸이");
  EXPECT_EQ(got.roomName, "우리 방");
  EXPECT_EQ(got.createdAt, rig.now());
  EXPECT_TRUE(got.tos.isEmpty());
  EXPECT_EQ(got.env, (Envelope{"mint", "wax"}));
  EXPECT_EQ(rig.relay->view(got).statusLabel(), "새로 옴");
  // The second delivery carries another text under the same id, so the check on the stored text
  // can tell a kept first copy from an overwritten one.
  msg["item"]["text"] = "changed";
  EXPECT_FALSE(receive(rig, msg));
  EXPECT_EQ(rig.sentOf("ack").size(), 2);
  EXPECT_EQ(rig.events.size(), 1);
  EXPECT_EQ(rig.store->get(2, got.id)->text, "안녕");
  // Here "item" is a string and not an object. It is dropped without an ack, so sent stays at the
  // two acks from before.
  EXPECT_FALSE(receive(rig, {{"t", "item"}, {"item", "x"}}));
  EXPECT_EQ(rig.sent.size(), 2);
}

// Both accounts hold a copy under the same id, so rows, images and outgoing rows have to be kept
// apart by owner. Looking an item up by id alone would take the delivery for a repeat and hide it
// from user 2.
TEST(RelayInbox, ItemSentFromThisInstallationIsStillShownToItsRecipient) {
  // Two accounts on one installation: 1 throws to 2, then 2 signs in and the server delivers it.
  RelayRig rig(1);
  ThrowArgs a;
  a.kind = ItemKind::drawing;
  a.image = QByteArray("\x89PNG\r\n\x1a\n-sender-", 17);
  a.room = 9;
  a.to = 2;
  const StoredItem sent = done(rig.relay->throwItem(a));
  rig.relay->setMyUid(2);
  Json msg = itemMsg(0, 2);
  // Takes the id of the item just thrown, which makes the sent and the received copy clash on it.
  msg["item"]["id"] = sent.id.toStdString();
  msg["item"]["from"] = 1;
  msg["item"]["kind"] = "drawing";
  // Different bytes from the sender's image, so the two image checks below would notice if one
  // copy's file replaced the other's.
  msg["item"]["image"] = QByteArray("recipient").toBase64().toStdString();
  const std::optional<StoredItem> got = receive(rig, msg);
  ASSERT_TRUE(got);
  // The store now has two copies, but the relay lists only the one owned by the signed-in user.
  EXPECT_EQ(rig.relay->items(0).size(), 1);
  EXPECT_EQ(rig.relay->unopenedIn(9).size(), 1);
  EXPECT_EQ(done(rig.store->image(2, sent.id)), QByteArray("recipient"));
  EXPECT_EQ(done(rig.store->image(1, sent.id)), a.image);

  // Opening touches user 2's copy and files the receipt under user 2. User 1's copy stays unopened
  // and its outgoing row stays, as no "opened" message has come in for it.
  done(rig.relay->markOpened(sent.id));
  EXPECT_NE(rig.store->get(2, sent.id)->openedAt, 0);
  EXPECT_EQ(rig.store->get(1, sent.id)->openedAt, 0);
  EXPECT_TRUE(rig.store->getOut(2, OutType::open, sent.id));
  EXPECT_TRUE(rig.store->hasOut(1, sent.id));

  rig.reopen();
  rig.relay->setMyUid(1);
  // The second argument picks the direction: true asks for items the user sent, false for items
  // received. User 1 has one sent and none received, and user 2 sees the received one.
  EXPECT_EQ(rig.relay->items(0, true).size(), 1);
  EXPECT_EQ(rig.relay->items(0, false).size(), 0);
  rig.relay->setMyUid(2);
  EXPECT_EQ(rig.relay->items(0, false).size(), 1);
}

TEST(RelayInbox, MarkOpenedSendsOneReceiptForSomeoneElsesItem) {
  RelayRig rig(2);
  const StoredItem got = *receive(rig, itemMsg(1, 2));
  // Drops the ack and the "received" event left by the delivery, so the counts below cover the
  // opening alone.
  rig.sent.clear();
  rig.events.clear();
  // Moves the clock away from the time of receipt, so openedAt can match only if it was set by the
  // opening.
  rig.fake.clock.advance(3000);

  const auto opened = done(rig.relay->markOpened(got.id));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->openedAt, rig.now());
  const auto row = rig.store->getOut(2, OutType::open, got.id);
  ASSERT_TRUE(row);
  // The receipt is aimed at the item's sender, user 6, and not at its recipient.
  EXPECT_EQ(row->target, 6);
  EXPECT_EQ(row->room, 9);
  ASSERT_EQ(rig.sent.size(), 1);
  EXPECT_EQ(rig.sent[0].dump(), R"({"t":"open","id":")" + got.id.toStdString() + R"(","room":9,"from":6})");
  ASSERT_EQ(rig.events.size(), 1);
  EXPECT_EQ(rig.events[0].type, RelayEventType::opened);
  EXPECT_EQ(rig.relay->view(*opened).statusLabel(), "읽음");

  // Time moves on again so that a second opening which rewrote openedAt would show. The repeat
  // returns the item with its first time and adds no message or event.
  rig.fake.clock.advance(1000);
  EXPECT_EQ(done(rig.relay->markOpened(got.id))->openedAt, opened->openedAt);
  EXPECT_EQ(rig.sent.size(), 1);
  EXPECT_EQ(rig.events.size(), 1);
  EXPECT_FALSE(done(rig.relay->markOpened(itemId(99))));

  // My own sent item is no one's to open: it stays unread by the friend, and nothing is sent.
  ThrowArgs a;
  a.kind = ItemKind::note;
  a.text = "x";
  a.room = 9;
  a.to = 6;
  const StoredItem mine = done(rig.relay->throwItem(a));
  rig.sent.clear();
  rig.events.clear();
  // The item comes back, so the id was found, but nothing about it has changed.
  const auto own = done(rig.relay->markOpened(mine.id));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->openedAt, 0);
  EXPECT_EQ(rig.relay->view(*own).statusLabel(), "전달 대기");
  EXPECT_TRUE(rig.sent.isEmpty());
  EXPECT_TRUE(rig.events.isEmpty());
  EXPECT_FALSE(rig.store->getOut(2, OutType::open, mine.id));

  // The receipt's answers.
  auto ack = [&](Json delivered) {
    done(rig.relay->onOpenAck({{"t", "open_ack"}, {"id", got.id.toStdString()}, {"delivered", delivered}}));
  };
  ack(false);
  // The string "true" is not the boolean true and counts as not delivered. Together with the false
  // before it, this brings tries to 2 and leaves the reason as offline.
  ack("true");
  EXPECT_EQ(rig.store->getOut(2, OutType::open, got.id)->tries, 2);
  EXPECT_EQ(kinds::wire(rig.store->getOut(2, OutType::open, got.id)->reason), "offline");
  done(rig.relay->onOpenAck({{"t", "open_ack"}, {"id", "nope"}, {"delivered", true}}));
  // Only now is the receipt settled and its row removed.
  ack(true);
  EXPECT_FALSE(rig.store->getOut(2, OutType::open, got.id));
}

TEST(RelayInbox, FailedReceiptRowLeavesTheItemOpenedAndSendsNothing) {
  RelayRig rig(2);
  const StoredItem got = *receive(rig, itemMsg(1, 2));
  rig.sent.clear();
  rig.events.clear();
  // Fails writes by name, hitting just the receipt's row. The item's own write goes through, which
  // is why it ends up opened although markOpened fails.
  rig.vault->control().failWrite = [](const QString& name) { return name.startsWith("open-"); };
  // The call is expected to end in an error, so it is captured and inspected rather than unwrapped
  // with done().
  auto c = capture(rig.relay->markOpened(got.id));
  ASSERT_TRUE(c.done());
  EXPECT_TRUE(c.errorAs<VaultError>());
  EXPECT_NE(rig.store->get(2, got.id)->openedAt, 0);
  // The row is written before anything is sent or announced, so its failure stops both.
  EXPECT_TRUE(rig.sent.isEmpty());
  EXPECT_TRUE(rig.events.isEmpty());
}

// For a group, openedBy collects the recipients one by one and openedAt is set only once all have
// opened. For a single recipient openedAt alone is used and openedBy stays empty. Openings by
// anyone else change nothing.
TEST(RelayInbox, OpenedCountsOnlyRecipientsAndMyOtherDevice) {
  // Not among the recipients of any item sent here, so an opening by this user must not count on
  // those items.
  constexpr qint64 me = 9;
  struct Case {
    const char* what;
    QList<qint64> tos;  // of an item I sent; empty: to 5 alone
    bool receivedItem;  // an item 6 sent me instead
    QList<qint64> openers;
    bool openedAt;           // set afterwards
    QList<qint64> openedBy;  // afterwards
    int events;              // "opened" events raised
    bool rowLeft;            // the "item" row afterwards (items I sent)
    const char* label;
  };
  const Case cases[] = {
      {"one of three", {1, 2, 3}, false, {1}, false, {1}, 1, true, "3명에게 · 1명 읽음"},
      {"two of three", {1, 2, 3}, false, {1, 2}, false, {1, 2}, 2, true, "3명에게 · 2명 읽음"},
      {"all three", {1, 2, 3}, false, {1, 2, 3}, true, {1, 2, 3}, 3, false, "3명에게 · 3명 읽음"},
      {"twice", {1, 2, 3}, false, {2, 2}, false, {2}, 1, true, "3명에게 · 1명 읽음"},
      {"outsider of three", {1, 2, 3}, false, {4}, false, {}, 0, true, "3명에게 · 전달 대기"},
      {"me on a group", {1, 2, 3}, false, {me}, false, {}, 0, true, "3명에게 · 전달 대기"},
      {"the recipient", {}, false, {5}, true, {}, 1, false, "친구가 읽음"},
      {"reported twice", {}, false, {5, 5}, true, {}, 1, false, "친구가 읽음"},
      {"outsider", {}, false, {4}, false, {}, 0, true, "전달 대기"},
      {"nobody", {}, false, {0}, false, {}, 0, true, "전달 대기"},
      {"me on my own", {}, false, {me}, false, {}, 0, true, "전달 대기"},
      {"my other device", {}, true, {me}, true, {}, 1, false, "읽음"},
      {"someone else on mine", {}, true, {5}, false, {}, 0, false, "새로 옴"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayRig rig(me, QStringLiteral("v%1").arg(++n));
    StoredItem item;
    if (c.receivedItem) {
      Json msg = itemMsg(1, me);
      item = *receive(rig, msg);
    } else {
      ThrowArgs a;
      a.kind = ItemKind::note;
      a.text = "x";
      a.room = 9;
      a.to = 5;
      // The single recipient 5 stays set, but the list decides who counts: the group labels speak
      // of three people, not four.
      if (!c.tos.isEmpty()) a.tos = c.tos;
      item = done(rig.relay->throwItem(a));
    }
    rig.sent.clear();
    rig.events.clear();
    // Separates the time of the openings from the time of the throw, for the deliveredAt check at
    // the end of the loop.
    rig.fake.clock.advance(1000);
    for (qint64 by : c.openers)
      done(rig.relay->onOpened({{"t", "opened"}, {"item", item.id.toStdString()}, {"by", by}, {"room", 9}}));
    const StoredItem after = *rig.store->get(me, item.id);
    EXPECT_EQ(after.openedAt != 0, c.openedAt);
    EXPECT_EQ(after.openedBy.keys(), c.openedBy);
    EXPECT_EQ(rig.events.size(), c.events);
    for (const RelayEvent& e : rig.events)
      EXPECT_EQ(e.type, RelayEventType::opened);
    if (!c.receivedItem) {
      // The outgoing row goes only when nobody is left to reach: after 1, 2 and 3 have all opened,
      // or after the single recipient has. With one or two of three it stays.
      EXPECT_EQ(rig.store->hasOut(me, item.id), c.rowLeft);
    }
    EXPECT_EQ(rig.relay->view(after).statusLabel(), QString::fromUtf8(c.label));
    // An incoming "opened" is never answered, not even when it is a repeat or comes from an
    // outsider.
    EXPECT_TRUE(rig.sent.isEmpty());
    // Picks the group cases with exactly one opener, "one of three" and "twice". For {2, 2} the
    // single event has code "2".
    if (c.openedBy.size() == 1 && c.tos.size() > 1) {
      EXPECT_EQ(rig.events[0].code, QString::number(c.openedBy[0]));
      // No "delivered" message was fed in, so the delivery recorded here, and its time, follow
      // from the opening itself.
      EXPECT_EQ(after.deliveredTo.keys(), c.openedBy);
      EXPECT_EQ(after.deliveredAt, rig.now());
    }
  }
  EXPECT_TRUE(logHas("[item] opening by a non-recipient ignored"));
}

TEST(RelayInbox, ViewsAndQueriesOfTheSignedInUser) {
  RelayRig rig(9);
  auto put = [&](StoredItem it) { EXPECT_TRUE(done(rig.store->put(it))); };
  // Sent items in each state.
  StoredItem failed = noteItem(9, 1, 100);
  failed.error = "bad";
  StoredItem pendingDnd = noteItem(9, 2, 101);
  StoredItem pendingOld = noteItem(9, 3, 102);
  StoredItem delivered = noteItem(9, 4, 103);
  delivered.deliveredAt = 50;
  StoredItem group = noteItem(9, 5, 104);
  group.tos = {5, 6, 7};
  // User 6 got it at time 1, the other two have not: one of three in the label.
  group.deliveredTo = {{6, 1}};
  StoredItem groupWaiting = noteItem(9, 6, 105);
  groupWaiting.tos = {5, 6};
  for (const StoredItem& it : {failed, pendingDnd, pendingOld, delivered, group, groupWaiting})
    put(it);
  done(rig.store->addOut(outRow(9, 2).copyWith({.reason = UndeliveredReason::dnd})));
  done(rig.store->addOut(outRow(9, 3).copyWith({.reason = UndeliveredReason::oldClient})));
  done(rig.store->addOut(outRow(9, 5).copyWith({.reason = UndeliveredReason::offline})));
  // Items 2, 3, 5 and 6 have outgoing rows, the failed and the delivered one have none. This row
  // has no reason set, so its label shows only the waiting text.
  done(rig.store->addOut(outRow(9, 6)));
  struct Case {
    StoredItem item;
    DeliveryStatus status;
    const char* reason;
    const char* label;
  };
  const Case views[] = {
      {failed, DeliveryStatus::failed, "bad", "못 보냄"},
      {pendingDnd, DeliveryStatus::pending, "dnd", "전달 대기 · 상대가 방해 금지예요"},
      {pendingOld, DeliveryStatus::pending, "old_client", "전달 대기 · 친구 앱 업데이트 필요"},
      {delivered, DeliveryStatus::delivered, "", "전달됨"},
      {group, DeliveryStatus::delivered, "offline", "3명에게 · 1명 받음"},
      {groupWaiting, DeliveryStatus::pending, "", "2명에게 · 전달 대기"},
  };
  for (const Case& c : views) {
    // A group counts as delivered once one recipient has it, yet still carries the reason why the
    // rest are waiting.
    const ItemView v = rig.relay->view(c.item);
    EXPECT_EQ(v.status, c.status) << c.label;
    EXPECT_EQ(kinds::wire(v.reason), c.reason) << c.label;
    EXPECT_EQ(v.statusLabel(), QString::fromUtf8(c.label));
  }

  // Received items: some opened, one in another room, one of another account.
  for (int n = 10; n < 20; ++n) {
    // Notes 10 to 19 get times 210 to 219. Of these 12, 15 and 18 are opened, and 19 lies in room
    // 10.
    StoredItem it = noteItem(9, n, 200 + n, 6);
    if (n % 3 == 0) it.openedAt = 300;
    if (n == 19) it.room = 10;
    put(it);
  }
  // The newest time of all but another owner, so it would come first in the lists if accounts were
  // mixed.
  put(noteItem(4, 30, 900, 6));
  rig.relay->setSeenAt([] { return qint64(213); });

  // Six sent and ten received; a limit of 0 means no limit.
  EXPECT_EQ(rig.relay->items(0).size(), 16);
  EXPECT_EQ(rig.relay->items(0, true).size(), 6);
  EXPECT_EQ(rig.relay->items(3, false).size(), 3);
  EXPECT_EQ(rig.relay->items(3, false)[0].item.id, itemId(19));  // newest first
  const QList<StoredItem> inRoom = rig.relay->itemsInRoom(9);
  // Six sent and nine received, as note 19 is in the other room.
  ASSERT_EQ(inRoom.size(), 15);
  EXPECT_EQ(inRoom.first().id, itemId(1));  // oldest first
  const QList<StoredItem> unopened = rig.relay->unopenedIn(9);
  QStringList unopenedIds;
  for (const StoredItem& it : unopened)
    unopenedIds << QString::number(it.createdAt - 200);
  EXPECT_EQ(unopenedIds.join(','), "10,11,13,14,16,17");
  EXPECT_EQ(rig.relay->unopenedCountIn(9), 6);
  // Later than 213 and not opened: 14, 16, 17, 19 (13 is exactly at the mark).
  EXPECT_EQ(rig.relay->unreadCount(), 4);
  // When the mark can't be read, every unopened received item counts as unread: 10, 11, 13, 14,
  // 16, 17 and 19.
  rig.relay->setSeenAt([]() -> qint64 { throw std::runtime_error("no prefs"); });
  EXPECT_EQ(rig.relay->unreadCount(), 7);
  // Counts items that still have an outgoing row: 2, 3, 5 and 6. The partly delivered group is
  // included although its view says delivered.
  EXPECT_EQ(rig.relay->pendingCount(), 4);

  // User 0 means signed out. The store is still full, but every query answers as if it were empty.
  rig.relay->setMyUid(0);
  EXPECT_TRUE(rig.relay->items(0).isEmpty());
  EXPECT_EQ(rig.relay->unreadCount(), 0);
  EXPECT_EQ(rig.relay->unopenedCountIn(9), 0);
  EXPECT_TRUE(rig.relay->itemsInRoom(9).isEmpty());
}

TEST(RelayInbox, HistoryAsksForTheNewest) {
  RelayRig rig(9);
  for (int n = 1; n <= 25; ++n)
    ASSERT_TRUE(done(rig.store->put(noteItem(9, n, n, 6))));
  // The limit must be applied after sorting newest first: 20 out of times 1 to 25 leaves 25 down
  // to 6, where cutting from the oldest end would give 20 down to 1.
  const QList<ItemView> page = rig.relay->items(20);
  ASSERT_EQ(page.size(), 20);
  EXPECT_EQ(page.first().item.createdAt, 25);
  EXPECT_EQ(page.last().item.createdAt, 6);
  EXPECT_EQ(rig.relay->items(0).size(), 25);
  // A limit above the number held returns what there is.
  EXPECT_EQ(rig.relay->items(30).size(), 25);
}
