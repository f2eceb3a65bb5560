// The history's words and rows as tables: captions and status labels, month heads and day labels across a
// year's change in a fixed zone, the grouped view's heads and rows, and the people the body filters by.
#include "app/ui/history_rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/history_fake.h"

using namespace history_screen;
using history_fake::at;
using history_fake::kSeoul;

namespace {

// Stands in for the app's name lookup in the title functions. Only 2, 3 and 4 have names; another
// id gets the fallback word, which is how the item from 9 comes to read "친구".
QString nameOf(qint64 id) {
  static const QHash<qint64, QString> names{
      {2, QStringLiteral("A")}, {3, QStringLiteral("B")}, {4, QStringLiteral("C")}};
  return names.value(id, QStringLiteral("친구"));
}

// Builds an item owned by user 1. The id is made from the two people (1 to 2 gives 102), so two
// items between the same pair share an id unless the caller replaces it, as viewAt does.
StoredItem item(qint64 from, qint64 to, QList<qint64> tos = {}, ItemKind kind = ItemKind::note) {
  StoredItem it;
  it.id = history_fake::itemId(int(from * 100 + to));
  it.owner = 1;
  it.from = from;
  it.to = to;
  it.tos = tos;
  it.kind = kind;
  return it;
}

// Wraps an item in a view whose status follows from its direction alone: delivered when user 1
// sent it, unopened otherwise. Setting openedAt afterwards leaves that status as it was.
ItemView viewAt(int n, qint64 from, qint64 to, qint64 createdAt, qint64 room = 5, QList<qint64> tos = {}) {
  StoredItem it = item(from, to, tos);
  // Tests tell items apart by the id's last character. Ids are written in hex, so that works for n
  // up to 15.
  it.id = history_fake::itemId(n);
  it.createdAt = createdAt;
  it.room = room;
  return ItemView{it, from == 1 ? DeliveryStatus::delivered : DeliveryStatus::unopened, {}};
}

}  // namespace

TEST(HistoryRows, CaptionsNameTheOtherSideByDirectionAndRecipients) {
  struct Case {
    StoredItem it;
    QString feed, row;
  };
  // The lookup would answer "A" for person 2, so the expected titles can only come from the stored
  // toName.
  StoredItem stored = item(1, 2, {}, ItemKind::drawing);
  stored.toName = QStringLiteral("그때 이름");
  StoredItem unknown = item(9, 1, {}, ItemKind::voice);
  StoredItem groupIn = item(2, 1, {1, 3});
  StoredItem soloIn = item(2, 1, {1}, ItemKind::photo);
  const Case cases[] = {
      {item(1, 2, {}, ItemKind::photo), "내가 A에게 던진 사진", "A에게 사진"},
      {stored, "내가 그때 이름에게 던진 그림", "그때 이름에게 그림"},  // the stored name wins
      {item(1, 2, {2, 3, 4}), "내가 3명에게 던진 쪽지", "3명에게 쪽지"},
      {item(1, 2, {2}), "내가 A에게 던진 쪽지", "A에게 쪽지"},
      {item(2, 1), "A가 던진 쪽지", "A 님의 쪽지"},
      {unknown, "친구가 던진 음성 쪽지", "친구 님의 음성 쪽지"},
      {groupIn, "A가 던진 쪽지", "A 님의 쪽지 · 여러 명에게 온 것"},
      {soloIn, "A가 던진 사진", "A 님의 사진"},  // a list of me alone is not "several"
  };
  // Each item goes through both wordings, since the feed and the row phrase the same direction and
  // recipients differently.
  for (const Case& c : cases) {
    EXPECT_EQ(feedTitle(c.it, nameOf), c.feed);
    EXPECT_EQ(rowTitle(c.it, nameOf), c.row);
  }
  StoredItem inRoom = item(2, 1);
  inRoom.roomName = QStringLiteral("우리 방");
  // Five past midnight checks that hour 0 is written as 12 in the morning. The second caption adds
  // twelve hours less five minutes, landing on noon exactly, and having no room name it ends after
  // the time.
  const QDateTime t(QDate(2026, 3, 1), QTime(0, 5), kSeoul);
  EXPECT_EQ(feedCaption(inRoom, nameOf, t), "A가 던진 쪽지 · 오전 12:05 · 우리 방");
  EXPECT_EQ(feedCaption(item(1, 2), nameOf, t.addSecs(12 * 3600 - 5 * 60)),
            "내가 A에게 던진 쪽지 · 오후 12:00");
}

