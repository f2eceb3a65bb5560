// Presence lists as the session reads them in one pass: each member's status mark and door, the name and
// picture each arriving member takes from the room list, and the room list asked again when it is stale.
#include "app/core/bounds.h"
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

namespace {

// A room far larger than a floor: 300 members besides me, in the list in the order of their ids.
class CrowdedFloorTest : public SessionTest {
 protected:
  static constexpr qint64 kFirst = 100, kMembers = 300;

  void SetUp() override {
    Json members = Json::array({meJson});
    for (qint64 id = kFirst; id < kFirst + kMembers; ++id)
      members.push_back(user(id, "친구"));
    server.on("GET", "/api/rooms", FakeResponse::json(Json::array({room(3, "광장", members)})));
    server.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array()}}));
    await(Prefs::setLastRoom(3));
    startSignedIn();
    ASSERT_TRUE(until([&] { return s->rooms().size() == 1 && s->roomId() == 3; }));
    settleHttp();
  }

  // Me and these on the floor, in this order; everyone else offline.
  static Json presence(const std::vector<qint64>& here) {
    Json list = Json::array({{{"id", kMe}, {"online", true}, {"here", true}}});
    for (qint64 id : here)
      list.push_back(
          {{"id", id}, {"online", true}, {"here", true}, {"status", "online"}, {"statusUntil", 0}});
    return {{"t", "presence"}, {"room", 3}, {"kind", "character"}, {"members", list}};
  }
  void arriveAll(const Json& msg) {
    pushAndSettle(msg);
    settleHttp();
  }
  static std::vector<qint64> run(qint64 from, qint64 n) {
    std::vector<qint64> out;
    for (qint64 i = 0; i < n; ++i)
      out.push_back(from + i);
    return out;
  }
  // The others' characters: those on the floor and those behind the door, each sorted.
  struct Floor {
    std::vector<qint64> out, door;
    size_t chars = 0;  // every character but mine, counted as the scene holds them
  };
  Floor floor() const {
    Floor f;
    for (const scenetest::CharView& c : FloorSceneProbe(s->scene()).snap().chars) {
      if (c.local) continue;
      ++f.chars;
      (c.doorWish ? f.door : f.out).push_back(c.id);
    }
    std::sort(f.out.begin(), f.out.end());
    std::sort(f.door.begin(), f.door.end());
    return f;
  }
};

}  // namespace

// The floor shows at most a floor's worth of those present, in the list's order, and the door holds at most
// its own bound of those away, in the room list's order; no id twice.
TEST_F(CrowdedFloorTest, TheFloorAndTheDoorHoldTheirBoundsEachIdOnce) {
  const struct {
    const char* what;
    std::vector<qint64> here;
    std::vector<qint64> out, door;
    int beyond;  // away but past what the door holds: counted only
  } cases[] = {
      {"three present: the door takes the first of the others",
       {kFirst + 50, kFirst + 51, kFirst + 52},
       {kFirst + 50, kFirst + 51, kFirst + 52},
       run(kFirst, bounds::kDoorChars),
       int(kMembers - 3 - bounds::kDoorChars)},
      {"more present than a floor holds: the first in the list's order", run(kFirst + 200, 100),
       run(kFirst + 200, bounds::kFloorChars), run(kFirst, bounds::kDoorChars),
       int(kMembers - 100 - bounds::kDoorChars)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    await(s->joinRoom(3));
    settleHttp();
    arriveAll(presence(c.here));
    const Floor f = floor();
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.door, c.door);
    EXPECT_EQ(f.chars, f.out.size() + f.door.size()) << "each id once";
    EXPECT_EQ(FloorSceneProbe(s->scene()).snap().door.beyond, c.beyond);
  }

  // One id named ten thousand times is one character.
  await(s->joinRoom(3));
  settleHttp();
  arriveAll(presence(std::vector<qint64>(10'000, kFirst + 7)));
  EXPECT_EQ(floor().out, std::vector<qint64>{kFirst + 7});
  EXPECT_EQ(floor().chars, size_t(1 + bounds::kDoorChars));
}

// A presence of a few in a crowded room looks at those few and the characters already shown: the floor
// keeps who it shows, a status of someone not shown leaves the scene alone, and one who leaves goes after
// the grace.
TEST_F(CrowdedFloorTest, APresenceOfAFewTouchesOnlyThemAndThoseShown) {
  arriveAll(presence(run(kFirst + 200, bounds::kFloorChars)));
  const Floor before = floor();
  ASSERT_EQ(before.out, run(kFirst + 200, bounds::kFloorChars));
  // As a wide floor shows them once they have walked about.
  s->scene().resize(1280, 400, 1);
  for (int step = 0; step < 600; ++step)
    s->scene().update(1.0 / 60);
  QImage crowd(1280, 400, QImage::Format_ARGB32_Premultiplied);
  crowd.fill(0xFFF7F0E4);
  {
    QPainter p(&crowd);
    s->scene().paint(p);
  }
  QDir().mkpath(QStringLiteral(POND_SCREENS_DIR));
  crowd.save(QStringLiteral(POND_SCREENS_DIR) + QStringLiteral("/floor_crowded.png"));

  // Others arrive ahead of them in the list: those shown keep their places, and the door its own.
  std::vector<qint64> more = run(kFirst + 150, 10);
  for (qint64 id : run(kFirst + 200, bounds::kFloorChars))
    more.push_back(id);
  arriveAll(presence(more));
  EXPECT_EQ(floor().out, before.out);
  EXPECT_EQ(floor().door, before.door);

  // A status of a member the floor does not show: no wish, no character.
  const QHash<int, bool> wishes = FloorSceneProbe(s->scene()).doorWishes();
  pushAndSettle({{"t", "status"}, {"uid", kFirst + 299}, {"v", "dnd"}, {"until", 0}});
  EXPECT_EQ(FloorSceneProbe(s->scene()).doorWishes(), wishes);
  EXPECT_EQ(floor().chars, before.chars);

  // Three left of the floor: the others take their places after the grace, and the door stays whole.
  arriveAll(presence(run(kFirst + 200, 3)));
  rt.clock.advance(5'000);
  settleHttp();
  const Floor after = floor();
  EXPECT_EQ(after.out, run(kFirst + 200, 3));
  EXPECT_EQ(after.door, before.door);
  EXPECT_EQ(after.chars, 3 + before.door.size());
}
