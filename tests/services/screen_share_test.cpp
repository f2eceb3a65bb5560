// The region share's ticks against a host whose captures the test answers by hand.
#include "app/services/screen_share.h"

#include <gtest/gtest.h>

#include "app/core/latch.h"
#include "app/services/share_link.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"

namespace {

struct Frame {
  QByteArray jpeg;
  int w, h;
  qint64 seq;
  bool operator==(const Frame&) const = default;
};

class FakeLink final : public ShareLink {
 public:
  FakeClock clock_;
  QList<Frame> sent, shown;
  bool messenger = false;
  QStringList toasts;

  Clock& clock() override { return clock_; }
  Timers& timers() override { return clock_; }
  qint64 myId() const override { return 7; }
  qint64 roomId() const override { return 12; }
  bool roomListed(qint64) const override { return true; }
  bool isMessengerRoom(qint64) const override { return messenger; }
  bool socketOpen() const override { return true; }
  void toast(const QString& text) override { toasts.append(text); }
  bool mayWatch(qint64, qint64) const override { return false; }
  QCoro::Task<> refreshBlocks() override { co_return; }
  QCoro::Task<QList<Json>> iceServers() override { co_return QList<Json>{}; }
  bool shareState(bool, bool) override { return true; }
  bool sendRtc(qint64, RtcKind, std::optional<QString>, std::optional<Json>) override { return true; }
  bool sendFrame(const QByteArray& jpeg, int w, int h, qint64 seq) override {
    sent.append({jpeg, w, h, seq});
    return true;
  }
  void localShareFrame(const QByteArray& jpeg, int w, int h, qint64 seq) override {
    shown.append({jpeg, w, h, seq});
  }
  void localShareOff() override {}
};

// Each capture waits until the test answers it.
struct HeldHost final : RegionHost {
  std::optional<OverlayChannel::Region> region;
  QList<QList<int>> captures;  // x, y, w, h
  QList<Latch<QByteArray>> answers;

  QCoro::Task<std::optional<OverlayChannel::Region>> pickRegion() override { co_return region; }
  QCoro::Task<std::optional<QByteArray>> captureRegion(int x, int y, int w, int h, int, int) override {
    captures.append({x, y, w, h});
    const Latch<QByteArray> answer;
    answers.append(answer);
    co_return co_await answer;
  }
};

}  // namespace

// The floor can hold a messenger room only for a moment (the session leaves it at once); a start then is
// refused before any region is asked for.
TEST(ScreenShare, NoStartInAMessengerRoom) {
  FakeLink link;
  link.messenger = true;
  auto host = std::make_shared<HeldHost>();
  host->region = OverlayChannel::Region{10, 20, 400, 300};
  ScreenShare share(host);
  share.attach(&link);
  auto started = capture(share.start());
  ASSERT_TRUE(started.done());
  EXPECT_FALSE(started.get());
  EXPECT_EQ(link.toasts, QStringList{QStringLiteral("메신저 방에는 캐릭터가 없어서 화면 공유가 안 돼요")});
  EXPECT_TRUE(host->captures.isEmpty());
  share.attach(nullptr);
}

// A stop and a start while the host still captures the old region: that picture belongs to the old
// share and is dropped; the new share's first picture is of its own region and counts as 1.
TEST(ScreenShare, APictureTakenAcrossAStopAndAStartIsDropped) {
  FakeLink link;
  auto host = std::make_shared<HeldHost>();
  ScreenShare share(host);
  share.attach(&link);

  host->region = OverlayChannel::Region{10, 20, 400, 300};
  auto first = capture(share.start());
  ASSERT_TRUE(first.done() && first.get());
  ASSERT_EQ(host->captures.size(), 1);

  auto stopped = capture(share.stop());
  ASSERT_TRUE(stopped.done());
  host->region = OverlayChannel::Region{50, 60, 200, 100};
  auto second = capture(share.start());
  ASSERT_TRUE(second.done() && second.get());
  EXPECT_EQ(host->captures.size(), 1) << "one capture at a time";

  host->answers[0].set("old region");
  EXPECT_TRUE(link.sent.isEmpty());
  EXPECT_TRUE(link.shown.isEmpty());
  EXPECT_EQ(share.seq(), 0);

  link.clock_.advance(region_share::kTickMs);
  ASSERT_EQ(host->captures.size(), 2);
  EXPECT_EQ(host->captures[1], (QList<int>{50, 60, 200, 100}));
  host->answers[1].set("new region");
  EXPECT_EQ(link.sent, (QList<Frame>{{"new region", 200, 100, 1}}));
  EXPECT_EQ(link.shown, link.sent);
  EXPECT_EQ(share.seq(), 1);
  EXPECT_EQ(share.sent(), 1);

  auto end = capture(share.stop());
  ASSERT_TRUE(end.done());
  share.attach(nullptr);
}
