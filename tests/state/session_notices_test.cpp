// What the session's stores tell for each thing that happens: one table of operations and the notices
// heard, each once and under the part it names; and a conversation's stored title follows the names it
// is shown under without a read writing it.
#include "tests/state/session_rig.h"
#include "tests/support/wire_json.h"

namespace {

using wire_json::room;
using wire_json::user;

constexpr qint64 kSky = 8;    // a friend, in the floor's room
constexpr qint64 kFloor = 3;  // the room on the floor

// A "c-" and the number padded to 32 digits. The same number gives the same id, which is how a row
// sends one chat twice.
std::string chatId(int n) {
  return QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

const std::string kItem = "i-" + std::string(32, 'a');

// The partName overloads name the parts as the rows spell them in heard. The switches have no
// default, so a compiler that warns about unhandled enumerators can point out a new one; the "?"
// after them covers any other value.
const char* partName(AccountPart p) {
  switch (p) {
    case AccountPart::user:
      return "user";
    case AccountPart::boot:
      return "boot";
    case AccountPart::about:
      return "about";
    case AccountPart::update:
      return "update";
    case AccountPart::connection:
      return "connection";
    case AccountPart::status:
      return "status";
    case AccountPart::askNotif:
      return "askNotif";
  }
  return "?";
}

const char* partName(RoomPart p) {
  switch (p) {
    case RoomPart::rooms:
      return "rooms";
    case RoomPart::floorRoom:
      return "floorRoom";
    case RoomPart::friends:
      return "friends";
    case RoomPart::notices:
      return "notices";
    case RoomPart::people:
      return "people";
  }
  return "?";
}

const char* partName(PresencePart p) {
  switch (p) {
    case PresencePart::presence:
      return "presence";
    case PresencePart::statuses:
      return "statuses";
    case PresencePart::hidden:
      return "hidden";
  }
  return "?";
}

const char* partName(ChatPart p) {
  switch (p) {
    case ChatPart::messages:
      return "messages";
    case ChatPart::typing:
      return "typing";
    case ChatPart::open:
      return "open";
  }
  return "?";
}

const char* partName(ItemPart p) {
  switch (p) {
    case ItemPart::items:
      return "items";
    case ItemPart::seen:
      return "seen";
  }
  return "?";
}

// Declared ahead because Row's functions take the fixture by reference, while the fixture's rows()
// returns Rows.
class NoticesTest;

// One row: what holds before, what happens, and every notice that is then heard.
struct Row {
  // Also the last piece of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // May be empty: the test checks it before calling. What it causes is not recorded.
  std::function<void(NoticesTest&)> before;
  // Must be set, as it is called unchecked. It has to wait for its own effects, since the notices
  // are compared as soon as it returns.
  std::function<void(NoticesTest&)> make;
  // The order does not matter, but a notice listed once must be heard exactly once.
  QStringList heard;
};

// GoogleTest prints a failing parameter with this; otherwise it would show the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.name;
}

class NoticesTest : public SessionTest {
 public:
  // Static, since the rows are needed before any fixture exists. As a member it also lets its
  // lambdas use the protected helpers.
  static std::vector<Row> rows();

 protected:
  static constexpr qint64 kMarker = 1000;  // quiet()'s senders are above it

  void SetUp() override {
    // Sky is member 1 of the first room, after me. The renames below reach that entry by its
    // index.
    rooms = Json::array({room(kFloor, "연못", {meJson, user(kSky, "하늘")}), room(4, "숲", {meJson})});
    // The handler reads the member at each request, so a change to rooms is served from the next
    // GET on; the friends handler does the same.
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    // Set before signing in, so that the session comes up with room 3 on the floor, as the wait
    // below requires.
    await(Prefs::setLastRoom(kFloor));
    startSignedIn();
    ASSERT_TRUE(until([&] { return s->roomId() == kFloor && s->friendsLoaded() && s->chat().store; }));
    quiet();
  }

  // ---- what is heard ----

