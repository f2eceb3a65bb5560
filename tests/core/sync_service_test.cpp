#include <gtest/gtest.h>

#include <QObject>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "app/core/api.h"
#include "app/core/item_store.h"
#include "app/core/sync_service.h"
#include "app/core/vault_io.h"
#include "tests/core/test_vault.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace {

constexpr qint64 kMe = 1;

std::string chatId(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString();
}
std::string itemId(qint64 n) {
  return QStringLiteral("i-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString();
}

Json chat(qint64 n, const char* conv, qint64 from, qint64 ts, bool read = false) {
  return {{"id", chatId(n)}, {"conv", conv}, {"from", from},       {"text", "hi"},
          {"ts", ts},        {"read", read}, {"mine", from == kMe}};
}

Json item(qint64 n, bool hasImage = false) {
  return {{"id", itemId(n)},    {"kind", "note"},
          {"paper", "#fff4c2"}, {"text", "t"},
          {"room", 3},          {"from", 4},
          {"to", kMe},          {"createdAt", 1000},
          {"at", 2000},         {"hasImage", hasImage},
          {"opened", false},    {"mine", false},
          {"tos", {kMe}},       {"env", {{"style", "basic"}, {"seal", "heart"}}}};
}

class FakeSink final : public SyncItemSink {
 public:
  std::map<QString, std::pair<SyncedItem, std::optional<QByteArray>>> items;
  bool holds(qint64 owner, const QString& id) const override {
    const auto it = items.find(id);
    return it != items.end() && it->second.first.owner == owner;
  }
  // The size of each batch, in order.
  QList<qsizetype> batches;
  // Ids whose batch the disk refuses (each once); the rest of that batch is stored.
  QSet<QString> refuse;
  QCoro::Task<qint64> putAll(QList<ItemStore::Put> batch) override {
    batches << batch.size();
    qint64 added = 0;
    bool refused = false;
    for (ItemStore::Put& p : batch) {
      if (refuse.remove(p.item.id)) {
        refused = true;
        continue;
      }
      if (items.contains(p.item.id)) continue;
      const QString id = p.item.id;
      items.emplace(id, std::pair{std::move(p.item), std::move(p.bytes)});
      ++added;
    }
    if (refused) throw VaultError(QStringLiteral("items"), QStringLiteral("disk full"));
    co_return added;
  }
};

class SyncTest : public ::testing::Test {
 protected:
  FakeServer server;
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  Api api{server.baseUrl(), QStringLiteral("tok"), rt.runtime};
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  VaultPtr vault = std::make_shared<IoVault>(TempHome::current().path() + QStringLiteral("/vault"));
  std::shared_ptr<ChatStore> chats = ChatStore::open(vault, kMe);

  // Pages keyed by the mark they answer.
  std::map<qint64, FakeResponse> pages;
  void serve() {
    server.on("GET", "/api/sync", [this](const FakeRequest& r) {
      const auto it = pages.find(r.query.queryItemValue(QStringLiteral("since")).toLongLong());
      return it == pages.end() ? FakeResponse::error(404, QStringLiteral("not_found")) : it->second;
    });
  }
  static FakeResponse page(qint64 next, qint64 now, bool more, Json chatList, Json itemList) {
    return FakeResponse::json(
        {{"now", now}, {"next", next}, {"more", more}, {"chats", chatList}, {"items", itemList}});
  }
  Captured<SyncResult> run(qint64 since) {
    SyncService service(api, sink, chats, kMe, rt.runtime);
    auto c = capture(service.run(since));  // the service may go while its run goes on
    EXPECT_TRUE(c.wait(10'000));
    return c;
  }
  QStringList marksAsked() const {
    QStringList out;
    for (const FakeRequest& r : server.requestsTo(QStringLiteral("/api/sync")))
      out << r.query.queryItemValue(QStringLiteral("since"));
    return out;
  }
};

}  // namespace

TEST_F(SyncTest, ThreePagesMergeOnceAndASecondRunAddsNothing) {
  pages[0] = page(100, 50, true, {chat(1, "d4", 4, 10, true), chat(2, "d4", 4, 20)}, {item(1, true)});
  pages[100] = page(200, 60, true, {chat(3, "r3", 5, 30), chat(4, "r3", kMe, 40, true)}, {item(2)});
  pages[200] = page(0, 300, false, {chat(5, "d4", kMe, 50)}, {item(3, true)});
  serve();
  server.on("GET", QString::fromStdString("/api/items/" + itemId(1) + "/image"),
            FakeResponse::bytes("PNG1", "image/png"));
  server.on("GET", QString::fromStdString("/api/items/" + itemId(3) + "/image"),
            FakeResponse::error(500, QStringLiteral("broken")));

  const auto first = run(0);
  ASSERT_FALSE(first.failed());
  EXPECT_EQ(first.get().pages, 3);
  EXPECT_EQ(first.get().chats, 5);
  EXPECT_EQ(first.get().items, 3);
  EXPECT_EQ(first.get().since, 300);
  EXPECT_EQ(marksAsked(), QStringList({"0", "100", "200"}));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/sync"))[0].query.queryItemValue(QStringLiteral("limit")),
            QStringLiteral("200"));
  EXPECT_EQ(sink->items.at(QString::fromStdString(itemId(1))).second, QByteArray("PNG1"));
  EXPECT_FALSE(sink->items.at(QString::fromStdString(itemId(2))).second);
  EXPECT_FALSE(sink->items.at(QString::fromStdString(itemId(3))).second);  // failed download: no media
  EXPECT_EQ(chats->messages(QStringLiteral("d4")).size(), 3);
  EXPECT_EQ(chats->messages(QStringLiteral("d4")).first().at, clock.nowMs());
  // Read elsewhere up to 10: only the message at 20 is unread.
  EXPECT_EQ(chats->index.find(QStringLiteral("d4"))->readUpTo, 10);
  EXPECT_EQ(chats->index.find(QStringLiteral("d4"))->unread, 1);
  // My own messages reported read leave my marker alone.
  EXPECT_EQ(chats->index.find(QStringLiteral("r3"))->readUpTo, 0);

  server.clearRequests();
  const auto second = run(0);
  ASSERT_FALSE(second.failed());
  EXPECT_EQ(second.get().chats, 0);
  EXPECT_EQ(second.get().items, 0);
  EXPECT_EQ(second.get().since, 300);
  EXPECT_EQ(sink->items.size(), 3u);
  EXPECT_TRUE(server.requestsTo(QString::fromStdString("/api/items/" + itemId(1) + "/image")).isEmpty());
  // Reopened from disk, the store holds each message once.
  EXPECT_EQ(ChatStore::open(vault, kMe)->messages(QStringLiteral("d4")).size(), 3);
}

TEST_F(SyncTest, AFailedPageFailsTheRunAndKeepsWhatEarlierPagesMerged) {
  pages[0] = page(100, 0, true, {chat(1, "d4", 4, 10)}, {item(1)});
  pages[100] = page(200, 0, true, {chat(2, "d4", 4, 20)}, {item(2)});
  pages[200] = FakeResponse::error(500, QStringLiteral("server_error"), QStringLiteral("잠시 후에"));
  serve();
  const auto r = run(0);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.errorAs<ApiError>()->status, 500);
  EXPECT_EQ(chats->messages(QStringLiteral("d4")).size(), 2);
  EXPECT_EQ(sink->items.size(), 2u);
  EXPECT_EQ(marksAsked(), QStringList({"0", "100", "200"}));
}

