/*
 * Checks how the relay keeps rows for items and open receipts somebody is still owed, and how it
 * works them off. Throws and markOpened write the rows, server answers and confirmations trim
 * them, and probeOutbox, onOnline and the outbox queries read them. The rig records what goes out,
 * can close the socket, and runs on a fake clock moved in milliseconds. User and usual room are
 * both 9: the leading 9 in store calls is the user, the one in noteTo and outboxFor the room.
 */
#include <gtest/gtest.h>

#include "tests/core/relay_rig.h"

namespace {

ThrowArgs noteTo(QList<qint64> tos, qint64 room = 9) {
  ThrowArgs a;
  a.kind = ItemKind::note;
  a.room = room;
  a.text = QStringLiteral("쪽지");
  a.tos = tos;
  return a;
}

// A received item, stored as onItem would store it.
StoredItem received(RelayRig& rig, int n, qint64 from) {
  StoredItem it = noteItem(rig.relay->myUid(), n, 1000, from);
  EXPECT_TRUE(done(rig.store->put(it)));
  return it;
}

}  // namespace

TEST(RelayOutbox, ProbeNamesEveryoneStillOwedSomething) {
  RelayRig rig(9);
  // With nothing owed, the probe can name only the ids passed in; with none of those either it
  // answers false and sends nothing.
  EXPECT_FALSE(rig.relay->probeOutbox());
  EXPECT_TRUE(rig.sent.isEmpty());
  EXPECT_TRUE(rig.relay->probeOutbox({4}));
  EXPECT_EQ(rig.sent.last().dump(), R"({"t":"probe","uids":[4]})");
  rig.sent.clear();

  // An open receipt owed to a sender names the sender.
  const StoredItem got = received(rig, 1, 6);
  rig.socketOpen = false;
  done(rig.relay->markOpened(got.id));
  rig.socketOpen = true;
  EXPECT_TRUE(rig.relay->probeOutbox());
  EXPECT_EQ(rig.sent.last().dump(), R"({"t":"probe","uids":[6]})");

  // An item to several names only those still pending, after the further ids.
  const StoredItem group = done(rig.relay->throwItem(noteTo({1, 2, 3})));
  // The answer names only 2 and 3, so 1 leaves the row although no confirmation from it has come.
  done(rig.relay->onThrowAck({{"t", "throwack"}, {"id", group.id.toStdString()}, {"pending", ids({2, 3})}}));
  EXPECT_EQ(rig.store->getOut(9, OutType::item, group.id)->pending, (QList<qint64>{2, 3}));
  EXPECT_TRUE(rig.relay->probeOutbox({7, 3}));
  const QList<qint64> named = idsOf(rig.sent.last()["uids"]);
  // 3 is both passed in and owed, yet named once. The order of 2 and 6 behind the ids passed in is
  // left open.
  EXPECT_EQ(named.mid(0, 2), (QList<qint64>{7, 3}));
  EXPECT_EQ(QSet<qint64>(named.begin(), named.end()), (QSet<qint64>{7, 3, 2, 6}));
  EXPECT_EQ(named.size(), 4);

  rig.relay->setMyUid(0);
  EXPECT_FALSE(rig.relay->probeOutbox({7}));
}