  // From now on every notice of the stores is written down as "store:part[:key]".
  void record() {
    heard.clear();
    // The old listeners are let go before new ones are added, because the title test records once
    // for each of its cases.
    subs.clear();
    subs.push_back(
        s->account().listen([this](AccountPart p) { heard << QStringLiteral("account:") + partName(p); }));
    subs.push_back(
        s->roomStore().listen([this](RoomPart p) { heard << QStringLiteral("room:") + partName(p); }));
    subs.push_back(s->presenceStore().listen(
        [this](PresencePart p) { heard << QStringLiteral("presence:") + partName(p); }));
    subs.push_back(s->chatStore().listen([this](const ChatChange& c) {
      // A key such as "d1001" gives dm 1001, above the marker, and is left out; "d8" is written
      // down.
      const std::optional<Conv> conv = Conv::fromKey(c.key);
      if (conv && conv->dm > kMarker) return;  // quiet()'s
      heard << QStringLiteral("chat:") + partName(c.part) + u':' + c.key;
    }));
    // The key here is the room's number, as in "item:items:3", or nothing after the last colon
    // when the change has no room.
    subs.push_back(s->itemNotices().listen([this](const ItemChange& c) {
      heard << QStringLiteral("item:") + partName(c.part) + u':' +
                   (c.room ? QString::number(*c.room) : QString());
    }));
  }
  std::string heardText() const { return heard.join(u' ').toStdString(); }

  // Lets every frame the server sent before arrive and be handled: someone new types to me, which no
  // store of the test tells.
  void quiet() {
    // Each call needs a sender not used before: 1001, then 1002 and so on. With a repeated one,
    // the mark left by an earlier call could end the wait before the new frame arrived.
    const qint64 from = kMarker + (++marks);
    server.push({{"t", "typing"}, {"conv", {{"dm", kMe}}}, {"from", from}});
    // Frames arrive in the order they were pushed, so once this one shows, those before it have
    // been handled too.
    ASSERT_TRUE(until([&] { return s->chat().typingIn(QStringLiteral("d%1").arg(from)).contains(from); }));
    // A few turns of the event loop let work that the handlers queued run as well.
    for (int i = 0; i < 3; ++i)
      QCoreApplication::processEvents();
  }

  // ---- the operations ----

  void chatFrom(int n, qint64 from = kSky, const Json& conv = {{"dm", kMe}}) {
    // conv is written from the sender's side: a chat from Sky to me has my id as its dm, yet is
    // kept here under "d8".
    server.push({{"t", "chat"},
                 {"id", chatId(n)},
                 {"conv", conv},
                 {"text", "안녕"},
                 {"ts", rt.clock.nowMs()},
                 {"from", from}});
    quiet();
  }
  void typing() {
    server.push({{"t", "typing"}, {"conv", {{"dm", kMe}}}, {"from", kSky}});
    quiet();
  }
  // Keeps the new chat's id in mine, which refuse() and the rows for acknowledging and resending
  // need. There is no wait: the notice is expected by the time sendChat returns.
  void send() {
    const std::optional<ChatMsg> sent =
        s->sendChat(*Conv::fromKey(QStringLiteral("d8")), QStringLiteral("잘 가?"));
    ASSERT_TRUE(sent);
    mine = sent->id;
  }
  // Needs send() first, since the refusal names the chat by its id.
  void refuse() {
    server.push({{"t", "chat_err"}, {"id", mine.toStdString()}, {"error", "blocked"}, {"message", "차단"}});
    quiet();
  }
  void itemArrives() {
    // createdAt is in seconds, while a chat's ts is in milliseconds.
    server.push({{"t", "item"},
                 {"item",
                  {{"id", kItem},
                   {"room", kFloor},
                   {"kind", "note"},
                   {"from", kSky},
                   {"to", kMe},
                   {"text", "받아"},
                   {"createdAt", rt.clock.nowMs() / 1000}}}});
    // Waits until the store itself can give the item back, so that opening or deleting it next
    // finds it.
    ASSERT_TRUE(until([&] { return s->store().get(kMe, QString::fromStdString(kItem)).has_value(); }));
    quiet();
  }
  void openIt() {
    await(s->openFromHistory(QString::fromStdString(kItem)));
    quiet();
  }
  // The friend's face, with a version ("ver" 0: none, the picture fetched anew under the same one).
  void newFace(qint64 ver) {
    server.push({{"t", "char"}, {"uid", kSky}, {"ver", ver}});
    quiet();
  }
  // The room list loaded again after the change, the stored titles following it.
  void roomsReload(const std::function<void(Json&)>& change, const QString& key, const char* title) {
    // Changed before the push, because the refresh makes the session fetch the list again and it
    // must get the new one.
    change(rooms);
    server.push({{"t", "refresh"}, {"what", "rooms"}});
    // The entry is used unchecked, so the conversation must already exist: callers make a chat
    // arrive in it first.
    ASSERT_TRUE(until([&] { return s->chat().store->index.find(key)->title == QString::fromUtf8(title); }));
    quiet();
  }
  // Only pushes; the caller waits for the effect it expects.
  void refreshLists() {
    server.push({{"t", "refresh"}, {"what", "rooms"}});
    server.push({{"t", "refresh"}, {"what", "friends"}});
  }

