/*
 * Checks how a session fetches, keeps and drops character and gallery pictures, with a local
 * server giving the answers. SetUp registers those answers and then signs in. The first three
 * tests ask through the session and count the requests that reached the server, which is how a
 * kept picture is told from a new download. png() and base() turn the asynchronous answers into
 * optionals, where none means no picture. The last test goes past PNG bytes to the decoded pixels
 * that loadCharBase gives.
 */
#include <QBuffer>
#include <QCoroFuture>
#include <QImage>

#include "tests/state/session_rig.h"
#include "tests/support/pictures.h"

namespace {

// A 2 x 1 picture: an opaque red pixel and a half-transparent blue one.
QByteArray twoPixels() {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 0, 0, 255));
  image.setPixel(1, 0, qRgba(0, 0, 255, 128));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// twoPixels() decoded, four bytes a pixel in the order R, G, B, A. The length is given because the
// bytes hold zeros: without it the literal would end after its first byte.
const QByteArray kRgba("\xff\x00\x00\xff\x00\x00\xff\x80", 8);

class ImagesTest : public SessionTest {
 protected:
  void SetUp() override {
    meJson["charVersion"] = 3;
    // Ids 1 and 12 begin with the same digit, so dropping pictures by the start of an id would
    // take both.
    server.on("GET", "/api/users/1/character/stand.png", FakeResponse::bytes("u1", "image/png"));
    server.on("GET", "/api/users/12/character/stand.png", FakeResponse::bytes("u12", "image/png"));
    server.on("GET", "/api/users/5/character/stand.png", FakeResponse::bytes(twoPixels(), "image/png"));
    server.on("GET", "/api/users/6/character/stand.png", FakeResponse::error(500, QStringLiteral("oops")));
    server.on("GET", "/api/users/7/character/stand.png", FakeResponse::bytes(twoPixels(), "image/png"));
    server.on("GET", "/api/gallery/5/stand.png", FakeResponse::bytes(twoPixels(), "image/png"));
    server.on("GET", "/api/gallery/6/stand.png", FakeResponse::bytes(pictures::hugePng(), "image/png"));
    server.on("GET", "/api/me/character/stand.png", FakeResponse::bytes(twoPixels(), "image/png"));
    // Comes last: signing in already downloads my sprite, so the answers and the version must be
    // in place.
    startSignedIn();
  }

  // Waits for a picture the way a view would; no picture reads as none.
  Session::Png png(QFuture<QByteArray> future) {
    // EXPECT, as ASSERT cannot be used in a function that returns a value. The next line checks
    // again because result() would block on an unfinished future.
    EXPECT_TRUE(until([&] { return future.isFinished(); }));
    if (!future.isFinished() || future.result().isEmpty()) return std::nullopt;
    return future.result();
  }
  std::optional<QByteArray> base(const QString& source) {
    auto c = capture(session::loadCharBase(source, QStringLiteral("stand")));
    EXPECT_TRUE(c.wait());
    return c.get();
  }
};

}  // namespace

TEST_F(ImagesTest, OneKeyIsDownloadedOnceForEveryoneWhoAsks) {
  // Holding the answer keeps the first download under way while the second call asks for the same
  // picture.
  server.hold("GET", "/api/users/5/character/stand.png");
  const QFuture<QByteArray> first = s->charPng(5, 3);
  // Naming the pose "stand" must lead to the same key as leaving it out.
  const QFuture<QByteArray> second = s->charPng(5, 3, QStringLiteral("stand"));
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  EXPECT_FALSE(first.isFinished());
  server.release("GET", "/api/users/5/character/stand.png");
  EXPECT_EQ(png(first), twoPixels());
  EXPECT_EQ(png(second), twoPixels());
  EXPECT_EQ(png(s->charPng(5, 3)), twoPixels());
  EXPECT_EQ(requests("/api/users/5/character/stand.png"), 1);
  EXPECT_EQ(server.requestsTo("/api/users/5/character/stand.png")[0].query.queryItemValue("v"), "3");

  // A failed download is remembered as none; no character version asks nothing at all.
  EXPECT_EQ(png(s->charPng(6, 3)), std::nullopt);
  EXPECT_EQ(png(s->charPng(6, 3)), std::nullopt);
  EXPECT_EQ(requests("/api/users/6/character/stand.png"), 1);
  // Version 0 is checked without waiting: the future is finished as it is returned.
  const QFuture<QByteArray> none = s->charPng(9, 0);
  EXPECT_TRUE(none.isFinished());
  EXPECT_EQ(none.result(), QByteArray());
  EXPECT_EQ(requests("/api/users/9/character/stand.png"), 0);
}

