// Desktop mode's controller over a scripted host: the remote-session check, entering and leaving with the
// order of host calls, the fallback when the host cannot make the overlay, overlapping switches, the popup
// counter and the keyboard-focus requests.
#include <gtest/gtest.h>

#include "app/core/applog.h"
#include "app/core/prefs.h"
#include "app/overlay/click_through_poller.h"
#include "app/overlay/desktop_mode.h"
#include "app/scene/floor_view.h"
#include "app/services/overlay_channel.h"
#include "app/ui/router.h"
#include "tests/overlay/fake_host.h"
#include "tests/screens/screen_rig.h"

namespace {

using RouteKind = DesktopModal::RouteKind;

// Runs a task that must finish without a turn of the event loop and hands back its result. A task
// still waiting on a held host answer fails the expectation here, so the overlapping-switch test
// uses capture directly. For a void task the return is compiled out.
template <class T>
T done(QCoro::Task<T> task) {
  auto c = capture(std::move(task));
  EXPECT_TRUE(c.done());
  if constexpr (!std::is_void_v<T>) return c.get();
}

// Compares only the end of each kept line, so whatever the log puts in front does not matter. A
// match does not say when the line was written; a test that cares about repeats uses loggedCount.
bool logged(const QString& line) {
  for (const QString& l : AppLog::recent())
    if (l.endsWith(line)) return true;
  return false;
}

// Counts lines, not occurrences: a line holding the text twice still adds one.
int loggedCount(const QString& part) {
  int n = 0;
  for (const QString& l : AppLog::recent())
    n += l.contains(part) ? 1 : 0;
  return n;
}

class DesktopModeTest : public ScreenRig {
 protected:
  DesktopModeTest() {
    // setConsole hands back the previous console, which is kept so the destructor can put it back
    // for later tests.
    _console = OverlayChannel::setConsole([](const QString&) {});
    // The remote check reads this variable from the real environment, so a value from the session
    // running the tests would otherwise decide the result.
    qunsetenv("SESSIONNAME");
  }
  ~DesktopModeTest() override {
    OverlayChannel::setConsole(std::move(_console));
    // Drops whatever the test itself put there, so the next one starts with the variable unset.
    qunsetenv("SESSIONNAME");
  }

  FakeHost host;