TEST(HistoryRows, StatusLabelsAndColoursByDirectionRecipientsAndOpening) {
  struct Case {
    StoredItem it;
    DeliveryStatus status;
    const char* reason;
    QString label;
    QRgb colour;
  };
  // Each group item is a copy of the one before with one more fact. The last has two deliveries
  // and one opening, and its label must tell the opening and not the deliveries.
  StoredItem group = item(1, 2, {2, 3, 4});
  StoredItem groupGot = group;
  groupGot.deliveredTo = {{2, 10}, {3, 11}};
  StoredItem groupRead = groupGot;
  groupRead.openedBy = {{3, 12}};
  const Case cases[] = {
      {group, DeliveryStatus::pending, "", "3명에게 · 전달 대기", 0xFFF28C28},
      {groupGot, DeliveryStatus::delivered, "", "3명에게 · 2명 받음", 0xFF2E86AB},
      {groupRead, DeliveryStatus::delivered, "", "3명에게 · 1명 읽음", 0xFF2E86AB},
      {group, DeliveryStatus::failed, "too_many", "못 보냄", 0xFFC7431D},
      {item(1, 2), DeliveryStatus::pending, "old_client", "전달 대기 · 친구 앱 업데이트 필요", 0xFFF28C28},
      {item(1, 2), DeliveryStatus::pending, "dnd", "전달 대기 · 상대가 방해 금지예요", 0xFFF28C28},
      {item(1, 2), DeliveryStatus::pending, "busy", "전달 대기", 0xFFF28C28},
      {item(1, 2), DeliveryStatus::pending, "", "전달 대기", 0xFFF28C28},
      {item(1, 2), DeliveryStatus::delivered, "", "전달됨", 0xFF2E86AB},
      {item(1, 2), DeliveryStatus::opened, "", "친구가 읽음", 0xFF5BA14A},
      {item(2, 1), DeliveryStatus::opened, "", "읽음", 0xFF5BA14A},
      {item(2, 1), DeliveryStatus::unopened, "", "새로 옴", 0xFFE4572E},
  };
  for (const Case& c : cases) {
    // The reason goes in as the server-side word would, through undeliveredReason. An unlisted
    // word such as "busy" must give the same label as no reason, and a failed item's label leaves
    // its reason out.
    const ItemView view{c.it, c.status, kinds::undeliveredReason(QString::fromUtf8(c.reason))};
    EXPECT_EQ(view.statusLabel(), c.label) << c.reason;
    EXPECT_EQ(statusColour(c.status), c.colour) << c.reason;
  }
}

