// Desktop mode as a person sees it on a Linux desktop: a real window manager, a real compositing manager or
// none, another program's window below, and every check made on the pixels the X server shows. The switch
// paints the character and the strip over the desktop, the way back paints the window as it was, a refused
// switch leaves the window as it was and says so, a compositor that exits gives the window back, quick
// switches leave it painting, and the window's frame takes clicks again after the way back.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWindow>
#include <functional>
#include <memory>

#include "app/core/applog.h"
#include "app/overlay/click_through_poller.h"
#include "app/overlay/desk_strip.h"
#include "app/overlay/desktop_mode.h"
#include "app/overlay/desktop_overlay_screen.h"
#include "app/scene/floor.h"
#include "app/screens/home_screen.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/router.h"
#include "app/ui/toast_host.h"
#include "host/linux/overlay.h"
#include "tests/host/linux/signed_in_host.h"
#include "tests/host/linux/x_programs.h"
#include "tests/support/capture.h"
#include "tests/support/spin.h"

namespace {

const QColor kBelow(0x1e, 0xa0, 0x5a);
const QRect kScreen(0, 0, 1280, 800);
constexpr int kPaintMs = 10000;  // the longest the X server may take to show what was drawn

// Another program's window: full screen, kept below the others, one colour.
class Plate : public QWidget {
 public:
  Plate() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint) {
    setGeometry(kScreen);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kBelow); }
};

int countBelow(const QImage& img, const QRect& box) {
  int n = 0;
  const QRect r = box.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += img.pixelColor(x, y) == kBelow;
  return n;
}

int differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

class DesktopPaint : public SignedInHost {
 protected:
  DesktopPaint() : SignedInHost(Json::array({user(8, "하나")})) {
    wm = xtest::startWindowManager();
    below.show();
    start();
  }

  // Signed in, on the home screen, with the window shown and its pixels still.
  void ready() {
    ASSERT_TRUE(wm->running());
    ASSERT_TRUE(spinUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));
    ASSERT_TRUE(spinUntil([&] { return app() && exposed(&window); }, 10000));
    ASSERT_TRUE(
        spinUntil([&] { return session() && session()->connected() && session()->roomId() == 5; }, 10000));
    ASSERT_NE(home(), nullptr);
    // The floor's time runs until my character stands on it; then it stands still, and so does the window.
    for (int frame = 0; frame < 90; ++frame) {
      rt.clock.advance(33);
      QCoreApplication::processEvents();
    }
    area = window.geometry();
    before = still(area);
  }
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app()->router()->top()); }

  // The window's pixels once two readings a moment apart agree.
  QImage still(const QRect& r) {
    QImage last = xtest::screenPixels(r);
    QImage now;
    spinUntilOr(
        "two readings of the window's pixels to agree",
        [&] {
          spinUntil([] { return false; }, 100);
          now = xtest::screenPixels(r);
          return std::exchange(last, now) == now;
        },
        kPaintMs);
    return now;
  }
  // Waits until the X server shows the window as it was before the switch.
  bool paintedAsBefore(const QString& name) {
    QImage now;
    const bool same = spinUntil(
        [&] {
          now = xtest::screenPixels(area);
          return window.geometry() == area && now == before;
        },
        kPaintMs);
    xtest::savePixels(now, name);
    if (!same) xtest::savePixels(before, name + QStringLiteral("-before"));
    return same;
  }
  bool switchTo(bool desktop) {
    QWidget* from = app()->router()->top();
    auto c = capture(goDesktopMode(from, *session(), desktop));
    EXPECT_TRUE(c.wait(10000));
    return c.done() && c.get();
  }
  static bool logged(const QString& text) {
    for (const QString& l : AppLog::recent())
      if (l.contains(text)) return true;
    return false;
  }

  Plate below;
  std::unique_ptr<xtest::Program> wm, compositor;
  QRect area;
  QImage before;
};

