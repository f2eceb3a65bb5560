// Screen sharing on the home screen over the fake server: the share button starts and stops both kinds
// through the chooser and the source picker, a friend's live share shows a tile over their character and a
// viewer with the frames that arrive, and the region viewer follows the pictures; on a fake media stack.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include "app/core/launch.h"
#include "app/screens/home_floor.h"
#include "app/screens/home_header.h"
#include "app/screens/home_screen.h"
#include "app/screens/share_picker.h"
#include "app/screens/share_ui.h"
#include "app/screens/share_viewer_panel.h"
#include "app/services/live_share.h"
#include "app/services/screen_share.h"
#include "tests/screens/signed_in_rig.h"
#include "tests/support/wire_json.h"

namespace {

using wire_json::room;
using wire_json::user;

// Drives a real session and home screen with clicks and pushed server messages, then checks the
// widgets, the toasts and the messages sent back. The media stack, its peers and the region host
// are fakes that answer at once with what a test has set on them. The fixture's constructor
// registers the server's answers and fills the fakes; startHome then has to run before a test
// touches the share button, the tile layer or the scene, since they come with the page and room it
// opens. Test and services share the fakes, so a change made between two clicks is what the next
// one meets.
constexpr qint64 kFriend = 9;

struct FakePeer final : LivePeer {
  QCoro::Task<QString> createOffer() override { co_return QStringLiteral("v=0 offer"); }
  QCoro::Task<QString> createAnswer() override { co_return QStringLiteral("v=0 answer"); }
  QCoro::Task<> setRemote(RtcKind, QString) override { co_return; }
  QCoro::Task<> addCandidate(IceCandidate) override { co_return; }
  void close() override { closed = true; }
  bool closed = false;
};

struct FakeCapture final : LiveCapture {
  void stop() override {}
};

// The list and the refusal are read when a call arrives, not when the fake is built, so a test may
// change them after the session has started.
struct FakeMedia final : LiveMedia {
  QList<ShareSource> list;
  bool refuse = false;
  std::vector<std::shared_ptr<FakePeer>> receivers;

  QCoro::Task<QList<ShareSource>> sources() override { co_return list; }
  // The refusal is thrown before a capture exists, so there is nothing to stop afterwards. The
  // test of failing starts reaches its two-toast case through this throw.
  std::unique_ptr<LiveCapture> capture(const ShareSource&, VideoRenderer&) override {
    if (refuse) throw std::runtime_error("refused");
    return std::make_unique<FakeCapture>();
  }
  std::shared_ptr<LivePeer> sender(LiveCapture&, const PeerConfig&) override {
    return std::make_shared<FakePeer>();
  }
  // Each peer handed out is also kept here, so a test can raise onTrack on it, as arriving video
  // would.
  std::shared_ptr<LivePeer> receiver(VideoRenderer&, const PeerConfig&) override {
    receivers.push_back(std::make_shared<FakePeer>());
    return receivers.back();
  }
};

// JPEG loses detail even at quality 90, so a colour that has been through here has to be compared
// with near, not for equality.
QByteArray jpeg(const QImage& image) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "JPEG", 90);
  return out;
}

QImage solid(QRgb colour, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor::fromRgba(colour));
  return img;
}

// A thumbnail that reads as a desktop: a wallpaper, a window with a title bar and lines of text.
QImage desktopThumb(QRgb wallpaper, QRgb window) {
  QImage img(320, 180, QImage::Format_RGB32);
  img.fill(QColor::fromRgba(wallpaper));
  QPainter p(&img);
  p.fillRect(QRect(40, 24, 220, 130), QColor::fromRgba(window));
  p.fillRect(QRect(40, 24, 220, 16), QColor(0x3B, 0x3A, 0x36));
  // The bars start at y = 54, 68, 82 and so on to 138, seven in all. The remainder of y by 3
  // varies their width: 54 gives 150, 68 gives 190 and 82 gives 170, which keeps them inside the
  // window's right edge at 260.
  for (int y = 54; y < 140; y += 14)
    p.fillRect(QRect(54, y, 150 + (y % 3) * 20, 6), QColor(0xC9, 0xC1, 0xB1));
  p.fillRect(QRect(0, 168, 320, 12), QColor(0x2B, 0x29, 0x24));
  return img;
}

