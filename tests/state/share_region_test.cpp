// The region share between two apps over the local server, with a host whose picker and capture the test
// scripts: the sizes it reports, the second capture, unchanged pictures, the feeds and their sweep, and
// pictures that must not be taken.
#include <QBuffer>

#include "app/core/applog.h"
#include "app/services/screen_share.h"
#include "tests/state/fake_live_media.h"
#include "tests/state/two_apps.h"

namespace {

struct FakeRegionHost final : RegionHost {
  std::optional<OverlayChannel::Region> region;
  // What a capture answers, by its largest width; none when unset.
  std::function<std::optional<QByteArray>(int maxW, int quality)> picture;
  QList<QList<int>> captures;  // x, y, w, h, maxW, quality

  QCoro::Task<std::optional<OverlayChannel::Region>> pickRegion() override { co_return region; }
  QCoro::Task<std::optional<QByteArray>> captureRegion(int x, int y, int w, int h, int maxW,
                                                       int quality) override {
    captures.append({x, y, w, h, maxW, quality});
    co_return picture ? picture(maxW, quality) : std::nullopt;
  }
};

QByteArray jpegOf(QRgb colour, int w = 40, int h = 30) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

int logCount(const QString& text) {
  int n = 0;
  for (const QString& line : AppLog::recent())
    n += line.contains(text) ? 1 : 0;
  return n;
}

class RegionShareTest : public TwoAppsTest {
 protected:
  RegionShareTest() {
    a.region = std::make_shared<ScreenShare>(host);
    host->region = OverlayChannel::Region{10, 20, 400, 300};
    host->picture = [this](int, int) { return std::optional<QByteArray>(current); };
  }
  bool startRegion() {
    auto c = capture(a.region->start());
    EXPECT_TRUE(c.wait());
    return c.get();
  }
  QList<Json> frames() const { return local.sentBy(aId, "frame"); }

