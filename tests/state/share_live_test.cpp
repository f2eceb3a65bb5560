// The live share between two apps over the local server, on a media stack that records what was asked
// of it: the exchange, its repeats and races, who may watch, and the ICE list's cache.
#include "app/core/applog.h"
#include "tests/state/fake_live_media.h"
#include "tests/state/two_apps.h"

namespace {

class LiveShareTest : public TwoAppsTest {
 protected:
  LiveShareTest() {
    aMedia->name = QStringLiteral("a");
    bMedia->name = QStringLiteral("b");
    a.live = std::make_shared<LiveShare>(aMedia);
    b.live = std::make_shared<LiveShare>(bMedia);
  }

  ShareSource screen() const {
    ShareSource s;
    s.id = QStringLiteral("screen:0,0,640,360");
    s.name = QStringLiteral("화면 1");
    return s;
  }
  bool startLive(App& app) {
    auto c = capture(app.live->start(screen()));
    if (!until([&] { return c.done(); })) {
      ADD_FAILURE() << "gave up waiting for the live share to start";
      return false;
    }
    return c.get();
  }
  void stopLive(App& app) { await(app.live->stop()); }
  // A shares and B's feed of A has its connection answered.
  void connectAtoB() {
    const size_t outs = aMedia->of(true).size(), ins = bMedia->of(false).size();
    ASSERT_TRUE(startLive(a));
    ASSERT_TRUE(
        until([&] { return aMedia->of(true).size() == outs + 1 && bMedia->of(false).size() == ins + 1; }));
    ASSERT_TRUE(until([&] { return !aMedia->last(true)->remotes.isEmpty(); }));
    ASSERT_EQ(a.live->viewerCount(), 1);
  }
  static int logCount(const QString& text) {
    int n = 0;
    for (const QString& line : AppLog::recent())
      n += line.contains(text) ? 1 : 0;
    return n;
  }
  QList<Json> rtcFrom(qint64 uid, const QString& kind) const {
    QList<Json> out;
    for (const Json& f : local.sentBy(uid, "rtc"))
      if (f.value("kind", "") == kind.toStdString()) out << f;
    return out;
  }

