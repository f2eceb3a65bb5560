/*
 * Drives the local server over real loopback HTTP requests and WebSockets, checking status codes,
 * JSON fields, picture bytes and the frames that reach a connected app. Tests build their own fake
 * server first and lay the local server on it, so accounts and rooms start empty. Set-up calls
 * such as addUser and addRoom go straight to the object, while the behaviour under test goes
 * through the wire with a user's token. Waiting is done with qWaitFor, which keeps the event loop
 * running so that replies and frames can arrive. Socket tests use a ping and its pong to know that
 * earlier frames are in before they claim that something was not sent.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QWebSocket>
#include <algorithm>

#include "assets/presets.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/local_server.h"

namespace {

// One HTTP answer, both as raw bytes for pictures and as parsed JSON. Status stays 0 when no HTTP
// answer came, so a dead connection fails a status check instead of passing for a refusal.
struct Answer {
  int status = 0;
  Json body;
  QByteArray bytes;
};

// Sends one request and blocks until its reply is finished. A null body goes out as no bytes at
// all, and an empty token leaves the Authorization header off, which is how sign-up and login are
// called.
Answer call(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
            const Json& body = Json(), const QString& token = {}) {
  QNetworkRequest req{QUrl(url)};
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  QNetworkReply* reply = nam.sendCustomRequest(
      req, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function has one to return.
  EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
  Answer a;
  a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  a.bytes = reply->readAll();
  // With exceptions off, bytes that are not JSON, such as a PNG, give a discarded value instead of
  // throwing. Check the status before indexing into the body.
  a.body = Json::parse(a.bytes.toStdString(), nullptr, false);
  reply->deleteLater();
  return a;
}

}  // namespace

TEST(LocalServer, AccountsSignInOnlyWithTheirOwnPasswordAndTokens) {
  FakeServer server;
  LocalServer local(server);
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");

  // The name is sent with a capital and comes back in lower case, so the second sign-up, as
  // "mina", clashes with this one and gets 409.
  const Answer made = call(nam, "POST", base + "/auth/signup", {{"username", "Mina"}, {"password", "pw"}});
  ASSERT_EQ(made.status, 200);
  EXPECT_EQ(made.body["user"]["username"], "mina");
  EXPECT_EQ(call(nam, "POST", base + "/auth/signup", {{"username", "mina"}, {"password", "x"}}).status, 409);
  EXPECT_EQ(call(nam, "POST", base + "/auth/login", {{"username", "mina"}, {"password", "no"}}).status, 401);
  const Answer in = call(nam, "POST", base + "/auth/login", {{"username", "mina"}, {"password", "pw"}});
  ASSERT_EQ(in.status, 200);
  const QString token = QString::fromStdString(in.body.value("token", ""));
  EXPECT_EQ(call(nam, "GET", base + "/me", Json(), token).body["username"], "mina");
  EXPECT_EQ(call(nam, "GET", base + "/me", Json(), QStringLiteral("forged")).status, 401);

  // The socket takes a known token only.
  for (const auto& [t, opens] : {std::pair{QStringLiteral("forged"), false}, std::pair{token, true}}) {
    QWebSocket ws;
    QNetworkRequest req{QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?proto=3").arg(server.port()))};
    req.setRawHeader("Authorization", "Bearer " + t.toUtf8());
    bool connected = false, ended = false;
    QObject::connect(&ws, &QWebSocket::connected, [&] { connected = true; });
    QObject::connect(&ws, &QWebSocket::disconnected, [&] { ended = true; });
    ws.open(req);
    // Waits for either outcome, so the forged token's pass ends when the socket is turned away and
    // need not use up the 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected || ended; }, 5000));
    EXPECT_EQ(connected, opens);
  }
}

TEST(LocalServer, RoomsAndFriendsBelongToTheirMembers) {
  FakeServer server;
  LocalServer local(server);
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");
  const qint64 a = local.addUser(QStringLiteral("a"), QStringLiteral("pw"));
  const qint64 b = local.addUser(QStringLiteral("b"), QStringLiteral("pw"));
  const qint64 c = local.addUser(QStringLiteral("c"), QStringLiteral("pw"));
  // C is left out of both the room and the friendship, which makes C the outsider in the checks
  // below.
  const qint64 room = local.addRoom(QStringLiteral("ab"), {a, b});
  local.makeFriends(a, b);

  EXPECT_EQ(call(nam, "GET", base + "/rooms", Json(), local.tokenOf(a)).body.size(), 1u);
  EXPECT_EQ(call(nam, "GET", base + "/rooms", Json(), local.tokenOf(c)).body.size(), 0u);
  // Nobody changes or joins a room of others.
  EXPECT_EQ(call(nam, "PUT", base + QStringLiteral("/rooms/%1").arg(room), {{"kind", "messenger"}},
                 local.tokenOf(c))
                .status,
            404);
  // An invitation adds friends; others are asked to be friends first.
  const Answer invited = call(nam, "POST", base + QStringLiteral("/rooms/%1/invite").arg(room),
                              {{"userIds", {c}}}, local.tokenOf(a));
  // C is no friend of A, so the members stay at two, A and B, and C is counted under pending
  // instead.
  EXPECT_EQ(invited.body["members"].size(), 2u);
  EXPECT_EQ(invited.body["pending"].size(), 1u);
  // Asked from B's side although makeFriends was called as (a, b): a friendship is stored once per
  // pair and holds in both directions.
  EXPECT_EQ(call(nam, "GET", base + "/friends", Json(), local.tokenOf(b)).body["friends"][0]["id"], a);
}

TEST(LocalServer, CharactersLibrariesAndTheGalleryBelongToTheirUsers) {
  FakeServer server;
  LocalServer local(server);
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");
  const qint64 a = local.addUser(QStringLiteral("a"), QStringLiteral("pw"), QStringLiteral("에이"));
  const qint64 b = local.addUser(QStringLiteral("b"), QStringLiteral("pw"), QStringLiteral("비"));
  // Sharing a room is what lets A's socket hear of B's character later; the two are not made
  // friends in this test.
  local.addRoom(QStringLiteral("ab"), {a, b});
  const QString ta = local.tokenOf(a), tb = local.tokenOf(b);
  const auto look = [&](qint64 uid, const QString& token) {
    return call(nam, "GET", base + QStringLiteral("/users/%1/character/stand.png").arg(uid), Json(), token);
  };

  // A's socket hears of every character change in the room.
  QWebSocket ws;
  QList<Json> heard;
  QObject::connect(&ws, &QWebSocket::textMessageReceived,
                   [&](const QString& t) { heard.append(Json::parse(t.toStdString(), nullptr, false)); });
  QNetworkRequest up{QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?proto=3").arg(server.port()))};
  up.setRawHeader("Authorization", "Bearer " + ta.toUtf8());
  ws.open(up);
  // The first frame shows that the server has taken the socket. A change saved before that could
  // go out with nobody listening, and the counts below would stay at 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 5000));
  // Counts by whose character changed, so A's own save and B's later take from the gallery are
  // told apart in the same list.
  const auto charsHeard = [&](qint64 uid) {
    return std::count_if(heard.begin(), heard.end(), [&](const Json& f) {
      return f.value("t", "") == "char" && f.value("uid", qint64(0)) == uid;
    });
  };

  EXPECT_EQ(look(a, tb).status, 404) << "no character yet";
  // A record with no frames in it is still a valid save: the version goes from 0 to 1 and a
  // decodable picture is served.
  const Json drawn{{"v", 1}, {"w", 160}, {"h", 160}, {"derived", ""}, {"frames", Json::object()}};
  const Answer saved = call(nam, "PUT", base + "/me/character", {{"strokes", drawn}, {"name", "별"}}, ta);
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body["charVersion"], 1);
  EXPECT_EQ(saved.body["charProv"], "drawn");
  EXPECT_EQ(call(nam, "GET", base + "/me", Json(), tb).body["charVersion"], 0) << "B's own stays";
  // Kept as raw bytes, since the gallery's picture and B's look after taking it must match it byte
  // for byte.
  const QByteArray aLook = look(a, tb).bytes;
  EXPECT_FALSE(QImage::fromData(aLook).isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return charsHeard(a) == 1; }, 5000));

  // Libraries are each user's own.
  ASSERT_EQ(call(nam, "POST", base + "/me/library", Json(), ta).status, 200);
  EXPECT_EQ(call(nam, "GET", base + "/me/library", Json(), ta).body["items"].size(), 1u);
  EXPECT_EQ(call(nam, "GET", base + "/me/library", Json(), tb).body["items"].size(), 0u);
  EXPECT_EQ(call(nam, "POST", base + "/me/library", Json(), tb).status, 404) << "B has nothing to keep";

  // The gallery is shared; each user is told what is their own.
  const Answer pub = call(nam, "POST", base + "/gallery", {{"name", "별"}}, ta);
  ASSERT_EQ(pub.status, 200);
  EXPECT_EQ(pub.body["mine"], true);
  const qint64 id = pub.body.value("id", qint64(0));
  const QString one = base + QStringLiteral("/gallery/%1").arg(id);
  const Answer seen = call(nam, "GET", base + "/gallery?sort=new&limit=12", Json(), tb);
  ASSERT_EQ(seen.body["items"].size(), 1u);
  EXPECT_EQ(seen.body["items"][0]["mine"], false);
  EXPECT_EQ(seen.body["items"][0]["creator"]["nickname"], "에이");
  // The mine filter follows the token and not the item: the same query gives B nothing and A the
  // one published.
  EXPECT_EQ(call(nam, "GET", base + "/gallery?mine=1&limit=10", Json(), tb).body["items"].size(), 0u);
  EXPECT_EQ(call(nam, "GET", base + "/gallery?mine=1&limit=10", Json(), ta).body["items"].size(), 1u);
  EXPECT_EQ(call(nam, "GET", one + "/stand.png", Json(), tb).bytes, aLook) << "published as it looked";

  // Reports count per reporter; only the creator takes it down.
  EXPECT_EQ(call(nam, "POST", one + "/report", Json(), tb).status, 200);
  EXPECT_EQ(call(nam, "POST", one + "/report", Json(), tb).body["error"], "already_reported");
  EXPECT_EQ(call(nam, "DELETE", one, Json(), tb).status, 403);

  // Taken by B: B's look is the published one, its author A, and A hears of it.
  const Answer taken = call(nam, "POST", one + "/use", Json(), tb);
  ASSERT_EQ(taken.status, 200);
  EXPECT_EQ(taken.body["charSource"], id);
  EXPECT_EQ(taken.body["charBy"]["id"], a);
  EXPECT_EQ(look(b, ta).bytes, aLook);
  EXPECT_TRUE(QTest::qWaitFor([&] { return charsHeard(b) == 1; }, 5000));
  // B now wears A's work, and a character taken from the gallery cannot be published again under
  // B's name.
  EXPECT_EQ(call(nam, "POST", base + "/gallery", {{"name", "내 것"}}, tb).body["error"], "not_own_character");
  EXPECT_EQ(call(nam, "DELETE", one, Json(), ta).status, 200);
}

TEST(LocalServer, ASavedRecordIsDrawnOverItsBase) {
  FakeServer server;
  LocalServer local(server);
  FakeRuntime rt;
  // Set before the first save, so that the record is drawn through this runtime.
  local.characters().drawWith = &rt.runtime;
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");
  const qint64 a = local.addUser(QStringLiteral("a"), QStringLiteral("pw"));
  // Counts the pixels that are not fully transparent. A 160 by 160 picture gives at most 25600,
  // and an image that failed to load gives 0.
  const auto ink = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
  };

  const Json record = FakeCharacters::presetRecord(QStringLiteral("cat"));
  ASSERT_EQ(call(nam, "PUT", base + "/me/character", {{"strokes", record}}, local.tokenOf(a)).status, 200);
  for (const char* pose : {"stand", "walk"}) {
    const QImage drawn = QImage::fromData(
        call(nam, "GET", base + QStringLiteral("/users/%1/character/%2.png").arg(a).arg(pose), Json(),
             local.tokenOf(a))
            .bytes);
    const QImage cat(presets::picturePath(QStringLiteral("cat"), QString::fromLatin1(pose)));
    // Stops here when the answer was no picture, as an image that cannot be decoded has size 0 by
    // 0 and the ink count would only mislead.
    ASSERT_EQ(drawn.size(), QSize(160, 160)) << pose;
    // Compares how much is inked, not colours or places; a base left out or drawn at another scale
    // would change the number.
    EXPECT_EQ(ink(drawn), ink(cat)) << pose;
  }
  // What is no record at all leaves a plain figure rather than nothing.
  ASSERT_EQ(call(nam, "PUT", base + "/me/character", {{"strokes", 3}}, local.tokenOf(a)).status, 200);
  // The shelf holds no standing picture after such a save, yet the request below still gets one
  // that decodes.
  EXPECT_EQ(local.shelfOf(a).stand, QByteArray());
  EXPECT_FALSE(
      QImage::fromData(call(nam, "GET", base + QStringLiteral("/users/%1/character/stand.png").arg(a), Json(),
                            local.tokenOf(a))
                           .bytes)
          .isNull());
}

namespace {

// A user's socket as a test drives it: frames sent, frames heard in order.
struct Socket {
  QWebSocket ws;
  QList<Json> heard;

  Socket(const FakeServer& server, const QString& token) {
    // Connected before open is called, so the server's first frame cannot slip past the list.
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& t) {
      heard.append(Json::parse(t.toStdString(), nullptr, false));
    });
    QNetworkRequest up{QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?proto=3").arg(server.port()))};
    up.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    ws.open(up);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 5000)) << "the hello";
  }
  // Returns before the server has read the frame. Call drain before judging what the frame led to.
  void send(const Json& frame) { ws.sendTextMessage(QString::fromStdString(frame.dump())); }
  qsizetype count(const char* type) const {
    return std::count_if(heard.begin(), heard.end(), [&](const Json& f) { return f.value("t", "") == type; });
  }
  // Everything the server sent this socket before it read the ping has arrived once the pong has.
  void drain() {
    // Older pongs stay in the list, so the wait is for one more than now: with two heard already,
    // it ends at the third.
    const qsizetype pongs = count("pong");
    send({{"t", "ping"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("pong") > pongs; }, 5000));
  }
  // Gives the newest frame of a type, or null when none came. The pointer leads into the list, so
  // use it before the event loop runs again, as another frame may move the elements.
  const Json* last(const char* type) const {
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
      if (it->value("t", "") == type) return &*it;
    return nullptr;
  }
};

}  // namespace

TEST(LocalServer, ABlockEndsTheFriendshipAndSilencesBothWaysUntilItIsLifted) {
  FakeServer server;
  LocalServer local(server);
  QNetworkAccessManager nam;
  const QString base = server.baseUrl() + QStringLiteral("/api");
  const qint64 a = local.addUser(QStringLiteral("a"), QStringLiteral("pw"));
  const qint64 b = local.addUser(QStringLiteral("b"), QStringLiteral("pw"));
  const qint64 room = local.addRoom(QStringLiteral("ab"), {a, b});
  local.makeFriends(a, b);
  const QString ta = local.tokenOf(a), tb = local.tokenOf(b);
  Socket sa(server, ta), sb(server, tb);
  sa.send({{"t", "join"}, {"room", room}});
  sb.send({{"t", "join"}, {"room", room}});
  const Json conv{{"room", room}};
  int chats = 0;
  // B says something in the room; answers whether A heard it.
  const auto bSays = [&] {
    // A new id per call keeps old chats from counting. During the block B sends c-2 while the last
    // chat A heard is still c-1, so the answer is false.
    const std::string id = "c-" + std::to_string(++chats);
    sb.send({{"t", "chat"}, {"id", id}, {"conv", conv}, {"text", "안녕"}, {"ts", 1}});
    sb.send({{"t", "typing"}, {"conv", conv}});
    // B is drained first, so the server has read the chat and the typing mark before A pings. The
    // other way round, A's pong could overtake a relayed chat and make it look silenced.
    sb.drain();
    sa.drain();
    const Json* ack = sb.last("chatack");
    // Holds during the block as well: B's chat is acknowledged as usual even though A does not
    // hear it.
    EXPECT_TRUE(ack && ack->value("id", "") == id);
    const Json* heard = sa.last("chat");
    return heard && heard->value("id", "") == id;
  };
  const auto friendsOf = [&](const QString& token) {
    return call(nam, "GET", base + "/friends", Json(), token).body["friends"].size();
  };
  // Reads A's latest presence frame. False also covers no presence yet, B not being listed, and an
  // entry without the field.
  const auto bSeenHiddenByA = [&] {
    sa.drain();
    const Json* presence = sa.last("presence");
    if (!presence) return false;
    for (const Json& m : (*presence)["members"])
      if (m.value("id", qint64(0)) == b) return m.value("hidden", false);
    return false;
  };
  // Shows that B is heard and seen before the block; without this, the silence checked later could
  // come from a broken set-up.
  ASSERT_TRUE(bSays());
  ASSERT_FALSE(bSeenHiddenByA());

  // What the app may send wrong is refused with a sentence.
  const struct {
    // Blocking oneself is a bad request, and 999 belongs to neither of the two accounts made here.
    Json body;
    int status;
  } refused[] = {{{{"userId", a}}, 400}, {{{"userId", 999}}, 404}};
  for (const auto& r : refused) {
    const Answer answer = call(nam, "POST", base + "/blocks", r.body, ta);
    EXPECT_EQ(answer.status, r.status) << r.body.dump();
    EXPECT_FALSE(answer.body.value("message", "").empty()) << r.body.dump();
  }

  // A blocks B: the list names B, the friendship ends for both, and nothing of B reaches A.
  ASSERT_EQ(call(nam, "POST", base + "/blocks", {{"userId", b}}, ta).status, 200);
  ASSERT_EQ(call(nam, "POST", base + "/blocks", {{"userId", b}}, ta).status, 200) << "twice is once";
  const Answer blocks = call(nam, "GET", base + "/blocks", Json(), ta);
  ASSERT_EQ(blocks.body["blocks"].size(), 1u);
  EXPECT_EQ(blocks.body["blocks"][0]["id"], b);
  // The list shows whom the user has blocked, so B's stays empty although B is the one blocked.
  EXPECT_EQ(call(nam, "GET", base + "/blocks", Json(), tb).body["blocks"].size(), 0u);
  EXPECT_EQ(friendsOf(ta), 0u);
  EXPECT_EQ(friendsOf(tb), 0u);
  // Taken after the first round, whose typing mark A may already have heard, so what counts is
  // that the number does not grow.
  const qsizetype typingBefore = sa.count("typing");
  EXPECT_FALSE(bSays());
  EXPECT_EQ(sa.count("typing"), typingBefore);
  EXPECT_TRUE(bSeenHiddenByA());
  // B's request goes nowhere, unknown to B; A must lift the block before asking.
  EXPECT_EQ(call(nam, "POST", base + "/friends/request", {{"username", "a"}}, tb).status, 200);
  EXPECT_EQ(friendsOf(ta), 0u);
  EXPECT_EQ(call(nam, "POST", base + "/friends/request", {{"username", "b"}}, ta).status, 409);
  // A report goes in beside the block.
  EXPECT_EQ(
      call(nam, "POST", base + "/reports", {{"userId", b}, {"reason", "spam"}, {"kind", "user"}}, ta).status,
      200);
  ASSERT_EQ(local.reports.size(), 1);
  EXPECT_EQ(local.reports[0]["from"], a);

  // Lifted: B is heard and seen again, and a new request makes them friends.
  ASSERT_EQ(call(nam, "DELETE", base + QStringLiteral("/blocks/%1").arg(b), Json(), ta).status, 200);
  EXPECT_EQ(call(nam, "GET", base + "/blocks", Json(), ta).body["blocks"].size(), 0u);
  EXPECT_TRUE(bSays());
  EXPECT_FALSE(bSeenHiddenByA());
  EXPECT_EQ(call(nam, "POST", base + "/friends/request", {{"username", "b"}}, ta).status, 200);
  // B has the friend right after A's request, with no accepting call in between.
  EXPECT_EQ(friendsOf(tb), 1u);
}
