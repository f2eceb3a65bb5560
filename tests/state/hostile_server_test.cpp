// A server that misbehaves, one row per misbehaviour: what the user then sees, and that the UI thread
// keeps answering all the while.
#include <QFileInfo>
#include <QTimer>

#include "app/core/api.h"
#include "app/core/chat_store.h"
#include "app/core/launch.h"
#include "app/core/text_bound.h"
#include "app/core/ws_socket_io.h"
#include "tests/state/session_rig.h"
#include "tests/support/reading_order.h"

namespace {

const QString kNetworkMsg = QStringLiteral("서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요");
const QString kTimeoutMsg = QStringLiteral("서버 응답이 늦어요. 잠시 뒤 다시 해 주세요");

// A JSON value nested far past anything the app reads.
QByteArray deep(int depth = 10'000) {
  return QByteArray(depth, '[') + QByteArray(depth, ']');
}
QByteArray deepObject(int depth = 10'000) {
  QByteArray out;
  for (int i = 0; i < depth; ++i)
    out += "{\"a\":";
  return out + "0" + QByteArray(depth, '}');
}

class HostileServerTest;

struct Row {
  const char* name;
  std::function<void(HostileServerTest&)> run;
};
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class HostileServerTest : public SessionTest, public testing::WithParamInterface<Row> {
 protected:
  // The session goes before the timers it may have been given.
  ~HostileServerTest() override {
    toastClaim.release();
    s.reset();
  }

  // A zero-time single shot runs at once: nothing holds the UI thread.
  bool uiAnswers() {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    return until([&] { return ran; }, 1'000);
  }
  // Started with a stored token and the saved user name, through the automatic login's first try.
  void startWithToken() {
    signedInBefore();
    savedLogin(QStringLiteral("mina"), QString(), true);
    await(Prefs::setLastUid(kMe));
    start();
  }
  // Friends 20, 21, ... called by the names given, each with a room 30, 31, ... of the same name; the
  // floor holds a room of its own, so that what comes in those rooms is toasted.
  void startWithNamedFriends(const QStringList& names) {
    Json friends = Json::array();
    Json rooms = Json::array({{{"id", 40},
                               {"name", "연못"},
                               {"ownerId", kMe},
                               {"kind", "character"},
                               {"members", Json::array({meJson})}}});
    for (int i = 0; i < names.size(); ++i) {
      const Json pal{{"id", 20 + i},
                     {"username", QStringLiteral("f%1").arg(i).toStdString()},
                     {"nickname", names[i].toStdString()},
                     {"charVersion", 0}};
      friends.push_back(pal);
      rooms.push_back({{"id", 30 + i},
                       {"name", names[i].toStdString()},
                       {"ownerId", 20 + i},
                       {"kind", "character"},
                       {"members", Json::array({meJson, pal})}});
    }
    server.on(
        "GET", "/api/friends",
        FakeResponse::json({{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    server.on("GET", "/api/rooms", FakeResponse::json(rooms));
    startSignedIn();
    ASSERT_TRUE(until([&] { return s->friendsLoaded() && s->roomId() == 40; }));
  }
  // The toast that a frame brings, or "" when none comes.
  QString toastOf(const Json& frame) {
    toasts.clear();
    server.push(frame);
    if (!until([&] { return !toasts.isEmpty(); })) return {};
    return toasts.last().text;
  }
  static Json chat(int n, qint64 from, const Json& conv, const QString& text) {
    return {{"t", "chat"},
            {"id", QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString()},
            {"conv", conv},
            {"text", text.toStdString()},
            {"from", from}};
  }
  static Json item(int n, qint64 from, qint64 room, const QString& text = QStringLiteral("쪽지")) {
    return {{"t", "item"},
            {"item",
             {{"id", QStringLiteral("i-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString()},
              {"room", room},
              {"kind", "note"},
              {"from", from},
              {"to", kMe},
              {"text", text.toStdString()},
              {"createdAt", 100}}}};
  }

  // The saved user shown offline: the automatic login did not get through, and was not refused.
  void expectShownOffline(const QString& line) {
    ASSERT_TRUE(until([&] { return !s->booting(); }));
    ASSERT_TRUE(s->user());
    EXPECT_EQ(s->user()->username, QStringLiteral("mina"));
    EXPECT_EQ(s->user()->id, kMe);
    EXPECT_FALSE(s->hasSocket());
    EXPECT_EQ(s->connError(), line);
    EXPECT_EQ(Prefs::token(), kToken);  // kept for the retry
  }

  FakeServer other;  // another host, on another port
  CountingTimers counting{rt.clock};
  Runtime counted{rt.clock, counting, rt.rng, rt.secure};

 public:
  static std::vector<Row> rows();
};

TEST_P(HostileServerTest, Misbehaviour) {
  GetParam().run(*this);
  EXPECT_TRUE(uiAnswers());
}

std::vector<Row> HostileServerTest::rows() {
  return {
      {"RedirectElsewhere",
       [](HostileServerTest& t) {
         t.other.otherwise([](const FakeRequest&) {
           return FakeResponse::json({{"id", 66}, {"username", "stranger"}, {"charVersion", 0}});
         });
         t.server.on("GET", "/api/me", FakeResponse::redirect(302, t.other.baseUrl() + "/api/me"));
         t.startWithToken();
         t.expectShownOffline(kNetworkMsg);
         EXPECT_TRUE(t.other.requests().isEmpty()) << "the token went to another host";
         EXPECT_TRUE(t.logHas(QStringLiteral("E [api] 다른 곳으로 넘기는 응답 따르지 않음: GET /me → ") +
                              t.other.baseUrl()));
       }},
      {"Trickle",
       [](HostileServerTest& t) {
         t.server.on("GET", "/api/me", FakeResponse::trickled(FakeResponse::json(t.meJson), 1));
         t.runtime = &t.counted;
         t.startWithToken();
         ASSERT_TRUE(t.until([&] { return t.requests("/api/me") == 1; }));
         // A byte every five seconds keeps every gap short; the spinner stays up, the window answers.
         for (qint64 at = 0; at < Api::kDeadlineMs; at += 5'000) {
           const int arms = t.counting.arms;
           t.server.trickle(1);
           ASSERT_TRUE(t.until([&] { return t.counting.arms > arms; })) << "not heard at " << at;
           ASSERT_TRUE(t.s->booting()) << at;
           ASSERT_TRUE(t.uiAnswers()) << at;
           t.rt.clock.advance(5'000);
         }
         t.expectShownOffline(kTimeoutMsg);
       }},
      {"ShortBody",
       [](HostileServerTest& t) {
         t.server.on("GET", "/api/me", FakeResponse::cutShort(FakeResponse::json(t.meJson), 10));
         const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'p');
         const QString picture = QStringLiteral("/api/users/42/character/stand.png");
         t.server.on("GET", picture, FakeResponse::cutShort(FakeResponse::bytes(png, "image/png"), 20));
         t.startWithToken();
         t.expectShownOffline(kNetworkMsg);

         // A picture cut short is not a picture, and is asked for again next time; once whole, it shows.
         const struct {
           QString path;
           std::function<QFuture<QByteArray>()> ask;
         } pictures[] = {
             {picture, [&t] { return t.s->charPng(42, 3); }},
             {QStringLiteral("/api/gallery/4/stand.png"),
              [&t] { return t.s->galleryPng(4, QStringLiteral("stand")); }},
             {QStringLiteral("/api/me/library/9/walk.png"),
              [&t] { return t.s->libraryPng(9, QStringLiteral("walk")); }},
         };
         for (const auto& p : pictures) {
           SCOPED_TRACE(p.path.toStdString());
           t.server.on("GET", p.path, FakeResponse::cutShort(FakeResponse::bytes(png, "image/png"), 20));
           for (int asked = 1; asked <= 2; ++asked) {
             const QFuture<QByteArray> f = p.ask();
             ASSERT_TRUE(t.until([&] { return f.isFinished(); }));
             EXPECT_TRUE(f.result().isEmpty());
             EXPECT_EQ(t.requests(p.path), asked);
           }
           t.server.on("GET", p.path, FakeResponse::bytes(png, "image/png"));
           const QFuture<QByteArray> whole = p.ask();
           ASSERT_TRUE(t.until([&] { return whole.isFinished(); }));
           EXPECT_EQ(whole.result(), png);
           EXPECT_EQ(p.ask().result(), png) << "a whole picture is kept";
           EXPECT_EQ(t.requests(p.path), 3);
         }
       }},
      {"HugeFrame",
       [](HostileServerTest& t) {
         t.startSignedIn();
         const int upgrades = int(t.server.upgrades().size());
         Json frame{{"t", "status"}, {"uid", 99}, {"v", "invisible"}};
         frame["pad"] = std::string(size_t(ws_socket_io::kMaxIncomingBytes), 'x');
         t.peer()->send(frame);
         ASSERT_TRUE(t.until([&] { return !t.s->connected(); }, 20'000));
         EXPECT_TRUE(t.logHas(QStringLiteral("E [ws] 너무 큰 메시지 거절")));
         EXPECT_NE(t.s->statusOf(99), Status::invisible);
         // Still signed in; the socket comes back as after any close.
         t.rt.clock.advance(t.retryWait());
         ASSERT_TRUE(
             t.until([&] { return t.s->connected() && int(t.server.upgrades().size()) == upgrades + 1; }));
         EXPECT_EQ(t.s->user()->id, kMe);
         t.settle();
       }},
      {"BadFieldTypes",
       [](HostileServerTest& t) {
         t.startSignedIn();
         const Json frames[] = {
             {{"t", "hello"}, {"user", "mina"}},
             {{"t", "hello"}, {"user", {{"id", "7"}, {"username", Json::array({"x"})}, {"status", 5}}}},
             {{"t", "status"}, {"uid", "12"}, {"v", Json::object()}, {"until", "soon"}},
             {{"t", "status"}, {"uid", Json::array({12})}, {"v", "dnd"}},
             {{"t", "presence"}, {"room", "3"}, {"members", {{"a", 1}}}},
             {{"t", "presence"}, {"room", 3}, {"members", Json::array({5, "x", nullptr, {{"id", "y"}}})}},
             {{"t", "item"},
              {"item", {{"id", 5}, {"kind", Json::array({"note"})}, {"from", "x"}, {"to", "7"}}}},
             {{"t", "chat"}, {"msg", "text"}},
             {{"t", "friends"}, {"friends", 3}},
             {{"t", "char"}, {"uid", "many"}, {"charVersion", Json::object()}},
         };
         for (const Json& f : frames)
           t.server.push(f);
         // A real beyond a double is no amount of megabytes: the notice is refused, not told as 0 MB.
         t.peer()->sendText(QStringLiteral(R"({"t":"quota","usedMB":1e999,"limitMB":100,"evicted":3})"));
         t.settle();
         EXPECT_TRUE(t.s->connected());
         ASSERT_TRUE(t.s->user());
         EXPECT_EQ(t.s->user()->id, kMe);
         EXPECT_EQ(t.s->statusOf(12), Status::online);
         EXPECT_TRUE(t.s->relay().items(0).isEmpty());
         EXPECT_TRUE(t.toasts.isEmpty());
       }},
      {"DeepJsonInMessages",
       [](HostileServerTest& t) {
         t.startSignedIn();
         // Every message whose handler keeps or copies a part of it, the nesting where that part goes.
         const QByteArray id = "\"i-" + QByteArray(32, 'a') + "\"";
         const QByteArray frames[] = {
             "{\"t\":\"rtc\",\"from\":8,\"kind\":\"cand\",\"cand\":" + deepObject() + "}",
             "{\"t\":\"item\",\"item\":{\"id\":" + id + ",\"from\":8,\"kind\":\"note\",\"x\":" + deep() +
                 "}}",
             "{\"t\":\"item\",\"item\":" + deepObject() + "}",
             "{\"t\":\"delivered\",\"id\":" + id + ",\"to\":" + deep() + "}",
             "{\"t\":\"undelivered\",\"id\":" + id + ",\"reason\":" + deepObject() + "}",
             "{\"t\":\"throwack\",\"id\":" + id + ",\"pending\":" + deep() + "}",
             "{\"t\":\"throw_err\",\"id\":" + id + ",\"error\":" + deepObject() + "}",
             "{\"t\":\"opened\",\"id\":" + id + ",\"by\":" + deep() + "}",
             "{\"t\":\"open_ack\",\"id\":" + id + ",\"x\":" + deepObject(100'000) + "}",
         };
         for (const QByteArray& f : frames)
           t.peer()->sendText(QString::fromLatin1(f));
         t.settle();
         EXPECT_TRUE(t.s->connected());
         ASSERT_TRUE(t.s->user());
         // Refused in a row: one line with their count.
         EXPECT_EQ(t.logCount(QStringLiteral("E [ws] 메시지 버림: JSON nested deeper than 64 (+%1 more)")
                                  .arg(std::size(frames) - 1)),
                   1);
         EXPECT_EQ(t.logCount(QStringLiteral("E [ws] 메시지 버림: ")), 1);
         EXPECT_TRUE(t.live->signalsSeen.isEmpty());
         EXPECT_TRUE(t.s->relay().items(0).isEmpty());
       }},
      {"UnreadableAnswers",
       [](HostileServerTest& t) {
         // A portal's page in the server's place, and an answer nested past any record: the user is told
         // there is no connection, and the parser's words stay in the log.
         const std::pair<const char*, FakeResponse> answers[] = {
             {"page", FakeResponse::bytes("<!doctype html><title>Log in to the Wi-Fi</title>", "text/html")},
             {"deep", FakeResponse::bytes("{\"id\":7,\"x\":" + deep(100'000) + "}", "application/json")},
         };
         for (const auto& [name, answer] : answers) {
           SCOPED_TRACE(name);
           t.toastClaim.release();
           t.s.reset();
           AppLog::i(kLogMark);
           t.server.on("GET", "/api/me", answer);
           t.startWithToken();
           t.expectShownOffline(kNetworkMsg);
           EXPECT_TRUE(t.logHas(QStringLiteral("E [api] 읽을 수 없는 응답: ")));
         }
         // Signed in, the lists nested past any record are refused one by one; the app goes on.
         t.toastClaim.release();
         t.s.reset();
         AppLog::i(kLogMark);
         t.server.on("GET", "/api/me", FakeResponse::json(t.meJson));
         const FakeResponse nested = FakeResponse::bytes(deepObject(100'000), "application/json");
         t.server.on("GET", "/api/rooms", nested);
         t.server.on("GET", "/api/friends", nested);
         t.server.on("GET", "/api/sync", nested);
         t.startSignedIn();
         ASSERT_TRUE(t.until([&] { return t.logCount(QStringLiteral("[api] 읽을 수 없는 응답")) >= 3; }));
         EXPECT_TRUE(t.logHas(QStringLiteral("[app] 방 목록 실패")));
         EXPECT_TRUE(t.s->connected());
         EXPECT_EQ(t.s->user()->id, kMe);
       }},
      {"DeepJsonInStoredFiles",
       [](HostileServerTest& t) {
         // Files of an earlier run, nested past the bound: each reads as unreadable, and is left as it is.
         const QString vault = TempHome::current().documents() + QStringLiteral("/Pondlark");
         const QString item =
             vault + QStringLiteral("/items/i-") + QString(32, u'b') + QStringLiteral(".json");
         const QString index = vault + QStringLiteral("/chats/7/index.json");
         for (const QString& path : {item, index}) {
           QDir().mkpath(QFileInfo(path).path());
           QFile f(path);
           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
           f.write(deepObject(100'000));
         }
         t.startSignedIn();
         EXPECT_TRUE(t.s->relay().items(0).isEmpty());
         ASSERT_TRUE(t.s->chat().store);
         EXPECT_TRUE(t.s->chat().store->index.empty());
         EXPECT_TRUE(QFile::exists(item));
       }},
      {"LateRefusalOfAnEarlierLogin",
       [](HostileServerTest& t) {
         // The automatic login's question is still out when the user signs in by hand, and the server
         // hands back the very token it was asked about; the late 401 speaks of the earlier try.
         t.server.hold("GET", "/api/me");
         t.server.on("POST", "/api/auth/login",
                     FakeResponse::json({{"token", kToken.toStdString()}, {"user", t.meJson}}));
         t.startWithToken();
         ASSERT_TRUE(t.until([&] { return t.requests(QStringLiteral("/api/me")) == 1; }));
         SessionTest::await(t.s->login(QStringLiteral("mina"), QStringLiteral("pw"), false));
         ASSERT_TRUE(t.until([&] { return t.s->connected(); }));
         t.server.on("GET", "/api/me", FakeResponse::error(401, QStringLiteral("unauthorized")));
         t.server.release("GET", "/api/me");
         ASSERT_TRUE(t.until([&] { return t.logHas(QStringLiteral("[app] 자동 로그인 답 버림")); }));
         t.settle();
         ASSERT_TRUE(t.s->user());
         EXPECT_EQ(t.s->user()->id, kMe);
         EXPECT_TRUE(t.s->connected());
         EXPECT_EQ(Prefs::token(), kToken);
         EXPECT_FALSE(t.logHas(QStringLiteral("[auth] 401")));
         EXPECT_TRUE(t.toasts.isEmpty());
         // A sign-in carries no token of its own.
         const QList<FakeRequest> logins = t.server.requestsTo(QStringLiteral("/api/auth/login"));
         ASSERT_EQ(logins.size(), 1);
         EXPECT_FALSE(logins[0].headers.contains("authorization"));
         // A refusal of a request sent under this login still signs out. A rooms load the connection began
         // may be on its way back with the rooms; the one after it is refused.
         t.server.on("GET", "/api/rooms", FakeResponse::error(401, QStringLiteral("unauthorized")));
         SessionTest::await(t.s->refreshRooms(true));
         launch(t.s->refreshRooms(true), QStringLiteral("rooms"));
         ASSERT_TRUE(t.until([&] { return !t.s->user(); }));
       }},
      {"DirectionMarksInNames",
       [](HostileServerTest& t) {
         t.startWithNamedFriends(kTurningNames);
         const QString text = QStringLiteral("exe.txt");
         for (int i = 0; i < kTurningNames.size(); ++i) {
           SCOPED_TRACE(i);
           const QString& name = kTurningNames[i];
           EXPECT_TRUE(readsInOrder(t.toastOf(chat(i, 20 + i, {{"dm", kMe}}, text)), {name, text}));
           // The item's toast names its sender and its room.
           EXPECT_TRUE(readsInOrder(t.toastOf(item(i, 20 + i, 30 + i)), {name, name}));
         }
       }},
      {"LongNames",
       [](HostileServerTest& t) {
         t.startWithNamedFriends(kLongNames);
         const QString text = QStringLiteral("exe.txt");
         // Room, sender, sentence and text: whatever the names, a few lines' worth.
         const qsizetype most = 2 * (bidi::kNameUnits + 8) + 100;
         for (int i = 0; i < kLongNames.size(); ++i) {
           SCOPED_TRACE(i);
           const QString& name = kLongNames[i];
           const qint64 from = 20 + i, room = 30 + i;
           const QString direct = t.toastOf(chat(10 + i, from, {{"dm", kMe}}, text));
           EXPECT_TRUE(readsInOrder(direct, {name, text}));
           const QString inRoom = t.toastOf(chat(20 + i, from, {{"room", room}}, text));
           EXPECT_TRUE(readsInOrder(inRoom, {name, name, text}));
           const QString thrown = t.toastOf(item(i, from, room));
           EXPECT_TRUE(readsInOrder(thrown, {name, name}));
           for (const QString& toast : {direct, inRoom, thrown})
             EXPECT_LE(toast.size(), most);

           // In the background the room's notification names the sender.
           SessionTest::await(Prefs::setNotify(true));
           t.s->onAppLifecycle(Lifecycle::paused);
           const qsizetype posts = t.notify->posts.size();
           t.server.push(chat(30 + i, from, {{"room", room}}, text));
           ASSERT_TRUE(t.until([&] { return t.notify->posts.size() == posts + 1; }));
           const QString summary = t.notify->posts.last().summary();
           EXPECT_TRUE(readsInOrder(summary, {name, text}));
           EXPECT_LE(summary.size(), most);
           t.s->onAppLifecycle(Lifecycle::resumed);
         }
         EXPECT_TRUE(t.uiAnswers());
       }},
      {"HugeNamesAndSentences",
       [](HostileServerTest& t) {
         // Names and sentences far past what anyone can type are held bounded from where they are read.
         const QString marks = QStringLiteral("a") + QString(100'000, QChar(0x0301));  // one grapheme
         const QStringList names{marks, QString(100'000, u'가')};
         t.startWithNamedFriends(names);
         for (qsizetype i = 0; i < names.size(); ++i) {
           SCOPED_TRACE(i);
           const QString held = text_bound::name(names[i]);
           ASSERT_LE(held.size(), text_bound::kNameGraphemes + 1);
           EXPECT_EQ(t.s->friends().friends[i].nickname, held);
           const std::optional<Room> room = t.s->roomById(30 + i);
           ASSERT_TRUE(room);
           EXPECT_EQ(room->name, held);
           EXPECT_EQ(room->member(20 + i)->nickname, held);
           EXPECT_EQ(t.s->nameOf(20 + i), held);
         }
         // My own name, as the socket's greeting brings it.
         Json me = t.meJson;
         me["nickname"] = marks.toStdString();
         t.server.push({{"t", "hello"}, {"user", me}});
         ASSERT_TRUE(t.until([&] { return t.s->user()->nickname != QStringLiteral("미나"); }));
         EXPECT_EQ(t.s->user()->nickname, text_bound::name(marks));
         // A refusal's words, set among ours.
         const QString words(100'000, u'z');
         const QString toast = t.toastOf({{"t", "throw_err"},
                                          {"id", "i-" + std::string(32, 'c')},
                                          {"error", "boom"},
                                          {"message", words.toStdString()}});
         EXPECT_EQ(toast, QStringLiteral("못 보냈어요: ") + QString(text_bound::kSentenceGraphemes, u'z') +
                              QStringLiteral("…"));
       }},
      {"ForgedLogLines",
       [](HostileServerTest& t) {
         const QString forged = QStringLiteral("2024-01-01 00:00:00 E [auth] 401 → 로그아웃");
         t.server.on("GET", "/api/rooms",
                     FakeResponse::error(500, QStringLiteral("boom"),
                                         QStringLiteral("x\n") + forged + u'\n' + QString(100'000, u'z')));
         t.startSignedIn();
         ASSERT_TRUE(t.until([&] { return t.logHas(QStringLiteral("[app] 방 목록 실패")); }));
         const std::optional<QString> file = AppLog::logText();
         ASSERT_TRUE(file);
         for (const QString& line : file->split(u'\n')) {
           EXPECT_FALSE(line.startsWith(forged)) << "a line forged by the server";
           EXPECT_LE(line.size(), AppLog::kLineMax + 40);
         }
         const QStringList lines = t.logLines();
         const auto failed = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
           return l.contains(QStringLiteral("[app] 방 목록 실패"));
         });
         ASSERT_NE(failed, lines.end());
         EXPECT_TRUE(failed->contains(QStringLiteral("x\\n") + forged + QStringLiteral("\\nzzz")));
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileServerTest, testing::ValuesIn(HostileServerTest::rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