 private:
  OverlayChannel::Console _console;
};

TEST_F(DesktopModeTest, RemoteSessionCapsTheSceneAndNamesWhyInTheLog) {
  struct Row {
    // nullopt means the variable is not set at all, which leaves the decision to the host.
    std::optional<const char*> sessionName;
    bool hostSaysRemote;
    // Whether init has to ask the host. The name "rdp-tcp#3" settles it alone, so the host's false
    // is never consulted; "Console" does not, and the host's answer decides.
    bool asksHost;
    bool remote;
    QString line;
  };
  const std::vector<Row> rows{
      {"rdp-tcp#3", false, false, true, QStringLiteral("[desktop] 원격 세션(RDP-TCP#3) — 장면 24fps 상한")},
      {std::nullopt, true, true, true,
       QStringLiteral("[desktop] 원격 세션(SM_REMOTESESSION) — 장면 24fps 상한")},
      {"Console", true, true, true, QStringLiteral("[desktop] 원격 세션(CONSOLE) — 장면 24fps 상한")},
      {"Console", false, true, false, QStringLiteral("[desktop] 콘솔 세션 — 장면 60fps")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line.toStdString());
    // init works once until reset, so without this the rows after the first would test nothing.
    DesktopMode::reset();
    // The cap is static and would carry 24 over from a remote row into the console row, which
    // expects 60.
    FloorView::resetFpsCap();
    host.calls.clear();
    if (row.sessionName)
      qputenv("SESSIONNAME", *row.sessionName);
    else
      qunsetenv("SESSIONNAME");
    host.remote = row.hostSaysRemote;
    done(DesktopMode::init(rt.runtime));
    EXPECT_EQ(host.count("isRemote"), row.asksHost ? 1 : 0);
    EXPECT_EQ(FloorView::fpsCap, row.remote ? 24 : 60);
    EXPECT_TRUE(logged(row.line));
    // A second start does nothing.
    done(DesktopMode::init(rt.runtime));
    // The calls were not cleared in between, so an unchanged total (0 for the first row, 1 for the
    // others) shows that the second init asked nothing.
    EXPECT_EQ(host.count("isRemote"), row.asksHost ? 1 : 0);
  }
  // Without a host the session counts as a console one.
  DesktopMode::reset();
  FloorView::resetFpsCap();
  qunsetenv("SESSIONNAME");
  // With its scripted answer gone, the fake stands in for a missing host.
  host.answers.erase("isRemote");
  done(DesktopMode::init(rt.runtime));
  EXPECT_EQ(FloorView::fpsCap, 60);
}

TEST_F(DesktopModeTest, EnteringAndLeavingCallTheHostInOrderAndKeepOnePoller) {
  done(DesktopMode::init(rt.runtime));
  // Drops the calls made by init, so the counts below belong to setMode alone.
  host.calls.clear();
  EXPECT_TRUE(done(DesktopMode::setMode(QStringLiteral("desktop"))));
  EXPECT_EQ(DesktopMode::mode(), "desktop");
  ASSERT_NE(DesktopMode::poller(), nullptr);
  // Kept to check that a repeated entry reuses the same object, and that leaving stops it; it is
  // read again after the switch to window mode, so leaving must not destroy it.
  ClickThroughPoller* first = DesktopMode::poller();
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(done(DesktopMode::setMode(QStringLiteral("desktop"))));
  // Two overlay requests, one poller, one start line.
  EXPECT_EQ(host.count("setOverlay"), 2);
  EXPECT_EQ(DesktopMode::poller(), first);
  EXPECT_EQ(loggedCount(QStringLiteral("[click] 커서 폴링 시작")), 1);
  EXPECT_TRUE(logged(
      QStringLiteral("[desktop] 오버레이 켬 (방식 layered+accent, 1280x800 @(0,0) dpi=96 배율=1.00)")));
  // The repeated request must carry the same arguments as the first.
  EXPECT_EQ(host.of("setOverlay").front().arguments, host.of("setOverlay").back().arguments);
  EXPECT_EQ(overlay_protocol::readInt(host.of("setOverlay").front().arguments, "alphaMode", -1),
            overlay_protocol::kAlphaLayeredAccent);

  host.calls.clear();
  // Anything but "desktop", a capital D too, is window mode.
  EXPECT_TRUE(done(DesktopMode::setMode(QStringLiteral("Desktop"))));
  EXPECT_EQ(DesktopMode::mode(), "window");
  // Click-through goes off before the overlay does. The whole list is compared, so an extra host
  // call fails as well.
  EXPECT_EQ(host.methods(), (std::vector<std::string>{"setClickThrough", "setOverlay"}));
  EXPECT_FALSE(host.calls[0].flag("on"));
  EXPECT_FALSE(host.calls[1].flag("on"));
  EXPECT_FALSE(first->running());
  EXPECT_EQ(Prefs::app()->windowMode(), "window");
  EXPECT_TRUE(logged(QStringLiteral("[desktop] 창 모드 = window")));
}

TEST_F(DesktopModeTest, AnOverlayTheHostCannotMakeFallsBackToWindowModeWithAToast) {
  startIdle();
  QStringList toasts;
  // The claim is held in a variable to keep receiving toasts until the test ends. The list is
  // declared before it and so outlives it.
  auto claim = session->appToast().claim([&](const ToastMsg& m) { toasts << m.text; });
  done(DesktopMode::init(rt.runtime));
  host.overlayOk = false;
  Router router({{QStringLiteral("/"), [](const RouteMatch&) { return new QWidget; }, {}},
                 {QStringLiteral("/desktop"), [](const RouteMatch&) { return new QWidget; }, {}}});
  router.go(QStringLiteral("/"));
  QWidget* page = router.top();
  host.calls.clear();

  EXPECT_FALSE(done(goDesktopMode(page, *session, true)));
  // The window the host may have changed goes back first.
  ASSERT_EQ(host.methods(), (std::vector<std::string>{"setOverlay", "setOverlay"}));
  EXPECT_TRUE(host.calls[0].flag("on"));
  EXPECT_FALSE(host.calls[1].flag("on"));
  EXPECT_EQ(DesktopMode::mode(), "window");
  // No poller was made earlier in this test, so null shows that the failed entry did not create
  // one.
  EXPECT_EQ(DesktopMode::poller(), nullptr);
  EXPECT_EQ(Prefs::app()->windowMode(), "window");
  EXPECT_TRUE(logged(QStringLiteral("[desktop] 창 모드 = window (바꾸지 못해 창 모드로)")));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("바탕화면 모드로 바꾸지 못했어요 — 창 모드 그대로 둘게요")});
  EXPECT_EQ(router.location(), "/");

  // The same switch with a host that can: to the strip's page, no toast.
  host.overlayOk = true;
  EXPECT_TRUE(done(goDesktopMode(router.top(), *session, true)));
  EXPECT_EQ(router.location(), "/desktop");
  // Still the one toast from the failed attempt.
  EXPECT_EQ(toasts.size(), 1);
  // The page is fetched again because the last switch changed the top of the router.
  EXPECT_TRUE(done(goDesktopMode(router.top(), *session, false)));
  EXPECT_EQ(router.location(), "/");
}

