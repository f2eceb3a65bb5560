// Pictures from outside as the session takes them: characters, thrown photos and drawings and region-share
// pictures are read on the session's worker within their kind's bound, at the size the floor shows; share
// pictures only from who shares, as JPEG, the newest first.
#include <QPainter>

#include "app/scene/floor.h"
#include "app/scene/textures_jobs.h"
#include "tests/state/session_rig.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/pictures.h"
#include "tests/support/wire_json.h"

namespace {

constexpr qint64 kHuge = 8, kOrdinary = 9, kLarge = 10, kMixed = 11;

class PicturesTest : public SessionTest {
 protected:
  void SetUp() override {
    Json members = Json::array({meJson});
    for (qint64 id : {kHuge, kOrdinary, kLarge, kMixed}) {
      Json u = wire_json::user(id, "벗");
      u["charVersion"] = 1;
      members.push_back(u);
    }
    server.on("GET", "/api/rooms", FakeResponse::json(Json::array({wire_json::room(3, "연못", members)})));
    server.on("GET", "/api/friends",
              FakeResponse::json(
                  {{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    sprite(kHuge, pictures::hugePng(), pictures::hugePng());
    sprite(kOrdinary, pictures::png(240, 320, qRgb(40, 160, 40)), pictures::png(240, 320, qRgb(40, 160, 40)));
    sprite(kLarge, pictures::png(640, 640, qRgb(40, 40, 160)), pictures::png(640, 640, qRgb(40, 40, 160)));
    sprite(kMixed, pictures::png(640, 640, qRgb(160, 40, 40)), pictures::png(320, 320, qRgb(160, 40, 40)));
    await(Prefs::setLastRoom(3));
    startSignedIn();
    // Item art on its own thread, as in the app: the UI thread then makes nothing of a picture.
    s->scene().setArtWorker(ArtWorker::thread());
    ASSERT_TRUE(until([&] { return s->roomId() == 3 && !s->rooms().isEmpty(); }));
    settleHttp();
  }

  void sprite(qint64 id, const QByteArray& stand, const QByteArray& walk) {
    const QString base = QStringLiteral("/api/users/%1/character/").arg(id);
    server.on("GET", base + QStringLiteral("stand.png"), FakeResponse::bytes(stand, "image/png"));
    server.on("GET", base + QStringLiteral("walk.png"), FakeResponse::bytes(walk, "image/png"));
  }
  static Json presence(std::initializer_list<qint64> ids) {
    Json list = Json::array({{{"id", kMe}, {"online", true}, {"here", true}}});
    for (qint64 id : ids)
      list.push_back({{"id", id}, {"online", true}, {"here", true}, {"status", "online"}});
    return {{"t", "presence"}, {"room", 3}, {"kind", "character"}, {"members", list}};
  }
  // The standing frame a member shows, or a null image.
  QImage standOf(qint64 id) const {
    const floor_scene::Char* c = s->scene().inspect().cast.find(int(id));
    return c && c->look ? c->look->stand : QImage();
  }
  QImage walkOf(qint64 id) const {
    const floor_scene::Char* c = s->scene().inspect().cast.find(int(id));
    return c && c->look ? c->look->walk : QImage();
  }
  static Json item(int n, const char* kind, const QByteArray& image) {
    return {{"t", "item"},
            {"item",
             {{"id", QStringLiteral("i-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString()},
              {"room", 3},
              {"kind", kind},
              {"from", kOrdinary},
              {"to", kMe},
              {"text", QStringLiteral("그림 %1").arg(n).toStdString()},
              {"image", image.toBase64().toStdString()},
              {"createdAt", 100}}}};
  }
  // The picture of the thrown item whose caption names n; none while it is not on the floor.
  std::optional<QImage> thrown(int n) const {
    for (const auto& it : s->scene().inspect().items.all())
      if (it->src.text == QStringLiteral("그림 %1").arg(n)) return it->src.image;
    return std::nullopt;
  }
  static Json share(qint64 uid, const char* state) {
    return {{"t", "share"}, {"uid", uid}, {"state", state}, {"room", 3}};
  }
  static Json frame(qint64 uid, const QByteArray& bytes, int w = 64, int h = 48) {
    return {{"t", "frame"}, {"uid", uid}, {"jpeg", bytes.toBase64().toStdString()}, {"seq", 1}, {"w", w},
            {"h", h},       {"room", 3}};
  }
  QImage shareOf(qint64 uid) const {
    const ShareFeed* feed = s->shareFeed(uid);
    return feed ? feed->image : QImage();
  }
};

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
         std::abs(qBlue(a) - qBlue(b)) < 24;
}

}  // namespace

TEST_F(PicturesTest, CharactersAreReadOffTheUiThreadAtTheFloorsSizeAndRefusedPastTheBound) {
  // A frame read at the floor's size is 320 x 320: 400 KB, more than the socket's and the network's buffers.
  AllocWatch watch(384 << 10);
  pushAndSettle(presence({kHuge, kOrdinary, kLarge, kMixed}));
  ASSERT_TRUE(until([&] {
    return standOf(kOrdinary).size() == QSize(240, 320) && standOf(kLarge).size() == QSize(320, 320) &&
           !walkOf(kMixed).isNull();
  }));
  ASSERT_TRUE(
      until([&] { return logHas(QStringLiteral("캐릭터 8 그림 거절(ver=1): too large 5792x5792")); }));
  // Refused, it stands as the doll at once, and the same version is not fetched again.
  ASSERT_TRUE(DefaultSprite::cached());
  EXPECT_EQ(standOf(kHuge).cacheKey(), DefaultSprite::cached()->stand.cacheKey());
  rt.clock.advance(60'000);
  settle();
  EXPECT_EQ(requests(QStringLiteral("/api/users/8/character/stand.png")), 1);
  EXPECT_EQ(walkOf(kOrdinary).size(), QSize(240, 320)) << "an ordinary one is kept as it came";
  EXPECT_EQ(walkOf(kLarge).size(), QSize(320, 320));
  // Frames of two sizes keep one scale: the larger is brought to the floor's size, the other with it.
  EXPECT_EQ(standOf(kMixed).size(), QSize(320, 320));
  EXPECT_EQ(walkOf(kMixed).size(), QSize(160, 160));
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0) << "nothing of a picture is made on the UI thread";
    EXPECT_GT(watch.bigElsewhere(), 0) << "the 640-pixel frames were read on the worker";
    EXPECT_LT(watch.largest(), std::size_t(8) << 20) << "the 5,792-pixel frames were never allocated";
  }

  // A new version past the bound leaves the picture shown as it was.
  sprite(kOrdinary, pictures::hugePng(), pictures::hugePng());
  pushAndSettle({{"t", "char"}, {"uid", kOrdinary}, {"ver", 2}});
  ASSERT_TRUE(
      until([&] { return logHas(QStringLiteral("캐릭터 9 그림 거절(ver=2): too large 5792x5792")); }));
  settle();
  EXPECT_EQ(standOf(kOrdinary).size(), QSize(240, 320));
}

TEST_F(PicturesTest, AThrownPictureIsKeptAtTheFloorsSizeAndOnePastItsBoundStaysPlain) {
  pushAndSettle(presence({kOrdinary}));
  // The ordinary photo comes last: the first my stack opens.
  const Json items[] = {item(4, "drawing", pictures::bigPng(2048, 2048, qRgb(30, 90, 200))),
                        item(2, "photo", pictures::hugePng()),
                        item(3, "drawing", pictures::png(512, 512, qRgb(30, 90, 200))),
                        item(1, "photo", pictures::jpeg(1600, 1200, qRgb(200, 80, 40)))};
  AllocWatch watch(1 << 20);
  for (const Json& it : items)
    server.push(it);
  ASSERT_TRUE(until([&] { return thrown(1) && thrown(2) && thrown(3) && thrown(4); }));
  EXPECT_EQ(thrown(1)->size(), QSize(1024, 768)) << "a photo is kept at the size the floor shows";
  EXPECT_TRUE(near(thrown(1)->pixel(500, 400), qRgb(200, 80, 40)));
  EXPECT_TRUE(thrown(2)->isNull());
  EXPECT_EQ(thrown(3)->size(), QSize(512, 512)) << "a drawing from the pad is kept whole";
  EXPECT_TRUE(thrown(4)->isNull()) << "past a drawing's bound, though a photo's would take it";
  EXPECT_EQ(logCount(QStringLiteral("[app] 이미지 해석 실패 item=i-")), 2);
  EXPECT_TRUE(logHas(QStringLiteral(": too large 5792x5792")));
  EXPECT_TRUE(logHas(QStringLiteral(": too large 2048x2048")));
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0);
    EXPECT_GT(watch.bigElsewhere(), 0) << "the photo was read on the worker";
    EXPECT_LT(watch.largest(), std::size_t(16) << 20) << "the 5,792-pixel photo was never allocated";
  }

  // What a person sees: the four by my character, the photo opened; the refused ones plain.
  s->scene().resize(360, 640, 2);
  const auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      rt.clock.advance(33);
      s->scene().update(1.0 / 30);
      QCoreApplication::processEvents();
    }
  };
  const auto shoot = [&](const char* name) {
    QImage shot(720, 1280, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(QColor(0xF6, 0xF1, 0xE6));
    QPainter p(&shot);
    s->scene().paint(p);
    p.end();
    QDir().mkpath(QStringLiteral(POND_SCREENS_DIR));
    shot.save(QStringLiteral(POND_SCREENS_DIR "/") + QLatin1String(name) + QStringLiteral(".png"));
  };
  run(240);
  shoot("floor-thrown-pictures");
  s->scene().openAll();
  run(90);
  shoot("floor-thrown-photo-open");
}

TEST_F(PicturesTest, ShareFramesAreTakenOnlyFromASharerAndOnlyAsJpeg) {
  const QByteArray good = pictures::jpeg(64, 48, qRgb(220, 40, 40));
  pushAndSettle(frame(kMixed, good));
  pushAndSettle(share(kOrdinary, "on"));
  pushAndSettle({{"t", "share"}, {"uid", kLarge}, {"state", "on"}, {"live", true}, {"room", 3}});
  pushAndSettle(frame(kLarge, good));

  pushAndSettle(frame(kOrdinary, good));
  ASSERT_TRUE(until([&] { return !shareOf(kOrdinary).isNull(); }));
  // The worker reads in order: had the others' pictures been read, they would be shown by now.
  EXPECT_EQ(s->shareFeed(kMixed), nullptr) << "no share announced: the picture is not even read";
  EXPECT_EQ(s->shareFeed(kLarge), nullptr) << "a live share does not make a region sharer";
  EXPECT_TRUE(near(shareOf(kOrdinary).pixel(30, 20), qRgb(220, 40, 40)));

  const int rev = s->shareRev();
  const QImage other = pictures::filled(64, 48, qRgb(40, 40, 220));
  for (const QByteArray& refused : {pictures::encoded(other, "PNG"), pictures::encoded(other, "WEBP"),
                                    pictures::jpegClaiming(4096, 3072)})
    pushAndSettle(frame(kOrdinary, refused));
  ASSERT_TRUE(until([&] { return logHas(QStringLiteral("[share] 프레임 해석 실패")); }));
  settle();
  EXPECT_EQ(s->shareRev(), rev) << "the picture shown stays";
  EXPECT_TRUE(near(shareOf(kOrdinary).pixel(30, 20), qRgb(220, 40, 40)));
  EXPECT_EQ(logCount(QStringLiteral("[share] 프레임 해석 실패 uid=9: not a JPEG: png")), 1);
  EXPECT_EQ(logCount(QStringLiteral("[share] 프레임 해석 실패")), 1) << "a run of refusals is one line";

  // Once a picture is taken again, the next refusal is told.
  pushAndSettle(frame(kOrdinary, pictures::jpeg(64, 48, qRgb(40, 200, 40))));
  ASSERT_TRUE(until([&] { return near(shareOf(kOrdinary).pixel(30, 20), qRgb(40, 200, 40)); }));
  pushAndSettle(frame(kOrdinary, pictures::jpegClaiming(4096, 3072)));
  ASSERT_TRUE(until([&] { return logHas(QStringLiteral("uid=9: too large 4096x3072")); }));

  // A share-off ends it: later pictures are dropped unread.
  pushAndSettle(share(kOrdinary, "off"));
  pushAndSettle(frame(kOrdinary, good));
  settle();
  EXPECT_EQ(s->shareFeed(kOrdinary), nullptr);
}

TEST_F(PicturesTest, TheNewestShareFrameWinsAndIsReadOffTheUiThread) {
  pushAndSettle(share(kOrdinary, "on"));
  const int rev = s->shareRev();
  // Ten pictures at once, large enough to take a while each: one is read at a time, the newest next.
  std::vector<QByteArray> frames;
  // The newest unlike the rest: waiting for it waits for the last picture read.
  for (int i = 0; i < 10; ++i)
    frames.push_back(
        pictures::jpeg(640, 2048, i < 9 ? qRgb(20 * i, 40, 250 - 20 * i) : qRgb(40, 220, 40), 90));
  AllocWatch watch(1 << 20);
  for (const QByteArray& f : frames)
    server.push(frame(kOrdinary, f, 640, 2048));
  const auto newest = [&] {
    const QImage shown = shareOf(kOrdinary);
    return shown.size() == QSize(640, 2048) && near(shown.pixel(320, 1000), qRgb(40, 220, 40));
  };
  ASSERT_TRUE(until(newest));
  settle();
  settleHttp();
  EXPECT_TRUE(newest()) << "no older picture came after";
  EXPECT_LT(s->shareRev() - rev, 10) << "pictures that waited were replaced, not each read";
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0);
    EXPECT_GT(watch.bigElsewhere(), 0);
  }

  // A share-off while a picture is read: that picture does not bring the share back.
  server.push(frame(kOrdinary, frames.front(), 640, 2048));
  server.push(share(kOrdinary, "off"));
  settle();
  ASSERT_TRUE(until([&] { return s->shareFeed(kOrdinary) == nullptr; }));
  for (int i = 0; i < 3; ++i)
    settle();
  EXPECT_EQ(s->shareFeed(kOrdinary), nullptr);
}

// The session goes while its worker reads pictures of every kind: nothing it hands back touches it.
TEST_F(PicturesTest, GoingWhilePicturesAreReadIsClean) {
  pushAndSettle(share(kOrdinary, "on"));
  const QByteArray tall = pictures::jpeg(640, 4096, qRgb(90, 90, 90), 95);
  pushAndSettle(presence({kLarge, kMixed}));
  server.push(item(7, "photo", pictures::jpeg(1600, 1200, qRgb(200, 80, 40))));
  for (int i = 0; i < 3; ++i)
    server.push(frame(kOrdinary, tall, 640, 4096));
  settle();
  s.reset();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  SUCCEED();
}
