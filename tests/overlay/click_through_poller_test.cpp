// The click-through poller over a scripted host and fake time: what it decides for each combination of
// mode, drag, cursor and hit tests, that the host hears only of changes, a stop while a cursor request is
// out, and the diagnostic lines.
#include <gtest/gtest.h>

#include "app/core/applog.h"
#include "app/overlay/click_through_poller.h"
#include "app/services/overlay_channel.h"
#include "tests/overlay/fake_host.h"
#include "tests/support/capture.h"
#include "tests/support/fake_runtime.h"

namespace {

int logged(const QString& part) {
  int n = 0;
  for (const QString& l : AppLog::recent())
    n += l.contains(part) ? 1 : 0;
  return n;
}

class PollerTest : public testing::Test {
 protected:
  PollerTest() {
    _console = OverlayChannel::setConsole([](const QString&) {});
  }
  ~PollerTest() override { OverlayChannel::setConsole(std::move(_console)); }

  std::unique_ptr<ClickThroughPoller> make() {
    ClickThroughPoller::Tests t;
    t.desktop = [this] { return desktop; };
    t.scene = [this](double x, double y) {
      lastAt = {x, y};
      if (sceneThrows) throw std::runtime_error("broken scene");
      return scene;
    };
    t.strip = [this](double, double) { return strip; };
    t.drag = [this] { return drag; };
    return std::make_unique<ClickThroughPoller>(rt.runtime.timers, std::move(t),
                                                ClickThroughPoller::kIntervalMs, [this] {
                                                  const qint64 now = micros;
                                                  micros += step;
                                                  return now;
                                                });
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      rt.clock.advance(ClickThroughPoller::kIntervalMs);
      QCoreApplication::processEvents();
    }
  }
  std::vector<bool> clickThroughCalls() const {
    std::vector<bool> out;
    for (const FakeHost::Call& c : host.of("setClickThrough"))
      out.push_back(c.flag("on"));
    return out;
  }

  FakeHost host;
  FakeRuntime rt;
  bool desktop = true, scene = false, strip = false, drag = false, sceneThrows = false;
  qint64 micros = 0, step = 0;  // every reading of the stopwatch moves it by step
  std::pair<double, double> lastAt{-1, -1};

 private:
  OverlayChannel::Console _console;
};