TEST_F(DesktopModeTest, OverlappingSwitchesEndInTheModeOfTheOneThatFinishedLast) {
  done(DesktopMode::init(rt.runtime));
  struct Row {
    const char* what;
    int answerFirst;  // which of the two held overlay calls the host answers first
    QString mode;
  };
  for (const Row& row : {Row{"window finishes last", 0, QStringLiteral("window")},
                         Row{"desktop finishes last", 1, QStringLiteral("desktop")}}) {
    SCOPED_TRACE(row.what);
    host.hold = {{"setOverlay", 1}};
    // Captured rather than passed to done, since both tasks have to stay suspended at their
    // overlay call.
    auto toDesktop = capture(DesktopMode::setMode(QStringLiteral("desktop")));
    auto toWindow = capture(DesktopMode::setMode(QStringLiteral("window")));
    ASSERT_EQ(host.held.size(), 2u);
    EXPECT_FALSE(toDesktop.done() || toWindow.done());
    // Lifted before the answers go out, so later host calls, including the return to window mode
    // at the end of the row, are not held.
    host.hold.clear();
    // held[0] belongs to the desktop switch and held[1] to the window one. Unswapped, desktop is
    // answered first and window finishes last, so the mode is window; swapped, desktop finishes
    // last and wins.
    if (row.answerFirst == 1) std::swap(host.held[0], host.held[1]);
    host.release();
    // Lets the first answered switch run to its end before the second gets its answer; otherwise
    // the finishing order would not be fixed.
    QCoreApplication::processEvents();
    host.release();
    QCoreApplication::processEvents();
    ASSERT_TRUE(toDesktop.done() && toWindow.done());
    EXPECT_EQ(DesktopMode::mode(), row.mode);
    // Back to a known state for the next row.
    done(DesktopMode::setMode(QStringLiteral("window")));
  }
}

