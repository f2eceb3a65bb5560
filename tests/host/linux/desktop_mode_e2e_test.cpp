// Desktop mode end to end on a real X server with a compositing manager: the app started by the Linux host
// through the engine interface, signed in against the fake server, switched into desktop mode by its home
// screen's button and driven with XTest as a person would: click-through follows the pointer over a character
// and over the empty desktop, a tapped friend opens the throw sheet with the keyboard, the strip's pane opens
// on the newest unread conversation where a Korean message is sent, and the strip's button restores the
// window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QWindow>

#include "app/core/applog.h"
#include "app/core/prefs.h"
#include "app/overlay/click_through_poller.h"
#include "app/overlay/desk_strip.h"
#include "app/overlay/desktop_mode.h"
#include "app/overlay/desktop_overlay_screen.h"
#include "app/scene/floor.h"
#include "app/scene/floor_view.h"
#include "app/screens/chat_screen.h"
#include "app/screens/home_header.h"
#include "app/screens/home_screen.h"
#include "app/services/overlay_channel.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/chat_input.h"
#include "app/ui/overlay_host.h"
#include "app/ui/router.h"
#include "app/ui/toast_host.h"
#include "app/ui/widgets.h"
#include "host/linux/engine_link.h"
#include "host/linux/overlay.h"
#include "host/win32/host_geometry.h"
#include "tests/host/linux/signed_in_host.h"
#include "tests/host/linux/x_programs.h"
#include "tests/host/linux/xtest_input.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"

namespace {

class DesktopE2E : public SignedInHost {
 protected:
  DesktopE2E() : SignedInHost(Json::array({user(8, "하나"), user(9, "두리")}), true) {
    server.on("POST", "/api/desk/log", FakeResponse::json({{"ok", true}}));
    HomeScreen::setThrowSheet([this](QWidget* from, qint64 target) -> QCoro::Task<> {
      throws << target;
      auto* content = new QLineEdit;
      content->setObjectName(QStringLiteral("sheet-field"));
      Popup* sheet = OverlayHost::of(from)->openSheet(content);
      content->setFocus();
      co_await sheet->result();
    });

    start();
  }

  // Fake time moves a poll at a time while the X server and the sockets run for real.
  bool pollUntil(const std::function<bool()>& cond, int polls = 60) {
    for (int i = 0; i < polls; ++i) {
      if (cond()) return true;
      rt.clock.advance(ClickThroughPoller::kIntervalMs);
      spinUntil(cond, 30);
    }
    return cond();
  }
  // A point on the friend's character, in the window's (and the scene's) logical pixels: something the
  // scene takes on the floor, away from my own character.
  std::optional<QPointF> onFriend() const {
    FloorScene& scene = session()->scene();
    const std::optional<QPointF> mine = scene.charHead(scene.localId);
    for (double y = scene.height - 30; y > scene.height - 100; y -= 5)  // the body before the name above it
      for (double x = 0; x < scene.width; x += 4)
        if ((!mine || std::abs(x - mine->x()) > 80) && scene.hitTest(x, y) && !scene.inspect().door.hit(x, y))
          return QPointF(x, y);
    return std::nullopt;
  }
  // Puts the pointer on friend 8 (who may be walking) until the poller has made the window take clicks
  // there; answers the point.
  std::optional<QPoint> pointAtFriend() {
    for (int attempt = 0; attempt < 60; ++attempt) {
      const std::optional<QPointF> f = onFriend();
      if (f) {
        const QPoint at(qRound(f->x()), qRound(f->y()));
        xtest::moveTo(at.x(), at.y());
        rt.clock.advance(ClickThroughPoller::kIntervalMs);
        if (spinUntil([&] { return !overlay->clickThrough(); }, 100)) return at;
      } else {
        rt.clock.advance(ClickThroughPoller::kIntervalMs);
      }
    }
    return std::nullopt;
  }
  QList<Json> chatsSent() const { return sent("chat"); }

