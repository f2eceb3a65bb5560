// The app's end of the overlay channel and desktop notifications, over a scripted host: the ways a call can
// fail kept apart, what each operation sends, the events the host sends in, and the notification texts.
#include <gtest/gtest.h>

#include "app/core/applog.h"
#include "app/services/method_channel.h"
#include "app/services/notifier_io.h"
#include "app/services/overlay_channel.h"
#include "tests/services/fake_messenger.h"
#include "tests/support/capture.h"

namespace {

using engine::Map;
using engine::MethodReply;
using engine::Value;

constexpr char kOverlay[] = "pondlark/overlay";

class OverlayChannelTest : public testing::Test {
 protected:
  OverlayChannelTest() {
    _before = OverlayChannel::setConsole([this](const QString& line) { console << line; });
  }
  ~OverlayChannelTest() override { OverlayChannel::setConsole(std::move(_before)); }

  template <class T>
  static T await(QCoro::Task<T> task) {
    auto c = capture(std::move(task));
    EXPECT_TRUE(c.done());
    return c.get();
  }
  // The host answers every overlay call with v.
  void hostAnswers(Value v) {
    host.answer(kOverlay, [v](const engine::MethodCall&) { return FakeMessenger::success(v); });
  }
  static bool logHasOverlayLine() {
    for (const QString& l : AppLog::recent())
      if (l.contains(QStringLiteral("[overlay]"))) return true;
    return false;
  }

  FakeMessenger host;
  QStringList console;

