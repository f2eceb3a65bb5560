// The Linux host on a real X server: the app started through the engine interface in the host's window, its
// overlay calls answered by the host (overlay over the work area and back, click-through, the hot key, the
// region picker, captures, notifications), and the failures a host without a method or channel causes.
// Pointer and keys are synthesised with XTest, so they travel through the X server as a person's would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "app/core/applog.h"
#include "app/core/prefs.h"
#include "app/services/method_channel.h"
#include "app/services/notifier_io.h"
#include "app/services/overlay_channel.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "host/linux/engine_link.h"
#include "host/linux/host_window.h"
#include "host/linux/overlay.h"
#include "host/linux/region_picker.h"
#include "host/win32/host_geometry.h"
#include "tests/host/linux/signed_in_host.h"
#include "tests/host/linux/xtest_input.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"

namespace {

using xtest::button;
using xtest::key;
using xtest::moveTo;
using xtest::sync;

// A plain window painted in one colour.
class Plate : public QWidget {
 public:
  explicit Plate(QColor colour) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), _colour(colour) {}
  int presses = 0;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _colour); }
  void mousePressEvent(QMouseEvent*) override { ++presses; }

 private:
  QColor _colour;
};

// Runs the app and the host in the test's own process, on fakes for server, runtime and
// credentials, so a test calls the app's OverlayChannel and reads the effect straight off window
// and overlay. Each test builds the whole set anew.
class HostLinux : public testing::Test {
 protected:
  HostLinux() {
    // setConsole hands back the sink it replaces; it is kept so that the destructor can put it
    // back, since this one captures the fixture.
    _console = OverlayChannel::setConsole([this](const QString& line) { console << line; });
    auto c = capture(Prefs::init(creds, rt.secure));
    EXPECT_TRUE(c.done());
    link = startAppIn(window, rt, creds, server.baseUrl());
    overlay = std::make_unique<Overlay>(&window, link.get());
    // Title and body are joined by a bar, so one string comparison checks both.
    overlay->notifyCallback = [this](const QString& t, const QString& b) { notes << t + u'|' + b; };
    overlay->attach();
    window.show();
    // Both are needed before a test starts: the app's widget inside the window, and the window
    // exposed on the X server, as pointer tests need something on screen to hit.
    EXPECT_TRUE(spinUntil([&] { return window.findChild<PondlarkApp*>() && exposed(&window); }));
    // The app asked whether the session is remote while it started, before the host listened.
    console.clear();
  }
  // The overlay goes first because it was given the link as a raw pointer. The console is restored
  // last, so lines written during the teardown still find the fixture's list alive.
  ~HostLinux() override {
    overlay.reset();
    link.reset();
    OverlayChannel::setConsole(std::move(_console));
  }

  // A widget has no windowHandle until its native window exists, so the null test comes first.
  static bool exposed(QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }
  // For checks that something did not happen: there is no condition to wait for, so a few passes
  // of the event loop give a wrong effect the chance to show.
  static void settle() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  template <class T>
  static T await(QCoro::Task<T> task) {
    // Gives the task up to 10 seconds and hands back its result; get() also rethrows an exception
    // the task ended with.
    auto c = capture(std::move(task));
    EXPECT_TRUE(c.wait(10000));
    return c.get();
  }

  static void clickAt(int x, int y) {
    // Coordinates are the screen's, not the window's. The click comes back through the X server,
    // so a caller has to spin until it arrives.
    moveTo(x, y);
    button(1, true);
    button(1, false);
  }
  // Runs fn inside the picker's own loop once the picker is on screen.
  static void whenPickerShows(std::function<void()> fn) {
    // Must be called before pickRegion, which does not answer until the picker has ended. The
    // timer is on the heap because it outlives this call, and with interval 0 it fires on each
    // pass of whichever event loop is running, the picker's included.
    auto* poll = new QTimer;
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
      RegionPicker* p = RegionPicker::current();
      if (!p || !exposed(p)) return;
      // Stopped before fn runs, so that events processed inside fn cannot start it a second time;
      // deleteLater because the timer is still emitting the signal being handled.
      poll->stop();
      poll->deleteLater();
      fn();
    });
    poll->start();
  }

  FakeServer server;
  FakeRuntime rt;
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  HostWindow window;
  std::unique_ptr<EngineLink> link;
  std::unique_ptr<Overlay> overlay;
  QStringList console, notes;

 private:
  OverlayChannel::Console _console;
};

