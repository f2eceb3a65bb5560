// The room picker sheet: which rooms it lists and what it says without any, what a tap joins, the way to
// the rooms page; and the kind chip.
#include <gtest/gtest.h>

#include "app/ui/room_picker.h"
#include "tests/support/capture.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

// The user name is derived from the id, so member(8, "") has user name "u8" and an empty nickname,
// which is how a test gets a user without one.
User member(qint64 id, const char* name) {
  User u;
  u.id = id;
  u.username = QStringLiteral("u%1").arg(id);
  u.nickname = QString::fromUtf8(name);
  return u;
}

// The kind goes through kinds::roomKind as text, so a test can also pass one that names no kind;
// the "마당" room with "" is expected among the floor rooms. Members default to none.
Room room(qint64 id, const char* name, const char* kind, QList<User> members = {}) {
  Room r;
  r.id = id;
  r.name = QString::fromUtf8(name);
  r.kind = kinds::roomKind(QString::fromLatin1(kind));
  r.members = std::move(members);
  return r;
}

// The session's side of the picker, recording what was asked.
struct FakeRooms {
  QList<Room> rooms;
  qint64 current = 0;
  QList<qint64> joined;
  int managed = 0;

  // Each hook captures this, so the FakeRooms must outlive the picker that holds them. Rooms and
  // current are read at the moment of the call, not copied when the hooks are made.
  RoomPickerHooks hooks() {
    RoomPickerHooks h;
    h.rooms = [this] { return rooms; };
    h.current = [this] { return current; };
    h.messenger = [](const Room& r) { return r.messenger(); };
    // Joins are appended and nothing else happens: current stays as it was, so a test sees the
    // requests in order and repeats would show up.
    h.join = [this](qint64 id) { joined << id; };
    h.manage = [this] { ++managed; };
    return h;
  }
};

// The count is written into the text, so this constant fits only a case with exactly one messenger
// room.
const QString kMessengerLine1 =
    QStringLiteral("💬 메신저 방 1개는 채팅 탭에 있어요 — 메신저 방은 채팅만 돼요");

// Keeps the picker's own row order, so comparing with a list checks the order as well as the
// content.
QStringList names(const RoomPicker& p) {
  QStringList out;
  for (const RoomPickRow& r : p.rows())
    out << r.name;
  return out;
}

}  // namespace

TEST(RoomPicker, ListsFloorRoomsAndSaysWhatIsMissing) {
  const User mina = member(7, "미나"), jun = member(8, "준");
  // The two empty texts differ: with no rooms at all the sheet says there are none yet, while with
  // messenger rooms alone it says none of them can be shown on the floor and adds the messenger
  // line. As soon as one floor room is listed the empty text must be blank.
  const struct {
    const char* what;
    QList<Room> rooms;
    QStringList listed;
    QString empty;
    QString messengers;
  } cases[] = {
      {"no rooms at all", {}, {}, QStringLiteral("아직 방이 없어요"), {}},
      {"only a messenger room",
       {room(1, "수다", "messenger")},
       {},
       QStringLiteral("띄울 수 있는 캐릭터 방이 없어요"),
       kMessengerLine1},
      {"floor rooms in the list's order, messenger rooms counted",
       {room(3, "거실", "character", {mina, jun}), room(1, "수다", "messenger"), room(2, "마당", "")},
       {QStringLiteral("거실"), QStringLiteral("마당")},
       {},
       kMessengerLine1},
  };
  for (const auto& c : cases) {
    FakeRooms f;
    f.rooms = c.rooms;
    RoomPicker picker(f.hooks());
    EXPECT_EQ(names(picker), c.listed) << c.what;
    EXPECT_EQ(picker.emptyText(), c.empty) << c.what;
    EXPECT_EQ(picker.messengerLine(), c.messengers) << c.what;
  }
}

TEST(RoomPicker, RowsMarkTheCurrentRoomAndNameEveryMember) {
  FakeRooms f;
  f.rooms = {room(3, "거실", "character", {member(7, "미나"), member(8, ""), member(9, "하늘")}),
             room(4, "마당", "character", {member(7, "미나")})};
  // The helper gave this member the user name "u8"; replacing it with "jun" makes the fallback
  // easy to recognise in the joined names.
  f.rooms[0].members[1].username = QStringLiteral("jun");  // no nickname: the user name shows
  f.current = 4;
  RoomPicker picker(f.hooks());
  // The rows are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(picker.rows().size(), 2);
  EXPECT_FALSE(picker.rows()[0].current);
  EXPECT_TRUE(picker.rows()[1].current);
  EXPECT_EQ(picker.rows()[0].members, QStringLiteral("미나, jun, 하늘"));
}