// Session moves the sync mark once a run answers: by then what it merged must be on the disk, the
// logs and the read markers both, or the server would not send it again.
TEST_F(SyncTest, ARunAnswersOnlyOnceItsChatsAreOnTheDisk) {
  const QString root = TempHome::current().path() + QStringLiteral("/disk");
  auto disk = std::make_shared<TestVault>(root);
  auto refuse = std::make_shared<bool>(true);
  disk->control().failWrite = [refuse](const QString& name) {
    return *refuse && name == QStringLiteral("d4.jsonl");
  };
  chats = ChatStore::open(disk, kMe, clock);
  pages[0] = page(100, 0, true, {chat(1, "r3", 5, 10)}, {});
  pages[100] =
      page(0, 200, false, {chat(2, "d4", 4, 20, true), chat(3, "d4", 4, 30), chat(4, "r3", 5, 40)}, {});
  serve();

  const auto refused = run(0);
  ASSERT_TRUE(refused.failed());
  EXPECT_TRUE(refused.errorAs<VaultError>());
  EXPECT_TRUE(chats->messages(QStringLiteral("d4")).isEmpty());
  EXPECT_EQ(chats->messages(QStringLiteral("r3")).size(), 2);  // what got there stays

  *refuse = false;
  const auto r = run(0);
  ASSERT_FALSE(r.failed());
  EXPECT_EQ(r.get().chats, 2);
  EXPECT_EQ(r.get().since, 200);
  // What a process killed now would find: no timer has fired.
  auto disk2 = ChatStore::open(std::make_shared<IoVault>(root), kMe);
  EXPECT_EQ(disk2->messages(QStringLiteral("d4")).size(), 2);
  EXPECT_EQ(disk2->messages(QStringLiteral("r3")).size(), 2);
  EXPECT_EQ(disk2->index.find(QStringLiteral("d4"))->readUpTo, 20);
  EXPECT_EQ(disk2->index.find(QStringLiteral("d4"))->unread, 1);
}