TEST_F(HostLinux, WithoutACompositorTheWindowStaysAndWithOneTheOverlayCoversTheWorkAreaInPlace) {
  // Compared twice: after the refusal nothing may have moved, and after the overlay is turned off
  // the window has to return to exactly this place.
  const QRect before = window.geometry();
  const WId id = window.winId();
  // Bare Xvfb has no compositor: nothing would show through, and the host says so without touching the
  // window.
  const auto refused = await(OverlayChannel::setOverlay(true, AlphaMode::layeredAccent));
  EXPECT_FALSE(refused.ok);
  // The answer names the mode tried and adds the Korean word for failure; the work area is filled
  // in even so.
  EXPECT_EQ(refused.how, "layered+accent(실패)");
  ASSERT_TRUE(refused.workArea.has_value());
  settle();
  EXPECT_EQ(window.geometry(), before);
  EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(overlay->overlayOn());
  EXPECT_FALSE(window.clear());

  // Held until the end of the test. The call refused above is now repeated unchanged, so the
  // compositor is what makes the difference.
  xtest::CompositorClaim compositor;
  const auto on = await(OverlayChannel::setOverlay(true, AlphaMode::layeredAccent));
  EXPECT_TRUE(on.ok);
  EXPECT_EQ(on.how, "layered+accent");
  ASSERT_TRUE(on.workArea.has_value());
  EXPECT_EQ(std::tuple(on.workArea->x, on.workArea->y, on.workArea->w, on.workArea->h),
            std::tuple(0, 0, 1280, 800));
  EXPECT_EQ(on.workArea->dpi, 96);
  // The answer may come before the X server has moved and resized the window, so the geometry is
  // waited for.
  ASSERT_TRUE(spinUntil([&] { return exposed(&window) && window.geometry() == QRect(0, 0, 1280, 800); }));
  // Qt keeps flags in the widget and in its QWindow separately; both have to agree, or a later
  // change through one would work from stale flags.
  for (Qt::WindowFlags f : {window.windowFlags(), window.windowHandle()->flags()}) {
    EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
  }
  EXPECT_TRUE(window.clear());
  // The same native window throughout: a recreated one is no longer painted into.
  EXPECT_EQ(window.winId(), id);
  // The app's view follows the window.
  EXPECT_EQ(window.findChild<PondlarkApp*>()->size(), QSize(1280, 800));
  saveScreen(window, QStringLiteral("host-overlay-on"));

  const auto off = await(OverlayChannel::setOverlay(false));
  EXPECT_TRUE(off.ok);
  EXPECT_EQ(off.how, "window");
  ASSERT_TRUE(spinUntil([&] { return exposed(&window) && window.geometry() == before; }));
  EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(window.clear());
  EXPECT_EQ(window.winId(), id);
}

