// Every screen follows what it shows while it stays open: one table of screens and the changes each shows,
// made through the fake server or the session's own operations, read off what the screen holds as words
// ("name:8=하늘", "row:<id>", "conn:down"); and a change a screen does not show (a chat in another
// conversation, someone typing, a presence list) leaves it alone, not built again.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <ostream>

#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/overlay/desk_strip.h"
#include "app/screens/character_screen.h"
#include "app/screens/chat_list_screen.h"
#include "app/screens/chat_screen.h"
#include "app/screens/friends_rows.h"
#include "app/screens/friends_screen.h"
#include "app/screens/history_screen.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "app/screens/home_screen.h"
#include "app/screens/room_card.h"
#include "app/screens/rooms_screen.h"
#include "app/screens/settings_screen.h"
#include "app/screens/throw_parts.h"
#include "app/screens/throw_sheet.h"
#include "app/screens/throw_sheet_state.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/item_timeline_body.h"
#include "app/ui/memory_feed.h"
#include "app/ui/message_list.h"
#include "app/ui/status_ui.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/capture.h"
#include "tests/support/fake_characters.h"

namespace {

constexpr qint64 kSky = 8;    // a friend, in both rooms
constexpr qint64 kStar = 10;  // the floor room's third member
constexpr qint64 kMoon = 11;  // the messenger room's third member
// The ids also appear spelled out in the case table: "r4" and "r6" are the conversations of these
// rooms, "d8" is the direct one with kSky, and words such as "status:8=busy" or "room:6=" carry
// them too. A new value here has to be carried over to those strings.
constexpr qint64 kFloor = 4, kTalk = 6;

// Each person starts with character version 0, so a word like "face:8=3" can't be on a screen
// before the change that sets version 3.
Json user(qint64 id, const char* nick) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nick},
          {"charVersion", 0}};
}