TEST_F(PollerTest, DecidesFromModeDragCursorAndHits) {
  struct Row {
    const char* what;
    bool inside, scene, strip, drag;
    bool want;  // the window takes clicks
  };
  const std::vector<Row> rows{
      {"empty desktop", true, false, false, false, false},
      {"over a character", true, true, false, false, true},
      {"over the strip", true, false, true, false, true},
      {"outside the window, whatever the tests say", false, true, true, false, false},
      {"a press held on the floor, cursor outside", false, false, false, true, true},
      {"a press held on the floor over empty desktop", true, false, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host.calls.clear();
    auto p = make();
    p->start();
    host.cursor.clientX = row.inside ? 900 : 1400;
    scene = row.scene;
    strip = row.strip;
    drag = row.drag;
    tick();
    EXPECT_EQ(host.count("getCursor"), 1);
    // The poller starts out taking clicks: only a change is sent, as click-through on.
    EXPECT_EQ(clickThroughCalls(), row.want ? std::vector<bool>{} : std::vector<bool>{true});
    EXPECT_EQ(p->receive(), row.want);
    if (row.inside) {
      EXPECT_EQ(lastAt, (std::pair<double, double>{900, 500}));
    }
    lastAt = {-1, -1};
  }
  // A scene test that fails counts as nothing there.
  host.calls.clear();
  auto p = make();
  p->start();
  host.cursor.clientX = 900;
  strip = drag = false;
  sceneThrows = true;
  tick();
  EXPECT_EQ(clickThroughCalls(), std::vector<bool>{true});
}

TEST_F(PollerTest, ACursorRestingOverACharacterSwitchesOnceAndThenOnlyReadsTheCursor) {
  auto p = make();
  p->start();
  tick();  // empty desktop: through
  scene = true;
  tick(60);
  EXPECT_EQ(clickThroughCalls(), (std::vector<bool>{true, false}));
  EXPECT_EQ(host.count("getCursor"), 61);
  EXPECT_EQ(p->switches(), 2);
  EXPECT_TRUE(p->receive());
  EXPECT_EQ(
      logged(QStringLiteral("[click] 전환 → 클릭 받음 커서(900,500) in=true scene=true ui=false drag=false")),
      1);
  EXPECT_EQ(logged(QStringLiteral("[click] 전환 → 바탕화면으로 통과 커서(900,500) in=true scene=false")), 1);
}

TEST_F(PollerTest, NothingIsAskedOutsideDesktopModeOrWhileARequestIsOut) {
  auto p = make();
  p->start();
  desktop = false;
  tick(3);
  EXPECT_EQ(host.count("getCursor"), 0);
  desktop = true;
  host.hold = {{"getCursor", 1}};
  tick(5);  // a slow host: the timer keeps firing, one request stays out
  EXPECT_EQ(host.count("getCursor"), 1);
  EXPECT_TRUE(p->busy());
  host.hold.clear();
  host.release();
  QCoreApplication::processEvents();
  EXPECT_FALSE(p->busy());
  tick();
  EXPECT_EQ(host.count("getCursor"), 2);
}

TEST_F(PollerTest, AStopWhileTheCursorRequestIsOutChangesNothingAfterIt) {
  auto p = make();
  p->start();
  host.hold = {{"getCursor", 1}};
  tick();
  ASSERT_EQ(host.held.size(), 1u);
  auto stopped = capture(p->stop());
  EXPECT_TRUE(stopped.done());
  host.hold.clear();
  host.release();  // the cursor over empty desktop would have meant click-through on
  QCoreApplication::processEvents();
  EXPECT_EQ(clickThroughCalls(), std::vector<bool>{false});  // only the stop's own
  EXPECT_TRUE(p->receive());
  EXPECT_EQ(p->cursorCalls(), 0);
  EXPECT_FALSE(p->busy());
  EXPECT_TRUE(logged(QStringLiteral("[click] 커서 폴링 멈춤 — 전환 0회 · 왕복 평균 0.0ms · 최대 0.0ms")) ==
              1);

  // The same while the switch itself waits: the state the host was told last is the stop's.
  p->start();
  host.hold = {{"setClickThrough", 1}};
  tick();
  ASSERT_EQ(host.held.size(), 1u);
  auto again = capture(p->stop());
  host.hold.clear();
  while (!host.held.empty())
    host.release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(again.done());
  EXPECT_TRUE(p->receive());
  EXPECT_EQ(p->switches(), 0);
}

TEST_F(PollerTest, DiagnosticLinesOnTheFirstAndEverySixtiethReplyAndTheFiguresAtStop) {
  auto p = make();
  p->start();
  p->start();
  EXPECT_EQ(logged(QStringLiteral("[click] 커서 폴링 시작 (33ms 주기)")), 1);
  const QString diag = QStringLiteral(
      "[click] 진단 커서(900,500) in=true overlay=true scene=false ui=false drag=false → 통과");
  const std::vector<std::pair<int, int>> marks{{1, 1}, {60, 1}, {61, 2}, {120, 2}, {121, 3}};
  step = 1500;  // each round trip takes 1.5 ms
  int done = 0;
  for (const auto& [reply, lines] : marks) {
    for (; done < reply; ++done)
      tick();
    SCOPED_TRACE(reply);
    EXPECT_EQ(logged(diag), lines);
  }
  // The first diagnostic line saw the state before the first switch.
  EXPECT_EQ(logged(diag + QStringLiteral(" (지금 recv=true)")), 1);
  EXPECT_EQ(logged(diag + QStringLiteral(" (지금 recv=false)")), 2);

  // No position: its own line, on the same replies.
  host.answers["getCursor"] = [](const FakeHost::Call&) { return engine::Value(); };
  tick(60);
  EXPECT_EQ(logged(QStringLiteral("[click] 진단: getCursor=null (채널 없음/오류)")), 1);
  // A failed read goes on with the position given.
  host.answers.erase("getCursor");
  host.answers["getCursor"] = [this](const FakeHost::Call&) {
    overlay_protocol::CursorReading c = host.cursor;
    c.ok = false;
    c.err = 5;
    return overlay_protocol::cursorMap(c);
  };
  tick(60);
  EXPECT_EQ(
      logged(QStringLiteral("[click] 진단: 커서 못 읽음(GetCursorPos 실패 err=5) — 마지막 값으로 진행")), 1);

  auto c = capture(p->stop());
  EXPECT_TRUE(c.done());
  EXPECT_EQ(p->cursorCalls(), 241);
  EXPECT_EQ(logged(QStringLiteral("[click] 커서 폴링 멈춤 — 전환 1회 · 왕복 평균 1.5ms · 최대 1.5ms")), 1);
}

}  // namespace