TEST_F(HostLinux, ClickThroughSendsClicksToTheWindowBelow) {
  xtest::BareWindow below(0, 0, 1280, 800);  // another program's window under the overlay
  ASSERT_TRUE(spinUntil([&] { return below.mapped(); }));
  xtest::CompositorClaim compositor;
  await(OverlayChannel::setOverlay(true));
  ASSERT_TRUE(spinUntil([&] { return window.geometry() == QRect(0, 0, 1280, 800) && exposed(&window); }));
  int appPresses = 0;
  auto* app = window.findChild<PondlarkApp*>();
  // Installed on qApp, this filter sees the events of all widgets. A press goes through it for the
  // QWindow, for the widget hit and for each parent it is passed on to, so counting only at the
  // app's root widget makes one click count once.
  struct Count : QObject {
    int* n;
    QWidget* root;
    Count(int* n_, QWidget* r) : n(n_), root(r) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* w = qobject_cast<QWidget*>(o);
      if (e->type() == QEvent::MouseButtonPress && w == root) ++*n;
      // False lets the event go on, so counting changes nothing about its delivery.
      return false;
    }
  } counter(&appPresses, app);
  qApp->installEventFilter(&counter);

  EXPECT_TRUE(await(OverlayChannel::setClickThrough(true)));
  clickAt(640, 700);
  // Waiting for the press below comes first: once it has arrived there, a zero count in the app
  // means the click went past it, not that it is still under way.
  ASSERT_TRUE(spinUntil([&] { return below.presses() == 1; }));
  settle();
  EXPECT_EQ(appPresses, 0);

  // The call answers the state now in force, so false here is success. The same point is clicked
  // again, and the count below must stay at 1 while the app's rises.
  EXPECT_FALSE(await(OverlayChannel::setClickThrough(false)));
  clickAt(640, 700);
  EXPECT_TRUE(spinUntil([&] { return appPresses == 1; }));
  EXPECT_EQ(below.presses(), 1);
  qApp->removeEventFilter(&counter);
  await(OverlayChannel::setOverlay(false));
}

TEST_F(HostLinux, CtrlShiftOReachesTheAppAsHotkeyAlsoInWindowMode) {
  // Checked first, since without the grab the wait below could only time out.
  ASSERT_TRUE(overlay->hotkeyGrabbed());
  int hotkeys = 0;
  OverlayChannel::onHotkey = [&] { ++hotkeys; };
  key(xtest::kControlL, true);
  key(xtest::kShiftL, true);
  key(xtest::kO, true);
  key(xtest::kO, false);
  // The modifiers are released before the plain O is sent; key state lives in the X server, and
  // one still held would turn that O into the hot key again.
  key(xtest::kShiftL, false);
  key(xtest::kControlL, false);
  EXPECT_TRUE(spinUntil([&] { return hotkeys == 1; }));
  // A plain O is the focused widget's, not the hot key.
  key(xtest::kO, true);
  key(xtest::kO, false);
  settle();
  EXPECT_EQ(hotkeys, 1);
}