  std::shared_ptr<FakeLiveMedia> aMedia = std::make_shared<FakeLiveMedia>();
  std::shared_ptr<FakeLiveMedia> bMedia = std::make_shared<FakeLiveMedia>();
};

TEST(IceServers, TheServersListBecomesOneStunAndTurnsWithCredentials) {
  const QList<Json> list{
      Json{{"urls", Json::array({"stun:a.example:3478", "stun:b.example:3478"})}},
      Json{{"urls", "turns:t.example:5349?transport=tcp"},
           {"username", "1700000000:me"},
           {"credential", "k/e+y="}},
      Json{{"urls", "https://not.ice"}},
      Json("not an entry"),
      Json{{"urls", Json::array({"turn:u.example", 5})}, {"username", 12}},
  };
  const PeerConfig c = live_media::peerConfig(list);
  EXPECT_EQ(c.stun, QStringLiteral("stun://a.example:3478"));
  EXPECT_EQ(c.turns,
            (QStringList{QStringLiteral("turns://1700000000%3Ame:k%2Fe%2By%3D@t.example:5349?transport=tcp"),
                         QStringLiteral("turn://12:@u.example")}));
  EXPECT_TRUE(live_media::peerConfig({}).stun.isEmpty());
}

TEST_F(LiveShareTest, SharerOffersViewerAnswersAndStopEndsBothSides) {
  startBoth();
  connectAtoB();
  const auto out = aMedia->last(true);
  const auto in = bMedia->last(false);
  EXPECT_EQ(out->remotes, QStringList{QStringLiteral("answer:answer-b-1")});
  EXPECT_EQ(in->remotes, QStringList{QStringLiteral("offer:offer-a-1")});
  EXPECT_EQ(in->steps, (QStringList{QStringLiteral("remote"), QStringLiteral("answer")}));
  // The share-on went out with live true, and B asked once.
  const QList<Json> shares = local.sentBy(aId, "share");
  ASSERT_FALSE(shares.isEmpty());
  EXPECT_EQ(shares.first(), (Json{{"t", "share"}, {"state", "on"}, {"live", true}}));
  EXPECT_EQ(rtcFrom(bId, QStringLiteral("want")).size(), 1);

  // Candidates both ways, with their three fields on the wire.
  out->raiseCandidate(QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 5000 typ host"));
  in->raiseCandidate(QStringLiteral("candidate:2 1 UDP 1 127.0.0.1 6000 typ host"));
  ASSERT_TRUE(until([&] { return !in->candidates.isEmpty() && !out->candidates.isEmpty(); }));
  EXPECT_EQ(rtcFrom(aId, QStringLiteral("ice")).first()["cand"],
            (Json{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 5000 typ host"},
                  {"sdpMid", "video0"},
                  {"sdpMLineIndex", 0}}));
  EXPECT_EQ(out->candidates.first().candidate, QStringLiteral("candidate:2 1 UDP 1 127.0.0.1 6000 typ host"));

  // Video arrives: B's feed is live; a failed connection makes it connecting again, without a new want.
  const LiveFeed* feed = b.live->feed(aId);
  ASSERT_NE(feed, nullptr);
  EXPECT_FALSE(feed->hasVideo);
  in->onTrack();
  EXPECT_TRUE(b.live->feed(aId)->hasVideo);
  in->onState(PeerState::failed);
  EXPECT_FALSE(b.live->feed(aId)->hasVideo);
  pass(10'000);
  EXPECT_EQ(rtcFrom(bId, QStringLiteral("want")).size(), 1);

  // A stops: bye to B, its connection closed, share off; B's feed goes.
  stopLive(a);
  EXPECT_TRUE(out->closed);
  EXPECT_EQ(a.live->viewerCount(), 0);
  ASSERT_TRUE(until([&] { return b.live->feed(aId) == nullptr; }));
  EXPECT_EQ(local.sentBy(aId, "share").last(), (Json{{"t", "share"}, {"state", "off"}}));
  EXPECT_TRUE(in->closed);
  EXPECT_EQ(rtcFrom(aId, QStringLiteral("bye")).size(), 1);
  EXPECT_EQ(logCount(QStringLiteral("[live] 끝")), 1);
}

TEST_F(LiveShareTest, RepeatsReplaceConnectionsAndAnnouncementsAskOnce) {
  startBoth();
  connectAtoB();
  const auto first = aMedia->last(true);
  // A second want: the old connection closes and a new offer goes out; still one viewer.
  b.s->sendRtc(aId, RtcKind::want);
  ASSERT_TRUE(until([&] { return aMedia->of(true).size() == 2 && !aMedia->last(true)->remotes.isEmpty(); }));
  EXPECT_TRUE(first->closed);
  EXPECT_EQ(a.live->viewerCount(), 1);
  EXPECT_EQ(bMedia->of(false).size(), 2u);
  EXPECT_TRUE(bMedia->of(false).front()->closed);
  // The old connection's late close does not remove the new one.
  first->onState(PeerState::closed);
  EXPECT_EQ(a.live->viewerCount(), 1);
  // Keep-alives repeat the share-on; B never asks again.
  const int wants = int(rtcFrom(bId, QStringLiteral("want")).size());
  pass(20'000, 1'000);
  EXPECT_GE(local.sentBy(aId, "share").size(), 3);
  EXPECT_EQ(rtcFrom(bId, QStringLiteral("want")).size(), wants);
  // The new connection failing drops the viewer.
  aMedia->last(true)->onState(PeerState::failed);
  EXPECT_EQ(a.live->viewerCount(), 0);
}

TEST_F(LiveShareTest, EarlyCandidatesWaitForTheOfferAndFollowItInOrder) {
  startBoth();
  bMedia->holdRemote = true;
  ASSERT_TRUE(startLive(a));
  ASSERT_TRUE(until([&] { return bMedia->last(false) != nullptr && a.live->viewerCount() == 1; }));
  const auto out = aMedia->last(true);
  for (int i = 1; i <= 3; ++i)
    out->raiseCandidate(QStringLiteral("candidate:%1").arg(i));
  settle();
  const auto in = bMedia->last(false);
  EXPECT_TRUE(in->steps.isEmpty());
  in->release();
  ASSERT_TRUE(until([&] { return in->steps.size() == 5; }));
  EXPECT_EQ(in->steps,
            (QStringList{"remote", "cand:candidate:1", "cand:candidate:2", "cand:candidate:3", "answer"}));
  // Once the offer is set, a candidate goes straight in.
  out->raiseCandidate(QStringLiteral("candidate:4"));
  ASSERT_TRUE(until([&] { return in->steps.size() == 6; }));
  EXPECT_EQ(in->steps.last(), QStringLiteral("cand:candidate:4"));
}

// A peer's line index becomes an int only when one holds it; any other number names no line.
TEST_F(LiveShareTest, ACandidatesLineIndexIsTakenOnlyWithinRange) {
  startBoth();
  connectAtoB();
  const auto in = bMedia->last(false);
  const struct {
    Json index;
    std::optional<int> taken;
  } cases[] = {
      {Json(2), 2},
      {Json(0.0), 0},
      {Json(1.5e300), std::nullopt},
      {Json(-1), std::nullopt},
      {Json(4294967296.0), std::nullopt},
      {Json(-1.5e300), std::nullopt},
      {Json("1"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.dump());
    const qsizetype before = in->candidates.size();
    b.live->onSignal(aId, RtcKind::ice, Json{{"candidate", "candidate:7"}, {"sdpMLineIndex", c.index}},
                     std::nullopt);
    ASSERT_TRUE(until([&] { return in->candidates.size() == before + 1; }));
    EXPECT_EQ(in->candidates.last().sdpMLineIndex, c.taken);
  }
}

TEST_F(LiveShareTest, SignalsWithoutTheirConnectionAreIgnored) {
  startBoth();
  // An answer, an ice and an offer from B, who A never offered to and who never announced a share.
  b.s->sendRtc(aId, RtcKind::answer, QStringLiteral("answer-x"));
  b.s->sendRtc(aId, RtcKind::ice, std::nullopt, Json{{"candidate", "candidate:9"}, {"sdpMid", nullptr}});
  b.s->sendRtc(aId, RtcKind::offer, QStringLiteral("offer-x"));
  // A want while A shares nothing.
  b.s->sendRtc(aId, RtcKind::want);
  settle();
  settle();
  EXPECT_TRUE(aMedia->peers.empty());
  EXPECT_TRUE(a.live->feedIds().isEmpty());
  EXPECT_TRUE(local.sentBy(aId, "rtc").isEmpty());
}

TEST_F(LiveShareTest, OnlyMembersOfTheRoomWhoAreNotBlockedGetThePicture) {
  local.addRoom(QStringLiteral("셋"), {aId, bId, cId});  // room 6
  local.block(aId, cId);
  startBoth();
  ASSERT_TRUE(startLive(a));
  ASSERT_TRUE(until([&] { return a.live->viewerCount() == 1; }));
  // The third user is no member of room 3: nothing.
  a.live->onSignal(cId, RtcKind::want, std::nullopt, std::nullopt);
  settle();
  EXPECT_EQ(a.live->viewerCount(), 1);
  EXPECT_EQ(aMedia->of(true).size(), 1u);

  // In room 6 the third user is a member, but blocked by A; B still may watch.
  stopLive(a);
  await(a.s->joinRoom(6));
  await(b.s->joinRoom(6));
  settle();
  ASSERT_TRUE(startLive(a));
  ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/blocks")).size() > 0; }));
  settle();
  a.live->onSignal(cId, RtcKind::want, std::nullopt, std::nullopt);
  a.live->onSignal(bId, RtcKind::want, std::nullopt, std::nullopt);
  ASSERT_TRUE(until([&] { return a.live->viewerIds().contains(bId); }));
  settle();
  EXPECT_FALSE(a.live->viewerIds().contains(cId));
}

TEST_F(LiveShareTest, MutualSharesKeepOutgoingAndIncomingApart) {
  startBoth();
  connectAtoB();
  ASSERT_TRUE(startLive(b));
  ASSERT_TRUE(until([&] { return b.live->viewerCount() == 1 && a.live->feed(bId) != nullptr; }));
  ASSERT_TRUE(until([&] { return !bMedia->last(true)->remotes.isEmpty(); }));
  const auto aOut = aMedia->of(true).front();  // A → B
  const auto aIn = aMedia->last(false);        // B → A
  // B's candidate of its receiving side goes to A's outgoing connection.
  const auto bIn = bMedia->of(false).front();
  bIn->raiseCandidate(QStringLiteral("candidate:from-b-viewer"));
  ASSERT_TRUE(until([&] { return !aOut->candidates.isEmpty(); }));
  EXPECT_TRUE(aIn->candidates.isEmpty() || aIn->candidates.last().candidate != "candidate:from-b-viewer");
  // B's bye (B stops watching) removes A's viewer, not A's feed of B.
  b.s->sendRtc(aId, RtcKind::bye);
  ASSERT_TRUE(until([&] { return a.live->viewerCount() == 0; }));
  EXPECT_NE(a.live->feed(bId), nullptr);
  // B stops its share: its share-off drops A's feed of B.
  stopLive(b);
  ASSERT_TRUE(until([&] { return a.live->feed(bId) == nullptr; }));
}

TEST_F(LiveShareTest, IceListIsCachedFor45MinutesAndRetriedAfterAFailure) {
  local.iceServers = Json::array({Json{{"urls", "stun:127.0.0.1:3478"}},
                                  Json{{"urls", Json::array({"turn:127.0.0.1:3478?transport=udp"})},
                                       {"username", "u:1"},
                                       {"credential", "p@ss"}}});
  startBoth();
  connectAtoB();
  ASSERT_FALSE(aMedia->configs.isEmpty());
  EXPECT_EQ(aMedia->configs.first().stun, QStringLiteral("stun://127.0.0.1:3478"));
  EXPECT_EQ(aMedia->configs.first().turns,
            QStringList{QStringLiteral("turn://u%3A1:p%40ss@127.0.0.1:3478?transport=udp")});
  const int afterFirst = local.iceCalls;  // one on each side
  EXPECT_EQ(afterFirst, 2);
  stopLive(a);
  ASSERT_TRUE(until([&] { return b.live->feed(aId) == nullptr; }));
  pass(44 * 60'000, 20'000);
  connectAtoB();
  EXPECT_EQ(local.iceCalls, afterFirst);
  stopLive(a);
  ASSERT_TRUE(until([&] { return b.live->feed(aId) == nullptr; }));
  pass(2 * 60'000, 20'000);
  connectAtoB();
  EXPECT_EQ(local.iceCalls, afterFirst + 2);
}

TEST_F(LiveShareTest, AFailedIceListIsAskedForAgainOnEveryConnection) {
  server.on("GET", "/api/rtc/ice", FakeResponse::error(500, QStringLiteral("down")));
  startBoth();
  connectAtoB();
  b.s->sendRtc(aId, RtcKind::want);
  ASSERT_TRUE(until([&] { return aMedia->of(true).size() == 2 && !aMedia->last(true)->remotes.isEmpty(); }));
  // A asked twice and B twice; every answer failed, so no STUN at all (tests keep the fallback empty).
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/rtc/ice")).size(), 4);
  for (const PeerConfig& c : aMedia->configs)
    EXPECT_TRUE(c.stun.isEmpty() && c.turns.isEmpty());
  EXPECT_GE(logCount(QStringLiteral("[live] ICE 목록 실패: ")), 4);
}

TEST_F(LiveShareTest, StartNeedsAFloorRoomAndAWorkingCapture) {
  local.addRoom(QStringLiteral("메신저"), {aId, bId}, QStringLiteral("messenger"));  // room 6
  startBoth();
  // Not started twice.
  ASSERT_TRUE(startLive(a));
  EXPECT_FALSE(startLive(a));
  stopLive(a);
  settle();
  // Stop while not sharing does nothing.
  const int shares = int(local.sentBy(aId, "share").size());
  stopLive(a);
  settle();
  EXPECT_EQ(local.sentBy(aId, "share").size(), shares);

  aMedia->failCapture = true;
  EXPECT_FALSE(startLive(a));
  EXPECT_EQ(a.toastTexts().last(), QStringLiteral("화면을 잡지 못했어요"));
  EXPECT_EQ(logCount(QStringLiteral("[live] 캡처 시작 실패: no screen")), 1);
  aMedia->failCapture = false;

  await(a.s->joinRoom(0));
  EXPECT_FALSE(startLive(a));
  EXPECT_EQ(a.toastTexts().last(), QStringLiteral("바닥에 띄운 방이 없어요 — 방을 먼저 골라 주세요"));
  EXPECT_FALSE(a.live->sharing());
}

TEST_F(LiveShareTest, ChangingRoomsEndsTheShareAtTheNextKeepAlive) {
  startBoth();
  ASSERT_TRUE(startLive(a));
  EXPECT_EQ(a.live->room(), 3);
  await(a.s->joinRoom(5));
  settle();
  EXPECT_TRUE(a.live->sharing());
  pass(10'000, 1'000);
  EXPECT_FALSE(a.live->sharing());
  EXPECT_EQ(a.live->room(), 3);
  EXPECT_TRUE(*aMedia->captures.front());
}

TEST_F(LiveShareTest, SignOutStopsTheShareAndDropsReceivedFeeds) {
  startBoth();
  connectAtoB();
  await(b.s->logout());
  EXPECT_TRUE(b.live->feedIds().isEmpty());
  EXPECT_TRUE(bMedia->last(false)->closed);
}

TEST_F(LiveShareTest, ARendererThatFailsIsLoggedOnceAndTheOfferTriesItAgain) {
  startBoth();
  const QString line = QStringLiteral("[live] 렌더러 실패: no video output");
  // Both tries fail: the share-on's is logged, the offer's is not, and the offer is still answered.
  bMedia->failRenderers = 2;
  connectAtoB();
  EXPECT_EQ(bMedia->renderersAsked, 2);
  EXPECT_EQ(logCount(line), 1);
  EXPECT_FALSE(b.live->feed(aId)->ready);
  EXPECT_EQ(rtcFrom(bId, QStringLiteral("answer")).size(), 1);
  stopLive(a);
  ASSERT_TRUE(until([&] { return b.live->feed(aId) == nullptr; }));

  // The next share's feed is readied at once; the offer leaves a ready renderer alone.
  connectAtoB();
  EXPECT_EQ(bMedia->renderersAsked, 3);
  EXPECT_TRUE(b.live->feed(aId)->ready);
  EXPECT_EQ(logCount(line), 1);
}

}  // namespace