 private:
  OverlayChannel::Console _before;
};

// No handler, "not implemented" and a call left unanswered all read as a missing channel; an error reply has
// its own line; both answer none. A reply of the wrong kind, or bytes that do not decode, reach the caller.
TEST_F(OverlayChannelTest, FailureKindsStayApart) {
  const QString missing = QStringLiteral("[overlay] setClickThrough — 채널 없음(이 판에는 오버레이가 없다)");
  struct Row {
    const char* what;
    std::function<Messenger::Answer()> answer;  // empty: no handler on the channel
    QString line;                               // "" when the failure reaches the caller
    bool fault = false;
  };
  const std::vector<Row> rows{
      {"no handler", {}, missing},
      {"not implemented", [] { return FakeMessenger::reply(MethodReply::notImplemented()); }, missing},
      {"dropped",
       [] {
         return Messenger::Answer{Messenger::Outcome::dropped, {}};
       },
       missing},
      {"error reply", [] { return FakeMessenger::reply(MethodReply::error("E42", "창이 없어요")); },
       QStringLiteral("[overlay] setClickThrough 실패: E42 창이 없어요")},
      {"wrong kind", [] { return FakeMessenger::success(Value::int32(1)); }, {}, true},
      {"undecodable",
       [] {
         return Messenger::Answer{Messenger::Outcome::answered, {0xff, 0x01}};
       },
       {},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    console.clear();
    FakeMessenger fresh;
    if (row.answer) fresh.answer(kOverlay, [&](const engine::MethodCall&) { return row.answer(); });
    auto c = capture(OverlayChannel::setClickThrough(true));
    ASSERT_TRUE(c.done());
    if (row.fault) {
      EXPECT_ANY_THROW(c.get());
      EXPECT_TRUE(console.isEmpty());
      continue;
    }
    EXPECT_FALSE(c.get());
    EXPECT_EQ(console, QStringList{row.line});
  }
  // The debug console only: nothing of it reaches the app log.
  EXPECT_FALSE(logHasOverlayLine());
}

TEST_F(OverlayChannelTest, EachOperationSendsItsMethodAndArgumentKinds) {
  hostAnswers(Value());
  await(OverlayChannel::setOverlay(true, AlphaMode::layeredAccent));
  await(OverlayChannel::setOverlay(false));
  await(OverlayChannel::captureRegion(10, 20, 300, 200, 640, 60));
  await(OverlayChannel::notify(QStringLiteral("미나"), QStringLiteral("안녕")));
  await(OverlayChannel::pickRegion());
  ASSERT_EQ(host.calls.size(), 5u);
  const Value& on = host.calls[0].second.arguments;
  EXPECT_EQ(host.calls[0].second.method, "setOverlay");
  EXPECT_EQ(*on.ifMap()->at("on").ifFlag(), true);
  EXPECT_EQ(*on.ifMap()->at("alphaMode").ifInt32(), 2);
  EXPECT_EQ(*host.calls[1].second.arguments.ifMap()->at("alphaMode").ifInt32(), 0);
  const Map& cap = *host.calls[2].second.arguments.ifMap();
  for (const auto& [key, want] : std::vector<std::pair<std::string, int>>{
           {"x", 10}, {"y", 20}, {"w", 300}, {"h", 200}, {"maxW", 640}, {"quality", 60}})
    EXPECT_EQ(*cap.at(key).ifInt32(), want) << key;
  EXPECT_EQ(*host.calls[3].second.arguments.ifMap()->at("title").ifText(), "미나");
  EXPECT_TRUE(host.calls[4].second.arguments.isNull());
}

TEST_F(OverlayChannelTest, AnswersAreReadIntoRecords) {
  // No answer at all, and an empty map.
  EXPECT_EQ(await(OverlayChannel::setOverlay(true)).how, "없음");
  hostAnswers(Value::map({}));
  const auto empty = await(OverlayChannel::setOverlay(true));
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.how, "?");
  EXPECT_FALSE(empty.workArea.has_value());

  hostAnswers(Value::map({{"x", Value::real(3.0)}, {"y", Value::int32(4)}, {"err", Value::real(5.0)}}));
  const auto cursor = await(OverlayChannel::getCursor());
  ASSERT_TRUE(cursor.has_value());
  EXPECT_TRUE(cursor->ok);
  EXPECT_FALSE(cursor->inside);
  EXPECT_EQ(cursor->err, 5);
  EXPECT_EQ(cursor->x, 3.0);

  hostAnswers(Value::map(
      {{"x", Value::real(1.9)}, {"y", Value::int32(2)}, {"w", Value::real(100.7)}, {"h", Value::int64(50)}}));
  const auto region = await(OverlayChannel::pickRegion());
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(std::tuple(region->x, region->y, region->w, region->h), std::tuple(1, 2, 100, 50));
  hostAnswers(Value::map(
      {{"x", Value::int32(10)}, {"y", Value::int32(20)}, {"w", Value::int32(0)}, {"h", Value::int32(30)}}));
  EXPECT_FALSE(await(OverlayChannel::pickRegion()).has_value());

  hostAnswers(Value::list({Value::int32(0xff), Value::int32(0xd8), Value::int64(7)}));
  EXPECT_EQ(await(OverlayChannel::captureRegion(0, 0, 1, 1, 0, 60)), QByteArray("\xff\xd8\x07", 3));

  // A field of the wrong kind is the host's fault, not a missing answer.
  hostAnswers(Value::map({{"x", Value::text("3")}}));
  auto bad = capture(OverlayChannel::getCursor());
  ASSERT_TRUE(bad.done());
  EXPECT_THROW(bad.get(), OverlayFault);
}

TEST_F(OverlayChannelTest, NotifyNeverFails) {
  await(OverlayChannel::notify(QStringLiteral("t"), QStringLiteral("b")));  // no host
  EXPECT_EQ(console, QStringList{QStringLiteral("[overlay] notify — 채널 없음(이 판에는 오버레이가 없다)")});
  hostAnswers(Value::text("not a flag"));
  await(OverlayChannel::notify(QStringLiteral("t"), QStringLiteral("b")));
  EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(OverlayChannelTest, TheHostsCallsAreAnsweredWithAnEmptySuccess) {
  int hotkeys = 0, areas = 0;
  OverlayChannel::onHotkey = [&] { ++hotkeys; };
  OverlayChannel::onWorkAreaChanged = [&] { ++areas; };
  OverlayChannel::listen();
  OverlayChannel::listen();  // once is enough
  for (const char* method : {"hotkey", "workAreaChanged", "somethingElse"}) {
    const auto reply = host.hostCalls(kOverlay, method);
    ASSERT_TRUE(reply.has_value()) << method;
    EXPECT_EQ(reply->kind, MethodReply::Kind::success) << method;
    EXPECT_TRUE(reply->result.isNull());
  }
  EXPECT_EQ(hotkeys, 1);
  EXPECT_EQ(areas, 1);
  OverlayChannel::reset();
}

TEST_F(OverlayChannelTest, NotificationsTakeTheirTitleAndBodyFromThePost) {
  hostAnswers(Value::flag(true));
  AppNotify notify;
  auto chat = [](bool group, QList<NotifLine> lines) {
    NotifPost p;
    p.kind = NotifKind::chat;
    p.title = QStringLiteral("대화방");
    p.group = group;
    p.lines = std::move(lines);
    p.count = p.lines.size();
    p.alert = true;
    return p;
  };
  NotifPost quiet = chat(false, {{QStringLiteral("미나"), QStringLiteral("안녕")}});
  quiet.alert = false;
  notify.post(quiet);
  EXPECT_TRUE(host.calls.empty());

  struct Row {
    NotifPost post;
    std::string title;
  };
  const std::vector<Row> rows{
      {chat(false, {{QStringLiteral("하늘"), QStringLiteral("먼저")},
                    {QStringLiteral("미나"), QStringLiteral("안녕")}}),
       "미나"},
      {chat(true, {{QStringLiteral("미나"), QStringLiteral("안녕")}}), "대화방"},
      {chat(false, {}), "대화방"},
  };
  for (const Row& row : rows) {
    host.calls.clear();
    notify.post(row.post);
    ASSERT_EQ(host.calls.size(), 1u);
    const Map& args = *host.calls[0].second.arguments.ifMap();
    EXPECT_EQ(*args.at("title").ifText(), row.title);
    EXPECT_EQ(QString::fromStdString(*args.at("body").ifText()), row.post.summary());
  }
  EXPECT_EQ(*host.calls[0].second.arguments.ifMap()->at("body").ifText(), "");  // no lines, empty body
}

// The host opens the notification settings and answers true, or answers false where there are none; a host
// that does not know the method (the Windows host has no handler on the channel) fails. Only true is
// "opened"; everything else is logged, for the page to say so.
TEST_F(OverlayChannelTest, OpeningNotificationSettingsAnswersWhetherTheHostDid) {
  const QString failedLine = QStringLiteral("[notify] 설정 열기 실패: ");
  struct Row {
    const char* what;
    std::function<Messenger::Answer()> answer;  // empty: no handler on the channel
    bool opened;
  };
  const std::vector<Row> rows{
      {"opened", [] { return FakeMessenger::success(Value::flag(true)); }, true},
      {"none to open", [] { return FakeMessenger::success(Value::flag(false)); }, false},
      {"an answer of another kind", [] { return FakeMessenger::success(Value()); }, false},
      {"no handler", {}, false},
      {"not implemented", [] { return FakeMessenger::reply(MethodReply::notImplemented()); }, false},
  };
  auto failures = [&] {
    int n = 0;
    for (const QString& l : AppLog::recent())
      n += l.contains(failedLine);
    return n;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<FakeMessenger> bare;  // a host without the channel, while it lives
    FakeMessenger* h = &host;
    if (row.answer)
      host.answer("pondlark/keepalive", [&row](const engine::MethodCall&) { return row.answer(); });
    else
      h = &bare.emplace();
    h->calls.clear();
    const int before = failures();
    EXPECT_EQ(await(AppNotify().openSettings()), row.opened);
    ASSERT_EQ(h->calls.size(), 1u);
    EXPECT_EQ(h->calls[0].first, "pondlark/keepalive");
    EXPECT_EQ(h->calls[0].second.method, "openNotifSettings");
    EXPECT_EQ(failures() - before, row.opened ? 0 : 1);
  }
  EXPECT_FALSE(await(AppNotify().enabled()));
}

}  // namespace