TEST(HistoryRows, MonthHeadsAndDayLabelsAcrossTheYearsChangeInTheUsersZone) {
  const QDateTime now(QDate(2026, 1, 15), QTime(9, 0), kSeoul);
  const QList<ItemView> items = {
      viewAt(6, 2, 1, at(2026, 1, 15, 8, 0)),
      viewAt(5, 1, 2, at(2026, 1, 15, 0, 5)),
      viewAt(4, 2, 1, at(2026, 1, 14, 23, 59)),
      // 31 December 15:30 in London is already 1 January in Seoul.
      viewAt(3, 2, 1, QDateTime(QDate(2025, 12, 31), QTime(15, 30), QTimeZone::utc()).toSecsSinceEpoch()),
      viewAt(2, 1, 2, at(2025, 12, 31, 23, 30)),
      viewAt(1, 1, 2, at(2025, 12, 31, 9, 0)),
  };
  const QList<FeedRow> rows = feedRows(items, now);
  QStringList shown;
  // Flattens the rows to text so that order, heads and labels are compared at once. An entry's
  // item field is an index into the list given to feedRows.
  for (const FeedRow& r : rows) {
    if (r.kind == FeedRow::Kind::month) shown << "# " + r.label;
    if (r.kind == FeedRow::Kind::entry) shown << items[r.item].item.id.right(1) + " " + r.label;
    if (r.kind == FeedRow::Kind::end) shown << "end";
  }
  // Only the first entry of a day carries the label, so 5 and 1 end in a bare space. Item 3 falls
  // at 00:30 on 1 January in Seoul and stays under January; item 2, an hour earlier, starts
  // December.
  EXPECT_EQ(shown, QStringList({"# 1월", "6 오늘", "5 ", "4 어제", "3 1일 (목)", "# 2025년 12월",
                                "2 31일 (수)", "1 ", "end"}));
  // No items means no rows at all, not even the end row.
  EXPECT_TRUE(feedRows({}, now).isEmpty());

  struct Day {
    QDateTime at;
    QString label;
  };
  const Day days[] = {
      {now.addSecs(-9 * 3600), "오늘"},                                // midnight of the same day
      {QDateTime(QDate(2026, 1, 14), QTime(23, 59), kSeoul), "어제"},  // a minute before midnight
      {QDateTime(QDate(2026, 1, 13), QTime(0, 0), kSeoul), "13일 (화)"},
      {QDateTime(QDate(2026, 1, 18), QTime(0, 0), kSeoul), "18일 (일)"},  // the future
      {QDateTime(QDate(2026, 1, 12), QTime(0, 0), kSeoul), "12일 (월)"},
  };
  for (const Day& d : days)
    EXPECT_EQ(dayLabel(d.at, now), d.label) << d.at.toString().toStdString();
  // The year is left out only when it equals the second argument; a later year is spelled out just
  // as an earlier one is.
  EXPECT_EQ(monthLabel(QDate(2026, 3, 2), 2026), "3월");
  EXPECT_EQ(monthLabel(QDate(2027, 3, 2), 2026), "2027년 3월");
}

// A group is one direction, one list of people in stored order and one room. So {2, 3} and {3, 2}
// stay apart, and so do rooms 5 and 8 for the same sender.
TEST(HistoryRows, GroupsByDirectionPeopleAsStoredAndRoomNewestFirst) {
  QList<ItemView> views = {
      viewAt(9, 2, 1, 1000, 5),        viewAt(8, 1, 2, 990, 5, {2, 3}), viewAt(7, 2, 1, 980, 8),
      viewAt(6, 1, 2, 970, 5, {3, 2}), viewAt(5, 2, 1, 960, 5),         viewAt(4, 1, 2, 950, 5),
      viewAt(3, 1, 2, 940, 5),         viewAt(2, 1, 2, 930, 5),
  };
  // Items 9 and 5 form the first group and both views still have the unopened status. The expected
  // count of 1 therefore rests on openedAt. Their room names differ, and the head takes the newer
  // item's.
  views[0].item.openedAt = 1001;
  views[0].item.roomName = QStringLiteral("첫 방");
  views[4].item.roomName = QStringLiteral("나중 이름");
  const QList<ItemGroup> groups = groupItems(views, 1);
  QStringList heads;
  for (const ItemGroup& g : groups)
    heads << groupTitle(g, nameOf) + QStringLiteral(" / ") + QString::number(g.unopened);
  EXPECT_EQ(heads, QStringList({"A · 첫 방 — 2통 / 1", "A, B에게 1통 / 0", "A — 1통 / 1", "B, A에게 1통 / 0",
                                "A에게 3통 / 0"}));
  EXPECT_EQ(groups[0].items.size(), 2);
  EXPECT_EQ(groups[4].latest, 950);

  // Pending: a one-person group asks the outbox; a group of several counts its pending views.
  const auto outbox = [&](qint64 person, qint64 room) {
    // Runs whenever the outbox is asked, so a question about any room but 5 fails the test.
    EXPECT_EQ(room, 5);
    return person == 2 ? QList<StoredItem>{views[6].item, views[1].item} : QList<StoredItem>{};
  };
  EXPECT_EQ(groups[4].pending(outbox), 1);  // the item to A and B waits too, but is not in this group
  EXPECT_EQ(groups[0].pending(outbox), 0);
  ItemGroup several = groups[1];
  // The outbox does hold this group's item for person 2, yet the answer is 0 because its view is
  // delivered. Changing the status below, on a copy of the group, makes it 1.
  EXPECT_EQ(several.pending(outbox), 0);
  several.items[0].status = DeliveryStatus::pending;
  EXPECT_EQ(several.pending(outbox), 1);

  // The newest item decides the order, not the number of items.
  const QList<ItemGroup> two =
      groupItems({viewAt(1, 3, 1, 36000), viewAt(2, 2, 1, 36300), viewAt(3, 3, 1, 35000)}, 1);
  // Person 3 comes first in the input and has two items, but the newest is 36000 against person
  // 2's 36300.
  EXPECT_EQ(two[0].people, QList<qint64>{2});
}

