// The look-ups that presence lists lean on: a room's members by id and the statuses read per member.
#include <gtest/gtest.h>

#include "app/core/models.h"

namespace {

TEST(RoomMembers, FoundByIdTheFirstEntryOfAnIdCounting) {
  const Room r = Room::fromJson(Json::parse(
      R"({"id":3,"members":[{"id":2,"nickname":"a"},{"id":5,"nickname":"b"},{"id":2,"nickname":"c"}]})"));
  // The map holds pointers into r.members, so r must stay alive and its list unchanged while byId
  // is in use. Three entries with the ids 2, 5 and 2 give a map of two.
  const QHash<qint64, const User*> byId = r.membersById();
  ASSERT_EQ(byId.size(), 2);
  for (qint64 id : {2, 5}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(r.findMember(id));
    EXPECT_EQ(byId.value(id), r.findMember(id)) << "the same entry, not a copy";
    EXPECT_EQ(r.member(id)->nickname, r.findMember(id)->nickname);
  }
  EXPECT_EQ(r.findMember(2)->nickname, "a");
  // The address pins down which duplicate wins: the entry at index 0, not the later one with id 2.
  EXPECT_EQ(r.findMember(2), &r.members[0]);
  EXPECT_FALSE(r.findMember(9));
  EXPECT_FALSE(byId.contains(9));
  EXPECT_FALSE(r.member(9));
  EXPECT_TRUE(Room{}.membersById().isEmpty());
}

// Matching is exact. Case, length and trailing characters count, so "Dnd", "bus" and "dnd\n" fall
// back to online, as does the empty text.
TEST(Statuses, OnlyTheFiveTextsAreKept) {
  struct {
    const char* text;
    Status norm;
  } cases[] = {
      {"online", Status::online},     {"away", Status::away},           {"busy", Status::busy},
      {"dnd", Status::dnd},           {"invisible", Status::invisible}, {"", Status::online},
      {"offline", Status::online},    {"Dnd", Status::online},          {"bus", Status::online},
      {"awax", Status::online},       {"onlinE", Status::online},       {"invisibl", Status::online},
      {"invisible ", Status::online}, {"dnd\n", Status::online},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserStatus::norm(QString::fromLatin1(c.text)), c.norm) << c.text;
    // The same table goes through the QString and the Json overload, so the two cannot drift
    // apart.
    EXPECT_EQ(UserStatus::norm(Json(c.text)), c.norm) << c.text;
  }
  EXPECT_EQ(UserStatus::norm(Json(5)), Status::online);
  EXPECT_EQ(UserStatus::norm(Json()), Status::online);
}

}  // namespace