  std::shared_ptr<FakeRegionHost> host = std::make_shared<FakeRegionHost>();
  QByteArray current = jpegOf(qRgb(200, 30, 30));
};

TEST(RegionShareRules, SameBytesSamplesAtMost4096Positions) {
  const QByteArray small(100, 'a');
  QByteArray smallOther = small;
  smallOther[99] = 'b';
  const QByteArray big(20'000, 'a');
  QByteArray bigBetween = big;
  bigBetween[1] = 'b';  // step is 5: position 1 is never looked at
  QByteArray bigOnStep = big;
  bigOnStep[5] = 'b';
  struct Row {
    QByteArray a, b;
    bool same;
  } rows[] = {
      {small, small, true},    {small, smallOther, false}, {small, small + "x", false},
      {big, bigBetween, true}, {big, bigOnStep, false},    {QByteArray(), QByteArray(), true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(region_share::sameBytes(r.a, r.b), r.same) << r.a.size() << " " << r.b.size();
}

TEST_F(RegionShareTest, ReportedSizesFollowTheRegionAndTheCaptureWidth) {
  startBoth();
  struct Row {
    int w, h, sentW, sentH;
  } rows[] = {
      {1000, 10, 640, 6}, {3, 1, 3, 1}, {1, 100000, 1, 16384}, {400, 300, 400, 300}, {1280, 720, 640, 360}};
  for (const Row& r : rows) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(r.w).arg(r.h).toStdString());
    host->region = OverlayChannel::Region{0, 0, r.w, r.h};
    current = jpegOf(qRgb(r.w % 255, 0, 0));
    const qsizetype before = frames().size();
    ASSERT_TRUE(startRegion());
    settle();
    ASSERT_EQ(frames().size(), before + 1);
    EXPECT_EQ(frames().last()["w"], r.sentW);
    EXPECT_EQ(frames().last()["h"], r.sentH);
    EXPECT_EQ(frames().last()["seq"], 1);
    EXPECT_EQ(host->captures.last(), (QList<int>{0, 0, r.w, r.h, 640, 50}));
    await(a.region->stop());
  }
}

TEST_F(RegionShareTest, ALargePictureIsTakenAgainSmallerAndSentWhateverItsSize) {
  startBoth();
  host->region = OverlayChannel::Region{0, 0, 1000, 500};
  host->picture = [](int maxW, int) {
    return std::optional<QByteArray>(QByteArray(maxW == 640 ? 300'000 : 250'000, 'j'));
  };
  ASSERT_TRUE(startRegion());
  settle();
  ASSERT_EQ(host->captures.size(), 2);
  EXPECT_EQ(host->captures[1], (QList<int>{0, 0, 1000, 500, 480, 40}));
  ASSERT_EQ(frames().size(), 1);
  EXPECT_EQ(frames().last()["w"], 480);
  EXPECT_EQ(frames().last()["h"], 240);
  EXPECT_EQ(
      QByteArray::fromBase64(QByteArray::fromStdString(frames().last()["jpeg"].get<std::string>())).size(),
      250'000);
}

TEST_F(RegionShareTest, AStillPictureIsSentOnceAndTheFeedsFollowAndAreSwept) {
  startBoth();
  // The start's own one-shot timers run first; both apps run on the one fake clock.
  pass(12'000);
  const int atRest = rt.clock.armed();
  ASSERT_TRUE(startRegion());
  settle();
  pass(2'000);
  // Eight more ticks with the same picture: nothing more sent.
  ASSERT_EQ(frames().size(), 1);
  EXPECT_EQ(a.region->seq(), 1);
  EXPECT_EQ(a.region->sent(), 1);
  // B shows A's picture on its floor feed; A shows it on its own.
  ASSERT_TRUE(until([&] { return b.s->shareFeed(aId) && !b.s->shareFeed(aId)->image.isNull(); }));
  const ShareFeed* seen = b.s->shareFeed(aId);
  EXPECT_EQ(seen->w, 400);
  EXPECT_EQ(seen->h, 300);
  EXPECT_EQ(seen->jpeg, current);
  EXPECT_GT(qRed(seen->image.pixel(20, 15)), 180);
  ASSERT_NE(a.s->shareFeed(aId), nullptr);
  // A changed picture goes out at the next tick.
  current = jpegOf(qRgb(30, 30, 200));
  pass(250);
  ASSERT_EQ(frames().size(), 2);
  EXPECT_EQ(frames().last()["seq"], 2);
  ASSERT_TRUE(
      until([&] { return b.s->shareFeed(aId) && qBlue(b.s->shareFeed(aId)->image.pixel(20, 15)) > 180; }));
  // No news for 8 to 11 s: both feeds are swept, while the share stays on.
  const int rev = b.s->shareRev();
  pass(8'000);
  EXPECT_NE(b.s->shareFeed(aId), nullptr);
  pass(3'250);
  EXPECT_EQ(b.s->shareFeed(aId), nullptr);
  EXPECT_EQ(a.s->shareFeed(aId), nullptr);
  EXPECT_GT(b.s->shareRev(), rev);
  EXPECT_TRUE(a.region->sending());
  EXPECT_EQ(rt.clock.armed(), atRest + 1) << "only the share's tick: neither app's sweep wakes";
  // The button's stop: share off and a log line with a trailing blank.
  current = jpegOf(qRgb(30, 200, 30));
  pass(250);
  ASSERT_TRUE(until([&] { return b.s->shareFeed(aId) != nullptr; }));
  EXPECT_EQ(rt.clock.armed(), atRest + 3) << "a new picture is swept again";
  await(a.region->stop());
  ASSERT_TRUE(until([&] { return b.s->shareFeed(aId) == nullptr; }));
  EXPECT_EQ(a.s->shareFeed(aId), nullptr);
  EXPECT_EQ(logCount(QStringLiteral("[share] 끝 sent=3 ")), 1);
}

TEST_F(RegionShareTest, StartAsksForARoomAConnectionAndARegion) {
  local.addRoom(QStringLiteral("메신저"), {aId, bId}, QStringLiteral("messenger"));  // room 6
  startBoth();
  ASSERT_TRUE(startRegion());
  EXPECT_FALSE(startRegion());
  await(a.region->stop());
  host->region.reset();
  EXPECT_FALSE(startRegion());
  EXPECT_TRUE(a.toasts.isEmpty());
  await(a.s->joinRoom(0));
  EXPECT_FALSE(startRegion());
  EXPECT_EQ(a.toastTexts().last(), QStringLiteral("바닥에 띄운 방이 없어요 — 방을 먼저 골라 주세요"));
  await(a.s->joinRoom(3));
  quit(b, bId);
  a.s->onAppLifecycle(Lifecycle::paused);
  pass(600'000, 60'000);
  ASSERT_FALSE(a.s->socketOpen());
  host->region = OverlayChannel::Region{0, 0, 10, 10};
  EXPECT_FALSE(startRegion());
  EXPECT_EQ(a.toastTexts().last(), QStringLiteral("지금은 연결이 끊겨 있어요"));
}

TEST_F(RegionShareTest, ARoomChangeStopsTheShareAtTheNextTick) {
  startBoth();
  ASSERT_TRUE(startRegion());
  settle();
  await(a.s->joinRoom(5));
  pass(250);
  EXPECT_FALSE(a.region->sending());
  EXPECT_EQ(logCount(QStringLiteral("[share] 끝 sent=1 (방이 바뀜)")), 1);
  EXPECT_EQ(local.sentBy(aId, "share").last(), (Json{{"t", "share"}, {"state", "off"}}));
}

TEST_F(RegionShareTest, ReceivedPicturesThatCannotBeTakenKeepThePreviousOne) {
  startBoth();
  const auto push = [&](qint64 uid, const QByteArray& bytes, const char* b64 = nullptr) {
    Json f{{"t", "frame"}, {"uid", uid}, {"seq", 1}, {"w", 40}, {"h", 30}, {"room", 3}};
    f["jpeg"] = b64 ? std::string(b64) : bytes.toBase64().toStdString();
    server.push(f);
    settle();
  };
  server.push({{"t", "share"}, {"uid", aId}, {"state", "on"}, {"room", 3}});
  push(aId, jpegOf(qRgb(200, 30, 30)));
  ASSERT_TRUE(until([&] { return b.s->shareFeed(aId) && !b.s->shareFeed(aId)->jpeg.isEmpty(); }));
  const QByteArray good = b.s->shareFeed(aId)->jpeg;

  // A picture whose header claims 10000 × 10000: refused before anything is allocated.
  QByteArray huge = jpegOf(qRgb(0, 0, 0), 16, 16);
  const qsizetype sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  for (int i : {5, 7}) {  // height, then width, big-endian
    huge[sof + i] = char(0x27);
    huge[sof + i + 1] = char(0x10);
  }
  push(aId, huge);
  ASSERT_TRUE(until([&] {
    return logCount(QStringLiteral("[share] 프레임 해석 실패 uid=%1: too large 10000x10000").arg(aId)) == 1;
  }));
  push(aId, jpegOf(qRgb(200, 30, 30)));
  push(aId, QByteArray("not a picture at all"));
  ASSERT_TRUE(
      until([&] { return logCount(QStringLiteral("[share] 프레임 해석 실패 uid=%1").arg(aId)) == 2; }));
  EXPECT_EQ(b.s->shareFeed(aId)->jpeg, good);

  // Text that is not base64, the own id and id 0: dropped without a word.
  const int rev = b.s->shareRev();
  push(aId, {}, "@@@not base64@@@");
  push(bId, jpegOf(qRgb(1, 2, 3)));
  push(0, jpegOf(qRgb(1, 2, 3)));
  EXPECT_EQ(b.s->shareRev(), rev);
  EXPECT_EQ(b.s->shareFeed(bId), nullptr);
  EXPECT_EQ(logCount(QStringLiteral("[share] 프레임 해석 실패")), 2);
}

TEST_F(RegionShareTest, ShareOnMakesAnEmptyFeedAndShareOffDropsIt) {
  startBoth();
  server.push({{"t", "share"}, {"uid", cId}, {"state", "on"}, {"room", 3}});
  settle();
  const ShareFeed* feed = b.s->shareFeed(cId);
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(feed->w, 0);
  EXPECT_TRUE(feed->image.isNull());
  // A share that never sends a picture is swept like one that stopped sending.
  pass(11'000);
  EXPECT_EQ(b.s->shareFeed(cId), nullptr);
  server.push({{"t", "share"}, {"uid", cId}, {"state", "on"}, {"room", 3}});
  settle();
  ASSERT_NE(b.s->shareFeed(cId), nullptr);
  // Another room's share-on is not taken; a state other than "on" counts as off.
  server.push({{"t", "share"}, {"uid", 77}, {"state", "on"}, {"room", 4}});
  server.push({{"t", "share"}, {"uid", cId}, {"state", "ON"}});
  settle();
  EXPECT_EQ(b.s->shareFeed(77), nullptr);
  EXPECT_EQ(b.s->shareFeed(cId), nullptr);
  // A live share-on never makes a picture feed.
  server.push({{"t", "share"}, {"uid", cId}, {"state", "on"}, {"live", true}});
  settle();
  EXPECT_EQ(b.s->shareFeed(cId), nullptr);
  EXPECT_NE(b.s->liveShare().feed(cId), nullptr);
  server.push({{"t", "share"}, {"uid", cId}, {"state", "off"}});
  settle();
  EXPECT_EQ(b.s->liveShare().feed(cId), nullptr);
}

TEST_F(RegionShareTest, AfterAReconnectTheJoinComesBeforeBothShares) {
  auto media = std::make_shared<FakeLiveMedia>();
  a.live = std::make_shared<LiveShare>(media);
  startBoth();
  ASSERT_TRUE(startRegion());
  auto c = capture(
      a.live->start(ShareSource{QStringLiteral("screen:0,0,8,8"), {}, ShareSource::Type::screen, {}}));
  ASSERT_TRUE(c.wait());
  ASSERT_TRUE(c.get());
  settle();
  QStringList order;
  local.intercept = [&order](qint64 uid, FakeWsPeer&, const Json& f) {
    const std::string t = f.value("t", "");
    if (t == "join") order << QStringLiteral("join");
    if (t == "share")
      order << QStringLiteral("share") + (f.contains("live") ? QStringLiteral(" live") : QString());
    (void)uid;
    return false;
  };
  local.peerOf(aId)->close();
  ASSERT_TRUE(until([&] { return !a.s->connected(); }));
  pass(2'000);
  ASSERT_TRUE(until([&] { return a.s->connected() && order.size() >= 3; }));
  EXPECT_EQ(order.mid(0, 3), (QStringList{"join", "share", "share live"}));
  local.intercept = nullptr;
}

}  // namespace