TEST(RelayOutbox, OnlineResendsEachRowAtMostOnceInEightSecondsWithOneRetryTimer) {
  RelayRig rig(9);
  rig.socketOpen = false;
  // The refused send of this throw already starts the eight-second gap, so the call three seconds
  // later sends nothing.
  const StoredItem item = done(rig.relay->throwItem(noteTo({5})));
  rig.socketOpen = true;
  const int armed = rig.fake.clock.armed();

  rig.fake.clock.advance(3000);
  EXPECT_EQ(done(rig.relay->onOnline({5})), 0);
  EXPECT_TRUE(rig.relay->retryPending());
  EXPECT_EQ(rig.fake.clock.armed(), armed + 1);
  EXPECT_EQ(done(rig.relay->onOnline({5, 6})), 0);
  EXPECT_EQ(rig.fake.clock.armed(), armed + 1);  // still one timer
  EXPECT_EQ(done(rig.relay->onOnline({6})), 0);  // names nobody owed

  // 3000 + 5049 is 8049 ms after the throw; the timer fires at 8050, the gap of 8000 plus 50 ms.
  rig.fake.clock.advance(5049);
  EXPECT_TRUE(rig.sentOf("throw").isEmpty());
  rig.fake.clock.advance(1);
  ASSERT_EQ(rig.sentOf("throw").size(), 1);
  EXPECT_EQ(rig.sentOf("throw")[0]["to"], 5);
  EXPECT_FALSE(rig.relay->retryPending());
  EXPECT_EQ(rig.fake.clock.armed(), armed);

  // Right after that send the gap holds again; after it, the row goes out at once.
  EXPECT_EQ(done(rig.relay->onOnline({5})), 0);
  rig.fake.clock.advance(8050);
  EXPECT_EQ(rig.sentOf("throw").size(), 2);
  // At exactly 8000 ms the gap is over, so onOnline sends by itself and counts the row instead of
  // leaving it to the timer.
  rig.fake.clock.advance(8000);
  EXPECT_EQ(done(rig.relay->onOnline({5})), 1);
  EXPECT_EQ(rig.sentOf("throw").size(), 3);

  // A failed send still counts for the gap, and the row stays.
  rig.socketOpen = false;
  rig.fake.clock.advance(8000);
  // This 0 means tried and failed, with no timer left behind. The next 0 means put off: the failed
  // try has begun a new gap, so a timer is armed.
  EXPECT_EQ(done(rig.relay->onOnline({5})), 0);
  EXPECT_TRUE(rig.store->hasOut(9, item.id));
  EXPECT_FALSE(rig.relay->retryPending());
  EXPECT_EQ(done(rig.relay->onOnline({5})), 0);
  EXPECT_TRUE(rig.relay->retryPending());
}

TEST(RelayOutbox, TargetedResendNamesOnlineRecipientsAndKeepsTheOthersOwed) {
  RelayRig rig(9);
  const StoredItem item = done(rig.relay->throwItem(noteTo({1, 2, 3})));
  done(rig.relay->onThrowAck(
      {{"t", "throwack"}, {"id", item.id.toStdString()}, {"delivered", ids({1})}, {"pending", ids({2, 3})}}));
  // Being listed as delivered in the server's answer does not settle a recipient; this
  // confirmation takes 1 out of the row.
  done(rig.relay->onDelivered({{"t", "delivered"}, {"id", item.id.toStdString()}, {"to", 1}}));
  EXPECT_EQ(rig.store->getOut(9, OutType::item, item.id)->pending, (QList<qint64>{2, 3}));
  rig.sent.clear();

  rig.fake.clock.advance(8000);
  // Of the two online only 3 is owed, as 4 was never a recipient. The message goes to 3 alone,
  // still as a list, while tos carries the whole group.
  EXPECT_EQ(done(rig.relay->onOnline({3, 4})), 1);
  ASSERT_EQ(rig.sent.size(), 1);
  EXPECT_EQ(rig.sent[0]["to"], ids({3}));
  EXPECT_EQ(rig.sent[0]["tos"], ids({1, 2, 3}));

  // The server reached 3; 2 was left out of the resend and stays owed, 3 until it confirms.
  done(rig.relay->onThrowAck({{"t", "throwack"}, {"id", item.id.toStdString()}, {"delivered", ids({3})}}));
  EXPECT_EQ(rig.store->getOut(9, OutType::item, item.id)->pending, (QList<qint64>{2, 3}));
  done(rig.relay->onDelivered({{"t", "delivered"}, {"id", item.id.toStdString()}, {"to", 3}}));
  EXPECT_EQ(rig.store->getOut(9, OutType::item, item.id)->pending, (QList<qint64>{2}));

  // A full send (no targets) forgets the targeted one: its answer is taken as it stands.
  rig.fake.clock.advance(8000);
  EXPECT_EQ(done(rig.relay->onOnline({3})), 0);  // 3 is no longer owed
  done(rig.relay->sendItem(*rig.store->get(9, item.id)));
  EXPECT_EQ(rig.sent.last()["to"], ids({2}));
  done(rig.relay->onThrowAck({{"t", "throwack"}, {"id", item.id.toStdString()}, {"pending", ids({2})}}));
  EXPECT_EQ(rig.store->getOut(9, OutType::item, item.id)->pending, (QList<qint64>{2}));
  EXPECT_EQ(kinds::wire(rig.store->getOut(9, OutType::item, item.id)->reason), "offline");
}