  QList<qint64> throws;
};

TEST_F(DesktopE2E, APersonUsesDesktopModeAndComesBack) {
  ASSERT_TRUE(spinUntil([&] { return app() && exposed(&window); }, 10000));
  ASSERT_TRUE(
      spinUntil([&] { return session() && session()->connected() && session()->roomId() == 5; }, 10000))
      << (session() ? session()->user().has_value() : -1) << ' ' << (session() ? session()->roomId() : -1);
  server.push({{"t", "presence"},
               {"room", 5},
               {"kind", "character"},
               {"members", Json::array({{{"id", kMe}, {"online", true}, {"here", true}},
                                        {{"id", 8}, {"online", true}, {"here", true}}})}});
  // The friend came in offline, behind the door, and steps out as the floor's time goes on.
  ASSERT_TRUE(pollUntil([&] { return session()->scene().charHead(8).has_value(); }, 300));
  const QRect before = window.geometry();
  Router* router = app()->router();
  auto* home = qobject_cast<HomeScreen*>(router->top());
  ASSERT_NE(home, nullptr);

  // The home screen's desktop button.
  xtest::BareWindow below(0, 0, 1280, 800);  // another program under the overlay
  ASSERT_TRUE(spinUntil([&] { return below.mapped(); }));
  window.raise();
  click(centreOf(home->header()->button(HomeHeader::desktop)));
  ASSERT_TRUE(spinUntil([&] { return DesktopMode::mode() == DesktopMode::kDesktop; }));
  ASSERT_TRUE(spinUntil([&] {
    return exposed(&window) && window.geometry() == QRect(0, 0, 1280, 800) &&
           router->location() == "/desktop";
  }));
  auto* page = qobject_cast<DesktopOverlayScreen*>(router->top());
  ASSERT_NE(page, nullptr);
  DeskStrip* strip = page->strip();
  EXPECT_EQ(page->size(), QSize(1280, 800));
  ASSERT_TRUE(pollUntil([&] { return onFriend().has_value(); }, 300));

  // Over empty desktop the clicks go through to the program below; over the character the app takes them.
  xtest::moveTo(640, 300);
  ASSERT_TRUE(pollUntil([&] { return overlay->clickThrough(); }));
  click(QPoint(640, 300));
  EXPECT_TRUE(spinUntil([&] { return below.presses() == 1; }));
  ASSERT_TRUE(pointAtFriend().has_value());
  // Over the strip too.
  xtest::moveTo(centreOf(strip->chatButton()).x(), centreOf(strip->chatButton()).y());
  rt.clock.advance(ClickThroughPoller::kIntervalMs);
  xtest::moveTo(640, 300);
  ASSERT_TRUE(pollUntil([&] { return overlay->clickThrough(); }));
  xtest::savePixels(xtest::screenPixels(window.geometry()), QStringLiteral("desktop-e2e-floor"));

  // A tap on the friend: the throw sheet for 8, able to take the keyboard.
  const std::optional<QPoint> g = pointAtFriend();
  ASSERT_TRUE(g.has_value());
  click(*g);
  ASSERT_TRUE(pollUntil([&] {
    return throws == QList<qint64>{8} && app()->overlayHost()->popupCount() == 1;
  })) <<
      [&] {
        xtest::savePixels(xtest::screenPixels(window.geometry()), QStringLiteral("desktop-e2e-tap"));
        auto* pg = qobject_cast<DesktopOverlayScreen*>(router->top());
        QString out = QStringLiteral("toast=%1 members=%2 ")
                          .arg(pg && pg->toasts()->current() ? pg->toasts()->current()->text : QString())
                          .arg(session()->members().size());
        out += QStringLiteral("at %1,%2 throws=%3 popups=%4\n")
                   .arg(g->x())
                   .arg(g->y())
                   .arg(throws.size())
                   .arg(app()->overlayHost()->popupCount());
        for (const QString& l : AppLog::recent())
          out += l + u'\n';
        return out.toStdString();
      }();
  EXPECT_EQ(DesktopModal::count(), 1);
  EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  ASSERT_TRUE(spinUntil([&] {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->objectName() == QStringLiteral("sheet-field");
  }));
  // While the sheet is open the whole window takes clicks, even over empty desktop.
  xtest::moveTo(100, 700);
  for (int i = 0; i < 3; ++i)
    rt.clock.advance(ClickThroughPoller::kIntervalMs);
  spinUntil([] { return false; }, 50);
  EXPECT_FALSE(overlay->clickThrough());
  xtest::key(xtest::kEscape, true);
  xtest::key(xtest::kEscape, false);
  ASSERT_TRUE(pollUntil([&] { return app()->overlayHost()->popupCount() == 0 && overlay->clickThrough(); }));
  EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

  // Two unread conversations; the chat button opens the pane on the newest.
  const qint64 now = rt.clock.nowMs();
  server.push({{"t", "chat"},
               {"id", "c-" + std::string(31, '0') + "1"},
               {"conv", {{"dm", kMe}}},
               {"text", "어제 이야기"},
               {"ts", now - 60'000},
               {"from", 9}});
  server.push({{"t", "chat"},
               {"id", "c-" + std::string(31, '0') + "2"},
               {"conv", {{"dm", kMe}}},
               {"text", "지금 뭐 해?"},
               {"ts", now},
               {"from", 8}});
  ASSERT_TRUE(spinUntil([&] { return strip->chatButton()->badge() == QStringLiteral("2"); }));
  const QPoint chatAt = centreOf(strip->chatButton());
  xtest::moveTo(chatAt.x(), chatAt.y());
  ASSERT_TRUE(pollUntil([&] { return !overlay->clickThrough(); }));
  click(chatAt);
  ASSERT_TRUE(spinUntil([&] { return strip->chatOpen() && strip->paneChat(); }));
  EXPECT_EQ(strip->openKey(), QStringLiteral("d8"));
  ASSERT_TRUE(
      spinUntil([&] { return !window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus); }));

  // Into the field as a person types Korean: a click, the input method's commit, the send button.
  ChatInputBar* input = strip->paneChat()->inputBar();
  const QPoint fieldAt = centreOf(input->edit());
  xtest::moveTo(fieldAt.x(), fieldAt.y());
  ASSERT_TRUE(pollUntil([&] { return !overlay->clickThrough(); }));
  click(fieldAt);
  ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == input->edit(); }));
  const QString text = QStringLiteral("산책 가자! 지금 나갈게");
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QCoreApplication::sendEvent(input->edit(), &commit);
  ASSERT_EQ(input->text(), text);
  click(centreOf(input->sendButton()));
  ASSERT_TRUE(spinUntil([&] { return !chatsSent().isEmpty(); }));
  EXPECT_EQ(chatsSent().back().value("text", ""), text.toStdString());
  EXPECT_EQ(chatsSent().back()["conv"], Json({{"dm", 8}}));
  xtest::savePixels(xtest::screenPixels(window.geometry()), QStringLiteral("desktop-e2e-pane"));

  // The strip's window button: back where the window was, framed, on the home screen.
  const QPoint backAt = centreOf(strip->windowButton());
  xtest::moveTo(backAt.x(), backAt.y());
  ASSERT_TRUE(pollUntil([&] { return !overlay->clickThrough(); }));
  click(backAt);
  ASSERT_TRUE(
      spinUntil([&] { return DesktopMode::mode() == DesktopMode::kWindow && router->location() == "/"; }));
  ASSERT_TRUE(spinUntil([&] { return exposed(&window) && window.geometry() == before; }));
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(overlay->overlayOn());
  EXPECT_FALSE(DesktopMode::poller()->running());
  EXPECT_EQ(Prefs::app()->windowMode(), QStringLiteral("window"));
  EXPECT_NE(qobject_cast<HomeScreen*>(router->top()), nullptr);
}

}  // namespace