// The owner, 7, is kMe. The kind tells the two rooms of the bench apart: "character" for the floor
// room, "messenger" for the other.
Json room(qint64 id, const char* name, Json members, const char* kind) {
  return {{"id", id},     {"name", name},       {"ownerId", 7},
          {"kind", kind}, {"members", members}, {"createdAt", 1'700'000'000}};
}

// Pads the number with zeros to 32 digits, so chatId(2) is "c-", then 31 zeros, then 2. The same
// number gives the same id, which lets the table name a row before its chat has been sent; chats
// 1, 2 and 3 belong to different steps and never collide.
std::string chatId(int n) {
  return QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

// The letter repeated 32 times after "i-". 'a' is the photo that arrives while the screen is open
// and 'd' the one posted before it opened, so the two are never mistaken for each other.
std::string itemId(char c) {
  return "i-" + std::string(32, c);
}

// Encodes a small one-colour picture as a real JPEG rather than filler bytes, so that an item
// carrying it holds an image that can be decoded.
std::string photoBase64() {
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(QColor(120, 180, 230));
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG");
  return out.toBase64().toStdString();
}

// Statuses are compared by the name the protocol uses, so "busy" in the table is the same spelling
// that make() pushes from the server.
QString wire(Status s) {
  return QString(kinds::wire(s));
}

enum class Screen {
  home,
  chatList,
  conversation,
  pane,
  friends,
  rooms,
  throwSheet,
  history,
  character,
  settings,
  strip,  // the desktop strip with its pane open on the conversation list
};
// make() carries out each of these. Three need something to exist before the screen opens, which
// prepare() provides: itemDeleted, delivery and chatTaken. connectionBack needs the connection
// dropped while the screen is already open, which beforeChange() does.
enum class Change {
  chat,              // a chat from the friend in the conversation shown
  chatElsewhere,     // a chat in another conversation
  itemArrives,       // the friend posts a photo into the messenger room
  itemPosted,        // I post a note for the friend into the messenger room (for the sheet: the floor)
  itemDeleted,       // the friend's photo, deleted as its detail does
  delivery,          // my note for the friend reaches them
  chatTaken,         // the server takes my chat
  statusMessage,     // the friend's status by its own message
  statusInPresence,  // the friend's status in the floor room's presence list
  rename,            // the friend takes another name
  newFace,           // the friend draws a new character
  myNewFace,         // I draw a new character
  roomChange,        // both rooms are renamed
  connectionGoes,    // the socket drops
  connectionBack,    // and comes back
  myStatus,          // I choose another status
  typing,            // the friend types in our direct conversation
  presenceAgain,     // the floor room's presence list again, nobody's status changed
};

// The result becomes part of a test's name, so it must be made of letters, digits or underscores.
// Without a default branch, a compiler can point out an enumerator that was added and not named
// here; the "?" after the switch is for a value outside the enum.
const char* nameOf(Screen s) {
  switch (s) {
    case Screen::home:
      return "Home";
    case Screen::chatList:
      return "ChatList";
    case Screen::conversation:
      return "Conversation";
    case Screen::pane:
      return "StripPane";
    case Screen::friends:
      return "Friends";
    case Screen::rooms:
      return "Rooms";
    case Screen::throwSheet:
      return "ThrowSheet";
    case Screen::history:
      return "History";
    case Screen::character:
      return "Character";
    case Screen::settings:
      return "Settings";
    case Screen::strip:
      return "Strip";
  }
  return "?";
}

const char* nameOf(Change c) {
  switch (c) {
    case Change::chat:
      return "Chat";
    case Change::chatElsewhere:
      return "ChatElsewhere";
    case Change::itemArrives:
      return "ItemArrives";
    case Change::itemPosted:
      return "ItemPosted";
    case Change::itemDeleted:
      return "ItemDeleted";
    case Change::delivery:
      return "Delivery";
    case Change::chatTaken:
      return "ChatTaken";
    case Change::statusMessage:
      return "StatusMessage";
    case Change::statusInPresence:
      return "StatusInPresence";
    case Change::rename:
      return "Rename";
    case Change::newFace:
      return "NewFace";
    case Change::myNewFace:
      return "MyNewFace";
    case Change::roomChange:
      return "RoomChange";
    case Change::connectionGoes:
      return "ConnectionGoes";
    case Change::connectionBack:
      return "ConnectionBack";
    case Change::myStatus:
      return "MyStatus";
    case Change::typing:
      return "Typing";
    case Change::presenceAgain:
      return "PresenceAgain";
  }
  return "?";
}

// One row: on this screen (a conversation: this one), this change makes the word appear (or leave); with
// no word, the screen does not show the change and is not built again for it.
struct Case {
  Screen screen;
  Change change;
  const char* key;  // the conversation shown; "" for other screens
  // Compared whole with one entry of shown(), not searched for inside it: "status:8=busy" doesn't
  // match "status:8=away". The pointer is kept as it is, so the text must outlive the table: a
  // literal, or a string with static lifetime such as kChat.
  const char* word;
  bool appears = true;
};

// The test framework prints a failing case through this, for example Home/ConnectionGoes
// "conn:down", in place of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << nameOf(c.screen) << '/' << nameOf(c.change) << " \"" << c.word << '"';
}

// These three stay at namespace scope because cases keep pointers from their c_str(). Their ids
// must match the ones the steps use: 'a' and chat 2 in make(), 'd' in prepare().
const std::string kArrived = "row:" + itemId('a');  // the friend's photo
const std::string kKept = "row:" + itemId('d');     // a photo the friend posted before the screen opened
const std::string kChat = "row:" + chatId(2);

// The rows that say the same of both forms of the conversation.
std::vector<Case> conversationCases(Screen s) {
  // The key decides what a row can show: the direct conversation "d8" has the friend's status and
  // takes its title from their name, while "r6" takes its title from the room and receives the
  // items. The same typing message is therefore a visible change for "d8" and a foreign one for
  // "r6".
  return {
      {s, Change::chat, "d8", kChat.c_str()},
      {s, Change::itemArrives, "r6", kArrived.c_str()},
      // Items alone are a conversation: the invitation to talk leaves the list.
      {s, Change::itemArrives, "r6", "empty", false},
      {s, Change::itemPosted, "r6", "text:나도 던졌어"},
      {s, Change::itemDeleted, "r6", kKept.c_str(), false},
      {s, Change::chatTaken, "d8", "sending", false},
      {s, Change::statusMessage, "d8", "status:8=busy"},
      {s, Change::statusInPresence, "d8", "status:8=away"},
      {s, Change::rename, "d8", "name:8=파란하늘"},
      {s, Change::rename, "d8", "title=파란하늘"},
      {s, Change::newFace, "d8", "face:8=3"},
      {s, Change::roomChange, "r6", "title=새 수다방"},
      {s, Change::typing, "d8", "typing"},
      {s, Change::chatElsewhere, "d8", ""},
      {s, Change::chatElsewhere, "r6", ""},
      {s, Change::typing, "r6", ""},
      {s, Change::presenceAgain, "d8", ""},
  };
}

std::vector<Case> allCases() {
  std::vector<Case> out = {
      {Screen::home, Change::statusMessage, "", "status:8=busy"},
      {Screen::home, Change::statusInPresence, "", "status:8=away"},
      {Screen::home, Change::rename, "", "name:8=파란하늘"},
      {Screen::home, Change::newFace, "", "face:8=3"},
      {Screen::home, Change::roomChange, "", "room=숲속 마을"},
      {Screen::home, Change::connectionGoes, "", "conn:down"},
      {Screen::home, Change::connectionBack, "", "conn:down", false},
      {Screen::home, Change::myStatus, "", "mystatus=busy"},
      {Screen::home, Change::typing, "", ""},

      {Screen::chatList, Change::chat, "", "preview:d8=새 소식 왔어"},
      {Screen::chatList, Change::statusMessage, "", "status:8=busy"},
      {Screen::chatList, Change::statusInPresence, "", "status:8=away"},
      {Screen::chatList, Change::rename, "", "title:d8=파란하늘"},
      {Screen::chatList, Change::newFace, "", "face:8=3"},
      {Screen::chatList, Change::roomChange, "", "title:r6=새 수다방"},
      {Screen::chatList, Change::typing, "", ""},
      {Screen::chatList, Change::presenceAgain, "", ""},

      {Screen::friends, Change::statusMessage, "", "status:8=busy"},
      {Screen::friends, Change::statusInPresence, "", "status:8=away"},
      {Screen::friends, Change::rename, "", "name:8=파란하늘"},
      {Screen::friends, Change::newFace, "", "face:8=3"},

      {Screen::rooms, Change::statusMessage, "", "status:8=busy"},
      {Screen::rooms, Change::statusInPresence, "", "status:8=away"},
      {Screen::rooms, Change::rename, "", "name:8=파란하늘"},
      {Screen::rooms, Change::newFace, "", "face:8=3"},
      {Screen::rooms, Change::roomChange, "", "room:6=새 수다방"},

      // The sheet for the messenger room: the friend's chip counts what waits for them.
      {Screen::throwSheet, Change::itemPosted, "", "pending:8=1"},
      {Screen::throwSheet, Change::delivery, "", "pending:8=1", false},
      {Screen::throwSheet, Change::rename, "", "name:8=파란하늘"},

      {Screen::history, Change::itemArrives, "", kArrived.c_str()},
      {Screen::history, Change::itemPosted, "", "text:나도 던졌어"},
      {Screen::history, Change::itemDeleted, "", kKept.c_str(), false},
      {Screen::history, Change::delivery, "", "delivery:전달 대기", false},

      {Screen::character, Change::myNewFace, "", "label:먼저 캐릭터를 골라요 👇", false},

      // "보관함 N개 · 보낼 함 M개": the items kept and those waiting to go.
      {Screen::settings, Change::itemArrives, "", "info:보관함 1개"},
      {Screen::settings, Change::itemPosted, "", "info:보낼 함 1개"},
      {Screen::settings, Change::delivery, "", "info:보낼 함 1개", false},
      {Screen::settings, Change::itemDeleted, "", "info:보관함 1개", false},
      {Screen::settings, Change::myStatus, "", "status=바쁨"},
      {Screen::settings, Change::chat, "", ""},
      {Screen::settings, Change::typing, "", ""},
      {Screen::settings, Change::statusMessage, "", ""},

      {Screen::strip, Change::chat, "", "preview:d8=새 소식 왔어"},
      {Screen::strip, Change::itemArrives, "", "inbox=1"},
      {Screen::strip, Change::rename, "", "title:d8=파란하늘"},
      {Screen::strip, Change::roomChange, "", "room=숲속 마을"},
      {Screen::strip, Change::roomChange, "", "title:r6=새 수다방"},
      {Screen::strip, Change::myStatus, "", "mystatus=busy"},
      {Screen::strip, Change::typing, "", ""},
      {Screen::strip, Change::presenceAgain, "", ""},
      {Screen::strip, Change::statusMessage, "", ""},
  };
  // Both forms get the same rows, so a word added to conversationCases() must hold for the full
  // screen and for the narrow pane, although shown() reads their titles from different widgets.
  for (Screen s : {Screen::conversation, Screen::pane})
    for (const Case& c : conversationCases(s))
      out.push_back(c);
  return out;
}

}  // namespace

// Each test runs in a fixed order: SetUp brings the session to a known state, prepare() adds what
// the change needs, open() puts the screen up, beforeChange() makes the last adjustment and make()
// causes the change. The server's answers are built from me, rooms and friends, so a step edits
// those and then pushes a message.
class ScreensFollow : public ScreenRig, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    // The order matters later: the change of room names addresses the floor room as rooms[0] and
    // the messenger room as rooms[1]. The friend is in both rooms, so one rename has to reach
    // both.
    rooms = Json::array(
        {room(kFloor, "숲", Json::array({me, user(kSky, "하늘"), user(kStar, "별")}), "character"),
         room(kTalk, "수다방", Json::array({me, user(kSky, "하늘"), user(kMoon, "달")}), "messenger")});
    // The friend must come first, because forEachSky() takes friends[0] without looking at the id.
    friends = Json::array({user(kSky, "하늘"), user(12, "구름")});
    // These answers are worked out at each request from the current members. The rig's own answer
    // for this path was built once from me and would keep showing the old character version after
    // myNewFace.
    server.on("GET", "/api/me", [this](const FakeRequest&) { return FakeResponse::json(me); });
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    tokenStored();
    startIdle();
    // The end of booting is not enough to go on: the steps below need the socket for pushed
    // messages, both rooms for joining, and the chat store that chatFrom() searches.
    ASSERT_TRUE(until([&] {
      return session->connected() && session->friendsLoaded() && session->rooms().size() == 2 &&
             session->chat().store;
    }));
    // The session may already have settled on the floor room by itself, so it joins only if it is
    // somewhere else. The presence pushed next is for this room.
    if (session->roomId() != kFloor) await(session->joinRoom(kFloor));
    ASSERT_EQ(session->roomId(), kFloor);
    // Gives the friend a starting status different from the "busy" and "away" that the cases look
    // for, so neither word is there before its change.
    presence("online");
    ASSERT_TRUE(until([&] { return session->presence().contains(kSky); }));
    // The friend already said something in the direct conversation, so that its rows show their face.
    chatFrom(1, "안녕!", {{"dm", kMe}}, QStringLiteral("d8"));
  }

  // ---- the changes ----

  void presence(const char* skyStatus) {
    // Pushes without waiting, because what counts as arrival differs by caller: SetUp waits for
    // the friend to be listed, presenceAgain for a notice from the store, and the status cases for
    // the word on the screen.
    server.push({{"t", "presence"},
                 {"room", kFloor},
                 {"kind", "character"},
                 {"members",
                  Json::array({{{"id", kMe}, {"online", true}, {"here", true}},
                               {{"id", kSky}, {"online", true}, {"here", true}, {"status", skyStatus}}})}});
  }
  // The conversation is named from two sides. The message says {"dm": 7}, addressed to me, while
  // key is where my store files it, "d8", after the sender. Returning only once the chat is in the
  // store means that the session has handled the message by then.
  void chatFrom(int n, const char* text, Json conv, const QString& key) {
    const QString id = QString::fromStdString(chatId(n));
    server.push({{"t", "chat"},
                 {"id", chatId(n)},
                 {"conv", conv},
                 {"text", text},
                 {"ts", rt.clock.nowMs()},
                 {"from", kSky}});
    ASSERT_TRUE(
        until([&] { return session->chat().store && session->chat().store->find(key, id).has_value(); }));
  }
  // createdAt is in seconds, hence the division by 1000, while a chat's ts is in milliseconds.
  // Both come from the fake clock. The wait looks in my own store, under kMe, so the photo is kept
  // before anything else goes on.
  void photoFromSky(char id) {
    const QString sid = QString::fromStdString(itemId(id));
    server.push({{"t", "item"},
                 {"item",
                  {{"id", itemId(id)},
                   {"room", kTalk},
                   {"kind", "photo"},
                   {"from", kSky},
                   {"to", kMe},
                   {"text", "바다 보러 왔어"},
                   {"image", photoBase64()},
                   {"createdAt", rt.clock.nowMs() / 1000}}}});
    ASSERT_TRUE(until([&] { return session->store().get(kMe, sid).has_value(); }));
  }
  // Goes through the session's own operation, so the note counts as mine. The checks are EXPECT
  // because ASSERT returns without a value and can't be used in a function that returns one; if
  // the throw doesn't finish, the id comes back empty.
  QString postNote(const char* text) {
    ThrowArgs args;
    args.kind = ItemKind::note;
    args.text = QString::fromUtf8(text);
    args.paper = QStringLiteral("#fff4c2");
    args.room = postRoom;
    args.to = kSky;
    auto thrown = capture(session->throwItem(args));
    EXPECT_TRUE(thrown.wait());
    return thrown.done() ? thrown.get().id : QString();
  }
  // The message names a list and carries no contents, so rooms or friends must be edited before it
  // is sent: whoever asks again then gets the new data.
  void refresh(const char* what) { server.push({{"t", "refresh"}, {"what", what}}); }
  // The same person is stored once in the friend list and once in each room. All copies change
  // together, otherwise the lists would answer with two different names or faces for one id, and
  // the screen would depend on which was read last.
  void forEachSky(const std::function<void(Json&)>& change) {
    change(friends[0]);
    for (Json& r : rooms)
      for (Json& m : r["members"])
        if (m.value("id", 0) == kSky) change(m);
  }

  // What must hold before the screen opens for the change to be made on it.
  void prepare(const Case& c) {
    // The throw sheet counts what waits on the floor's room.
    postRoom = c.screen == Screen::throwSheet ? kFloor : kTalk;
    // Posted before the screen opens, so that the row is already there and its leaving can be
    // seen. make() deletes the item by the same letter.
    if (c.change == Change::itemDeleted) photoFromSky('d');
    // The id is kept because the delivery message has to name this very note. Until then the note
    // counts as waiting, which gives the sheet its "pending:8=1" and the settings their "보낼 함 1개".
    if (c.change == Change::delivery) posted = postNote("전할 쪽지");
    if (c.change == Change::chatTaken) {
      // Sent before the screen opens and acknowledged only in make(), so the row can be seen as
      // "sending" in between. The id is kept for that acknowledgement.
      const std::optional<ChatMsg> sent =
          session->sendChat(*Conv::fromKey(QStringLiteral("d8")), QStringLiteral("잘 가니?"));
      ASSERT_TRUE(sent);
      posted = sent->id;
    }
  }
  // Before the change, with the screen open.
  void beforeChange(Change c) {
    // The drop happens with the screen open, so that it shows "conn:down" first and the case can
    // watch the word leave. Waiting for the session to notice keeps make() from taking the old
    // connection for the new one.
    if (c == Change::connectionBack) {
      server.dropAll();
      ASSERT_TRUE(until([&] { return !session->connected(); }));
    }
  }
  // A change that some row lists with an empty word must not return before the session has handled
  // it: chat, chatElsewhere, statusMessage, typing and presenceAgain all wait here. Otherwise the
  // refresh count would be compared before the message arrived and the test would pass without
  // checking anything. The other changes may return early, since the test then waits for their
  // word.
  void make(Change c) {
    switch (c) {
      case Change::chat:
        chatFrom(2, "새 소식 왔어", {{"dm", kMe}}, QStringLiteral("d8"));
        break;
      case Change::chatElsewhere:
        chatFrom(3, "다른 방 이야기", {{"room", kFloor}}, QStringLiteral("r4"));
        break;
      case Change::itemArrives:
        photoFromSky('a');
        break;
      case Change::itemPosted:
        postNote("나도 던졌어");
        break;
      case Change::itemDeleted:
        await(session->deleteItem(QString::fromStdString(itemId('d'))));
        break;
      case Change::delivery:
        server.push({{"t", "delivered"}, {"id", posted.toStdString()}, {"to", kSky}});
        break;
      case Change::chatTaken:
        server.push({{"t", "chatack"}, {"id", posted.toStdString()}, {"pending", Json::array()}});
        break;
      case Change::statusMessage:
        server.push({{"t", "status"}, {"uid", kSky}, {"v", "busy"}});
        ASSERT_TRUE(until([&] { return session->statusOf(kSky) == Status::busy; }));
        break;
      case Change::statusInPresence:
        presence("away");
        break;
      case Change::rename:
        // The data comes first and the two messages after it. Both lists carry the nickname, so
        // both are announced.
        forEachSky([](Json& u) { u["nickname"] = "파란하늘"; });
        refresh("friends");
        refresh("rooms");
        break;
      case Change::newFace:
        // The pushed message carries the new version itself. The lists are changed as well, so
        // that a later reading of them doesn't bring version 0 back.
        forEachSky([](Json& u) { u["charVersion"] = 3; });
        server.push({{"t", "char"}, {"uid", kSky}, {"ver", 3}});
        break;
      case Change::myNewFace:
        // Changed before the push, so that a request for my profile made in answer to it already
        // finds version 2.
        me["charVersion"] = 2;
        server.push({{"t", "char"}, {"uid", kMe}, {"ver", 2}});
        break;
      case Change::roomChange:
        rooms[0]["name"] = "숲속 마을";
        rooms[1]["name"] = "새 수다방";
        refresh("rooms");
        break;
      case Change::connectionGoes:
        server.dropAll();
        break;
      case Change::connectionBack:
        // The next try comes on the fake clock.
        ASSERT_TRUE(until([&] {
          // Each round of the wait moves the fake time on by half a second, so the test needn't
          // know how long the session holds off before it tries again. Real time passing would not
          // bring that moment nearer.
          rt.clock.advance(500);
          return session->connected();
        }));
        break;
      case Change::myStatus:
        await(session->setStatus(Status::busy));
        break;
      case Change::typing:
        server.push({{"t", "typing"}, {"conv", {{"dm", kMe}}}, {"from", kSky}});
        ASSERT_TRUE(until([&] { return session->chat().typingIn(QStringLiteral("d8")).contains(kSky); }));
        break;
      case Change::presenceAgain: {
        // The list is the same as the one SetUp sent, so nothing in the session's state tells that
        // it came a second time. The store's notice is the one sign to wait for, and the listener
        // has to be in place before the push.
        bool told = false;
        const auto heard = session->presenceStore().listen([&](PresencePart) { told = true; });
        presence("online");
        ASSERT_TRUE(until([&] { return told; }));
        break;
      }
    }
  }

  // ---- the screens ----

  void open(const Case& c) {
    // Besides showing the screen, the branches wait for loading that the screen starts by itself,
    // so that it isn't counted or read as the effect of the case's change. page ends up as the
    // widget whose type shown() and refreshes() test for.
    switch (c.screen) {
      case Screen::home: {
        // Once shown, the page loads the notices and may ask about notifications: changes of its own,
        // over before the case's.
        bool noticesLoaded = false;
        // Listening starts before the page is shown, so the notice can't slip by in between. The
        // flag stays true once set, even if notices about other parts follow.
        const auto heard = session->roomStore().listen(
            [&](RoomPart p) { noticesLoaded = noticesLoaded || p == RoomPart::notices; });
        page = show(new HomeScreen(ctx()));
        ASSERT_TRUE(until([&] { return noticesLoaded && !session->askNotif(); }));
        break;
      }
      case Screen::chatList:
        page = show(new ChatListScreen(ctx()));
        break;
      case Screen::conversation:
        page = show(new ChatScreen(ctx(), QString::fromUtf8(c.key)));
        break;
      case Screen::pane:
        // What the desktop strip's pane holds.
        page = show(new ChatScreen(ctx(), QString::fromUtf8(c.key), nullptr, true), QSize(360, 520));
        break;
      case Screen::friends:
        page = show(new FriendsScreen(ctx()));
        break;
      case Screen::rooms:
        page = show(new RoomsScreen(ctx()));
        break;
      case Screen::throwSheet: {
        // The sheet opens over a page, so an empty one goes in first. What the case looks at is
        // the content of the overlay's top layer, not the page underneath, and it is taken once it
        // has the expected type.
        show(new QWidget);
        launch(throw_sheet::showThrowSheet(host->base(), ctx(), ThrowSheet{kSky}));
        ASSERT_TRUE(
            until([&] { return host->top() && qobject_cast<ThrowSheetState*>(host->top()->content()); }));
        page = host->top()->content();
        break;
      }
      case Screen::history:
        page = show(new HistoryScreen(ctx()));
        break;
      case Screen::character: {
        auto* p = show(new CharacterScreen(ctx()));
        page = p;
        ASSERT_TRUE(
            until([&] { return !p->presets().isEmpty() && !p->galleryLoading() && !p->lib().loading; }));
        break;
      }
      case Screen::settings: {
        auto* settings = show(new SettingsScreen(ctx()));
        page = settings;
        // It asks whether notifications are allowed, and shows the answer.
        ASSERT_TRUE(until([&] { return settings->permission().has_value(); }));
        break;
      }
      case Screen::strip: {
        auto* strip = show(new DeskStrip(ctx()), QSize(400, 700));
        page = strip;
        // Opened without naming a conversation, which leaves the pane on its list. The wait for
        // rows matters because the titles and previews in shown() are read from them.
        launch(strip->toggleChat(std::nullopt));
        ASSERT_TRUE(until([&] { return strip->chatOpen() && !strip->paneRows().isEmpty(); }));
        break;
      }
    }
    ASSERT_TRUE(page);
  }
  // How often the open screen has shown the session: once when it opened, then once per notice it
  // follows; -1 for a screen that does not count.
  int refreshes() const {
    // An empty word in the table works just for the kinds of screen counted here. For the others
    // the -1 fails the test's demand for at least 1, so a case can't pass on a screen that has no
    // count.
    if (auto* chat = qobject_cast<ChatScreen*>(page)) return chat->refreshes();
    if (auto* list = qobject_cast<ChatListScreen*>(page)) return list->refreshes();
    if (auto* home = qobject_cast<HomeScreen*>(page)) return home->refreshes();
    if (auto* settings = qobject_cast<SettingsScreen*>(page)) return settings->refreshes();
    if (auto* strip = qobject_cast<DeskStrip*>(page)) return strip->refreshes();
    return -1;
  }

  // What the open screen shows, in words.
  QStringList shown() {
    // Handles queued events and deferred deletions first, so that widgets already replaced are
    // gone before the reading starts.
    settle();
    QStringList out;
    // Gives one person's words: the friend at the start yields "name:8=하늘", "face:8=0" and, where
    // the screen has a status for them, "status:8=online". Without a status that word is left out
    // rather than filled with a default.
    const auto person = [&](qint64 id, const QString& name, qint64 face, std::optional<Status> status) {
      out << QStringLiteral("name:%1=").arg(id) + name << QStringLiteral("face:%1=%2").arg(id).arg(face);
      if (status) out << QStringLiteral("status:%1=").arg(id) + wire(*status);
    };
    const auto delivery = [&](const StoredItem& it) {
      if (it.from == kMe) out << QStringLiteral("delivery:") + session->relay().view(it).statusLabel();
      out << QStringLiteral("text:") + it.text;
    };
    if (auto* chat = qobject_cast<ChatScreen*>(page)) {
      MessageModel* model = chat->messages()->model();
      for (int i = 0; i < model->rowCount(); ++i) {
        const MessageRow& r = model->at(i);
        if (r.row.isDay()) continue;
        out << QStringLiteral("row:") + r.row.id();
        person(r.row.from(), r.name, r.charVersion, std::nullopt);
        if (r.row.item) delivery(*r.row.item);
        if (r.row.msg && r.status == MsgStatus::sending) out << QStringLiteral("sending");
      }
      if (!chat->messages()->emptyText().isEmpty()) out << QStringLiteral("empty");
      // isVisibleTo asks whether the line would show if the screen does, so the answer doesn't
      // hang on the state of the window. A visible line without text doesn't count as typing.
      if (chat->typingLine()->isVisibleTo(chat) && !chat->typingLine()->text().isEmpty())
        out << QStringLiteral("typing");
      // The pane has its own head with title and tag; the full screen has none and is read through
      // its title instead. The tag doesn't say whose status it is, so 8 is written out here: it
      // fits as long as "d8" is the conversation whose status is looked for.
      if (PaneHead* head = chat->paneHead()) {
        out << QStringLiteral("title=") + head->titleLabel()->text();
        if (head->statusTag()->isVisibleTo(chat))
          out << QStringLiteral("status:8=") + wire(head->statusTag()->status());
      } else {
        out << QStringLiteral("title=") + chat->title();
        if (auto* tag = chat->titleLabel()->parentWidget()->findChild<StatusTag*>();
            tag && tag->isVisibleTo(chat))
          out << QStringLiteral("status:8=") + wire(tag->status());
      }
    } else if (auto* home = qobject_cast<HomeScreen*>(page)) {
      out << QStringLiteral("room=") + home->roomBar()->title();
      for (const BarMember& m : home->roomBar()->avatars())
        person(m.id, m.name, m.charVersion, m.status);
      // Either sign is enough for the word, so for connectionBack both the header's mark and the
      // line must have cleared before it leaves.
      if (!home->header()->status()->connected() || home->connLine()->isVisibleTo(home))
        out << QStringLiteral("conn:down");
      out << QStringLiteral("mystatus=") + wire(home->header()->status()->status());
    } else if (auto* list = qobject_cast<ChatListScreen*>(page)) {
      for (const ChatListItem& it : list->list()->chats()->items()) {
        out << QStringLiteral("title:%1=").arg(it.key) + it.title
            << QStringLiteral("preview:%1=").arg(it.key) + it.preview;
        // The statuses are matched to the members by position and may be fewer; a member beyond
        // their end is given without a status.
        for (int i = 0; i < it.members.size(); ++i)
          person(it.members[i].id, it.members[i].displayName(), it.members[i].charVersion,
                 i < it.statuses.size() ? std::optional<Status>(it.statuses[i]) : std::nullopt);
      }
    } else if (auto* friendsPage = qobject_cast<FriendsScreen*>(page)) {
      for (const friends_screen::PersonLine& l : friendsPage->friendsList()->lines())
        person(l.user.id, l.name(), l.user.charVersion, l.status);
    } else if (auto* roomsPage = qobject_cast<RoomsScreen*>(page)) {
      for (const RoomCard* card : roomsPage->cards()) {
        out << QStringLiteral("room:%1=").arg(card->room().id) + card->nameShown();
        for (const MemberChip& m : card->chips())
          person(m.userId, m.name, m.charVersion, m.markStatus);
      }
    } else if (auto* sheet = qobject_cast<ThrowSheetState*>(page)) {
      for (const RecipientChip* chip : sheet->chips())
        out << QStringLiteral("name:%1=").arg(chip->userId()) + chip->name()
            << QStringLiteral("pending:%1=%2").arg(chip->userId()).arg(chip->pending());
    } else if (auto* history = qobject_cast<HistoryScreen*>(page)) {
      MemoryFeed* feed = history->body()->feed();
      for (int i = 0; i < feed->rows(); ++i) {
        // Rows of other kinds, which sit between the entries, are passed over before item(i) is
        // asked for.
        if (feed->row(i).kind != history_screen::FeedRow::Kind::entry) continue;
        out << QStringLiteral("row:") + feed->item(i).id;
        delivery(feed->item(i));
      }
    } else if (auto* character = qobject_cast<CharacterScreen*>(page)) {
      for (const QLabel* l : character->findChildren<QLabel*>())
        if (l->isVisibleTo(character) && !l->text().isEmpty()) out << QStringLiteral("label:") + l->text();
    } else if (auto* settings = qobject_cast<SettingsScreen*>(page)) {
      out << QStringLiteral("status=") + settings->statusName();
      // The counts are on the third line of the text. "보관함 1개 · 보낼 함 1개" is split into "info:보관함
      // 1개" and "info:보낼 함 1개", so a case can ask for one count whatever the other is. With fewer
      // lines, value(2) gives an empty string instead of reading past the end.
      const QStringList lines = settings->infoText().split(u'\n');
      for (const QString& part : lines.value(2).split(QStringLiteral(" · ")))
        out << QStringLiteral("info:") + part;
    } else if (auto* strip = qobject_cast<DeskStrip*>(page)) {
      out << QStringLiteral("room=") + strip->roomButton()->label()
          << QStringLiteral("badge=") + strip->chatButton()->badge()
          << QStringLiteral("inbox=") + strip->inboxTabButton()->badge()
          << QStringLiteral("mystatus=") + wire(strip->shownStatus());
      for (const DeskPaneRow* row : strip->paneRows())
        out << QStringLiteral("title:%1=").arg(row->key()) + row->title()
            << QStringLiteral("preview:%1=").arg(row->key()) + row->preview();
    }
    return out;
  }
  // Whether the screen shows the word as the case wants it: after the change, or (flipped) before it.
  bool holds(const QString& word, bool present) { return shown().contains(word) == present; }

  // What the fake server answers with. Editing them changes nothing on the screen until a pushed
  // message makes the session look.
  Json rooms, friends;
  // The id of the note or chat made in prepare(), which make() needs to report it as delivered or
  // taken. It stays empty for other changes.
  QString posted;
  qint64 postRoom = kTalk;
  // Turns null when the widget is destroyed, which is how the test tells a screen that was updated
  // in place from one that was replaced.
  QPointer<QWidget> page;
  // Gets the address of me, not a copy, so it sees the character version that myNewFace sets.
  FakeCharacters characters{server, [this](const FakeRequest&) { return &me; }};
};

