// The live share for real: two apps in one process, the production GStreamer stack with a test pattern
// for the screen, connected over webrtcbin on 127.0.0.1 only. Waits are for events, bounded generously.
#include "app/services/gst_live_media.h"
#include "tests/state/two_apps.h"

namespace {

class LiveShareGstTest : public TwoAppsTest {
 protected:
  void SetUp() override {
    QString missing;
    if (!GstLiveMedia::available(&missing))
      GTEST_SKIP() << "GStreamer element missing: " << missing.toStdString();
    GstLiveOptions options;
    options.loopbackOnly = true;
    options.testSource = QStringLiteral(
        "videotestsrc is-live=true pattern=smpte ! video/x-raw,width=320,height=180,framerate=15/1");
    a.live = std::make_shared<LiveShare>(std::make_shared<GstLiveMedia>(options));
    b.live = std::make_shared<LiveShare>(std::make_shared<GstLiveMedia>(options));
  }
};

TEST_F(LiveShareGstTest, TheViewerGetsThePictureAndLosesItWhenTheShareStops) {
  startBoth();
  auto c = capture(a.live->start(
      ShareSource{QStringLiteral("test"), QStringLiteral("시험"), ShareSource::Type::screen, {}}));
  ASSERT_TRUE(c.wait());
  ASSERT_TRUE(c.get());
  // The own picture first, then the viewer's.
  ASSERT_TRUE(until([&] { return a.live->localRenderer() && a.live->localRenderer()->hasFrame(); }, 20'000));
  ASSERT_TRUE(until([&] { return b.live->feed(aId) && b.live->feed(aId)->hasVideo; }, 30'000));
  const VideoRenderer* seen = b.live->feed(aId)->renderer.get();
  ASSERT_TRUE(until([&] { return seen->frames() >= 3; }, 20'000));
  const QImage picture = seen->frame();
  EXPECT_EQ(picture.size(), QSize(320, 180));
  // The pattern's first bar is white, its second yellow (VP8 shifts colours a little).
  const QColor white = picture.pixelColor(10, 40), yellow = picture.pixelColor(70, 40);
  EXPECT_GT(white.red(), 200);
  EXPECT_GT(white.blue(), 200);
  EXPECT_GT(white.green(), 200);
  EXPECT_GT(yellow.red(), 160);
  EXPECT_GT(yellow.green(), 160);
  EXPECT_LT(yellow.blue(), 60);
  EXPECT_EQ(a.live->viewerCount(), 1);
  // Only loopback candidates went over the wire.
  for (const Json& f : local.sentBy(aId, "rtc")) {
    if (f.value("kind", "") != "ice") continue;
    EXPECT_NE(f["cand"]["candidate"].get<std::string>().find("127.0.0.1"), std::string::npos);
  }

  await(a.live->stop());
  ASSERT_TRUE(until([&] { return b.live->feed(aId) == nullptr; }, 10'000));
  EXPECT_EQ(a.live->localRenderer(), nullptr);
}

}  // namespace