TEST(RelayOutbox, ARecipientHeardFromBeforeTheAcknowledgementIsNotOwedAgain) {
  // The confirmation of recipient 1 overtakes the server's answer that still names 1 as pending:
  // owed means in neither deliveredTo nor openedBy, so 1 stays out of the row.
  struct Case {
    const char* what;
    // Runs before the server's answer; both kinds of confirmation must have the same effect on the
    // row.
    std::function<void(RelayRig&, const std::string& id)> confirm;
  };
  const Case cases[] = {
      {"delivered",
       [](RelayRig& rig, const std::string& id) {
         done(rig.relay->onDelivered({{"t", "delivered"}, {"id", id}, {"to", 1}}));
       }},
      {"opened",
       [](RelayRig& rig, const std::string& id) {
         done(rig.relay->onOpened({{"t", "opened"}, {"item", id}, {"by", 1}, {"room", 9}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayRig rig(9);
    const StoredItem item = done(rig.relay->throwItem(noteTo({1, 2, 3})));
    c.confirm(rig, item.id.toStdString());
    done(rig.relay->onThrowAck({{"t", "throwack"},
                                {"id", item.id.toStdString()},
                                {"delivered", ids({3})},
                                {"pending", ids({1, 2})}}));
    ASSERT_TRUE(rig.store->getOut(9, OutType::item, item.id));
    // 1 is out though the answer calls it pending; 3 stays though the answer calls it delivered,
    // since its own confirmation has not come.
    EXPECT_EQ(rig.store->getOut(9, OutType::item, item.id)->pending, (QList<qint64>{2, 3}));
    EXPECT_EQ(kinds::wire(rig.store->getOut(9, OutType::item, item.id)->reason), "offline");
  }
}

TEST(RelayOutbox, OnlineResendsOpenReceiptsAndDropsRowsOfDeletedItems) {
  RelayRig rig(9);
  const StoredItem got = received(rig, 1, 6);
  rig.socketOpen = false;
  done(rig.relay->markOpened(got.id));
  const StoredItem gone = done(rig.relay->throwItem(noteTo({6})));
  rig.socketOpen = true;
  done(rig.store->delete_(9, gone.id));
  // The row outlives a deletion only when written after it.
  OutEntry orphan = *rig.store->getOut(9, OutType::open, got.id);
  // The copied receipt row already targets 6, so onOnline({6}) comes across it, and no item was
  // stored under the new id.
  orphan.type = OutType::item;
  orphan.id = itemId(55);
  done(rig.store->addOut(orphan));

  rig.fake.clock.advance(8000);
  EXPECT_EQ(done(rig.relay->onOnline({6})), 1);
  ASSERT_EQ(rig.sent.size(), 1);
  EXPECT_EQ(rig.sent[0].dump(), R"({"t":"open","id":")" + got.id.toStdString() + R"(","room":9,"from":6})");
  EXPECT_FALSE(rig.store->hasOut(9, itemId(55)));
  // Sending does not clear a receipt: its row is still there afterwards.
  EXPECT_TRUE(rig.store->getOut(9, OutType::open, got.id));
}

TEST(RelayOutbox, WaitingItemsPerTargetOldestFirst) {
  RelayRig rig(9);
  rig.socketOpen = false;
  const StoredItem first = done(rig.relay->throwItem(noteTo({5})));
  // Creation times are whole seconds, so a second between throws gives the items distinct ones to
  // sort by.
  rig.fake.clock.advance(1000);
  const StoredItem group = done(rig.relay->throwItem(noteTo({5, 6}, 10)));
  rig.fake.clock.advance(1000);
  const StoredItem later = done(rig.relay->throwItem(noteTo({5})));
  done(rig.relay->onDelivered({{"t", "delivered"}, {"id", group.id.toStdString()}, {"to", 6}}));

  auto idsIn = [](const QList<StoredItem>& items) {
    QStringList out;
    for (const StoredItem& it : items)
      out << it.id;
    return out;
  };
  EXPECT_EQ(idsIn(rig.relay->outboxFor(5)), (QStringList{first.id, group.id, later.id}));
  EXPECT_EQ(idsIn(rig.relay->outboxFor(5, 9)), (QStringList{first.id, later.id}));
  EXPECT_TRUE(rig.relay->outboxFor(6).isEmpty());  // delivered
  EXPECT_TRUE(rig.relay->outboxFor(0).isEmpty());
  // Room 0 spans both rooms: two items in room 9 and one in room 10 make 3 for target 5.
  EXPECT_EQ(rig.relay->pendingCounts(0), (QList<QPair<qint64, int>>{{5, 3}}));
  EXPECT_EQ(rig.relay->pendingCount(), 3);
  // The rows belong to user 9, so another account neither lists nor counts them.
  rig.relay->setMyUid(4);
  EXPECT_TRUE(rig.relay->outboxFor(5).isEmpty());
  EXPECT_EQ(rig.relay->pendingCount(), 0);
}