 public:  // what the server answers, changed by the rows and cases
  // Public because the title test's lambdas reach these through a NoticesTest&, which a class
  // derived from it may not do with protected members.
  Json rooms;
  Json friends = Json::array({user(kSky, "하늘")});
  QString mine;  // my last chat's id
  // Never set back within a test, so that quiet()'s senders stay new.
  int marks = 0;
  QStringList heard;
  std::vector<StreamSubscription> subs;
};

// A class of its own, so that the table runs on it while plain NoticesTest cases run once, without
// a parameter.
class NoticesHeard : public NoticesTest, public testing::WithParamInterface<Row> {};

std::vector<Row> NoticesTest::rows() {
  return {
      {"SendAChat", {}, [](NoticesTest& t) { t.send(); }, {"chat:messages:d8"}},
      {"TheServerTakesMyChat",
       [](NoticesTest& t) { t.send(); },
       [](NoticesTest& t) {
         // The acknowledgement names my chat's id and lists Sky as reached, with nobody pending.
         t.server.push({{"t", "chatack"},
                        {"id", t.mine.toStdString()},
                        {"delivered", Json::array({kSky})},
                        {"pending", Json::array()}});
         t.quiet();
       },
       {"chat:messages:d8"}},
      {"TheServerRefusesMyChat",
       [](NoticesTest& t) { t.send(); },
       [](NoticesTest& t) { t.refuse(); },
       {"chat:messages:d8"}},
      {"ARefusedChatSentAgain",
       [](NoticesTest& t) {
         t.send();
         // The refusal comes before recording, so only the change made by sending again is heard.
         t.refuse();
       },
       [](NoticesTest& t) { t.s->resendChat(QStringLiteral("d8"), t.mine); },
       {"chat:messages:d8"}},
      {"AChatArrives", {}, [](NoticesTest& t) { t.chatFrom(1); }, {"chat:messages:d8"}},
      {"AChatArrivesInTheOpenConversation",
       [](NoticesTest& t) { t.s->chatOpened(QStringLiteral("d8")); },
       [](NoticesTest& t) { t.chatFrom(1); },
       {"chat:messages:d8"}},
      {"TheConversationIsRead",
       [](NoticesTest& t) { t.chatFrom(1); },
       [](NoticesTest& t) { t.s->markChatRead(QStringLiteral("d8")); },
       {"chat:messages:d8"}},
      {"ReadAgainChangesNothing",
       [](NoticesTest& t) {
         t.chatFrom(1);
         t.s->markChatRead(QStringLiteral("d8"));
       },
       [](NoticesTest& t) { t.s->markChatRead(QStringLiteral("d8")); },
       {}},
      {"MyChatFromAnotherDevice",
       {},
       [](NoticesTest& t) {
         // My own chat, sent elsewhere: its dm is Sky, so it lands in "d8" just like one from Sky.
         t.chatFrom(1, kMe, {{"dm", kSky}});
       },
       {"chat:messages:d8"}},
      {"TheFriendReadsMyChat",
       [](NoticesTest& t) { t.send(); },
       [](NoticesTest& t) {
         t.server.push(
             {{"t", "chatread"}, {"conv", {{"dm", kMe}}}, {"by", kSky}, {"upTo", t.rt.clock.nowMs()}});
         t.quiet();
       },
       {"chat:messages:d8"}},
      {"TheFriendTypes", {}, [](NoticesTest& t) { t.typing(); }, {"chat:typing:d8"}},
      {"ATypistsChatHeardAgainEndsTheTyping",
       [](NoticesTest& t) {
         // The id is used again in the next step. A chat already held adds no message and gives no
         // messages notice, but it still ends its sender's typing.
         t.chatFrom(1);
         t.typing();
       },
       [](NoticesTest& t) { t.chatFrom(1); },
       {"chat:typing:d8"}},
      {"ATypingMarkLapses",
       [](NoticesTest& t) { t.typing(); },
       [](NoticesTest& t) {
         // One past the time a mark is shown. Marks left by quiet() may lapse as well, but the
         // listener leaves their keys out.
         t.rt.clock.advance(ChatRelay::typingShown + 1);
         t.quiet();
       },
       {"chat:typing:d8"}},
      {"AFriendsNewFace", {}, [](NoticesTest& t) { t.newFace(3); }, {"room:people"}},
      {"AFriendsFaceFetchedAgain", {}, [](NoticesTest& t) { t.newFace(0); }, {"room:people"}},
      // The conversation's stored title rides on the list's notice.
      {"ARoomIsRenamed",
       [](NoticesTest& t) {
         // Gives the room's conversation a stored entry, without which there would be no title to
         // follow.
         t.chatFrom(1, kSky, {{"room", kFloor}});
       },
       [](NoticesTest& t) { t.roomsReload([](Json& r) { r[0]["name"] = "큰 연못"; }, "r3", "큰 연못"); },
       {"room:rooms"}},
      {"AFriendIsRenamedInTheRoom",
       [](NoticesTest& t) { t.chatFrom(1); },
       [](NoticesTest& t) {
         // Only the room's member record changes; the friend list keeps the old name, and the
         // title of "d8" still follows.
         t.roomsReload([](Json& r) { r[0]["members"][1]["nickname"] = "파란하늘"; }, "d8", "파란하늘");
       },
       {"room:rooms"}},
      {"AnItemArrives", {}, [](NoticesTest& t) { t.itemArrives(); }, {"item:items:3"}},
      {"IThrowANote",
       {},
       [](NoticesTest& t) {
         ThrowArgs args;
         args.kind = ItemKind::note;
         args.text = QStringLiteral("던져");
         args.room = kFloor;
         args.to = kSky;
         auto thrown = capture(t.s->throwItem(args));
         ASSERT_TRUE(thrown.wait());
         t.quiet();
       },
       {"item:items:3"}},
      {"IOpenAnItemInTheHistory",
       [](NoticesTest& t) { t.itemArrives(); },
       [](NoticesTest& t) { t.openIt(); },
       {"item:items:3"}},
      {"OpeningItAgainChangesNothing",
       [](NoticesTest& t) {
         t.itemArrives();
         // The first opening is done before recording, so the second must be silent.
         t.openIt();
       },
       [](NoticesTest& t) { t.openIt(); },
       {}},
      {"IDeleteAnItem",
       [](NoticesTest& t) { t.itemArrives(); },
       [](NoticesTest& t) {
         // The notice of a deletion still carries the item's room, 3.
         await(t.s->deleteItem(QString::fromStdString(kItem)));
         t.quiet();
       },
       {"item:items:3"}},
      {"MyStatus",
       {},
       [](NoticesTest& t) {
         // My own status is told by the account store, while a friend's, in the next row, is told
         // by the presence store.
         await(t.s->setStatus(Status::busy));
         t.quiet();
       },
       {"account:status"}},
      {"AFriendsStatus",
       {},
       [](NoticesTest& t) {
         t.server.push({{"t", "status"}, {"uid", kSky}, {"v", "busy"}});
         t.quiet();
       },
       {"presence:statuses"}},
  };
}

TEST_P(NoticesHeard, EachChangeOnceUnderItsPart) {
  const Row& row = GetParam();
  if (row.before) row.before(*this);
  // Anything still on its way from the preparation is handled here, before the listeners exist, so
  // it cannot be counted as the row's own.
  quiet();
  record();
  row.make(*this);
  // Both lists are sorted, which frees the order but keeps repeats: a notice heard twice where one
  // is wanted still fails.
  heard.sort();
  QStringList want = row.heard;
  want.sort();
  EXPECT_EQ(heardText(), want.join(u' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Operations, NoticesHeard, testing::ValuesIn(NoticesTest::rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           // Ends the test's name with the row's, as in
                           // Operations/NoticesHeard.EachChangeOnceUnderItsPart/SendAChat.
                           return std::string(info.param.name);
                         });

// A conversation keeps the name it was last shown under, its room's or its person's, written as that name
// changes and told by the name's own notice, so that it still reads so once the room or the person is
// gone, though nothing read the conversation list in between.
TEST_F(NoticesTest, AStoredTitleFollowsTheNameAndOutlivesIt) {
  const struct {
    const char* key;
    // This and forget change only what the server would answer; refreshLists() then makes the
    // session read it.
    std::function<void(NoticesTest&)> rename;
    std::function<void(NoticesTest&)> forget;
    // Tells when the session has taken in the loss, so that the title is not checked too early.
    std::function<bool(const Session&)> gone;
    const char* title;
  } cases[] = {
      {"d8",
       [](NoticesTest& t) {
         t.friends[0]["nickname"] = "파란하늘";
         t.rooms[0]["members"][1]["nickname"] = "파란하늘";
       },
       [](NoticesTest& t) {
         // Sky has to leave both the friend list and the room, since either could still supply the
         // person's record.
         t.friends = Json::array();
         t.rooms[0]["members"].erase(1);
       },
       [](const Session& s) { return !s.userOf(kSky); }, "파란하늘"},
      {"r3", [](NoticesTest& t) { t.rooms[0]["name"] = "큰 연못"; }, [](NoticesTest& t) { t.rooms.erase(0); },
       [](const Session& s) { return !s.roomById(kFloor); }, "큰 연못"},
  };
  // One chat in each conversation creates the entries that stored() reads unchecked. The ids
  // differ, so the second is not taken for a repeat.
  chatFrom(1, kSky, {{"room", kFloor}});
  chatFrom(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const QString key = QString::fromUtf8(c.key), title = QString::fromUtf8(c.title);
    // Reads the index directly: going through chatList() would leave open whether that read had
    // written the title.
    const auto stored = [&] { return s->chat().store->index.find(key)->title; };
    record();
    c.rename(*this);
    refreshLists();
    ASSERT_TRUE(until([&] { return stored() == title; })) << stored().toStdString();
    quiet();
    // The new title must not be announced as a change of messages.
    EXPECT_EQ(heard.count(QStringLiteral("chat:messages:") + key), 0) << heardText();

    c.forget(*this);
    refreshLists();
    ASSERT_TRUE(until([&] { return c.gone(*s); }));
    quiet();
    EXPECT_EQ(stored(), title);
    const QList<ChatEntry> list = s->chatList();
    const auto row = std::find_if(list.begin(), list.end(), [&](const ChatEntry& e) { return e.key == key; });
    // A person's conversation stays in the list under the kept title. A room's leaves the list
    // with the room, but convTitle still gives its last name.
    if (key.startsWith(u'd')) {
      ASSERT_NE(row, list.end());
      EXPECT_EQ(row->title, title);
    } else {
      EXPECT_EQ(row, list.end());
      EXPECT_EQ(s->convTitle(*Conv::fromKey(key)), title);
    }
  }
}

}  // namespace