TEST(HistoryRows, PeopleCountEveryRecipientAndFilterKeepsOrder) {
  const QList<ItemView> views = {
      viewAt(5, 1, 2, 50, 5, {2, 3, 4}),
      viewAt(4, 3, 1, 40),
      viewAt(3, 1, 4, 30),
      viewAt(2, 1, 3, 20),
      viewAt(1, 2, 1, 10),
  };
  QStringList counts;
  for (const PersonCount& pc : peopleCounts(views, 1))
    counts << QString::number(pc.id) + "x" + QString::number(pc.count);
  // Person 3 is counted in items 5, 4 and 2. Person 4 reaches two before person 2 does, yet 2
  // stands first, having been met first in item 5's recipients.
  EXPECT_EQ(counts, QStringList({"3x3", "2x2", "4x2"}));  // equal counts keep who came first
  QStringList ids;
  for (const ItemView& v : onlyWith(views, 1, 4))
    ids << v.item.id.right(1);
  // Item 5 matches through its recipient list although its single recipient field says 2.
  EXPECT_EQ(ids, QStringList({"5", "3"}));
  // Person 0 stands for everyone, so nothing is filtered out.
  EXPECT_EQ(onlyWith(views, 1, 0).size(), 5);
  EXPECT_EQ(peopleOf(item(1, 7), 1), QList<qint64>{7});  // an empty list counts for the one recipient
}

TEST(HistoryRows, TiltIsStablePerIdAndWithinItsRange) {
  QSet<int> seen;
  for (int n = 0; n < 200; ++n) {
    const QString id = history_fake::itemId(n);
    const int k = tiltIndex(id);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 6);
    EXPECT_EQ(tiltIndex(QString(id)), k);
    // Index 3 is upright, so the seven steps run from -0.036 to 0.036 radians here and from -0.06
    // to 0.06 for thumbnails.
    EXPECT_DOUBLE_EQ(feedTilt(id), (k - 3) * 0.012);
    EXPECT_DOUBLE_EQ(thumbTilt(id), (k - 3) * 0.02);
    seen.insert(k);
  }
  // All seven steps must turn up among 200 ids, which a constant or lopsided index would not
  // manage.
  EXPECT_EQ(seen.size(), 7);
  // A fixed id with a fixed answer catches an index built on a hash seeded anew for each process,
  // which the comparisons within one run cannot.
  EXPECT_EQ(tiltIndex(QStringLiteral("i-0123456789abcdef0123456789abcdef")), 3);  // the same on every run
  // The lean a long list estimates its rows with is the cards' own on average.
  double lean = 0;
  for (int n = 0; n < 200; ++n)
    lean += std::abs(std::sin(feedTilt(history_fake::itemId(n)))) / 200;
  // With the seven steps equally frequent the mean is about 0.144 / 7, or 0.0206; the tolerance
  // allows for these 200 ids being spread less evenly.
  EXPECT_NEAR(meanFeedLean(), lean, 0.003);
}
