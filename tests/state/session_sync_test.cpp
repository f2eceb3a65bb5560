#include <QTimer>

#include "app/core/api.h"
#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"

namespace {

class SyncTest : public SessionTest {
 protected:
  // Cuts the socket and lets the client connect again.
  void reconnect() {
    FakeWsPeer* old = peer();
    server.dropAll();
    ASSERT_TRUE(until([&] { return !s->connected(); }));
    rt.clock.advance(3'000);  // the longest reconnection wait these connections can have
    ASSERT_TRUE(until([&] { return s->connected() && peer() && peer() != old; }));
  }
};

}  // namespace

TEST_F(SyncTest, ConnectsSyncAtMostOnceAMinuteAndALoginAlways) {
  startSignedIn();
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
  EXPECT_EQ(requests("/api/sync"), 1);  // the login's, forced

  rt.clock.advance(30'000);
  reconnect();
  settle();
  EXPECT_EQ(requests("/api/sync"), 1);

  rt.clock.advance(29'000);
  settle();
  reconnect();
  ASSERT_TRUE(until([&] { return requests("/api/sync") == 2; }));
  EXPECT_EQ(server.requestsTo("/api/sync")[1].query.queryItemValue("since"), QString::number(kMark));

  // A login in between syncs at once.
  auto login = capture(s->login(QStringLiteral("mina"), QStringLiteral("pw"), false));
  ASSERT_TRUE(login.wait());
  ASSERT_TRUE(until([&] { return requests("/api/sync") == 3; }));
}

TEST_F(SyncTest, ALogoutDuringASyncDropsItsMark) {
  signedInBefore();
  server.hold("GET", "/api/sync");
  start();
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  await(s->logout());
  server.release("GET", "/api/sync");
  settleHttp();
  EXPECT_EQ(Prefs::syncedAt(), 0);

  // The dropped run does not hold the next login's back.
  auto login = capture(s->login(QStringLiteral("mina"), QStringLiteral("pw"), true));
  ASSERT_TRUE(login.wait());
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
  EXPECT_EQ(requests("/api/sync"), 2);
}

TEST_F(SyncTest, MergedHistoryIsLoggedAndAFailureKeepsTheMark) {
  const Json chat{{"id", ("c-" + std::string(32, 'e'))},
                  {"conv", "d42"},
                  {"from", 42},
                  {"text", "예전 이야기"},
                  {"ts", 5000}};
  server.on("GET", "/api/sync", FakeResponse::json({{"now", kMark}, {"more", false}, {"chats", {chat}}}));
  startSignedIn();
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
  EXPECT_TRUE(logHas(QStringLiteral("I [sync] 동기화 합침: 채팅 1개 · 물건 0개 (1쪽)")));
  EXPECT_EQ(s->chat().store->messages(QStringLiteral("d42")).size(), 1);

  server.on("GET", "/api/sync", FakeResponse::error(500, QStringLiteral("oops")));
  auto again = capture(s->login(QStringLiteral("mina"), QStringLiteral("pw"), true));
  ASSERT_TRUE(again.wait());
  ASSERT_TRUE(until([&] { return logHas(QStringLiteral("E [sync] 동기화 받기 실패: ")); }));
  EXPECT_EQ(Prefs::syncedAt(), kMark);
}

TEST_F(SyncTest, ProblemReportsCarryTheNoteAndTheScreenshot) {
  server.on("POST", "/api/desk/shot", FakeResponse::json({{"ok", true}}));
  startSignedIn();
  auto report = capture(s->sendReport(QStringLiteral("버튼이 안 눌려요")));
  ASSERT_TRUE(report.wait());
  EXPECT_TRUE(report.get());
  EXPECT_TRUE(logHas(QStringLiteral("I [app] 문제 보내기: 버튼이 안 눌려요")));
  const Json shipped = server.requestsTo("/api/desk/log").last().json();
  EXPECT_EQ(shipped.value("reason", ""), "manual");
  EXPECT_EQ(shipped.value("note", ""), "버튼이 안 눌려요");

  const struct {
    int bytes;
    const char* line;
  } shots[] = {{10'240, "(10KB)"}, {1'023, "(0KB)"}};
  for (const auto& shot : shots) {
    const QByteArray png(shot.bytes, 'p');
    auto sent = capture(s->sendReportShot(png, QStringLiteral("화면")));
    ASSERT_TRUE(sent.wait());
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(logHas(QStringLiteral("I [app] 스크린샷 첨부 보냄 ") + QString::fromUtf8(shot.line)));
    const Json body = server.requestsTo("/api/desk/shot").last().json();
    EXPECT_EQ(body.value("image", ""), png.toBase64().toStdString());
    EXPECT_EQ(body.value("note", ""), "화면");
    EXPECT_EQ(body.value("user", ""), "mina");
    EXPECT_EQ(body.value("version", ""), "1.2.3");
    EXPECT_EQ(body.value("os", ""), "TestOS 1");
    EXPECT_EQ(body.value("deviceId", ""), Prefs::deviceId().toStdString());
  }

  server.on("POST", "/api/desk/shot", FakeResponse::error(500, QStringLiteral("oops")));
  auto failed = capture(s->sendReportShot("png", QStringLiteral("화면")));
  ASSERT_TRUE(failed.wait());
  EXPECT_FALSE(failed.get());
  EXPECT_TRUE(logHas(QStringLiteral("E [app] 스크린샷 첨부 실패: ")));
}

// Signed out and in again while the earlier login's sync is still open: the new login syncs at once, and
// the earlier answer, come late, is stored into nothing of the new login's.
TEST_F(SyncTest, EachLoginSyncsWhateverAnEarlierLoginLeftOpen) {
  const auto page = [](char id, qint64 mark) {
    const Json chat{
        {"id", "c-" + std::string(32, id)}, {"conv", "d42"}, {"from", 42}, {"text", "안녕"}, {"ts", 5}};
    return FakeResponse::json({{"now", mark}, {"more", false}, {"chats", {chat}}});
  };
  auto answers = std::make_shared<int>(0);
  server.on("GET", "/api/sync", [answers, page](const FakeRequest&) {
    return ++*answers == 1 ? page('a', 999) : page('b', kMark);
  });
  signedInBefore();
  server.hold("GET", "/api/sync");
  start();
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  await(s->logout());
  auto login = capture(s->login(QStringLiteral("mina"), QStringLiteral("pw"), true));
  ASSERT_TRUE(login.wait());
  ASSERT_TRUE(until([&] { return server.heldRequests() == 2; }));

  // The earlier request is answered first.
  server.release("GET", "/api/sync");
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
  settleHttp();
  EXPECT_EQ(*answers, 2);
  EXPECT_EQ(Prefs::syncedAt(), kMark);
  const QString log = TempHome::current().documents() + QStringLiteral("/Pondlark/chats/7/d42.jsonl");
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray lines = f.readAll();
  EXPECT_EQ(lines.count('\n'), 1);
  EXPECT_TRUE(lines.contains(QByteArray(32, 'b')));

  // The next connect of the new login syncs again as always.
  rt.clock.advance(61'000);
  reconnect();
  ASSERT_TRUE(until([&] { return requests("/api/sync") == 3; }));
}

// A page of unopened notes lies down over many turns of the event loop, so that a full page in the room
// never holds the window for the whole of it.
TEST_F(SyncTest, StoredNotesLieDownAFewATurn) {
  constexpr int kNotes = 64;
  Json items = Json::array();
  for (int i = 0; i < kNotes; ++i)
    items.push_back({{"id", "i-" + std::to_string(100000 + i) + std::string(26, 'a')},
                     {"room", 4},
                     {"kind", "note"},
                     {"from", 42},
                     {"to", kMe},
                     // every other note of ten lines
                     {"text", i % 2 ? "쪽지 " + std::to_string(i) : "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
                     {"createdAt", 100 + i}});
  server.on("GET", "/api/sync", FakeResponse::json({{"now", kMark}, {"more", false}, {"items", items}}));
  startSignedIn();
  ASSERT_TRUE(until([&] { return Prefs::syncedAt() == kMark; }));
  ASSERT_EQ(s->relay().unopenedIn(4).size(), kNotes);

  // The room the notes lie in is entered: they are counted at each turn of the loop as they are laid out.
  const auto laid = [&] { return int(FloorSceneProbe(s->scene()).items().size()); };
  int last = 0;
  int most = 0;
  QTimer turns;
  turns.setInterval(0);
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const int now = laid();
    most = std::max(most, now - last);
    last = now;
  });
  turns.start();
  auto join = capture(s->joinRoom(4));
  // What the call itself laid out is one turn too.
  last = most = laid();
  ASSERT_TRUE(join.wait());
  turns.stop();
  EXPECT_EQ(laid(), kNotes);
  EXPECT_LE(most, kNotes / 4);

  // Their lines were counted as they lie: a long note's sheet is as tall as its ten ruled lines.
  double shortest = 1e9, tallest = 0;
  for (const scenetest::ItemView& item : FloorSceneProbe(s->scene()).items()) {
    shortest = std::min(shortest, item.sheetH);
    tallest = std::max(tallest, item.sheetH);
  }
  EXPECT_EQ(shortest, 216);          // a note's least height
  EXPECT_EQ(tallest, 10 * 23 + 54);  // ten lines of 23, and the margins
}
