/*
 * Checks the sending half of the relay: what throwItem refuses, what it stores, queues, sends and
 * announces, and how the server's later messages change the outbox row and the stored item. A
 * throw leaves three traces that the tests compare, a stored item, a row in the outbox and an
 * event, besides the message recorded by the rig. The handlers for answers, errors and deliveries
 * then find item and row by the item's id. As the throw raises an event of its own, tests clear
 * the events before they count those of a handler. The signed-in user is 1 throughout, the room 9.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/core/relay_rig.h"

namespace {

// Begins with the eight-byte PNG signature. The drawing case cuts it down to just those eight
// bytes and is refused, so a drawing needs more than the signature to pass.
const QByteArray kPng("\x89PNG\r\n\x1a\n-picture-", 18);
const QByteArray kJpeg("\xff\xd8\xff\xe0-photo", 10);

// A note that passes the checks as long as somebody other than 0 and user 1 is among the
// recipients; the tests change single fields from there.
ThrowArgs noteTo(std::initializer_list<qint64> tos, const QString& text = QStringLiteral("안녕")) {
  ThrowArgs a;
  a.kind = ItemKind::note;
  a.room = 9;
  a.roomName = QStringLiteral("우리 방");
  a.fromName = QStringLiteral("나");
  a.toName = QStringLiteral("너");
  a.text = text;
  a.tos = QList<qint64>(tos);
  return a;
}

// Gives the text of the ThrowError, or "<passed>" when there was none, so refused and accepted
// throws fit one table. The throw has to finish without the clock being moved.
QString refusal(RelayRig& rig, const ThrowArgs& args) {
  auto c = capture(rig.relay->throwItem(args));
  EXPECT_TRUE(c.done());
  const auto e = c.errorAs<ThrowError>();
  return e ? e->message : QStringLiteral("<passed>");
}

QString repeat(const QString& s, int n) {
  QString out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// A throw of an item to several people as the store holds it after the throw.
StoredItem throwGroup(RelayRig& rig, std::initializer_list<qint64> tos) {
  return done(rig.relay->throwItem(noteTo(tos)));
}

}  // namespace

TEST(RelaySend, ThrowChecksRunInOrderAndRefuseWithoutStoringOrSending) {
  // One code point but two UTF-16 units. 500 of them make a QString of size 1000 and still pass,
  // so the note limit counts code points, not QString::size().
  const QString astral = QString::fromUcs4(U"\U0001F600");
  struct Case {
    const char* what;
    std::function<void(ThrowArgs&, RelayRig&)> change;
    QString expect;  // "<passed>" when the throw goes through
  };
  // Each case changes a valid note to recipient 2, and the limits are tried on both sides.
  // Recipients are counted after repeats are removed: 2 to 8 with 8 given twice are eight entries
  // but seven people, which passes, while 2 to 9 are eight people and are refused. An unknown kind
  // survives its conversion from text, so the message can quote "sticker" back.
  const Case cases[] = {
      {"signed out", [](ThrowArgs&, RelayRig& r) { r.relay->setMyUid(0); }, "로그인이 필요해요"},
      {"no room", [](ThrowArgs& a, RelayRig&) { a.room = 0; }, "먼저 방을 골라 주세요"},
      {"only me and 0",
       [](ThrowArgs& a, RelayRig&) {
         // 0 and the sender's own id 1 do not count as recipients, which leaves nobody.
         a.tos = QList<qint64>{0, 1};
         a.text.clear();  // the recipient check comes first
       },
       "받을 친구를 골라 주세요"},
      {"to myself", [](ThrowArgs& a, RelayRig&) { a.tos.reset(), a.to = 1; }, "받을 친구를 골라 주세요"},
      {"seven", [](ThrowArgs& a, RelayRig&) { a.tos = QList<qint64>{2, 3, 4, 5, 6, 7, 8, 8}; }, "<passed>"},
      {"eight", [](ThrowArgs& a, RelayRig&) { a.tos = QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9}; },
       "한 번에 7명까지 던질 수 있어요"},
      {"blank note", [](ThrowArgs& a, RelayRig&) { a.text = " \n\t "; }, "쪽지 내용이 비었어요"},
      {"500 astral", [&](ThrowArgs& a, RelayRig&) { a.text = repeat(astral, 500); }, "<passed>"},
      {"501 astral", [&](ThrowArgs& a, RelayRig&) { a.text = repeat(astral, 501); }, "쪽지는 500자까지예요"},
      {"drawing without image", [](ThrowArgs& a, RelayRig&) { a.kind = ItemKind::drawing; },
       "그림이 비었어요"},
      {"drawing of 8 png bytes",
       [](ThrowArgs& a, RelayRig&) { a.kind = ItemKind::drawing, a.image = kPng.left(8); },
       "그림은 PNG 여야 해요"},
      {"drawing", [](ThrowArgs& a, RelayRig&) { a.kind = ItemKind::drawing, a.image = kPng; }, "<passed>"},
      {"empty photo", [](ThrowArgs& a, RelayRig&) { a.kind = ItemKind::photo, a.image = QByteArray(); },
       "사진을 골라 주세요"},
      {"gif photo",
       [](ThrowArgs& a, RelayRig&) { a.kind = ItemKind::photo, a.image = QByteArray("GIF89a-----"); },
       "사진은 JPEG·PNG 만 보낼 수 있어요"},
      {"photo caption 101",
       [](ThrowArgs& a, RelayRig&) {
         a.kind = ItemKind::photo, a.image = kJpeg, a.text = QString(101, u'가');
       },
       "사진 설명은 100자까지예요"},
      {"photo caption 100 in blanks",
       [](ThrowArgs& a, RelayRig&) {
         // 103 characters as given, 100 once the blanks at the ends are trimmed: the caption limit
         // applies to the trimmed text.
         a.kind = ItemKind::photo, a.image = kPng, a.text = "  " + QString(100, u'가') + " ";
       },
       "<passed>"},
      {"voice without clip", [](ThrowArgs& a, RelayRig&) { a.kind = ItemKind::voice, a.audioMs = 1000; },
       "녹음이 없어요"},
      {"voice 299 ms",
       [](ThrowArgs& a, RelayRig&) {
         a.kind = ItemKind::voice, a.audio = QByteArray("clip"), a.audioMs = 299;
       },
       "너무 짧아요 — 다시 녹음해 주세요"},
      {"voice 300 ms",
       [](ThrowArgs& a, RelayRig&) {
         a.kind = ItemKind::voice, a.audio = QByteArray("clip"), a.audioMs = 300;
       },
       "<passed>"},
      {"voice 60000 ms",
       [](ThrowArgs& a, RelayRig&) {
         // Both ends of the range belong to it: 300 and 60000 ms pass, 299 and 60001 do not.
         a.kind = ItemKind::voice, a.audio = QByteArray("clip"), a.audioMs = 60000;
       },
       "<passed>"},
      {"voice 60001 ms",
       [](ThrowArgs& a, RelayRig&) {
         a.kind = ItemKind::voice, a.audio = QByteArray("clip"), a.audioMs = 60001;
       },
       "음성 쪽지는 1분까지예요"},
      {"voice caption 101",
       [](ThrowArgs& a, RelayRig&) {
         // The length of 900 ms is valid, so the caption is the only thing left to refuse.
         a.kind = ItemKind::voice, a.audio = QByteArray("clip"), a.audioMs = 900,
         a.text = QString(101, u'가');
       },
       "설명은 100자까지예요"},
      {"unknown kind", [](ThrowArgs& a, RelayRig&) { a.kind = kinds::itemKind(u"sticker"); },
       "알 수 없는 종류: sticker"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, v1, v2 and so on, so the store's count below holds
    // nothing from the case before.
    RelayRig rig(1, QStringLiteral("v%1").arg(++n));
    ThrowArgs args = noteTo({2});
    c.change(args, rig);
    EXPECT_EQ(refusal(rig, args), c.expect);
    const bool passed = c.expect == QLatin1String("<passed>");
    EXPECT_EQ(rig.store->list().size(), passed ? 1 : 0);
    EXPECT_EQ(rig.sent.size(), passed ? 1 : 0);
    EXPECT_EQ(rig.events.size(), passed ? 1 : 0);
  }
}

TEST(RelaySend, ThrowStoresQueuesAndSendsTheItem) {
  RelayRig rig(1);
  // 0 and the sender are dropped and the second 5 is merged, which leaves 5 and 7 in the order
  // given; the first of them becomes the item's single "to" and the row's target. A note's text
  // keeps its outer blanks, unlike a caption.
  ThrowArgs args = noteTo({0, 1, 5, 5, 7}, QStringLiteral("  안녕  "));
  args.paper = "#FFF4C2";
  // The style is kept, but the seal "glitter" comes out as "heart", in the store as well as on the
  // wire.
  args.env = Envelope{"sakura", "glitter"};
  const StoredItem item = done(rig.relay->throwItem(args));

  EXPECT_TRUE(item_store::isItemId(item.id));
  EXPECT_EQ(item.to, 5);
  EXPECT_EQ(item.tos, (QList<qint64>{5, 7}));
  EXPECT_EQ(item.text, "  안녕  ");
  EXPECT_EQ(item.paper, "#FFF4C2");
  EXPECT_EQ(item.env, (Envelope{"sakura", "heart"}));
  EXPECT_EQ(item.createdAt, rig.now());
  EXPECT_EQ(rig.store->get(1, item.id), item);
  const auto row = rig.store->getOut(1, OutType::item, item.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->target, 5);
  EXPECT_EQ(row->pending, (QList<qint64>{5, 7}));
  ASSERT_EQ(rig.sent.size(), 1);
  // The text is compared as a whole, so the order of the keys and the absence of further ones are
  // checked too.
  EXPECT_EQ(rig.sent[0].dump(), R"({"t":"throw","id":")" + item.id.toStdString() +
                                    R"(","room":9,"kind":"note","to":[5,7],"tos":[5,7],"paper":"#FFF4C2",)"
                                    R"("text":"  안녕  ","env":{"style":"sakura","seal":"heart"}})");
  ASSERT_EQ(rig.events.size(), 1);
  EXPECT_EQ(rig.events[0].type, RelayEventType::changed);
  EXPECT_EQ(toString(rig.events[0].type), "RelayEventType.changed");

  // A photo: trimmed caption (blank: no "text"), bad paper dropped, its bytes as base64.
  ThrowArgs photo = noteTo({5});
  photo.kind = ItemKind::photo;
  photo.image = kJpeg;
  photo.text = "   ";
  // Without the leading # the paper is not accepted; the throw still goes through and the message
  // has no "paper".
  photo.paper = "fff4c2";
  const StoredItem p = done(rig.relay->throwItem(photo));
  // The file is named after the item, with an ending that follows the kind of image in the bytes.
  EXPECT_EQ(p.image, p.id + ".jpg");
  EXPECT_EQ(p.text, "");
  EXPECT_EQ(rig.sent.last().dump(), R"({"t":"throw","id":")" + p.id.toStdString() +
                                        R"(","room":9,"kind":"photo","to":5,"image":")" +
                                        kJpeg.toBase64().toStdString() + R"("})");
  // A single recipient is held in the row's target alone, with no pending list. On the wire "to"
  // is then a plain number and "tos" is left out.
  EXPECT_FALSE(rig.store->getOut(1, OutType::item, p.id)->pending);

  // A voice clip without a socket: stored, queued, announced; it waits in the outbox.
  rig.socketOpen = false;
  // A closed socket does not make the throw fail: item, row and event are there as usual, and the
  // count of sent messages stays at 2.
  ThrowArgs voice = noteTo({5}, " 들어 봐 ");
  voice.kind = ItemKind::voice;
  voice.audio = QByteArray("clip-bytes");
  voice.audioMs = 1234;
  const StoredItem v = done(rig.relay->throwItem(voice));
  EXPECT_EQ(v.image, v.id + ".m4a");
  EXPECT_EQ(v.dur, 1234);
  EXPECT_EQ(v.text, "들어 봐");
  EXPECT_EQ(rig.sent.size(), 2);
  EXPECT_TRUE(rig.store->hasOut(1, v.id));
  EXPECT_EQ(rig.events.last().item, v);
  rig.socketOpen = true;
  // The clip is not part of the message until now: sendItem reads it from the item's file, which
  // is why removing that file below stops the next resend.
  EXPECT_TRUE(done(rig.relay->sendItem(v)));
  EXPECT_EQ(rig.sent.last().dump(), R"({"t":"throw","id":")" + v.id.toStdString() +
                                        R"(","room":9,"kind":"voice","to":5,"text":"들어 봐","audio":")" +
                                        QByteArray("clip-bytes").toBase64().toStdString() +
                                        R"(","mime":"audio/mp4","dur":1234})");
  // Its media gone, a resend answers false and sends nothing.
  QFile::remove(rig.folder + "/items/" + v.image);
  EXPECT_FALSE(done(rig.relay->sendItem(v)));
  EXPECT_EQ(rig.sent.size(), 3);
}

TEST(RelaySend, ThrowAckKeepsOwedRecipientsWithTheirReason) {
  struct Case {
    const char* what;
    std::initializer_list<qint64> tos;
    Json ack;
    bool rowKept;
    // The row's recipients after the answer, in the order of the item's own list.
    QList<qint64> pending;
    QString reason;
    QString code;  // "" when no event is raised, "changed" for a row changed with nothing else to tell
    QString message;
  };
  const QString offline1 = "1" + QStringLiteral("명은 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요");
  // With one recipient the row goes whether the answer says pending or delivered. In a group,
  // those listed as delivered stay owed until they confirm, so delivered 2 with pending 3 and 4
  // keeps all three, while somebody not named at all drops out. The reason is "dnd" only if
  // everyone pending is in dnd; with 4 of 3 and 4 it is "offline", and the message counts 2
  // waiting, 1 of them in dnd. A null list counts as none given.
  const Case cases[] = {
      {"one recipient", {5}, {{"pending", ids({5})}}, false, {}, "", "offline", offline1},
      // The outbox lost the row: told as a change, so that counts of what waits follow.
      {"one recipient, reached", {5}, {{"delivered", ids({5})}}, false, {}, "", "changed", ""},
      {"all in dnd",
       {2, 3, 4},
       {{"delivered", ids({2})}, {"pending", ids({3, 4})}, {"dnd", ids({3, 4})}},
       true,
       {2, 3, 4},
       "dnd",
       "dnd",
       "2" + QStringLiteral("명이 지금 방해 금지예요. 끄면 한꺼번에 도착해요")},
      {"some in dnd",
       {2, 3, 4},
       {{"delivered", ids({2})}, {"pending", ids({3, 4})}, {"dnd", ids({4})}},
       true,
       {2, 3, 4},
       "offline",
       "offline",
       "2" + QStringLiteral("명은 지금 받을 수 없어요(") + "1" +
           QStringLiteral("명 방해 금지). 나중에 자동으로 보낼게요")},
      {"too old", {2, 3}, {{"old", ids({3})}}, true, {3}, "old_client", "old_client", offline1},
      {"only delivered",
       {2, 3},
       {{"delivered", ids({3, 2})}, {"pending", nullptr}},
       true,
       {2, 3},
       "",
       "",
       ""},
      {"strangers are not owed", {2, 3}, {{"pending", ids({8})}}, false, {}, "", "offline", offline1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayRig rig(1, QStringLiteral("v%1").arg(++n));
    const StoredItem item = throwGroup(rig, c.tos);
    rig.events.clear();
    Json ack = c.ack;
    ack["t"] = "throwack";
    ack["id"] = item.id.toStdString();
    done(rig.relay->onThrowAck(ack));
    const auto row = rig.store->getOut(1, OutType::item, item.id);
    ASSERT_EQ(bool(row), c.rowKept);
    if (row) {
      EXPECT_EQ(row->pending, c.pending);
      EXPECT_EQ(kinds::wire(row->reason), c.reason);
      // The server's answer is not a failed try, so the count stays at 0.
      EXPECT_EQ(row->tries, 0);
    }
    ASSERT_EQ(rig.events.size(), c.code.isEmpty() ? 0 : 1);
    if (c.code == "changed") {
      EXPECT_EQ(rig.events[0].type, RelayEventType::changed);
      EXPECT_EQ(rig.events[0].item, rig.store->get(1, item.id));
    } else if (!c.code.isEmpty()) {
      EXPECT_EQ(rig.events[0].type, RelayEventType::undelivered);
      EXPECT_EQ(rig.events[0].code, c.code);
      EXPECT_EQ(rig.events[0].message, c.message);
      EXPECT_EQ(rig.events[0].item, rig.store->get(1, item.id));
    }
  }

  // A list key that is no list makes the answer be ignored; an unknown id changes nothing.
  RelayRig rig(1, "bad");
  const StoredItem item = throwGroup(rig, {2, 3});
  const auto before = rig.store->getOut(1, OutType::item, item.id);
  // A number in place of the list must not be read as nobody pending, which would empty the row.
  done(rig.relay->onThrowAck({{"t", "throwack"}, {"id", item.id.toStdString()}, {"pending", 5}}));
  done(rig.relay->onThrowAck({{"t", "throwack"}, {"id", itemId(77).toStdString()}, {"pending", ids({2})}}));
  EXPECT_EQ(rig.store->getOut(1, OutType::item, item.id), before);
  EXPECT_EQ(rig.events.size(), 1);  // the throw's own
}

TEST(RelaySend, ThrowErrAndUndeliveredUpdateTheRow) {
  RelayRig rig(1);
  const StoredItem a = throwGroup(rig, {5});
  const StoredItem b = throwGroup(rig, {6});
  rig.events.clear();
  // Moves the time on from the throw, so that lastTry below can only match if the error handler
  // wrote it.
  rig.fake.clock.advance(4000);

  // An error that may pass: the row stays for a later try and notes reason, count and time.
  done(rig.relay->onThrowErr({{"t", "throw_err"}, {"id", a.id.toStdString()}, {"error", "too_many"}}));
  auto row = rig.store->getOut(1, OutType::item, a.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(kinds::wire(row->reason), "too_many");
  EXPECT_EQ(row->tries, 1);
  EXPECT_EQ(row->lastTry, rig.now());

  // An error that is final: the row goes, and the error is written into the stored item, where the
  // status label finds it.
  done(rig.relay->onThrowErr({{"t", "throw_err"}, {"id", b.id.toStdString()}, {"error", "messenger_room"}}));
  EXPECT_FALSE(rig.store->hasOut(1, b.id));
  EXPECT_EQ(rig.store->get(1, b.id)->error, "messenger_room");
  ASSERT_EQ(rig.events.size(), 2);
  EXPECT_EQ(rig.events[1].type, RelayEventType::throwErr);
  EXPECT_EQ(rig.events[1].code, "messenger_room");
  EXPECT_EQ(rig.events[1].known, ErrorCode::messengerRoom);
  EXPECT_EQ(rig.events[1].item->error, "messenger_room");
  EXPECT_EQ(rig.relay->view(*rig.events[1].item).statusLabel(), "못 보냄");

  struct Case {
    const char* reason;
    const char* message;
  };
  // "busy" has no wording of its own and gets the offline text, while the event's code and the
  // row's reason keep the word as received.
  const Case reasons[] = {
      {"old_client", "친구 앱이 옛 버전이에요. 업데이트되면 자동으로 보낼게요"},
      {"dnd", "상대가 방해 금지예요. 끄면 한꺼번에 도착해요"},
      {"offline", "친구가 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요"},
      {"busy", "친구가 지금 접속해 있지 않아요. 접속하면 자동으로 보낼게요"},
  };
  for (const Case& c : reasons) {
    rig.events.clear();
    done(rig.relay->onUndelivered({{"t", "undelivered"}, {"id", a.id.toStdString()}, {"reason", c.reason}}));
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events[0].code, c.reason);
    EXPECT_EQ(rig.events[0].message, QString::fromUtf8(c.message));
    EXPECT_EQ(kinds::wire(rig.store->getOut(1, OutType::item, a.id)->reason), c.reason);
  }
  // One try from the too_many error and one from each of the four undelivered reports make 5.
  EXPECT_EQ(rig.store->getOut(1, OutType::item, a.id)->tries, 5);

  // Reported even for an item this store never had; a bad id is ignored outright.
  rig.events.clear();
  // The event carries the reason but no item. The two messages with the id "x" raise none, hence
  // one event in all.
  done(rig.relay->onUndelivered({{"t", "undelivered"}, {"id", itemId(99).toStdString()}, {"reason", "dnd"}}));
  done(rig.relay->onUndelivered({{"t", "undelivered"}, {"id", "x"}, {"reason", "dnd"}}));
  done(rig.relay->onThrowErr({{"t", "throw_err"}, {"id", "x"}, {"error", "bad"}}));
  ASSERT_EQ(rig.events.size(), 1);
  EXPECT_FALSE(rig.events[0].item);
}

TEST(RelaySend, DeliveredRecordsEachRecipientOnce) {
  RelayRig rig(1);
  const StoredItem single = throwGroup(rig, {5});
  const StoredItem group = throwGroup(rig, {2, 3});
  rig.events.clear();
  rig.fake.clock.advance(2000);
  const qint64 t = rig.now();

  auto deliver = [&](const StoredItem& it, qint64 to) {
    done(rig.relay->onDelivered({{"t", "delivered"}, {"id", it.id.toStdString()}, {"to", to}}));
  };
  deliver(single, 5);
  EXPECT_EQ(rig.store->get(1, single.id)->deliveredAt, t);
  EXPECT_FALSE(rig.store->hasOut(1, single.id));
  ASSERT_EQ(rig.events.size(), 1);
  EXPECT_EQ(rig.events[0].type, RelayEventType::delivered);
  EXPECT_EQ(rig.relay->view(*rig.store->get(1, single.id)).statusLabel(), "전달됨");
  // A repeated confirmation neither changes anything nor raises a second event.
  deliver(single, 5);
  EXPECT_EQ(rig.events.size(), 1);

  // 8 was not among the recipients, so its confirmation leaves no trace in the events.
  deliver(group, 8);  // not a recipient
  EXPECT_EQ(rig.events.size(), 1);
  deliver(group, 3);
  EXPECT_EQ(rig.store->get(1, group.id)->deliveredTo, (QMap<qint64, qint64>{{3, t}}));
  EXPECT_EQ(rig.store->getOut(1, OutType::item, group.id)->pending, (QList<qint64>{2}));
  EXPECT_EQ(rig.relay->view(*rig.store->get(1, group.id)).statusLabel(), "2명에게 · 1명 받음");
  deliver(group, 3);
  EXPECT_EQ(rig.events.size(), 2);
  rig.fake.clock.advance(1000);
  deliver(group, 2);
  EXPECT_FALSE(rig.store->hasOut(1, group.id));
  const StoredItem done2 = *rig.store->get(1, group.id);
  // deliveredAt keeps the time of the first delivery, t, while recipient 2 gets its own time a
  // second later. The row goes with the last recipient, not the first.
  EXPECT_EQ(done2.deliveredAt, t);
  EXPECT_EQ(done2.deliveredTo.value(2), t + 1);
  EXPECT_EQ(rig.relay->view(done2).status, DeliveryStatus::delivered);
  EXPECT_EQ(rig.events.size(), 3);
}

// Handlers overlap at their writes: each changes the row as the one before it left it.
TEST(RelaySend, OverlappingHandlersKeepEachOthersRowChanges) {
  RelayRig rig(1);
  const StoredItem first = throwGroup(rig, {2, 3});
  const StoredItem second = throwGroup(rig, {2, 3, 4});
  // Set after the throws, so those finish at once. From here on a write takes 100 ms of the fake
  // clock, long enough for a second handler to start while the first is still writing.
  rig.vault->control().timers = &rig.fake.clock;
  rig.vault->control().delayMs = 100;
  auto on = [](const StoredItem& item, Json msg) {
    msg["id"] = item.id.toStdString();
    return msg;
  };

  // A delivery to one recipient, and at once the answer naming the other as pending.
  auto delivered = capture(rig.relay->onDelivered(on(first, {{"t", "delivered"}, {"to", 2}})));
  auto ack = capture(rig.relay->onThrowAck(on(first, {{"t", "throwack"}, {"pending", ids({3})}})));
  // A delivery, and at once a refusal for now.
  auto deliveredToo = capture(rig.relay->onDelivered(on(second, {{"t", "delivered"}, {"to", 3}})));
  auto tooMany = capture(rig.relay->onThrowErr(on(second, {{"t", "throw_err"}, {"error", "too_many"}})));
  // Proves that the handlers did overlap; had the first one finished already, the checks below
  // would show nothing about it.
  ASSERT_FALSE(delivered.done());
  rig.fake.clock.advance(1000);
  ASSERT_TRUE(delivered.done() && ack.done() && tooMany.done() && deliveredToo.done());

  const auto a = rig.store->getOut(1, OutType::item, first.id);
  ASSERT_TRUE(a);
  // The shorter list comes from the delivery and the reason from the answer. A handler that wrote
  // back a copy of the row read before its wait would undo the other's change.
  EXPECT_EQ(a->pending, (QList<qint64>{3}));
  EXPECT_EQ(kinds::wire(a->reason), "offline");
  const auto b = rig.store->getOut(1, OutType::item, second.id);
  ASSERT_TRUE(b);
  // The same with an error: 3 is gone through the delivery, while the reason and the one try come
  // from the refusal.
  EXPECT_EQ(b->pending, (QList<qint64>{2, 4}));
  EXPECT_EQ(kinds::wire(b->reason), "too_many");
  EXPECT_EQ(b->tries, 1);

  // On disk as in memory.
  rig.reopen();
  // The store is now a new one read from the same folder, so equal rows mean that the last write
  // on disk held both changes.
  EXPECT_EQ(rig.store->getOut(1, OutType::item, first.id), a);
  EXPECT_EQ(rig.store->getOut(1, OutType::item, second.id), b);
}