TEST_F(DesktopModeTest, PopupsAreCountedAcrossPushPopRemoveAndReplace) {
  std::vector<bool> changes;
  DesktopModal::onChanged = [&](bool open) { changes.push_back(open); };
  // The observer is driven directly, without a router or real dialogs.
  DesktopModal::Observer& o = DesktopModal::observer();
  struct Step {
    const char* what;
    std::function<void()> act;
    int count;
    // A call is expected only when the count leaves or reaches 0. Replacing the only popup goes 1,
    // 0, 1 and reports false then true; replacing one of two goes 2, 1, 2 and reports nothing.
    std::vector<bool> changes;  // onChanged calls of this step
  };
  // Each step builds on the count left by the one before, so their order matters. Popping at 0
  // must stay at 0: if it went to -1, the last push would give 0 instead of 1.
  const std::vector<Step> steps{
      {"a page route is ignored", [&] { o.didPush(RouteKind::page); }, 0, {}},
      {"a page replaced by a popup counts",
       [&] { o.didReplace(RouteKind::page, RouteKind::popup); },
       1,
       {true}},
      {"the only popup replaced by another",
       [&] { o.didReplace(RouteKind::popup, RouteKind::popup); },
       1,
       {false, true}},
      {"a second popup", [&] { o.didPush(RouteKind::popup); }, 2, {}},
      {"one of two replaced", [&] { o.didReplace(RouteKind::popup, RouteKind::popup); }, 2, {}},
      {"one removed", [&] { o.didRemove(RouteKind::popup); }, 1, {}},
      {"the last popped", [&] { o.didPop(RouteKind::popup); }, 0, {false}},
      {"popping more than were counted", [&] { o.didPop(RouteKind::popup); }, 0, {}},
      {"and a new one still counts from 0", [&] { o.didPush(RouteKind::popup); }, 1, {true}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    changes.clear();
    s.act();
    EXPECT_EQ(DesktopModal::count(), s.count);
    EXPECT_EQ(changes, s.changes);
  }
}

TEST_F(DesktopModeTest, PopupsAndThePaneAskForTheKeyboardOnlyInDesktopMode) {
  done(DesktopMode::init(rt.runtime));
  OverlayHost popups;
  DesktopModal::watch(&popups);
  // The calls are not cleared in this test, so each list below is the full history so far.
  const auto focusCalls = [&] {
    std::vector<bool> out;
    for (const FakeHost::Call& c : host.of("setFocusable"))
      out.push_back(c.flag("on"));
    return out;
  };
  // Window mode: counted, nothing sent.
  Popup* d = popups.openDialog(new QWidget);
  EXPECT_EQ(DesktopModal::count(), 1);
  d->finish();
  QCoreApplication::processEvents();
  EXPECT_EQ(DesktopModal::count(), 0);
  EXPECT_TRUE(focusCalls().empty());

  done(DesktopMode::setMode(QStringLiteral("desktop")));
  // One interval of the test clock gives the poller a tick, after which receive() tells whether
  // the window takes clicks.
  rt.clock.advance(ClickThroughPoller::kIntervalMs);  // over empty desktop: through
  QCoreApplication::processEvents();
  EXPECT_FALSE(DesktopMode::poller()->receive());
  d = popups.openDialog(new QWidget);
  QCoreApplication::processEvents();
  EXPECT_EQ(focusCalls(), std::vector<bool>{true});
  // While a popup is open the whole window takes clicks, wherever the strip is.
  rt.clock.advance(ClickThroughPoller::kIntervalMs);
  QCoreApplication::processEvents();
  EXPECT_TRUE(DesktopMode::poller()->receive());
  d->finish();
  QCoreApplication::processEvents();
  EXPECT_EQ(focusCalls(), (std::vector<bool>{true, false}));

  // With the pane open, closing a dialog keeps the keyboard.
  done(DesktopMode::setFocusable(true));
  d = popups.openDialog(new QWidget);
  d->finish();
  QCoreApplication::processEvents();
  // The first dialog gave true and false, the pane gave true, and the second dialog gives true on
  // opening and true again on closing, because the pane still wants the keyboard.
  EXPECT_EQ(focusCalls(), (std::vector<bool>{true, false, true, true, true}));

  // Leaving clears both wishes without asking the host.
  done(DesktopMode::setMode(QStringLiteral("window")));
  EXPECT_FALSE(DesktopMode::paneFocus() || DesktopMode::modalFocus());
  EXPECT_EQ(focusCalls().size(), 5u);
}

TEST_F(DesktopModeTest, TheHotKeyTogglesAndMovesTheRouter) {
  Router router({{QStringLiteral("/"), [](const RouteMatch&) { return new QWidget; }, {}},
                 {QStringLiteral("/desktop"), [](const RouteMatch&) { return new QWidget; }, {}}});
  router.go(QStringLiteral("/"));
  // The hot key arrives from the host with no page attached, so the router it moves has to be set
  // beforehand.
  DesktopMode::setRouter(&router);
  done(DesktopMode::init(rt.runtime));
  host.event("hotkey");
  // The event only starts the switch; the mode and the location are checked after the event loop
  // has run.
  QCoreApplication::processEvents();
  EXPECT_EQ(DesktopMode::mode(), "desktop");
  EXPECT_EQ(router.location(), "/desktop");
  host.event("hotkey");
  QCoreApplication::processEvents();
  EXPECT_EQ(DesktopMode::mode(), "window");
  EXPECT_EQ(router.location(), "/");
  // A failed entry ends on "/" too.
  host.overlayOk = false;
  // Starting from the strip's page makes the final "/" prove a move. The mode is still window, so
  // this press is an attempt to enter.
  router.go(QStringLiteral("/desktop"));
  host.event("hotkey");
  QCoreApplication::processEvents();
  EXPECT_EQ(router.location(), "/");
  host.event("workAreaChanged");
  EXPECT_TRUE(logged(QStringLiteral("[desktop] 화면 바뀜")));
}

}  // namespace
