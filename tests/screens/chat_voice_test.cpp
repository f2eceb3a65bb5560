// Voice items in a messenger room's conversation follow the app's one player as it starts, moves, learns
// the clip's length, switches clips and ends: each tells its row, which shows the pause icon, its progress
// and "pos / dur" only while its clip plays.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/screens/chat_screen.h"
#include "app/ui/message_list.h"
#include "tests/screens/screen_rig.h"

namespace {

constexpr qint64 kSky = 8;

// The player as a real one tells its listeners: at the start, at each position or length, at the end.
struct TellingVoice final : VoicePlayerService {
  QString current;
  qint64 position = 0, duration = 0;
  const QString& id() const override { return current; }
  qint64 positionMs() const override { return position; }
  qint64 durationMs() const override { return duration; }
  QCoro::Task<> playBytes(QString id, QByteArray, QString, QString) override {
    current = id;
    position = duration = 0;
    tellChanged();
    co_return;
  }
  QCoro::Task<> stop() override {
    end();
    co_return;
  }
  void at(qint64 pos, qint64 dur) {
    position = pos;
    duration = dur;
    tellChanged();
  }
  void end() {
    current.clear();
    position = duration = 0;
    tellChanged();
  }
};

class ChatVoiceTest : public ScreenRig {
 protected:
  ChatVoiceTest() { services.voice = voice; }

