// What the record readers take from outside is held to the table of bounds: lists cut at their bound,
// times and numbers within their ranges, and what one answer left out said in the log once.
#include <gtest/gtest.h>

#include <limits>

#include "app/core/applog.h"
#include "app/core/bounds.h"
#include "app/core/models.h"

namespace {

// Logged just before a read, so the lines that follow it belong to that read alone.
const QString kMark = QStringLiteral("-- reading --");

// The lines logged since the last mark.
QStringList linesSinceMark() {
  const QStringList all = AppLog::recent();
  // Walks back from the newest line to the last mark. If the mark is the newest line the result is
  // empty; if there is no mark at all, it is every line kept. endsWith() is used because the log
  // puts its own prefix before the text.
  qsizetype at = all.size();
  while (at > 0 && !all[at - 1].endsWith(kMark))
    --at;
  return all.mid(at);
}

// Ids count up from firstId, so a test can tell from the ids which end of a cut list was kept.
Json people(qsizetype n, qint64 firstId = 1) {
  Json a = Json::array();
  for (qsizetype i = 0; i < n; ++i)
    a.push_back({{"id", firstId + i}, {"username", "u" + std::to_string(i)}});
  return a;
}

Json records(qsizetype n, const Json& each) {
  Json a = Json::array();
  for (qsizetype i = 0; i < n; ++i)
    a.push_back(each);
  return a;
}

// Starts at 1, so no id is 0.
Json ids(qsizetype n) {
  Json a = Json::array();
  for (qsizetype i = 0; i < n; ++i)
    a.push_back(i + 1);
  return a;
}

// Each list ten times its bound keeps its first ones up to the bound, and the answer says so in one line.
TEST(ReadBounds, ListsPastTheirBoundAreCutAndSaidOnceAnAnswer) {
  // The expected lines spell out the counts, 5000 and 500 for room members for example, so
  // changing a bound means changing its text here too.
  const struct {
    const char* what;
    // A function and not a value, because the read has to happen after the mark is logged; done
    // while the table is built, its line would come before the mark.
    std::function<qsizetype()> read;  // how many were kept
    qsizetype bound;
    const char* line;  // the one line, "" for none
  } cases[] = {
      {"a room's members",
       [] {
         return Room::fromJson({{"id", 1}, {"members", people(10 * bounds::kRoomMembers)}}).members.size();
       },
       bounds::kRoomMembers, "\"members\" 목록 5000개 중 앞의 500개만 읽음"},
      {"friends, incoming and outgoing: one line for the three",
       [] {
         const Json many = people(2 * bounds::kPeople);
         // Each of the three lists is cut from 10,000 to 5,000. The line names the first cut,
         // "friends", and counts the other two as "+2 more".
         const FriendsData f =
             FriendsData::fromJson({{"friends", many}, {"incoming", many}, {"outgoing", many}});
         EXPECT_EQ(f.incoming.size(), bounds::kPeople);
         EXPECT_EQ(f.outgoing.size(), bounds::kPeople);
         return f.friends.size();
       },
       bounds::kPeople, "\"friends\" 목록 10000개 중 앞의 5000개만 읽음 (+2 more)"},
      {"warnings",
       [] {
         return Notices::fromJson({{"warnings", records(5'000, {{"text", "조심"}})}}).warnings.size();
       },
       bounds::kWarnings, "\"warnings\" 목록 5000개 중 앞의 10개만 읽음"},
      {"a history page",
       [] {
         // Two lists are cut, so the line names "chats" and adds "+1 more" for "items".
         const SyncPage p = SyncPage::fromJson({{"chats", records(10 * bounds::kSyncPage, {{"id", "c"}})},
                                                {"items", records(10 * bounds::kSyncPage, {{"id", "i"}})}});
         EXPECT_EQ(p.items.size(), bounds::kSyncPage);
         return p.chats.size();
       },
       bounds::kSyncPage, "\"chats\" 목록 10000개 중 앞의 1000개만 읽음 (+1 more)"},
      {"an item's recipients",
       [] {
         return RelayItem::fromJson({{"id", "i"}, {"tos", ids(10 * bounds::kRecipients)}}).tos.size();
       },
       bounds::kRecipients, "\"tos\" 목록 320개 중 앞의 32개만 읽음"},
      {"the library",
       [] {
         return LibraryPage::fromJson({{"items", records(10 * bounds::kLibrary, {{"id", 1}})}}).items.size();
       },
       bounds::kLibrary, "\"items\" 목록 3000개 중 앞의 300개만 읽음"},
      {"rooms, and the members of some",
       [] {
         // Four cuts in one read: the members of three rooms, 501 each, and the room list itself,
         // 7 over. A members cut is the first one noted, so the line names "members" and counts
         // the other three. The changed rooms are at the front, where the cut of the list does not
         // drop them.
         Json rooms = records(bounds::kRooms + 7, {{"id", 1}, {"members", people(2)}});
         for (int i = 0; i < 3; ++i)
           rooms[i]["members"] = people(bounds::kRoomMembers + 1);
         return models::readRecords<Room>(rooms, "rooms", bounds::kRooms).size();
       },
       bounds::kRooms, "\"members\" 목록 501개 중 앞의 500개만 읽음 (+3 more)"},
      {"the ids of a message", [] { return models::asIntList(ids(10 * bounds::kUserIds)).size(); },
       bounds::kUserIds, "\"ids\" 목록 50000개 중 앞의 5000개만 읽음"},
      {"at the bound, nothing is cut",
       [] {
         // The edge of the rule: exactly as many entries as the bound are all kept, and no line is
         // logged.
         return Room::fromJson({{"id", 1}, {"members", people(bounds::kRoomMembers)}}).members.size();
       },
       bounds::kRoomMembers, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh mark for each case keeps the lines of the case before out of its count.
    AppLog::i(kMark);
    EXPECT_EQ(c.read(), c.bound);
    const QStringList lines = linesSinceMark();
    // An empty string in the table means the read must log nothing.
    if (*c.line == 0) {
      EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    } else {
      ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
      // Only the end is compared, since the line starts with a prefix that changes with the time.
      EXPECT_TRUE(lines[0].endsWith(QStringLiteral("E [api] ") + QString::fromUtf8(c.line)))
          << lines[0].toStdString();
    }
  }
  // The first ones are the ones kept.
  const Room r = Room::fromJson({{"id", 1}, {"members", people(bounds::kRoomMembers + 1, 100)}});
  EXPECT_EQ(r.members.first().id, 100);
  EXPECT_EQ(r.members.last().id, 100 + bounds::kRoomMembers - 1);
}

// Records one answer leaves out are told in one line with their count, not one line each.
TEST(ReadBounds, RecordsLeftOutOfOneAnswerAreOneLine) {
  // Every third chat is good, 200 of 600. The other 400 have a sender of 1e30, far past the 64-bit
  // limit of about 9.2e18, and the three items below fail on their room in the same way. That
  // makes 403 left out: one named in the line and "+402 more".
  Json chats = Json::array();
  for (int i = 0; i < 600; ++i)
    chats.push_back(i % 3 == 0 ? Json{{"id", "c"}, {"from", 7}} : Json{{"id", "c"}, {"from", 1e30}});
  AppLog::i(kMark);
  const SyncPage page = SyncPage::fromJson({{"chats", chats}, {"items", records(3, {{"room", 1e30}})}});
  EXPECT_EQ(page.chats.size(), 200);
  EXPECT_TRUE(page.items.isEmpty());
  const QStringList lines = linesSinceMark();
  ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(
      QStringLiteral("E [api] \"chats\"의 한 항목 건너뜀: \"from\" is beyond 64 bits (+402 more)")))
      << lines[0].toStdString();

  // One record alone, read outside any list, still says its own.
  AppLog::i(kMark);
  // Both friends are dropped for their id, yet they share one line, as they came in one answer.
  EXPECT_EQ(
      FriendsData::fromJson({{"friends", records(2, {{"id", 1e30}, {"username", "a"}})}}).friends.size(), 0);
  EXPECT_EQ(linesSinceMark().size(), 1);
}

// Times from outside lie between 1970 and the end of 9999, and counts and sizes in their ranges, so that
// nothing made of them (milliseconds, a toast's number) passes what it is held in.
TEST(ReadBounds, TimesAndNumbersAreHeldToTheirRanges) {
  // The ends of the 64-bit range: they can be read as integers, so here it is the clamp that must
  // hold them and not the "beyond 64 bits" error.
  const qint64 most = std::numeric_limits<qint64>::max(), least = std::numeric_limits<qint64>::min();
  // Fits in 64 bits as seconds, but times 1000 it would be 1e19, past the limit of about 9.2e18.
  // The clamp therefore has to come before any conversion to milliseconds.
  const qint64 huge = 10'000'000'000'000'000;
  const struct {
    const char* what;
    // Integers and fractions share one column as double. Doubles are exact for whole numbers up to
    // 2^53, about 9e15, and the latest time in milliseconds is only about 2.5e14, so the
    // comparison for equality holds.
    double read;
    double held;
  } cases[] = {
      {"a room made", double(Room::fromJson({{"createdAt", huge}}).createdAt), double(bounds::kLatestSec)},
      {"a room made before 1970", double(Room::fromJson({{"createdAt", -5}}).createdAt), 0},
      {"a status's end", double(User::fromJson({{"statusUntil", huge}}).statusUntil),
       double(bounds::kLatestSec)},
      {"a member's status end", double(Member::fromJson({{"statusUntil", most}}).statusUntil),
       double(bounds::kLatestSec)},
      {"a history item made", double(SyncItem::fromJson({{"createdAt", huge}}).createdAt),
       double(bounds::kLatestSec)},
      {"a history item's event", double(SyncItem::fromJson({{"at", least}}).at), 0},
      {"a history chat", double(SyncChat::fromJson({{"ts", most}}).ts), double(bounds::kLatestMs)},
      {"an item thrown", double(RelayItem::fromJson({{"createdAt", huge}}).createdAt),
       double(bounds::kLatestSec)},
      {"a kept character", double(LibChar::fromJson({{"createdAt", huge}}).createdAt),
       double(bounds::kLatestSec)},
      {"a voice note's length", double(RelayItem::fromJson({{"dur", most}}).dur), double(bounds::kVoiceMs)},
      {"a voice note's negative length", double(RelayItem::fromJson({{"dur", -3}}).dur), 0},
      {"used MB", QuotaNotice::fromJson({{"usedMB", 1e308}}).usedMB, bounds::kStorageMB},
      {"limit MB", QuotaNotice::fromJson({{"limitMB", -1e308}}).limitMB, 0},
      {"a page's used MB", SyncPage::fromJson({{"usedMB", 1e308}}).usedMB, bounds::kStorageMB},
      {"entries removed", double(QuotaNotice::fromJson({{"evicted", most}}).evicted),
       double(bounds::kCountMax)},
      {"days kept", double(Notices::fromJson({{"retentionDays", most}}).retentionDays),
       double(bounds::kRetentionDays)},
      {"days kept below 0", double(Notices::fromJson({{"retentionDays", -3}}).retentionDays), 0},
      {"people who took it", double(GalleryChar::fromJson({{"uses", -5}}).uses), 0},
      {"an image version", double(User::fromJson({{"charVersion", most}}).charVersion),
       double(bounds::kVersionMax)},
      {"the library's room", double(LibraryPage::fromJson({{"max", most}}).max), double(bounds::kLibrary)},
  };
  // EXPECT and not ASSERT, so one wrong field does not hide the results of those after it.
  for (const auto& c : cases)
    EXPECT_EQ(c.read, c.held) << c.what;
  // Within the ranges, the values are as they came.
  EXPECT_EQ(Room::fromJson({{"createdAt", 1'700'000'000}}).createdAt, 1'700'000'000);
  // A chat's ts is in milliseconds, while createdAt above is in seconds; held to the seconds
  // bound, this value would be cut.
  EXPECT_EQ(SyncChat::fromJson({{"ts", 1'700'000'000'123}}).ts, 1'700'000'000'123);
  // A fraction inside the range comes through without being rounded to whole megabytes.
  EXPECT_DOUBLE_EQ(QuotaNotice::fromJson({{"usedMB", 99.96}}).usedMB, 99.96);
}

}  // namespace