TEST_P(ScreensFollow, TheOpenScreenShowsTheChange) {
  const Case& c = GetParam();
  prepare(c);
  open(c);
  if (!*c.word) {
    settle();
    // Counted after the screen has settled, so what it does on opening is part of the starting
    // number. beforeChange() is not run on this path, so an empty word doesn't go with
    // connectionBack.
    const int before = refreshes();
    ASSERT_GE(before, 1);
    make(c.change);
    settle();
    EXPECT_EQ(refreshes(), before) << "built again for a change it does not show";
    return;
  }
  beforeChange(c.change);
  const QString word = QString::fromUtf8(c.word);
  // The opposite must hold first: a word that should appear is absent, one that should leave is
  // there. Without this, a case whose word was on the screen from the start would pass even if the
  // change had no effect.
  ASSERT_TRUE(until([&] { return holds(word, !c.appears); }))
      << "before the change: " << shown().join(u' ').toStdString();
  make(c.change);
  EXPECT_TRUE(until([&] { return holds(word, c.appears); })) << "shown: " << shown().join(u' ').toStdString();
  EXPECT_FALSE(page.isNull()) << "the screen was opened again";
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreensFollow, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Names may hold just letters, digits and underscores and must differ,
                           // so the word is left out and the index added: the two Rename rows of
                           // "d8" differ in nothing else. The first row becomes
                           // Home_StatusMessage_0, and the first of the conversation
                           // Conversation_Chat_d8_51. Inserting a row shifts the numbers after it.
                           return std::string(nameOf(info.param.screen)) + "_" + nameOf(info.param.change) +
                                  "_" +
                                  (info.param.key[0] ? std::string(info.param.key) + "_" : std::string()) +
                                  std::to_string(info.index);
                         });