  void SetUp() override {
    const Json sky{{"id", kSky}, {"username", "sky"}, {"nickname", "하늘"}, {"charVersion", 0}};
    server.on("GET", "/api/rooms",
              FakeResponse::json(Json::array({{{"id", 6},
                                               {"name", "수다방"},
                                               {"ownerId", kMe},
                                               {"kind", "messenger"},
                                               {"members", Json::array({me, sky})},
                                               {"createdAt", 1'700'000'000}}})));
    server.on(
        "GET", "/api/friends",
        FakeResponse::json(
            {{"friends", Json::array({sky})}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    tokenStored();
    startIdle();
    ASSERT_TRUE(
        until([&] { return session->connected() && !session->rooms().isEmpty() && session->chat().store; }));
  }

  // A voice clip from the friend, as the server relays it; waits until it is stored.
  QString voiceFrom(char fill, qint64 durMs, qint64 agoMs) {
    const std::string id = "i-" + std::string(32, fill);
    Json item{{"id", id},
              {"room", 6},
              {"kind", "voice"},
              {"from", kSky},
              {"to", kMe},
              {"audio", QByteArray("clip-").append(fill).toBase64().toStdString()},
              {"createdAt", (rt.clock.nowMs() - agoMs) / 1000}};
    if (durMs > 0) item["dur"] = durMs;
    server.push({{"t", "item"}, {"item", item}});
    const QString key = QString::fromStdString(id);
    EXPECT_TRUE(until([&] { return session->store().get(kMe, key).has_value(); }));
    return key;
  }

  MessageModel* model() const { return chat->messages()->model(); }
  // What the item's row shows now.
  VoiceRowState shown(const QString& id) const {
    const int row = model()->indexOfId(id);
    EXPECT_GE(row, 0);
    return voice_ui::stateOf(*model()->at(row).row.item, model()->playback());
  }
  // A person's tap on the row's button, where it is drawn.
  void tapPlay(const QString& id) {
    MessageList* list = chat->messages();
    const QModelIndex index = list->model()->index(list->model()->indexOfId(id));
    list->view()->scrollTo(index);
    settle();
    const QRect r = list->view()->visualRect(index);
    const MessageGeometry g =
        MessageDelegate::geometry(list->model()->at(index.row()), r.width(), ctx().zone);
    const QPointF button = voice_ui::buttonRect(g.voiceRow(), true).center();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      list->view()->viewport()->mapTo(&window, r.topLeft() + button.toPoint()));
    settle();
  }
  // Whether the player's last notice redrew the item's row.
  bool redrawn(QSignalSpy& spy, const QString& id) {
    settle();
    const int row = model()->indexOfId(id);
    bool hit = false;
    for (const QList<QVariant>& call : spy) {
      const QModelIndex from = call.at(0).value<QModelIndex>(), to = call.at(1).value<QModelIndex>();
      hit = hit || (from.row() <= row && row <= to.row());
    }
    spy.clear();
    return hit;
  }

  std::shared_ptr<TellingVoice> voice = std::make_shared<TellingVoice>();
  ChatScreen* chat = nullptr;
};

TEST_F(ChatVoiceTest, RowsFollowThePlayerThroughAClipAndTheNext) {
  const QString longClip = voiceFrom('a', 65'400, 120'000);
  const QString unmeasured = voiceFrom('b', 0, 60'000);
  chat = show(new ChatScreen(ctx(), QStringLiteral("r6")));
  ASSERT_TRUE(until([&] { return model()->indexOfId(unmeasured) >= 0; }));
  QSignalSpy spy(model(), &QAbstractItemModel::dataChanged);

  EXPECT_EQ(shown(longClip).label, QStringLiteral("1:05"));
  EXPECT_EQ(shown(unmeasured).label, QStringLiteral("0:00"));
  EXPECT_FALSE(shown(longClip).playing);

  // The tap starts the clip; the row turns to pause at once and follows every position.
  tapPlay(longClip);
  ASSERT_TRUE(until([&] { return voice->current == longClip; }));
  EXPECT_TRUE(redrawn(spy, longClip));
  EXPECT_TRUE(shown(longClip).playing);
  voice->at(2'499, 0);
  EXPECT_TRUE(redrawn(spy, longClip)) << "a position the player tells redraws the row";
  EXPECT_EQ(shown(longClip).label, QStringLiteral("0:02 / 1:05"));
  EXPECT_NEAR(shown(longClip).progress, 2'499.0 / 65'400, 1e-9) << "the item's length stands in";
  voice->at(32'700, 65'400);
  EXPECT_TRUE(redrawn(spy, longClip));
  EXPECT_DOUBLE_EQ(shown(longClip).progress, 0.5);
  EXPECT_FALSE(shown(unmeasured).playing);

  // Another clip: the first row goes back to play, faint bars and its plain length.
  tapPlay(unmeasured);
  ASSERT_TRUE(until([&] { return voice->current == unmeasured; }));
  EXPECT_TRUE(redrawn(spy, longClip));
  EXPECT_FALSE(shown(longClip).playing);
  EXPECT_EQ(shown(longClip).progress, 0);
  EXPECT_EQ(shown(longClip).label, QStringLiteral("1:05"));
  // A clip sent without its length stays faint until the player knows it.
  voice->at(1'000, 0);
  EXPECT_TRUE(shown(unmeasured).playing);
  EXPECT_EQ(shown(unmeasured).progress, 0);
  voice->at(1'000, 4'000);
  EXPECT_TRUE(redrawn(spy, unmeasured));
  EXPECT_DOUBLE_EQ(shown(unmeasured).progress, 0.25);
  EXPECT_EQ(shown(unmeasured).label, QStringLiteral("0:01 / 0:04"));

  // The end: play icon and the plain length again.
  voice->end();
  EXPECT_TRUE(redrawn(spy, unmeasured));
  EXPECT_FALSE(shown(unmeasured).playing);
  EXPECT_EQ(shown(unmeasured).label, QStringLiteral("0:00"));

  // A second tap on the clip playing stops it.
  tapPlay(longClip);
  ASSERT_TRUE(until([&] { return voice->current == longClip; }));
  tapPlay(longClip);
  ASSERT_TRUE(until([&] { return voice->current.isEmpty(); }));
  EXPECT_FALSE(shown(longClip).playing);
  EXPECT_TRUE(redrawn(spy, longClip));
}

}  // namespace
