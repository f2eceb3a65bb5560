// The chat list over many conversations, most of them with strangers from the history: every row in its
// place, newest first, with its words; rows made only where they show; and a change of one conversation
// moving, adding or repainting its row alone, in the order a fresh list would have.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>

#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/screens/chat_list_screen.h"
#include "app/state/chat_entries.h"
#include "app/ui/chat_list_rows.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/screens.h"

namespace {

constexpr int kStrangers = 120;
constexpr qint64 kFirstStranger = 1000;
constexpr qint64 kSky = 8;    // a friend
constexpr qint64 kStar = 10;  // the other member of the room
constexpr qint64 kT0 = 1'700'000'100'000;

std::string chatId(int n) {
  return QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

Json user(qint64 id, const char* nick) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nick},
          {"charVersion", 0}};
}

QStringList keysOf(const ChatListModel& model) {
  QStringList out;
  for (int i = 0; i < model.count(); ++i)
    out << model.keyAt(i);
  return out;
}

}  // namespace

class ChatListTest : public ScreenRig {
 protected:
  void SetUp() override {
    rooms = Json::array({{{"id", 4},
                          {"name", "숲"},
                          {"ownerId", kMe},
                          {"kind", "messenger"},
                          {"members", Json::array({me, user(kStar, "별")})},
                          {"createdAt", 1'700'000'000}}});
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends",
              FakeResponse::json({{"friends", Json::array({user(kSky, "하늘")})},
                                  {"incoming", Json::array()},
                                  {"outgoing", Json::array()}}));
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    // The history holds one message from each of many strangers, every fourth read elsewhere, in no
    // particular order; one from the friend and one in the room.
    Json chats = Json::array();
    for (int i = 0; i < kStrangers; ++i) {
      const int n = (i * 37) % kStrangers;
      chats.push_back({{"id", chatId(n + 1)},
                       {"conv", QStringLiteral("d%1").arg(kFirstStranger + n).toStdString()},
                       {"from", kFirstStranger + n},
                       {"text", QStringLiteral("안녕 %1").arg(n).toStdString()},
                       {"ts", kT0 + n * 1000},
                       {"read", n % 4 == 0},
                       {"mine", false}});
    }
    chats.push_back({{"id", chatId(500)},
                     {"conv", "d8"},
                     {"from", kSky},
                     {"text", "하늘 인사"},
                     {"ts", kT0 + 10'500},
                     {"mine", false}});
    chats.push_back({{"id", chatId(501)},
                     {"conv", "r4"},
                     {"from", kStar},
                     {"text", "숲 소식"},
                     {"ts", kT0 + 55'500},
                     {"mine", false}});
    const FakeResponse page = FakeResponse::json({{"chats", chats}, {"now", 1}, {"more", false}});
    server.on("GET", "/api/sync", [page](const FakeRequest& r) {
      return r.query.queryItemValue(QStringLiteral("since")) == QStringLiteral("0")
                 ? page
                 : FakeResponse::json({{"now", 1}, {"more", false}});
    });
    tokenStored();
    startIdle();
    // Till the history is merged and its notice told (the sync mark is kept in the same step): a late
    // notice would otherwise make every row anew in the middle of a test.
    ASSERT_TRUE(until([&] {
      const ChatStore* store = session->chat().store.get();
      return session->connected() && !session->rooms().isEmpty() && session->friendsLoaded() && store &&
             store->index.size() == kStrangers + 2 && session->prefs().syncedAt() == 1;
    }));
    settle();
  }

  // The keys newest first, as the list should have them.
  static QStringList expectedOrder() {
    std::vector<std::pair<qint64, QString>> all;
    for (int n = 0; n < kStrangers; ++n)
      all.emplace_back(kT0 + n * 1000, QStringLiteral("d%1").arg(kFirstStranger + n));
    all.emplace_back(kT0 + 10'500, QStringLiteral("d8"));
    all.emplace_back(kT0 + 55'500, QStringLiteral("r4"));
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& [ts, key] : all)
      out << key;
    return out;
  }
  void chatFrom(int n, qint64 from, Json conv, const char* text, qint64 ts) {
    server.push(
        {{"t", "chat"}, {"id", chatId(n)}, {"conv", conv}, {"text", text}, {"ts", ts}, {"from", from}});
  }

  Json rooms;
};

TEST_F(ChatListTest, ManyConversationsShowNewestFirstAndOnlyTheRowsInSightAreMade) {
  auto* page = show(new ChatListScreen(ctx()));
  ChatListModel* model = page->list()->chats();
  (void)page->list()->viewport()->grab();
  EXPECT_EQ(keysOf(*model), expectedOrder());
  EXPECT_LE(model->made(), 16) << "rows out of sight were made";

  const int newest = model->indexOf(QStringLiteral("d%1").arg(kFirstStranger + kStrangers - 1));
  EXPECT_EQ(newest, 0);
  const struct {
    QString key;
    const char* title;
    const char* preview;
    qint64 unread;
  } rows[] = {
      {QStringLiteral("d%1").arg(kFirstStranger + kStrangers - 1), "친구", "안녕 119", 1},
      {QStringLiteral("d%1").arg(kFirstStranger + 60), "친구", "안녕 60", 0},
      {QStringLiteral("d8"), "하늘", "하늘 인사", 1},
      {QStringLiteral("r4"), "숲", "숲 소식", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key.toStdString());
    const int i = model->indexOf(r.key);
    ASSERT_GE(i, 0);
    const ChatListItem& it = model->at(i);
    EXPECT_EQ(it.title, QString::fromUtf8(r.title));
    EXPECT_TRUE(it.preview.contains(QString::fromUtf8(r.preview))) << it.preview.toStdString();
    EXPECT_EQ(it.unread, r.unread);
    EXPECT_FALSE(it.time.isEmpty());
  }
  (void)saveScreen(window, QStringLiteral("chat_list_many"));
}

TEST_F(ChatListTest, AChangeOfOneConversationPlacesItsRowAlone) {
  // The session's first loads have landed before anything is counted: each has every row made anew. The
  // history sync tells the screens in the turn that stores its mark; the rooms, as they are set.
  ASSERT_TRUE(until([&] { return session->prefs().syncedAt() > 0 && !session->rooms().isEmpty(); }))
      << "the history sync and the rooms never landed";
  auto* page = show(new ChatListScreen(ctx()));
  ChatListModel* model = page->list()->chats();
  (void)page->list()->viewport()->grab();
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  // The rows repainted since the last look.
  const auto rowsChanged = [&] {
    QList<int> out;
    for (const QList<QVariant>& c : changed)
      for (int r = c.at(0).toModelIndex().row(); r <= c.at(1).toModelIndex().row(); ++r)
        if (!out.contains(r)) out << r;
    changed.clear();
    return out;
  };

  // The oldest conversation hears again: its row goes to the top, alone.
  const QString oldest = QStringLiteral("d%1").arg(kFirstStranger);
  chatFrom(900, kFirstStranger, {{"dm", kMe}}, "다시 왔어요", kT0 + 400'000);
  ASSERT_TRUE(until([&] { return model->count() > 0 && model->keyAt(0) == oldest; }));
  settle();
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(rowsChanged(), QList<int>({0}));
  EXPECT_EQ(model->at(0).preview, QStringLiteral("다시 왔어요"));
  EXPECT_EQ(model->at(0).unread, 1);

  // Someone new: a row of its own at the top.
  const QString newcomer = QStringLiteral("d5000");
  chatFrom(901, 5000, {{"dm", kMe}}, "처음 뵙겠습니다", kT0 + 500'000);
  ASSERT_TRUE(until([&] { return model->count() == kStrangers + 3; }));
  settle();
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(model->keyAt(0), newcomer);
  EXPECT_EQ(model->keyAt(1), oldest);

  // Read: the row repaints where it stands.
  rowsChanged();
  session->markChatRead(oldest);
  settle();
  EXPECT_EQ(rowsChanged(), QList<int>({1}));
  EXPECT_EQ(model->at(1).unread, 0);
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_LE(model->made(), 20);

  // What the changes made is the order a fresh list has.
  QStringList fresh;
  for (const ChatEntry& e : session->chatList())
    fresh << e.key;
  EXPECT_EQ(keysOf(*model), fresh);

  // A room renamed: every row's words anew, the rows where they stand.
  rooms[0]["name"] = "큰 숲";
  launch(session->refreshRooms(true));
  ASSERT_TRUE(until(
      [&] { return model->at(model->indexOf(QStringLiteral("r4"))).title == QStringLiteral("큰 숲"); }));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(keysOf(*model), fresh);
}

// Rows of one time stand in one order: where a change puts a row is where the session's list and the next
// refresh have it, whichever of the two keys is the smaller and whether the row is new or moved.
TEST_F(ChatListTest, RowsOfTheSameTimeKeepTheirOrderAcrossARefresh) {
  auto* page = show(new ChatListScreen(ctx()));
  ChatListModel* model = page->list()->chats();
  const auto stranger = [](int n) { return QStringLiteral("d%1").arg(kFirstStranger + n); };
  const struct {
    const char* what;
    qint64 from;
    qint64 ts;
  } ties[] = {
      {"a larger key moves to a row's time", kSky, kT0 + 50 * 1000},
      {"a smaller key moves to a row's time", kFirstStranger + 5, kT0 + 30 * 1000},
      {"a new row at the newest row's time", 5000, kT0 + (kStrangers - 1) * 1000},
      {"a new row at a room's time", 6, kT0 + 55'500},
  };
  int n = 900;
  for (const auto& t : ties) {
    SCOPED_TRACE(t.what);
    const QString key = QStringLiteral("d%1").arg(t.from);
    chatFrom(++n, t.from, {{"dm", kMe}}, "같은 때", t.ts);
    ASSERT_TRUE(until([&] {
      const int i = model->indexOf(key);
      return i >= 0 && model->at(i).preview == QStringLiteral("같은 때");
    }));
    settle();
    QStringList fresh, places;
    for (const ChatEntry& e : session->chatList())
      fresh << e.key;
    for (const chat_entries::Place& p : chat_entries::places(*session))
      places << p.key;
    EXPECT_EQ(keysOf(*model).join(u' ').toStdString(), fresh.join(u' ').toStdString())
        << "as the session's list";
    EXPECT_EQ(places.join(u' ').toStdString(), fresh.join(u' ').toStdString());
  }
  EXPECT_EQ(model->indexOf(QStringLiteral("d8")), model->indexOf(stranger(50)) + 1);
  EXPECT_EQ(model->indexOf(stranger(5)), model->indexOf(stranger(30)) - 1);

  // A rename refreshes the whole list: no row moves.
  const QStringList before = keysOf(*model);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  rooms[0]["name"] = "큰 숲";
  launch(session->refreshRooms(true));
  ASSERT_TRUE(until(
      [&] { return model->at(model->indexOf(QStringLiteral("r4"))).title == QStringLiteral("큰 숲"); }));
  EXPECT_EQ(keysOf(*model), before);
  EXPECT_EQ(reset.count(), 0);
}

// A room the server says was made far past the last date the app knows stands first, its time held to that
// date, in the session's list and on the screen alike.
TEST_F(ChatListTest, ARoomMadeBeyondTheLastDateStandsFirst) {
  auto* page = show(new ChatListScreen(ctx()));
  ChatListModel* model = page->list()->chats();
  rooms.push_back({{"id", 5},
                   {"name", "먼 방"},
                   {"ownerId", kMe},
                   {"kind", "messenger"},
                   {"members", Json::array({me})},
                   {"createdAt", 10'000'000'000'000'000}});
  launch(session->refreshRooms(true));
  ASSERT_TRUE(until([&] { return model->indexOf(QStringLiteral("r5")) >= 0; }));
  settle();
  const QList<ChatEntry> list = session->chatList();
  ASSERT_FALSE(list.isEmpty());
  EXPECT_EQ(list.first().key, QStringLiteral("r5"));
  EXPECT_EQ(list.first().time, bounds::kLatestSec * 1000);
  EXPECT_EQ(model->keyAt(0), QStringLiteral("r5"));
  EXPECT_EQ(model->count(), kStrangers + 3);
}