TEST_F(HostLinux, ARegionIsPickedByDraggingAndSmallOrCancelledPicksAnswerNone) {
  struct Row {
    // One pick: act runs while the picker is open, and want is x, y, width and height, or nothing
    // where no region may come back.
    const char* what;
    std::function<void()> act;
    std::optional<std::tuple<int64_t, int64_t, int64_t, int64_t>> want;
  };
  auto drag = [](int x0, int y0, int x1, int y1) {
    return [=] {
      moveTo(x0, y0);
      button(1, true);
      // A stop halfway makes the pointer move as in a real drag, not jump from press to release.
      moveTo((x0 + x1) / 2, (y0 + y1) / 2);
      moveTo(x1, y1);
      // Just the first row starts at x 300, so one picture is saved, taken while the button is
      // still down and the rectangle is drawn.
      if (x0 == 300) saveScreen(*RegionPicker::current(), QStringLiteral("host-region-picker"));
      button(1, false);
    };
  };
  // The first drag runs up and to the left, from (300,250) to (100,100), and must come back as
  // corner (100,100) with size 200 x 150. 40 x 30 is the smallest region accepted; the 39 and 29
  // rows each miss one limit while the other side is 200.
  const std::vector<Row> rows{
      {"a drag", drag(300, 250, 100, 100), std::tuple(100, 100, 200, 150)},
      {"exactly 40 x 30", drag(500, 500, 540, 530), std::tuple(500, 500, 40, 30)},
      {"39 wide", drag(100, 100, 139, 300), std::nullopt},
      {"29 high", drag(100, 100, 300, 129), std::nullopt},
      {"a click without a move", drag(200, 200, 200, 200), std::nullopt},
      {"Esc",
       [] {
         key(xtest::kEscape, true);
         key(xtest::kEscape, false);
       },
       std::nullopt},
      {"the right button",
       [] {
         moveTo(50, 50);
         button(3, true);
         button(3, false);
       },
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    whenPickerShows(row.act);
    const auto region = await(OverlayChannel::pickRegion());
    // Fatal on a mismatch, because the comparison below dereferences want.
    ASSERT_EQ(region.has_value(), row.want.has_value());
    if (region) {
      EXPECT_EQ(std::tuple(region->x, region->y, region->w, region->h), *row.want);
    }
    // A picker left over would be taken by the next row's timer for its own.
    EXPECT_EQ(RegionPicker::current(), nullptr);
  }
}

TEST_F(HostLinux, ACaptureDecodesToItsSizeAndTheColourOnScreen) {
  const QColor colour(0x33, 0x66, 0xcc);
  Plate plate(colour);
  // The same rectangle is captured below, so the picture holds the plate and nothing around it.
  plate.setGeometry(200, 150, 400, 300);
  plate.show();
  plate.raise();
  ASSERT_TRUE(spinUntil([&] { return exposed(&plate); }));
  // Exposed means that the plate may paint, not that it has; its pixels have to be on the screen
  // before they are read.
  settle();
  sync();

  struct Row {
    int maxW;
    IntSize want;
  };
  // A maxW of 200 halves 400 x 300 to 200 x 150 and keeps the shape, 0 sets no limit, and 720 is
  // wider than the region and must not enlarge it.
  for (const Row& row : {Row{200, {200, 150}}, Row{0, {400, 300}}, Row{720, {400, 300}}}) {
    const auto bytes = await(OverlayChannel::captureRegion(200, 150, 400, 300, row.maxW, 60));
    ASSERT_TRUE(bytes.has_value()) << row.maxW;
    QImage img;
    ASSERT_TRUE(img.loadFromData(*bytes, "JPEG"));
    EXPECT_EQ(img.size(), QSize(row.want.width, row.want.height));
    const QColor mid = img.pixelColor(img.width() / 2, img.height() / 2);
    // JPEG is lossy, so each channel may be off by up to 8.
    EXPECT_NEAR(mid.red(), colour.red(), 8);
    EXPECT_NEAR(mid.green(), colour.green(), 8);
    EXPECT_NEAR(mid.blue(), colour.blue(), 8);
  }
  // An empty rectangle answers none; a second capture while one runs answers none at once and leaves the
  // first alone.
  EXPECT_FALSE(await(OverlayChannel::captureRegion(0, 0, 0, 300, 0, 60)).has_value());
  // No events are processed between the two calls, so the first is still running when the second
  // starts. The second must be done without any waiting.
  auto first = capture(OverlayChannel::captureRegion(200, 150, 400, 300, 100, 60));
  auto second = capture(OverlayChannel::captureRegion(200, 150, 400, 300, 100, 60));
  ASSERT_TRUE(second.done());
  EXPECT_FALSE(second.get().has_value());
  ASSERT_TRUE(first.wait(10000));
  EXPECT_TRUE(first.get().has_value());
}

TEST_F(HostLinux, CursorWorkAreaNotificationsAndTheRestOfTheTable) {
  // The cursor is answered relative to the window: its origin plus (10,20) on the screen reads as
  // (10.0, 20.0).
  moveTo(kWindowOrigin.x + 10, kWindowOrigin.y + 20);
  const auto cursor = await(OverlayChannel::getCursor());
  ASSERT_TRUE(cursor.has_value());
  EXPECT_TRUE(cursor->inside);
  EXPECT_EQ(std::pair(cursor->x, cursor->y), std::pair(10.0, 20.0));
  moveTo(5, 5);
  EXPECT_FALSE(await(OverlayChannel::getCursor())->inside);
  // Compared with an optional holding false, so a call that got no answer does not pass for a
  // local session.
  EXPECT_EQ(await(OverlayChannel::isRemoteSession()), std::optional<bool>(false));
  EXPECT_TRUE(await(OverlayChannel::setFocusable(true)));

  NotifPost post;
  post.kind = NotifKind::chat;
  post.title = QStringLiteral("대화");
  post.lines = {{QStringLiteral("미나"), QStringLiteral("안녕")}};
  post.count = 1;
  post.alert = true;
  AppNotify().post(post);
  ASSERT_TRUE(spinUntil([&] { return !notes.isEmpty(); }));
  // For this chat line the notification is headed by the sender, not by post.title, with the
  // summary as its body. Comparing the whole list also shows that it was posted once.
  EXPECT_EQ(notes, QStringList{QStringLiteral("미나|") + post.summary()});
  EXPECT_TRUE(console.isEmpty()) << console.join(u'\n').toStdString();
}

// With the real host: a method it does not know, on either of its channels, and a channel it does not listen
// on are all a missing channel; none of them reaches the app log.
TEST_F(HostLinux, WhatTheHostLacksReadsAsAMissingChannel) {
  for (const auto& [channel, method] :
       {std::pair("pondlark/overlay", "SetOverlay"), std::pair("pondlark/keepalive", "openSettings"),
        std::pair("pondlark/elsewhere", "openNotifSettings")}) {
    auto c = capture(MethodChannel(channel).invoke(method));
    // The failure is there at once, with no trip through the event loop, and get() throws it.
    ASSERT_TRUE(c.done());
    EXPECT_THROW(c.get(), ChannelMissing) << channel;
  }
  for (const QString& l : AppLog::recent())
    EXPECT_FALSE(l.contains(QStringLiteral("[overlay]")));
}

// The settings page's button: the host starts the desktop's notification settings by the program's full
// path where the session's desktop has them and the program is there, and answers whether it did.
TEST_F(HostLinux, NotificationSettingsOpenWhereTheDesktopHasThem) {
  QTemporaryDir bin;
  const QString program = bin.path() + QStringLiteral("/gnome-control-center");
  const QString args = program + QStringLiteral(".args");
  QFile script(program);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script writes its arguments, one to a line, to a temporary file and then renames it. The
  // rename is atomic, so once the .args file exists it is complete and can be read straight away.
  script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  // Closed before it is started: Linux refuses to execute a file that is still open for writing.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  overlay->notifSettingsFolders = {bin.path()};
  // qgetenv gives an empty array both for an unset and for an empty variable, so whether it was
  // set is noted separately for the restore.
  const bool desktopSet = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP");
  const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
  // The variable is a list parted by colons, so GNOME is found as the second entry too. KDE fails
  // because the folder holds no program but GNOME's.
  const struct {
    const char* desktop;
    bool opened;
  } rows[] = {{"ubuntu:GNOME", true}, {"", false}, {"openbox", false}, {"KDE", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.desktop);
    // Removed for each row, so that the file's existence proves this row's start and not an
    // earlier one.
    QFile::remove(args);
    qputenv("XDG_CURRENT_DESKTOP", row.desktop);
    EXPECT_EQ(await(AppNotify().openSettings()), row.opened);
    if (!row.opened) continue;
    // The answer tells that the program was started, not that it has finished, so its output is
    // waited for.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(args); }));
    QFile got(args);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "notifications\n");
  }
  if (desktopSet)
    qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
  else
    qunsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_TRUE(console.isEmpty()) << console.join(u'\n').toStdString();
}

}  // namespace
