// A signed-in session against the fake server under a window with the app's router, overlay host and
// ticker, and the ways a person acts on it.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/screen_context.h"
#include "app/screens/settings_screen.h"
#include "app/ui/anim.h"
#include "app/ui/overlay_host.h"
#include "app/ui/router.h"
#include "tests/state/session_rig.h"
#include "tests/support/screens.h"

// Puts the app's router and overlay host in a real window over a signed-in session, and acts on
// them as a person would, with mouse and key events. A test first needs a session in s; openRouter
// then builds the pages and calls show, which creates the ticker and the host on its first run.
// Time is fake and moves only when advanced, so animations and timers progress through advance,
// while settleUi just drains the queued events.
class SignedInTest : public SessionTest {
 protected:
  // The pages hold references to the session and the runtime, which the base class owns, so they
  // must go before its destructor runs. The second step carries out deletions that were still
  // queued.
  ~SignedInTest() override {
    delete host;
    settleUi();
  }

  ScreenContext ctx() const { return ScreenContext{*s, const_cast<FakeRuntime&>(rt).runtime}; }

  // The routes the home screen and settings lead to; pages not under test are plain labels.
  void openRouter(const QString& at, QSize size = QSize(480, 816)) {
    const ScreenContext c = ctx();
    auto label = [](const QString& path) {
      return Route{path, [path](const RouteMatch& m) -> QWidget* { return new QLabel(m.location); }, {}};
    };
    Route chats = label(QStringLiteral("chats"));
    chats.children = {label(QStringLiteral(":key"))};
    const QList<Route> routes{
        Route{
            QStringLiteral("/login"), [c](const RouteMatch&) -> QWidget* { return new LoginScreen(c); }, {}},
        label(QStringLiteral("/desktop")),
        Route{QStringLiteral("/"),
              [c](const RouteMatch&) -> QWidget* { return new HomeScreen(c); },
              {chats, label(QStringLiteral("history")), label(QStringLiteral("friends")),
               label(QStringLiteral("rooms")), label(QStringLiteral("character")),
               Route{QStringLiteral("settings"),
                     [c](const RouteMatch&) -> QWidget* { return new SettingsScreen(c); },
                     {}}}},
    };
    router = new Router(routes);
    // A guarded pointer, because the router may ask for a redirect after the session is gone; it
    // then leaves the location as it is.
    QPointer<Session> session(s.get());
    router->setRedirect([session](const QString& location) -> std::optional<QString> {
      if (!session) return std::nullopt;
      return router::signInRedirect(session->booting(), session->user().has_value(), location);
    });
    // Signing in or out changes the answer of the redirect, so it is worked out again on each
    // change and not just on navigation.
    router->refreshOn(c.changes());
    show(router, size);
    router->go(at);
    settleUi();
  }

  void show(QWidget* base, QSize size = QSize(480, 816)) {
    // The ticker, layout and host are made once and belong to the window. A later call only swaps
    // the base page and the size.
    if (!host) {
      new Ticker(rt.runtime, &window);
      auto* box = new QVBoxLayout(&window);
      box->setContentsMargins(0, 0, 0, 0);
      host = new OverlayHost(&window);
      box->addWidget(host);
    }
    host->setBase(base);
    window.resize(size);
    window.show();
    window.activateWindow();
    settleUi();
  }

  template <class Page>
  Page* top() const {
    return router ? qobject_cast<Page*>(router->top()) : nullptr;
  }

  // Moves fake time in frames, letting queued work run between them.
  void advance(qint64 ms) {
    // Steps of 16 ms with a shorter last one, so the total is exact: 300 ms is 18 full steps and
    // one of 12. A single jump would give the work queued between frames no chance to run.
    for (qint64 t = 0; t < ms; t += 16) {
      rt.clock.advance(std::min<qint64>(16, ms - t));
      settleUi();
    }
  }
  static void settleUi() {
    // One round can post events or deletions for the next, hence three. Deferred deletions are
    // sent by hand because processEvents does not deliver them outside a running event loop.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Sent to the window and not to a widget, so whatever covers the point receives the click, as it
  // would for a person.
  void clickAt(QPoint windowPos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(window.windowHandle(), button, {}, windowPos);
    settleUi();
  }
  void clickOn(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << "a person cannot tap what is hidden";
    clickAt(w->mapTo(&window, w->rect().center()));
  }
  // A part of a painted list (r, in w's coordinates) scrolled into sight, then tapped at its middle.
  void clickIn(QWidget* w, const QRect& r) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << "a person cannot tap what is hidden";
    ASSERT_FALSE(r.isEmpty());
    // Goes up through all the ancestors, so nested scroll areas each bring the part into view. The
    // margins are half its size plus 8: a part 40 wide asks for 28 on either side of its centre.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()->isAncestorOf(w)) {
        const QPoint c = w->mapTo(area->widget(), r.center());
        area->ensureVisible(c.x(), c.y(), r.width() / 2 + 8, r.height() / 2 + 8);
      }
    settleUi();
    clickAt(w->mapTo(&window, r.center()));
  }
  void key(Qt::Key k) {
    // Keys go to the focused widget, as from a keyboard, and to the window when nothing has the
    // focus.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, k);
    settleUi();
  }
  // The open dialog's or sheet's content, or none.
  template <class W = QWidget>
  W* popupContent() const {
    // Also null when the open popup holds another type, so a test can use it to ask which popup is
    // showing.
    return host && host->top() ? qobject_cast<W*>(host->top()->content()) : nullptr;
  }
  // The button of the open popup whose text is label.
  QAbstractButton* popupButton(const QString& label) const {
    if (!host || !host->top()) return nullptr;
    for (QAbstractButton* b : host->top()->findChildren<QAbstractButton*>())
      if (b->text() == label && b->isVisible()) return b;
    return nullptr;
  }
  QStringList toastTexts() const {
    QStringList out;
    for (const ToastMsg& t : toasts)
      out << t.text;
    return out;
  }

  QWidget window;
  OverlayHost* host = nullptr;
  Router* router = nullptr;
};