TEST_F(ImagesTest, ACharacterChangeDropsOnlyThatUsersPictures) {
  EXPECT_EQ(png(s->charPng(1, 3)), QByteArray("u1"));
  EXPECT_EQ(png(s->charPng(12, 3)), QByteArray("u12"));
  EXPECT_EQ(png(s->galleryPng(5, QStringLiteral("stand"))), twoPixels());
  pushAndSettle({{"t", "char"}, {"uid", 1}, {"ver", 4}});
  // Asked with version 3 again, not 4, so the second request proves that the old picture was
  // dropped and not merely passed over for a new key.
  EXPECT_EQ(png(s->charPng(1, 3)), QByteArray("u1"));
  EXPECT_EQ(png(s->charPng(12, 3)), QByteArray("u12"));
  EXPECT_EQ(png(s->galleryPng(5, QStringLiteral("stand"))), twoPixels());
  EXPECT_EQ(requests("/api/users/1/character/stand.png"), 2);
  EXPECT_EQ(requests("/api/users/12/character/stand.png"), 1);
  EXPECT_EQ(requests("/api/gallery/5/stand.png"), 1);
}

TEST_F(ImagesTest, MyOwnPictureFallsBackToTheVersionedDownload) {
  EXPECT_EQ(s->user()->charVersion, 3);
  // This download has to be counted first, or it could be mistaken for one made by myCharPng
  // below.
  ASSERT_TRUE(until([&] { return requests("/api/users/7/character/stand.png") == 1; }));  // my sprite
  auto mine = capture(s->myCharPng(QStringLiteral("stand")));
  ASSERT_TRUE(mine.wait());
  EXPECT_EQ(mine.get(), twoPixels());
  EXPECT_EQ(requests("/api/users/7/character/stand.png"), 1);

  server.on("GET", "/api/me/character/stand.png", FakeResponse::error(500, QStringLiteral("oops")));
  auto fallback = capture(s->myCharPng(QStringLiteral("stand")));
  ASSERT_TRUE(fallback.wait());
  EXPECT_EQ(fallback.get(), twoPixels());
  // The fallback asks the server again, although version 3 was requested at sign-in.
  EXPECT_EQ(requests("/api/users/7/character/stand.png"), 2);
  EXPECT_TRUE(logHas(QStringLiteral("I [draw] 내 캐릭터 바탕(self) 새 길 실패 — 옛 길로: ")));
}

TEST_F(ImagesTest, TheBaseLoaderRefusesWhatItDoesNotKnow) {
  const struct {
    const char* source;
    bool loads;
  } cases[] = {
      {"self", true},
      {"preset:doll", true},
      {"gallery:5", true},
      {"gallery:6", false},  // claims more than a character may: refused unread
      {"preset:", false},
      {"preset:1doll", false},
      {"preset:Doll", false},
      {"preset:dollabcdefghijklm", false},  // 17 characters
      {"preset:../doll", false},
      {"preset:nosuch", false},
      {"gallery:five", false},
      {"gallery:", false},
      {":5", false},
      {"gallery", false},
      {"other:5", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(base(QString::fromUtf8(c.source)).has_value(), c.loads);
  }
  // Premultiplied, the blue pixel would read 00 00 80 80 instead of 00 00 ff 80.
  EXPECT_EQ(base(QStringLiteral("self")), kRgba);  // straight, not premultiplied
  EXPECT_EQ(base(QStringLiteral("gallery:5")), kRgba);
  EXPECT_EQ(base(QStringLiteral("preset:doll"))->size(), 160 * 160 * 4);
}