TEST(RoomPicker, ATapClosesTheSheetAndJoinsOnlyAnotherRoom) {
  UiRig rig(QSize(420, 760));
  FakeRooms f;
  f.rooms = {room(3, "거실", "character", {member(7, "미나"), member(8, "준")}),
             room(4, "마당", "character", {member(7, "미나")}), room(5, "수다", "messenger")};
  f.current = 3;
  // Both passes share one FakeRooms, so joins add up. Row 0 is room 3, the current one, and asks
  // for nothing; row 1 is room 4 and gives the single entry checked after the loop. Room 5 is a
  // messenger room and has no row to tap.
  for (int tapped : {0, 1}) {
    auto c = capture(rooms_screen::showRoomPicker(rig.page, f.hooks()));
    rig.advance(400);
    ASSERT_EQ(rig.host->popupCount(), 1);
    // The cast gives null when the popup holds something other than a RoomPicker, so the assertion
    // has to come before the first use.
    auto* picker = qobject_cast<RoomPicker*>(rig.host->top()->content());
    ASSERT_NE(picker, nullptr);
    if (tapped == 0) saveScreen(rig.window, QStringLiteral("room_picker"));
    rig.clickIn(picker->list(), picker->rowRect(tapped));
    rig.advance(400);
    // The captured task finishes only when the sheet is over, so this checks the waiting caller as
    // well as the popup.
    EXPECT_TRUE(c.done());
    EXPECT_EQ(rig.host->popupCount(), 0);
  }
  EXPECT_EQ(f.joined, QList<qint64>{4}) << "the current room only closes the sheet";
}

// No rooms are set, so this also covers the button on an empty sheet. The way to the rooms page
// must go through the manage hook exactly once, without a join.
TEST(RoomPicker, TheManageButtonClosesAndLeadsToTheRoomsPage) {
  UiRig rig;
  FakeRooms f;
  auto c = capture(rooms_screen::showRoomPicker(rig.page, f.hooks()));
  rig.advance(400);
  auto* picker = qobject_cast<RoomPicker*>(rig.host->top()->content());
  ASSERT_NE(picker, nullptr);
  rig.clickOn(picker->manageButton());
  rig.advance(400);
  EXPECT_TRUE(c.done());
  EXPECT_EQ(f.managed, 1);
  EXPECT_TRUE(f.joined.isEmpty());
}

TEST(RoomPicker, TheListStaysWithinHalfTheWindowAndScrolls) {
  UiRig rig(QSize(400, 500));
  FakeRooms f;
  // Twelve rows are more than half of a 500 pixel window can hold, which forces the list to
  // overflow.
  for (int i = 1; i <= 12; ++i)
    f.rooms << room(i, "방", "character", {member(7, "미나")});
  auto c = capture(rooms_screen::showRoomPicker(rig.page, f.hooks()));
  rig.advance(400);
  auto* picker = qobject_cast<RoomPicker*>(rig.host->top()->content());
  ASSERT_NE(picker, nullptr);
  const QWidget* list = picker->list();
  ASSERT_NE(list, nullptr);
  // The list widget has its full height and its parent is the window onto it. The parent obeys the
  // limit while the list stays taller, and that difference is what can be scrolled.
  const QWidget* viewport = list->parentWidget();
  EXPECT_LE(viewport->height(), rig.host->height() / 2);
  EXPECT_GT(list->height(), viewport->height());
}

TEST(KindTag, TellsTheKind) {
  const struct {
    RoomKind kind;
    bool messenger;
    const char* text;
  } cases[] = {{RoomKind::messenger, true, "💬 메신저"}, {RoomKind::character, false, "🎈 캐릭터"}};
  for (const auto& c : cases) {
    KindTag tag(c.kind);
    EXPECT_EQ(tag.messenger(), c.messenger) << c.text;
    EXPECT_EQ(tag.text(), QString::fromUtf8(c.text));
    // The tag must come out wider than tall, so a tag that took no account of its text would fail
    // here.
    EXPECT_GT(tag.width(), tag.height());
  }
  // Starts from a default tag and changes it afterwards, covering the setter apart from the
  // constructor.
  KindTag m;
  m.setKind(RoomKind::messenger);
  EXPECT_TRUE(m.messenger());
}