// Compares channel by channel and ignores alpha, leaving room for compression and scaling. With
// the default tolerance a red of 46 matches 64, a difference of 18, but not 91, a difference of
// 45.
bool near(QRgb a, QRgb b, int tol = 30) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// The rectangle asked for is ignored and each capture returns the same bytes. An unset pick stands
// for a choice that yielded no region; the fixture sets one.
struct FakeRegionHost final : RegionHost {
  std::optional<OverlayChannel::Region> pick;
  QByteArray picture;
  QCoro::Task<std::optional<OverlayChannel::Region>> pickRegion() override { co_return pick; }
  QCoro::Task<std::optional<QByteArray>> captureRegion(int, int, int, int, int, int) override {
    co_return picture;
  }
};

class ShareUiTest : public SignedInTest {
 protected:
  ShareUiTest() {
    // Built per request rather than once, so the room carries meJson as it stands when the client
    // asks.
    server.on("GET", "/api/rooms", [this](const FakeRequest&) {
      return FakeResponse::json(Json::array({room(5, "우리 거실", {meJson, user(kFriend, "준")})}));
    });
    server.on("GET", "/api/friends",
              FakeResponse::json(
                  {{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    server.on("GET", "/api/blocks", FakeResponse::json(Json::array()));
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    server.on("GET", "/api/rtc/ice", FakeResponse::json({{"iceServers", Json::array()}}));
    // Five sources for four expected tiles: win-2, whose title is only blanks, is the one to be
    // dropped. Some have a thumbnail and some none, so the picker has to cope with both.
    media->list = {
        {"scr-1", "모니터 1", ShareSource::Type::screen, desktopThumb(0xFF4A7FB5, 0xFFFFFDF7)},
        {"scr-2", "", ShareSource::Type::screen, {}},
        {"win-1", "회의록 초안 — 문서 편집기", ShareSource::Type::window,
         desktopThumb(0xFFFFFDF7, 0xFFFFF4C2)},
        {"win-2", "  ", ShareSource::Type::window, {}},
        {"win-3", "브라우저", ShareSource::Type::window, {}},
    };
    // The region is 800×600 but the picture below is 640×480. The button's tooltip is expected to
    // say 800×600, which shows that it reports the picked region and not the size of the image.
    region->pick = OverlayChannel::Region{100, 80, 800, 600};
    region->picture = jpeg(solid(0xFF2E8BE4, 640, 480));
  }

  // Signed in on the home page, in room 5 with the friend on the floor.
  void startHome() {
    // Has to come before the page opens: otherwise the home screen may ask about notifications,
    // and that popup would cover the share button and be found as the top popup.
    await(Prefs::setNotifAsked());
    signedInBefore();
    SessionSetup setup{rt.runtime, creds};
    setup.documents = TempHome::current().documents();
    setup.defaultServer = server.baseUrl();
    setup.services.notify = notify;
    setup.services.liveShare = liveShare;
    setup.services.screenShare = screenShare;
    setup.services.update = update;
    setup.followAppState = false;
    auto c = capture(Session::create(std::move(setup)));
    ASSERT_TRUE(c.wait());
    s = std::move(c.get());
    // From here on toasts collect in a list that toastTexts reads, so a test can check both what
    // was said and that nothing was.
    toastClaim = s->appToast().claim([this](const ToastMsg& t) { toasts.append(t); });
    // The router's redirect looks at booting and at the signed-in user, so the page is opened only
    // after this wait; pushes from the server need the connection as well.
    ASSERT_TRUE(until([&] { return !s->booting() && s->connected() && peer(); }));
    openRouter(QStringLiteral("/"), QSize(520, 760));
    launch(s->refreshRooms(true));
    ASSERT_TRUE(until([&] { return s->roomId() == 5; }));
    // Both members are reported online and here, which gives the friend a character on the floor.
    // The time that follows lets it appear, and the last check makes sure it has a head position,
    // because a tile's rectangle is computed from that point.
    pushAndSettle({{"t", "presence"},
                   {"room", 5},
                   {"kind", "character"},
                   {"members", Json::array({{{"id", kMe}, {"online", true}, {"here", true}},
                                            {{"id", kFriend}, {"online", true}, {"here", true}}})}});
    advance(1500);
    ASSERT_TRUE(s->scene().charHead(int(kFriend)).has_value());
  }

  HomeScreen* home() const { return top<HomeScreen>(); }
  ShareToggleButton* button() const {
    return qobject_cast<ShareToggleButton*>(home()->header()->button(HomeHeader::share));
  }
  LiveVideoLayer* layer() const { return qobject_cast<LiveVideoLayer*>(home()->floor()->videoLayer()); }
  QList<qint64> tileUsers() const {
    QList<qint64> out;
    for (const LiveTile& t : layer()->tiles())
      out << t.entry.uid;
    return out;
  }
  ShareViewerPanel* viewer() const { return popupContent<ShareViewerPanel>(); }
  // The frame of that user's feed is what their peer would hand over.
  void present(qint64 uid, const QImage& frame) {
    const LiveFeed* f = liveShare->feed(uid);
    ASSERT_NE(f, nullptr);
    f->renderer->present(frame);
    settleUi();
  }
  QList<Json> sharesSent() const { return framesOf("share"); }

  std::shared_ptr<FakeMedia> media = std::make_shared<FakeMedia>();
  std::shared_ptr<FakeRegionHost> region = std::make_shared<FakeRegionHost>();
  // Members are initialised in the order they are declared, so media and region must stay above
  // the two services built from them.
  std::shared_ptr<LiveShare> liveShare = std::make_shared<LiveShare>(media);
  std::shared_ptr<ScreenShare> screenShare = std::make_shared<ScreenShare>(region);
};

}  // namespace

TEST_F(ShareUiTest, TheButtonAsksStartsAndStopsBothKinds) {
  startHome();
  ShareToggleButton* b = button();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->toolTip(), QStringLiteral("화면 공유 — 라이브(화면·창) 또는 구역 사진"));

  // Dismissing the chooser starts nothing and says nothing.
  clickOn(b);
  advance(300);
  // The order of the options matters below: index 0 is the live share and index 1 the region
  // picture.
  ASSERT_EQ(share_picker::kindOptions(host->top()->content()).size(), 2);
  saveScreen(window, QStringLiteral("share_kind_chooser"));
  key(Qt::Key_Escape);
  advance(300);
  EXPECT_FALSE(liveShare->sharing());
  EXPECT_FALSE(screenShare->sending());
  EXPECT_TRUE(toastTexts().isEmpty());

  // Region: the host's pick, a first picture sent; the tooltip counts it.
  clickOn(b);
  advance(300);
  clickOn(share_picker::kindOptions(host->top()->content())[1]);
  ASSERT_TRUE(until([&] { return screenShare->sent() == 1; }));
  EXPECT_EQ(b->toolTip(), QStringLiteral("화면 공유 끄기 (800×600, 1장)"));
  EXPECT_EQ(b->cornerText(), QStringLiteral("•"));
  saveScreen(*home()->header(), QStringLiteral("share_header_region_on"));
  // A tap while it runs stops it without asking.
  clickOn(b);
  advance(300);
  EXPECT_FALSE(screenShare->sending());
  // No popup on top means that the tap stopped the share directly instead of opening the chooser
  // again.
  EXPECT_EQ(host->top(), nullptr);
  EXPECT_EQ(b->toolTip(), QStringLiteral("화면 공유 — 라이브(화면·창) 또는 구역 사진"));

  // Live: the picker offers the screens and the titled windows; a tile starts that source.
  clickOn(b);
  advance(300);
  clickOn(share_picker::kindOptions(host->top()->content())[0]);
  advance(400);
  auto* picker = popupContent<SourcePickerPanel>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->captions(), (QStringList{"화면", "창"}));
  ASSERT_EQ(picker->tiles().size(), 4) << "the window of blanks is left out";
  EXPECT_EQ(picker->tiles()[1]->label(), QStringLiteral("화면"));
  saveScreen(window, QStringLiteral("share_source_picker_home"));
  clickOn(picker->tiles()[0]);
  ASSERT_TRUE(until([&] { return liveShare->sharing(); }));
  advance(100);
  EXPECT_EQ(liveShare->sourceName(), QStringLiteral("모니터 1"));
  EXPECT_EQ(b->toolTip(), QStringLiteral("라이브 끄기 (모니터 1, 보는 사람 0)"));
  EXPECT_EQ(sharesSent().last().value("live", false), true);
  // The own tile over the own character, live without "연결 중…".
  ASSERT_EQ(tileUsers(), QList<qint64>{kMe});
  // The own tile is live as soon as it shows, whereas a friend's stays in the connecting state
  // until onTrack is raised.
  EXPECT_TRUE(layer()->tiles()[0].entry.live);
  EXPECT_TRUE(layer()->ticking());

  clickOn(b);
  advance(300);
  EXPECT_FALSE(liveShare->sharing());
  EXPECT_EQ(host->top(), nullptr);
  EXPECT_EQ(sharesSent().last().value("state", ""), "off");
  EXPECT_TRUE(layer()->tiles().isEmpty());
  // The layer ticks only while it has something to repaint; a timer left running with no tiles
  // would fail here.
  EXPECT_FALSE(layer()->ticking());
  EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(ShareUiTest, ALiveStartThatFailsSaysWhy) {
  startHome();
  // With an empty list no picker is expected, so one toast comes straight after the choice of
  // kind. With a refusal the picker opens, its first tile is tapped, the capture throws and two
  // toasts follow, in this order.
  const struct {
    bool empty, refuse;
    QStringList toasts;
  } cases[] = {
      {true, false, {"잡을 화면이 없어요"}},
      {false, true, {"화면을 잡지 못했어요", "라이브를 시작하지 못했어요"}},
  };
  // A copy, because the first case empties the fake's list and the second needs the sources back.
  const QList<ShareSource> all = media->list;
  for (const auto& c : cases) {
    // The list of toasts grows over the whole test; without this the second case would also see
    // the first one's text.
    toasts.clear();
    media->list = c.empty ? QList<ShareSource>{} : all;
    media->refuse = c.refuse;
    clickOn(button());
    advance(300);
    clickOn(share_picker::kindOptions(host->top()->content())[0]);
    advance(400);
    if (auto* picker = popupContent<SourcePickerPanel>()) clickOn(picker->tiles()[0]);
    advance(400);
    EXPECT_EQ(toastTexts(), c.toasts);
    EXPECT_FALSE(liveShare->sharing());
    EXPECT_EQ(host->top(), nullptr);
  }
}

TEST_F(ShareUiTest, AFriendsLiveShareShowsATileAndAViewerWithItsFrames) {
  startHome();
  pushAndSettle({{"t", "share"}, {"uid", kFriend}, {"state", "on"}, {"live", true}, {"room", 5}});
  advance(100);
  // The announcement alone makes the client ask for the video: one rtc message goes out, of kind
  // want, before the friend has offered anything.
  ASSERT_EQ(framesOf("rtc").size(), 1);
  EXPECT_EQ(framesOf("rtc")[0].value("kind", ""), "want");
  ASSERT_EQ(tileUsers(), QList<qint64>{kFriend});
  EXPECT_FALSE(layer()->tiles()[0].entry.live) << "connecting until the video arrives";

  // The offer, the answer, the first picture.
  pushAndSettle({{"t", "rtc"}, {"from", kFriend}, {"kind", "offer"}, {"sdp", "v=0 offer"}, {"room", 5}});
  // The count includes the earlier want, so two means that one more message went out in reply to
  // the offer.
  ASSERT_TRUE(until([&] { return framesOf("rtc").size() == 2; }));
  ASSERT_EQ(media->receivers.size(), 1u);
  media->receivers.back()->onTrack();
  present(kFriend, solid(0xFFE4572E, 320, 180));
  advance(LiveVideoLayer::kRepaintMs);
  ASSERT_EQ(layer()->tiles().size(), 1);
  // Copied, since the layer's list changes while the rectangle is still needed for the tap further
  // down.
  const LiveTile tile = layer()->tiles()[0];
  EXPECT_TRUE(tile.entry.live);
  const QPointF head = *s->scene().charHead(int(kFriend));
  EXPECT_EQ(tile.rect, share_parts::tileRect(head.x(), head.y(), layer()->width()));
  present(kFriend, desktopThumb(0xFF4A7FB5, 0xFFFFFDF7));
  advance(LiveVideoLayer::kRepaintMs);
  saveScreen(window, QStringLiteral("share_tile_over_friend"));

  // A tap on the tile opens the live viewer, which shows each frame as it comes.
  clickAt(layer()->mapTo(&window, tile.rect.center().toPoint()));
  advance(300);
  ASSERT_NE(viewer(), nullptr);
  EXPECT_EQ(viewer()->kind(), ShareViewerPanel::Kind::live);
  EXPECT_EQ(viewer()->title(), QStringLiteral("준 화면 · 라이브"));
  // The two blues, 228 and 74, are far more than the tolerance of 30 apart, so a viewer stuck on
  // the first frame fails on the second.
  for (QRgb colour : {0xFF2E8BE4u, 0xFF5BA14Au}) {
    present(kFriend, solid(colour, 640, 360));
    const QImage shot = viewer()->grab().toImage();
    EXPECT_TRUE(near(shot.pixel(viewer()->video()->geometry().center()), colour)) << std::hex << colour;
  }
  present(kFriend, desktopThumb(0xFF4A7FB5, 0xFFFFF4C2));
  saveScreen(window, QStringLiteral("share_live_viewer"));

  // The share ends: the viewer stays open and says so; no tile and no box are left.
  const QRectF box = layer()->tiles()[0].rect;
  pushAndSettle({{"t", "share"}, {"uid", kFriend}, {"state", "off"}, {"room", 5}});
  advance(100);
  ASSERT_NE(viewer(), nullptr);
  EXPECT_EQ(viewer()->title(), QStringLiteral("준 화면 · 라이브 — 끝났어요"));
  EXPECT_FALSE(viewer()->video()->hasVideo());
  EXPECT_TRUE(layer()->tiles().isEmpty());
  EXPECT_FALSE(layer()->ticking());
  EXPECT_FALSE(s->scene().hitTest(box.center().x(), box.top() + 3));
  clickOn(viewer()->closeButton());
  advance(300);
  EXPECT_EQ(host->top(), nullptr);
}

TEST_F(ShareUiTest, TheRegionViewerFollowsThePicturesFromAShareTap) {
  startHome();
  // Without the live flag the same message announces a region share, and the viewer opened below
  // is of the region kind.
  pushAndSettle({{"t", "share"}, {"uid", kFriend}, {"state", "on"}, {"room", 5}});
  // A tap on the friend's share on the floor reaches the home screen as a navigation request.
  s->scene().callbacks.onShareTap.publish(int(kFriend));
  advance(300);
  ASSERT_NE(viewer(), nullptr);
  EXPECT_EQ(viewer()->kind(), ShareViewerPanel::Kind::region);
  EXPECT_EQ(viewer()->title(), QStringLiteral("준 님의 화면"));
  EXPECT_EQ(viewer()->sizeText(), QStringLiteral("0×0"));
  EXPECT_TRUE(viewer()->picture()->picture().isNull());

  const QByteArray bytes = jpeg(solid(0xFF5BA14A, 480, 300));
  pushAndSettle({{"t", "frame"},
                 {"uid", kFriend},
                 {"room", 5},
                 {"seq", 1},
                 {"w", 480},
                 {"h", 300},
                 {"jpeg", bytes.toBase64().toStdString()}});
  // Waits for the picture to appear instead of reading it right after the push, so the check does
  // not depend on how soon the bytes are decoded.
  ASSERT_TRUE(until([&] { return !viewer()->picture()->picture().isNull(); }));
  settleUi();
  EXPECT_EQ(viewer()->sizeText(), QStringLiteral("480×300"));
  const QImage shot = viewer()->grab().toImage();
  // The geometry is in the coordinates of the label's parent, so its centre fits the grabbed image
  // only while the picture sits directly in the viewer.
  EXPECT_TRUE(near(shot.pixel(viewer()->picture()->geometry().center()), 0xFF5BA14A));
  saveScreen(window, QStringLiteral("share_region_viewer"));

  pushAndSettle({{"t", "share"}, {"uid", kFriend}, {"state", "off"}, {"room", 5}});
  advance(50);
  ASSERT_NE(viewer(), nullptr) << "it stays open";
  EXPECT_EQ(viewer()->title(), QStringLiteral("준 님의 화면 — 공유가 끝났어요"));
  EXPECT_FALSE(viewer()->dotShown());
  // The last picture is dropped when the share ends, though the panel stays open until it is
  // closed.
  EXPECT_TRUE(viewer()->picture()->picture().isNull());
}