TEST_F(DesktopPaint, WithACompositorTheCharacterAndTheStripPaintOverTheDesktopAndTheWayBackPaints) {
  compositor = xtest::startCompositor();
  ASSERT_TRUE(compositor->running());
  ASSERT_NO_FATAL_FAILURE(ready());
  xtest::savePixels(before, QStringLiteral("desktop-paint-window"));

  ASSERT_TRUE(switchTo(true));
  ASSERT_EQ(app()->router()->location(), "/desktop");
  auto* page = qobject_cast<DesktopOverlayScreen*>(app()->router()->top());
  ASSERT_NE(page, nullptr);
  FloorScene& scene = session()->scene();
  QImage shown;
  QRect head, strip;
  // The desktop below shows wherever the app draws nothing; the character and the strip are drawn.
  const bool painted = spinUntil(
      [&] {
        shown = xtest::screenPixels(kScreen);
        const std::optional<QPointF> h = scene.charHead(scene.localId);
        if (!h) return false;
        head = QRect(qRound(h->x()) - 12, qRound(h->y()) - 12, 24, 24);
        strip = QRect(page->strip()->mapTo(&window, QPoint(0, 0)), page->strip()->size());
        return window.geometry() == kScreen &&
               countBelow(shown, kScreen) > kScreen.width() * kScreen.height() / 2 &&
               countBelow(shown, head) < head.width() * head.height() * 3 / 4 &&
               countBelow(shown, strip) < strip.width() * strip.height() / 10;
      },
      kPaintMs);
  xtest::savePixels(shown, QStringLiteral("desktop-paint-desktop"));
  EXPECT_TRUE(painted) << "below " << countBelow(shown, kScreen) << " head " << countBelow(shown, head)
                       << " strip " << countBelow(shown, strip);

  ASSERT_TRUE(switchTo(false));
  EXPECT_TRUE(paintedAsBefore(QStringLiteral("desktop-paint-back")));
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));

  // Ten quick switches, each ended before the next, none waiting for the screen.
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(switchTo(i % 2 == 0)) << i;
  EXPECT_TRUE(paintedAsBefore(QStringLiteral("desktop-paint-ten")));

  // The compositor goes while desktop mode is on: the window comes back framed and painting.
  ASSERT_TRUE(switchTo(true));
  ASSERT_TRUE(spinUntil([&] { return window.geometry() == kScreen; }));
  compositor->kill();
  EXPECT_TRUE(spinUntil(
      [&] { return DesktopMode::mode() == DesktopMode::kWindow && app()->router()->location() == "/"; },
      kPaintMs));
  EXPECT_TRUE(paintedAsBefore(QStringLiteral("desktop-paint-lost")));
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(overlay->overlayOn());
  EXPECT_FALSE(overlay->clickThrough());
}

// The window's title bar as the window manager draws it, in screen pixels: a point in its middle, and its
// close button (the theme's last button, at the right end).
QPoint titleMiddle(const QWidget& w) {
  const QRect frame = w.frameGeometry();
  return {frame.center().x(), (frame.top() + w.geometry().top()) / 2};
}
QPoint closeButton(const QWidget& w) {
  return {w.frameGeometry().right() - 10, titleMiddle(w).y()};
}

// A person drags the title bar by (dx, dy); true once the window stands there. The window manager takes
// the drag over once it has seen the press, which under load may be after the pointer moved on: the
// pointer keeps moving, a pixel to and fro at the end, until the X server has the window there.
bool dragTitle(QWidget& w, int dx, int dy) {
  const QPoint from = titleMiddle(w), to = w.geometry().topLeft() + QPoint(dx, dy);
  xtest::moveTo(from.x(), from.y());
  xtest::button(1, true);
  for (int step = 1; step <= 10; ++step)
    xtest::moveTo(from.x() + dx * step / 10, from.y() + dy * step / 10);
  bool moved = false;
  for (int nudge = 0; nudge < 50 && !moved; ++nudge) {
    xtest::moveTo(from.x() + dx + 1, from.y() + dy);
    xtest::moveTo(from.x() + dx, from.y() + dy);
    moved = spinUntil([&] { return xtest::screenPosition(w.winId()) == to; }, 100);
  }
  xtest::button(1, false);
  return moved && spinUntil([&] { return w.geometry().topLeft() == to; }, kPaintMs);
}

