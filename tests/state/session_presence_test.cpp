// Presence lists as the session reads them in one pass: each member's status mark and door, the name and
// picture each arriving member takes from the room list, and the room list asked again when it is stale.
#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"
#include "tests/support/wire_json.h"

namespace {

using floor_scene::Mark;
using wire_json::room;
using wire_json::user;

class PresenceTest : public SessionTest {
 protected:
  void SetUp() override {
    Json eight = user(8, "하늘"), nine = user(9, "");
    nine["username"] = "wind";  // no nickname: the user name is the tag
    members = Json::array({meJson, eight, nine, user(14, "해"), user(15, "눈")});
    server.on("GET", "/api/rooms", [this](const FakeRequest&) {
      return FakeResponse::json(
          Json::array({room(3, "연못", members), room(4, "숲", {meJson, user(10, "별")})}));
    });
    server.on("GET", "/api/friends",
              FakeResponse::json(
                  {{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    await(Prefs::setLastRoom(3));
    startSignedIn();
    ASSERT_TRUE(until([&] { return s->rooms().size() == 2 && s->roomId() == 3; }));
    settleHttp();
  }

  // Everyone online and on the floor unless a row says otherwise.
  static Json presence(const std::vector<Json>& rows) {
    Json list = Json::array({{{"id", kMe}, {"online", true}, {"here", true}}});
    for (const Json& r : rows)
      list.push_back(r);
    return {{"t", "presence"}, {"room", 3}, {"kind", "character"}, {"members", list}};
  }
  static Json here(qint64 id, const char* status = "online", qint64 until = 0) {
    return {{"id", id}, {"online", true}, {"here", true}, {"status", status}, {"statusUntil", until}};
  }
  // Lets the members' pictures settle: without a drawing each gets the default look at once.
  void arrive(const Json& msg) {
    pushAndSettle(msg);
    settleHttp();
  }

  // How one member's character looks: its status mark, and whether it belongs behind the door.
  struct Look {
    qint64 id;
    const char* what;
    Mark status;
    bool door;
  };
  void expectLooks(std::initializer_list<Look> looks) const {
    FloorSceneProbe probe(s->scene());
    for (const Look& l : looks) {
      SCOPED_TRACE(l.what);
      ASSERT_TRUE(probe.chr(int(l.id)));
      EXPECT_EQ(probe.chr(int(l.id))->status, l.status);
      EXPECT_EQ(probe.chr(int(l.id))->doorWish, l.door);
    }
  }

  Json members;
};

}  // namespace

TEST_F(PresenceTest, EachMemberTakesTheStatusAndDoorOfItsOwnEntry) {
  const qint64 later = rt.clock.nowSec() + 3600;
  arrive(presence({here(8),
                   here(9, "busy", later),
                   here(14, "dnd", later),
                   {{"id", 15}, {"online", false}, {"here", false}}}));

  expectLooks({
      {8, "online", Mark::online, false},
      {9, "busy", Mark::busy, false},
      {14, "do-not-disturb waits behind the door", Mark::dnd, true},
      {15, "offline waits behind the door", Mark::offline, true},
  });

  // The same members again with only their statuses changed: each character follows its own entry.
  arrive(presence({here(8, "away"), here(9), here(14), {{"id", 15}, {"online", true}, {"here", true}}}));
  expectLooks({
      {8, "away now", Mark::away, false},
      {9, "back online", Mark::online, false},
      {14, "out of do-not-disturb", Mark::online, false},
      {15, "came online onto the floor", Mark::online, false},
  });
  EXPECT_EQ(s->statusOf(9), Status::online);
}

TEST_F(PresenceTest, ArrivingMembersTakeTheirNamesFromTheRoomListAndAStrangerAsksForItAgain) {
  const int loads = requests(QStringLiteral("/api/rooms"));
  // 14 is listed twice: its first entry counts.
  arrive(presence({here(8), here(9), here(14), {{"id", 14}, {"online", false}, {"here", false}}}));
  FloorSceneProbe probe(s->scene());
  const QList<QPair<qint64, QString>> tags = {
      {8, QStringLiteral("하늘")}, {9, QStringLiteral("wind")}, {14, QStringLiteral("해")}};
  for (const auto& [id, name] : tags) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(probe.chr(int(id)));
    EXPECT_EQ(probe.chr(int(id))->name, name);
    EXPECT_FALSE(probe.chr(int(id))->doorWish);
  }
  EXPECT_EQ(requests(QStringLiteral("/api/rooms")), loads) << "everyone present is in the room list";

  // Someone the room list does not know yet: a new member the list is asked for again (after its gap).
  rt.clock.advance(2'000);
  arrive(presence({here(8), here(9), here(14), here(21)}));
  ASSERT_TRUE(until([&] { return requests(QStringLiteral("/api/rooms")) == loads + 1; }));
  settleHttp();
  ASSERT_TRUE(probe.chr(21));
  EXPECT_EQ(probe.chr(21)->name, QStringLiteral("친구"));
}

// The same list again tells the floor only of members whose look may have changed since: each of these has,
// and follows its entry.
TEST_F(PresenceTest, TheSameListAgainStillBringsEachChangedLookUpToDate) {
  const qint64 soon = rt.clock.nowSec() + 10;
  const Json away = {{"id", 15}, {"online", false}, {"here", false}};
  arrive(presence({here(8), here(9), here(14, "dnd", soon), away}));
  FloorSceneProbe probe(s->scene());
  ASSERT_TRUE(probe.chr(14) && probe.chr(15));
  ASSERT_TRUE(probe.chr(14)->doorWish);
  ASSERT_TRUE(probe.chr(15)->doorWish);

  // In between: a status message for 8, an online message for 15, and the end of 14's do-not-disturb.
  pushAndSettle({{"t", "status"}, {"uid", 8}, {"v", "busy"}, {"until", 0}});
  pushAndSettle({{"t", "online"}, {"uids", {15}}});
  ASSERT_EQ(probe.chr(8)->status, Mark::busy);
  ASSERT_FALSE(probe.chr(15)->doorWish);
  rt.clock.advance(11'000);

  // Again, less 9.
  arrive(presence({here(8), here(14, "dnd", soon), away}));
  expectLooks({
      {8, "the list undoes a status message", Mark::online, false},
      {9, "left out of the list: offline, behind the door", Mark::offline, true},
      {14, "a do-not-disturb that has ended", Mark::online, false},
      {15, "the list undoes an online message", Mark::offline, true},
  });
}