// The one who asked goes (another login) while a page's chats are being written: its items are not for
// that login's stores, and the mark stays where it was.
TEST_F(SyncTest, ALoginThatChangesWhileThePagesChatsAreStoredStoresNoneOfItsItems) {
  auto disk = std::make_shared<TestVault>(TempHome::current().path() + QStringLiteral("/disk"));
  auto changed = std::make_shared<std::atomic<bool>>(false);
  // On the store's worker, while the chats' step waits for it.
  disk->control().failWrite = [changed](const QString& name) {
    if (name.endsWith(QStringLiteral(".jsonl"))) *changed = true;
    return false;
  };
  chats = ChatStore::open(disk, kMe, clock);
  pages[0] = page(0, 300, false, {chat(1, "d4", 4, 10)}, {item(1, true), item(2)});
  serve();
  server.on("GET", QString::fromStdString("/api/items/" + itemId(1) + "/image"),
            FakeResponse::bytes("PNG1", "image/png"));

  SyncService service(api, sink, chats, kMe, rt.runtime);
  service.wanted = [changed] { return !*changed; };
  auto r = capture(service.run(0));
  ASSERT_TRUE(r.wait(10'000));
  ASSERT_FALSE(r.failed());
  ASSERT_TRUE(*changed) << "the chats were written";
  EXPECT_EQ(chats->messages(QStringLiteral("d4")).size(), 1);
  EXPECT_TRUE(sink->items.empty());
  EXPECT_TRUE(server.requestsTo(QString::fromStdString("/api/items/" + itemId(1) + "/image")).isEmpty());
  EXPECT_EQ(r.get().items, 0);
  EXPECT_EQ(r.get().since, 0);
}

// Each item a write of its own cost the UI thread the disk's time a thousand times over for one page.
// Items the disk refuses fail the run once the rest are stored, so that the mark stays before them and
// the next run takes them.
TEST_F(SyncTest, APagesItemsGoInOneWriteAndOnesTheDiskRefusesKeepTheMark) {
  constexpr int kItems = 300;
  Json list = Json::array();
  for (int n = 1; n <= kItems; ++n)
    list.push_back(item(n, n == 7));
  list.push_back(item(5));  // an id twice in one page
  pages[0] = page(0, 400, false, {}, list);
  serve();
  server.on("GET", QString::fromStdString("/api/items/" + itemId(7) + "/image"),
            FakeResponse::bytes("PNG7", "image/png"));
  sink->refuse = {QString::fromStdString(itemId(9))};

  const auto refused = run(0);
  ASSERT_TRUE(refused.failed());
  EXPECT_TRUE(refused.errorAs<VaultError>());
  EXPECT_EQ(sink->batches, QList<qsizetype>({kItems + 1}));
  EXPECT_EQ(sink->items.size(), size_t(kItems - 1));
  EXPECT_EQ(sink->items.at(QString::fromStdString(itemId(7))).second, QByteArray("PNG7"));

  const auto again = run(0);
  ASSERT_FALSE(again.failed());
  EXPECT_EQ(again.get().items, 1);
  EXPECT_EQ(again.get().since, 400);
  EXPECT_EQ(sink->batches, QList<qsizetype>({kItems + 1, 1}));
  EXPECT_EQ(sink->items.size(), size_t(kItems));
}

TEST_F(SyncTest, ARunFetchesAtMostTwentyPages) {
  server.on("GET", "/api/sync", [](const FakeRequest& r) {
    const qint64 since = r.query.queryItemValue(QStringLiteral("since")).toLongLong();
    return page(since + 1, 0, true, Json::array(), Json::array());
  });
  const auto r = run(0);
  ASSERT_FALSE(r.failed());
  EXPECT_EQ(r.get().pages, 20);
  EXPECT_EQ(r.get().since, 20);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/sync")).size(), 20);
}

TEST_F(SyncTest, TheMarkNeverMovesBack) {
  pages[500] = page(0, 900, true, Json::array(), Json::array());     // no next: its now
  pages[900] = page(400, 100, false, Json::array(), Json::array());  // behind the mark
  serve();
  const auto r = run(500);
  ASSERT_FALSE(r.failed());
  EXPECT_EQ(r.get().pages, 2);
  EXPECT_EQ(r.get().since, 900);
}

TEST(SyncMerge, ItemsAreStoredAsTheHistoryDescribesThem) {
  constexpr qint64 kNow = 1'700'000'000;
  struct Case {
    const char* what;
    Json change;
    qint64 created, opened, delivered;
    QList<qint64> tos;
  };
  const Case cases[] = {
      {"received, unopened", Json::object(), 1000, 0, 0, {}},
      {"received and opened elsewhere", {{"opened", true}}, 1000, 2000, 0, {}},
      {"sent by me", {{"mine", true}, {"from", kMe}}, 1000, 0, 2000, {}},
      {"no times at all", {{"at", 0}, {"createdAt", 0}, {"opened", true}}, kNow, kNow, 0, {}},
      {"no event time", {{"at", 0}, {"mine", true}}, 1000, 0, 1000, {}},
      {"to several", {{"tos", {4, 9}}}, 1000, 0, 0, {4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json j = item(1);
    j.update(c.change);
    const SyncedItem s = SyncService::stored(SyncItem::fromJson(j), kMe, kNow);
    EXPECT_EQ(s.owner, kMe);
    EXPECT_EQ(s.id, QString::fromStdString(itemId(1)));
    EXPECT_EQ(s.createdAt, c.created);
    EXPECT_EQ(s.openedAt, c.opened);
    EXPECT_EQ(s.deliveredAt, c.delivered);
    EXPECT_EQ(s.tos, c.tos);
    EXPECT_EQ(s.room, 3);
    EXPECT_EQ(s.paper, QStringLiteral("#fff4c2"));
    EXPECT_EQ(s.env, Envelope::fromJson(j["env"]));  // a note carries its envelope
    EXPECT_TRUE(s.env.has_value());
  }
}

TEST(SyncMerge, ChatsWithBadKeysOrIdsAreSkippedAndReadMarksStillApply) {
  const VaultPtr vault = std::make_shared<IoVault>(TempHome::current().path() + QStringLiteral("/v"));
  auto chats = ChatStore::open(vault, kMe);
  const auto list = [](std::initializer_list<Json> l) {
    QList<SyncChat> out;
    for (const Json& j : l)
      out.append(SyncChat::fromJson(j));
    return out;
  };
  const auto merge = [&chats](QList<SyncChat> l) {
    return QCoro::waitFor(SyncService::mergeChats(chats, l, 5));
  };
  EXPECT_EQ(merge(list({chat(1, "d4", 4, 10), chat(2, "d4", 4, 20)})), 2);
  EXPECT_EQ(chats->index.find(QStringLiteral("d4"))->unread, 2);
  Json badId = chat(3, "d4", 4, 30);
  badId["id"] = "../x";
  // Already stored, now reported read: the marker moves even though nothing is new.
  EXPECT_EQ(merge(list({chat(2, "d4", 4, 20, true), chat(5, "../d4", 4, 40), chat(6, "d04", 4, 40),
                        chat(7, "x4", 4, 40), badId})),
            0);
  EXPECT_EQ(chats->index.find(QStringLiteral("d4"))->readUpTo, 20);
  EXPECT_EQ(chats->index.find(QStringLiteral("d4"))->unread, 0);
  EXPECT_EQ(chats->index.size(), 1);
  EXPECT_EQ(ChatStore::open(vault, kMe)->index.find(QStringLiteral("d4"))->readUpTo, 20);
  EXPECT_EQ(merge({}), 0);
}

TEST_F(SyncTest, TheItemStoreTakesSyncedItemsWithTheirMedia) {
  pages[0] = page(0, 70, false, {}, {item(1, true), item(2)});
  serve();
  server.on("GET", QString::fromStdString("/api/items/" + itemId(1) + "/image"),
            FakeResponse::bytes("PNG1", "image/png"));
  auto opened = capture(ItemStore::open(vault->sub(QStringLiteral("store"))));
  ASSERT_TRUE(opened.wait());
  auto store = opened.get();
  sink.reset();
  SyncService service(api, std::make_shared<ItemStoreSink>(store), chats, kMe, rt.runtime);
  for (int round = 0; round < 2; ++round) {
    auto r = capture(service.run(0));
    ASSERT_TRUE(r.wait(10'000));
    EXPECT_EQ(r.get().items, round == 0 ? 2 : 0);
  }
  const auto one = store->get(kMe, QString::fromStdString(itemId(1)));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->from, 4);
  auto image = capture(store->image(kMe, one->id));
  ASSERT_TRUE(image.wait());
  EXPECT_EQ(image.get(), std::optional<QByteArray>("PNG1"));
  EXPECT_TRUE(store->get(kMe, QString::fromStdString(itemId(2))));
}

// A page of many conversations goes in slices with turns of the event loop between them: what is posted
// meanwhile runs while the merge goes on, and finds each slice's conversations taken in whole. Reopened,
// the store holds every message in its place, the unread counts and the marks read elsewhere, and its index
// agrees with its logs.
TEST(SyncMerge, ALargePageGoesInSlicesAndReopensWhole) {
  constexpr int kConvs = 130;
  constexpr qsizetype kSlice = 32;
  FakeClock clock;
  const QString root = TempHome::current().path() + QStringLiteral("/v");
  ChatStore::Limits limits;
  limits.sliceConvs = kSlice;
  auto chats = ChatStore::open(std::make_shared<IoVault>(root), kMe, clock, limits);

  struct Conversation {
    QStringList ids;  // in time order
    qint64 unread = 0;
    qint64 readUpTo = 0;
  };
  std::map<QString, Conversation> want;
  QList<SyncChat> page;
  qint64 n = 0;
  for (int c = 0; c < kConvs; ++c) {
    const QString key = c % 10 == 0 ? QStringLiteral("r%1").arg(c + 1) : QStringLiteral("d%1").arg(c + 100);
    Conversation& w = want[key];
    QList<SyncChat> three;
    // Three messages, the middle one mine in every fifth conversation, the first read elsewhere in every
    // third; the newest comes first on the wire.
    for (int k = 0; k < 3; ++k) {
      const qint64 ts = 1000 * c + 10 * k + 1;
      const qint64 from = k == 1 && c % 5 == 0 ? kMe : c + 100;
      const bool read = k == 0 && c % 3 == 0;
      three.prepend(SyncChat::fromJson(chat(++n, key.toUtf8().constData(), from, ts, read)));
      w.ids << QString::fromStdString(chatId(n));
      if (read) w.readUpTo = ts;
    }
    for (int k = 0; k < 3; ++k)
      if (!(k == 1 && c % 5 == 0) && 1000 * c + 10 * k + 1 > w.readUpTo) ++w.unread;
    page += three;
  }

  // A turn of the event loop, again and again, noting how many conversations the index holds.
  struct Turns {
    std::vector<qsizetype> seen;
    bool over = false;
  } turns;
  QObject context;
  std::function<void()> turn = [&] {
    if (turns.over) return;
    turns.seen.push_back(chats->index.size());
    QMetaObject::invokeMethod(&context, turn, Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(&context, turn, Qt::QueuedConnection);
  auto merged = capture(SyncService::mergeChats(chats, page, 5));
  ASSERT_TRUE(merged.wait(20'000));
  turns.over = true;
  ASSERT_FALSE(merged.failed());
  EXPECT_EQ(merged.get(), 3 * kConvs);
  for (qsizetype taken = kSlice; taken < kConvs; taken += kSlice)
    EXPECT_TRUE(std::ranges::find(turns.seen, taken) != turns.seen.end())
        << "no turn of the event loop after " << taken << " conversations";
  chats.reset();

  auto disk = std::make_shared<TestVault>(root);
  auto again = ChatStore::open(disk, kMe);
  EXPECT_TRUE(disk->control().written.isEmpty()) << "the index agrees with its logs";
  ASSERT_EQ(again->index.size(), kConvs);
  for (const auto& [key, w] : want) {
    SCOPED_TRACE(key.toStdString());
    const ConvMeta* m = again->index.find(key);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->unread, w.unread);
    EXPECT_EQ(m->readUpTo, w.readUpTo);
    ASSERT_TRUE(m->last);
    EXPECT_EQ(m->last->id, w.ids.last());
    QStringList ids;
    for (const ChatMsg& msg : again->messages(key))
      ids << msg.id;
    EXPECT_EQ(ids, w.ids);
  }
}