// Back from desktop mode the window and its frame take input as before the first switch: the title bar
// drags the window and its close button closes it.
TEST_F(DesktopPaint, AfterARoundTripTheTitleBarDragsAndClosesTheWindow) {
  compositor = xtest::startCompositor();
  ASSERT_TRUE(compositor->running());
  ASSERT_NO_FATAL_FAILURE(ready());
  ASSERT_NE(window.frameGeometry(), window.geometry()) << "framed by the window manager";
  ASSERT_TRUE(dragTitle(window, 40, 30)) << "the title bar before any switch";

  ASSERT_TRUE(switchTo(true));
  ASSERT_TRUE(spinUntil([&] { return window.geometry() == kScreen; }));
  // The pointer over the bare desktop: the poller lets clicks through, and on the way back takes the
  // window's clicks back while it still covers the screen.
  xtest::moveTo(kScreen.width() / 2, kScreen.height() / 3);
  for (int poll = 0; poll < 60 && !overlay->clickThrough(); ++poll) {
    rt.clock.advance(ClickThroughPoller::kIntervalMs);
    spinUntil([&] { return overlay->clickThrough(); }, 30);
  }
  ASSERT_TRUE(overlay->clickThrough());
  ASSERT_TRUE(switchTo(false));
  ASSERT_FALSE(overlay->clickThrough());
  ASSERT_TRUE(spinUntil([&] { return window.frameGeometry() != window.geometry(); }, kPaintMs));
  xtest::savePixels(xtest::screenPixels(window.frameGeometry()), QStringLiteral("desktop-paint-frame-back"));

  EXPECT_TRUE(dragTitle(window, -30, 20)) << "the title bar after a round trip";
  const QPoint close = closeButton(window);
  SignedInHost::click(close);
  EXPECT_TRUE(spinUntil([&] { return !window.isVisible(); }, kPaintMs)) << "the close button";
}

TEST_F(DesktopPaint, WithoutACompositorTheWindowStaysAsItWasAndTheToastSaysSo) {
  ASSERT_NO_FATAL_FAILURE(ready());
  const Qt::WindowFlags flags = window.windowHandle()->flags();

  EXPECT_FALSE(switchTo(true));
  EXPECT_EQ(DesktopMode::mode(), DesktopMode::kWindow);
  EXPECT_EQ(app()->router()->location(), "/");
  EXPECT_TRUE(logged(QStringLiteral("[desktop] 창 모드 = window (바꾸지 못해 창 모드로)")));
  ToastHost* toasts = app()->toastHost();
  ASSERT_TRUE(toasts->current().has_value());
  EXPECT_EQ(toasts->current()->text,
            QStringLiteral("바탕화면 모드로 바꾸지 못했어요 — 창 모드 그대로 둘게요"));
  // Nothing of the window changed, and once faded in the toast is on screen.
  EXPECT_TRUE(paintedAsBefore(QStringLiteral("desktop-paint-refused")));
  rt.clock.advance(ToastHost::kFadeMs + 20);
  const QRect box = toasts->boxRect().toAlignedRect().translated(toasts->mapTo(&window, QPoint(0, 0)));
  QImage now;
  const bool seen = spinUntil(
      [&] {
        now = xtest::screenPixels(area);
        return differing(now.copy(box), before.copy(box)) > box.width() * box.height() / 4;
      },
      kPaintMs);
  xtest::savePixels(now, QStringLiteral("desktop-paint-refused-toast"));
  EXPECT_TRUE(seen) << differing(now.copy(box), before.copy(box)) << " of " << box.width() * box.height();
  EXPECT_EQ(window.geometry(), area);
  EXPECT_EQ(window.windowHandle()->flags(), flags);
  EXPECT_FALSE(overlay->overlayOn());
}

}  // namespace
