/*
 * Pins down what the API client puts on the wire and how it reads the answers, using a local fake
 * server. A call's task goes through finish, which waits for its end and hands back the captured
 * value or failure. The table test wraps its calls in drop first, so that methods with different
 * result types fit one function type. The fixture supplies a token and a default answer, and tests
 * register their own answers for single paths on top of that.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/core/api.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"

namespace {

// A task that ended by throwing counts as finished too, so callers look at failed() or errorAs()
// themselves.
template <class T>
Captured<T> finish(QCoro::Task<T> task) {
  auto c = capture(std::move(task));
  EXPECT_TRUE(c.wait());
  return c;
}

// Throws away the value but not the exception: co_await rethrows it, so a failed call still shows
// as failed in the table loop.
template <class T>
QCoro::Task<> drop(QCoro::Task<T> task) {
  co_await task;
}

class EndpointTest : public testing::Test {
 protected:
  EndpointTest() {
    // One answer every reader accepts: a list for the room list, an object with a user otherwise.
    server.otherwise([](const FakeRequest& r) {
      if (r.path == "/api/rooms" && r.method == "GET") return FakeResponse::json(Json::array());
      // The sign-in reader insists on a user but accepts an empty one, and the other readers
      // ignore the keys they do not know.
      return FakeResponse::json({{"token", "t"}, {"user", Json::object()}});
    });
    // Set for the whole fixture, so the table can expect a bearer header on all paths outside
    // /api/auth/.
    api.token = QStringLiteral("tok");
  }

  // Members are built in this order and api uses the server's address and the runtime, so it has
  // to stay last. It is then also the first to be destroyed.
  FakeServer server;
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  // The base ends in a slash here, yet the requests below must arrive under "/api/..." without a
  // doubled one.
  Api api{server.baseUrl() + QStringLiteral("/"), QString(), rt.runtime};
};

}  // namespace

// Sends one request for each row and compares method, path, query, body and headers. Some rows
// hold a rule of their own: an empty name is left out of putCharacterStrokes but sent by drawSave,
// which also turns the bytes "PNG" into the base64 text "UE5H". A gallery call with mine set drops
// sort and cursor and asks for 10 entries instead of 24.
TEST_F(EndpointTest, EachMethodSendsItsRequest) {
  using Call = std::function<QCoro::Task<>(Api&)>;
  // Captured by reference in two rows, so it must outlive the loop.
  const Json strokes = {{"frames", {{"stand", Json::object()}}}};
  struct {
    Call call;
    const char* method;
    const char* path;
    const char* query;  // as the server decodes it, "" for none
    // Compared as text, so the order of the keys is part of the check, not just their values.
    const char* body;   // compact JSON, "" for none
  } cases[] = {
      {[](Api& a) { return drop(a.login("mina", "pw")); }, "POST", "/api/auth/login", "",
       R"({"username":"mina","password":"pw"})"},
      {[](Api& a) { return drop(a.signup("mina", "pw", "미나", "m@x")); }, "POST", "/api/auth/signup", "",
       R"({"username":"mina","password":"pw","nickname":"미나","email":"m@x"})"},
      {[](Api& a) { return drop(a.me()); }, "GET", "/api/me", "", ""},
      {[](Api& a) { return drop(a.updateNickname("새")); }, "PUT", "/api/me", "", R"({"nickname":"새"})"},
      {[&](Api& a) { return drop(a.putCharacterStrokes(strokes, "내 캐릭터")); }, "PUT", "/api/me/character",
       "", R"({"strokes":{"frames":{"stand":{}}},"name":"내 캐릭터"})"},
      {[&](Api& a) { return drop(a.putCharacterStrokes(strokes, "")); }, "PUT", "/api/me/character", "",
       R"({"strokes":{"frames":{"stand":{}}}})"},
      {[](Api& a) { return drop(a.myStrokes()); }, "GET", "/api/me/character/strokes", "", ""},
      {[](Api& a) { return drop(a.notices()); }, "GET", "/api/me/notices", "", ""},
      {[](Api& a) { return drop(a.noticesSeen()); }, "POST", "/api/me/notices/seen", "", ""},
      {[](Api& a) { return drop(a.draws()); }, "GET", "/api/me/draws", "", ""},
      {[](Api& a) { return drop(a.drawSave("PNG")); }, "POST", "/api/me/draws", "",
       R"({"image":"UE5H","name":""})"},
      {[](Api& a) { return drop(a.drawDelete("d-1")); }, "DELETE", "/api/me/draws/d-1", "", ""},
      {[](Api& a) { return drop(a.drawDelete("a/../b?c")); }, "DELETE", "/api/me/draws/a%2F..%2Fb%3Fc", "",
       ""},
      {[](Api& a) { return drop(a.library()); }, "GET", "/api/me/library", "", ""},
      {[](Api& a) { return drop(a.libraryKeep()); }, "POST", "/api/me/library", "", ""},
      {[](Api& a) { return drop(a.libraryRename(3, "곰")); }, "PUT", "/api/me/library/3", "",
       R"({"name":"곰"})"},
      {[](Api& a) { return drop(a.libraryDelete(3)); }, "DELETE", "/api/me/library/3", "", ""},
      {[](Api& a) { return drop(a.libraryStrokes(3)); }, "GET", "/api/me/library/3/strokes", "", ""},
      {[](Api& a) { return drop(a.libraryUse(3)); }, "POST", "/api/me/library/3/use", "", ""},
      {[](Api& a) { return drop(a.gallery()); }, "GET", "/api/gallery", "sort=popular&limit=24", ""},
      {[](Api& a) { return drop(a.gallery({.sort = "new", .limit = 12, .cursor = "c+1&x"})); }, "GET",
       "/api/gallery", "sort=new&limit=12&cursor=c+1&x", ""},
      {[](Api& a) { return drop(a.gallery({.sort = "new", .cursor = "c", .mine = true})); }, "GET",
       "/api/gallery", "mine=1&limit=10", ""},
      {[](Api& a) { return drop(a.galleryPublish("별")); }, "POST", "/api/gallery", "", R"({"name":"별"})"},
      {[](Api& a) { return drop(a.galleryDelete(9)); }, "DELETE", "/api/gallery/9", "", ""},
      {[](Api& a) { return drop(a.galleryReport(9)); }, "POST", "/api/gallery/9/report", "", ""},
      {[](Api& a) { return drop(a.galleryStrokes(9)); }, "GET", "/api/gallery/9/strokes", "", ""},
      {[](Api& a) { return drop(a.galleryUse(9)); }, "POST", "/api/gallery/9/use", "", ""},
      {[](Api& a) { return drop(a.friends()); }, "GET", "/api/friends", "", ""},
      {[](Api& a) { return drop(a.friendRequest("juno")); }, "POST", "/api/friends/request", "",
       R"({"username":"juno"})"},
      {[](Api& a) { return drop(a.friendAccept(4)); }, "POST", "/api/friends/4/accept", "", ""},
      {[](Api& a) { return drop(a.friendDelete(4)); }, "DELETE", "/api/friends/4", "", ""},
      {[](Api& a) { return drop(a.blocks()); }, "GET", "/api/blocks", "", ""},
      {[](Api& a) { return drop(a.blockAdd(5)); }, "POST", "/api/blocks", "", R"({"userId":5})"},
      {[](Api& a) { return drop(a.blockRemove(5)); }, "DELETE", "/api/blocks/5", "", ""},
      {[](Api& a) { return drop(a.rooms()); }, "GET", "/api/rooms", "", ""},
      {[](Api& a) {
         // No kind is passed, and the body still names "character".
         return drop(a.createRoom("연못", {2, 3}));
       },
       "POST", "/api/rooms", "", R"({"name":"연못","memberIds":[2,3],"kind":"character"})"},
      {[](Api& a) { return drop(a.setRoomKind(6, RoomKind::messenger)); }, "PUT", "/api/rooms/6", "",
       R"({"kind":"messenger"})"},
      {[](Api& a) { return drop(a.setRoomKind(6, RoomKind::character)); }, "PUT", "/api/rooms/6", "",
       R"({"kind":"character"})"},
      {[](Api& a) { return drop(a.invite(6, {2}, {})); }, "POST", "/api/rooms/6/invite", "",
       R"({"userIds":[2]})"},
      {[](Api& a) { return drop(a.invite(6, {}, {"juno"})); }, "POST", "/api/rooms/6/invite", "",
       R"({"usernames":["juno"]})"},
      {[](Api& a) { return drop(a.invite(6, {}, {})); }, "POST", "/api/rooms/6/invite", "", R"({})"},
      {[](Api& a) { return drop(a.leaveRoom(6)); }, "POST", "/api/rooms/6/leave", "", ""},
      {[](Api& a) { return drop(a.report({.userId = 8, .reason = "spam"})); }, "POST", "/api/reports", "",
       R"({"userId":8,"reason":"spam","kind":"user"})"},
      {[](Api& a) {
         // Fills the fields by position: user id, reason, kind, note, conversation. The row above
         // gives the first two only, and there kind falls back to "user" while note and conv are
         // left out.
         return drop(a.report({8, "spam", "chat", "너무 많아", "d8"}));
       },
       "POST", "/api/reports", "",
       R"({"userId":8,"reason":"spam","kind":"chat","note":"너무 많아","conv":"d8"})"},
      {[](Api& a) { return drop(a.iceServers()); }, "GET", "/api/rtc/ice", "", ""},
      {[](Api& a) { return drop(a.sync(1234)); }, "GET", "/api/sync", "since=1234&limit=200", ""},
      {[](Api& a) {
         return drop(a.shipLog({{"deviceId", "d"}, {"log", "x"}}));
       },
       "POST", "/api/desk/log", "", R"({"deviceId":"d","log":"x"})"},
      {[](Api& a) {
         // "note" stays ahead of "image", so keys go out in the order they were put in, not
         // sorted.
         return drop(a.shipShot({{"note", "n"}, {"image", "AA=="}}));
       },
       "POST", "/api/desk/shot", "", R"({"note":"n","image":"AA=="})"},
  };
  for (const auto& c : cases) {
    // Without this, requests()[0] would still be the first row's request.
    server.clearRequests();
    auto done = finish(c.call(api));
    EXPECT_FALSE(done.failed()) << c.method << ' ' << c.path;
    ASSERT_EQ(server.requests().size(), 1) << c.path;
    const FakeRequest& r = server.requests()[0];
    EXPECT_EQ(r.method, QByteArray(c.method)) << c.path;
    EXPECT_EQ(r.path, QString::fromUtf8(c.path));
    // Fully decoded text cannot tell an "&" inside a value from a separator, as in the row with
    // the cursor "c+1&x". The check after the loop covers that by reading one item.
    EXPECT_EQ(r.query.toString(QUrl::FullyDecoded), QString::fromUtf8(c.query)) << c.path;
    EXPECT_EQ(QString::fromUtf8(r.body), QString::fromUtf8(c.body)) << c.path;
    // A sign-in carries no token: its answer brings one.
    EXPECT_EQ(r.header("authorization"), r.path.startsWith(QLatin1String("/api/auth/")) ? "" : "Bearer tok")
        << c.path;
    if (r.method == "POST" || r.method == "PUT") {
      // Holds for empty bodies too: a POST such as noticesSeen must declare a length of "0".
      EXPECT_EQ(r.header("content-length"), QByteArray::number(r.body.size())) << c.path;
    }
  }

  // A query value keeps its reserved characters.
  server.clearRequests();
  (void)finish(api.gallery({.cursor = QStringLiteral("a+b&c=d 한")}));
  ASSERT_EQ(server.requests().size(), 1);
  // Had "&" gone out unescaped, the server would have ended this value at "a+b".
  EXPECT_EQ(server.requests()[0].query.queryItemValue("cursor", QUrl::FullyDecoded),
            QStringLiteral("a+b&c=d 한"));
}

TEST_F(EndpointTest, AnswersAreReadIntoRecords) {
  // Registering a path again replaces its earlier answer, which the steps below rely on. Report
  // paths are registered for POST, the others for GET.
  auto answer = [&](const QString& path, const Json& body) {
    server.on(path.endsWith(QLatin1String("/report")) ? "POST" : "GET", path, FakeResponse::json(body));
  };

  // A numeric id becomes the text "12", while a missing "max" falls back to 10.
  answer("/api/me/draws", {{"items", {{{"id", 12}}, {{"id", "x"}}}}});
  DrawList list = finish(api.draws()).get();
  ASSERT_EQ(list.items.size(), 2);
  EXPECT_EQ(list.items[0].id, "12");
  EXPECT_EQ(list.max, 10);
  // A whole number written as 12.0 is accepted, and missing "items" are no error.
  answer("/api/me/draws", {{"max", 12.0}});
  EXPECT_EQ(finish(api.draws()).get().max, 12);
  // A number sent as text is not converted; the whole answer fails.
  answer("/api/me/draws", {{"max", "12"}});
  EXPECT_EQ(finish(api.draws()).errorAs<ApiError>().value_or(ApiError{}).code, "error");

  // Only the boolean true counts as hidden. A missing value or the text "true" reads as false
  // without failing the call.
  answer("/api/gallery/1/report", Json::object());
  EXPECT_FALSE(finish(api.galleryReport(1)).get());
  answer("/api/gallery/1/report", {{"hidden", "true"}});
  EXPECT_FALSE(finish(api.galleryReport(1)).get());
  answer("/api/gallery/1/report", {{"hidden", true}});
  EXPECT_TRUE(finish(api.galleryReport(1)).get());

  // The room list must be a bare array, so a single room object is refused.
  answer("/api/rooms", {{"id", 1}});
  EXPECT_EQ(finish(api.rooms()).errorAs<ApiError>().value_or(ApiError{}).code, "error");
  answer("/api/rooms", Json::array({{{"id", 1}, {"name", "연못"}, {"kind", "messenger"}}}));
  const QList<Room> rooms = finish(api.rooms()).get();
  ASSERT_EQ(rooms.size(), 1);
  EXPECT_TRUE(rooms[0].messenger());

  // The cursor for the next page is kept as text even when the server sends the number 77.
  answer("/api/gallery", {{"items", {{{"id", 3}, {"name", "곰"}}}}, {"next", 77}, {"admin", true}});
  const GalleryPage page = finish(api.gallery()).get();
  ASSERT_EQ(page.items.size(), 1);
  EXPECT_EQ(page.items[0].name, QStringLiteral("곰"));
  EXPECT_EQ(page.next, "77");
  EXPECT_TRUE(page.admin);

  // Each ICE entry is passed on as the JSON that came in, without being turned into a record.
  answer("/api/rtc/ice", {{"iceServers", {{{"urls", "stun:x"}}}}});
  const QList<Json> ice = finish(api.iceServers()).get();
  ASSERT_EQ(ice.size(), 1);
  EXPECT_EQ(ice[0], Json({{"urls", "stun:x"}}));

  // The room's own fields and the pending list share one object; the reader splits them into
  // inv.room and inv.pending.
  server.on(
      "POST", "/api/rooms/6/invite",
      FakeResponse::json({{"id", 6}, {"name", "방"}, {"pending", {{{"id", 2}, {"username", "juno"}}}}}));
  const InviteResult inv = finish(api.invite(6, {2}, {})).get();
  EXPECT_EQ(inv.room.id, 6);
  ASSERT_EQ(inv.pending.size(), 1);
  EXPECT_EQ(inv.pending[0].username, "juno");

  // A sign-in answer without a user is refused, but one without a token is read and leaves the
  // token empty, so the caller has to look at it.
  server.on("POST", "/api/auth/login", FakeResponse::json({{"token", "t"}}));
  EXPECT_EQ(finish(api.login("a", "b")).errorAs<ApiError>().value_or(ApiError{}).code, "error");
  server.on("POST", "/api/auth/login", FakeResponse::json({{"user", {{"id", 1}}}}));
  EXPECT_EQ(finish(api.login("a", "b")).get().token, "");
}

// An empty id or a dot segment would name another path once the address is normalised, and
// escaping does not help against that. Such ids fail before a request is made, whereas "a/../b?c"
// in the table above is escaped and sent.
TEST_F(EndpointTest, AnIdThatWouldChangeThePathIsRefused) {
  for (const char* id : {"", ".", ".."}) {
    auto done = finish(api.drawDelete(QString::fromUtf8(id)));
    EXPECT_EQ(done.errorAs<ApiError>().value_or(ApiError{}).code, "error") << id;
  }
  EXPECT_TRUE(server.requests().isEmpty());
}
