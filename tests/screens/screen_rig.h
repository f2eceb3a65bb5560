// A screen's test bench: a session over the fake server with fake time, a window with the kit's overlay
// host and ticker in which one page is shown, and the ways a person acts on it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/core/prefs.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"
#include "app/ui/anim.h"
#include "app/ui/overlay_host.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"

class ScreenRig : public testing::Test {
 protected:
  static constexpr qint64 kMe = 7;

  ScreenRig() {
    server.on("GET", "/api/me", FakeResponse::json(me));
    server.on("POST", "/api/auth/login", [this](const FakeRequest&) {
      return FakeResponse::json({{"token", "tok-1"}, {"user", me}});
    });
    server.on("POST", "/api/auth/signup", [this](const FakeRequest&) {
      return FakeResponse::json({{"token", "tok-1"}, {"user", me}});
    });
    server.on("GET", "/api/sync", FakeResponse::json({{"now", 0}, {"more", false}}));
    server.on("POST", "/api/desk/log", FakeResponse::json(Json::object()));
    auto c = capture(Prefs::init(creds, rt.secure));
    EXPECT_TRUE(c.done());
  }
  ~ScreenRig() override {
    delete host;
    settle();
    if (session) session->dispose();
    session.reset();
    settle();
  }

  // ---- before the start ----

  static void await(QCoro::Task<> task) {
    auto c = capture(std::move(task));
    ASSERT_TRUE(c.wait());
    c.get();
  }
  // An earlier run left a token for this server: the automatic login asks GET /api/me.
  void tokenStored() {
    await(Prefs::setServer(server.baseUrl()));
    creds->entries[Prefs::kTokenKey] = QStringLiteral("tok-0");
  }

  // ---- the session and the window ----

  void start() {
    SessionSetup setup{rt.runtime, creds};
    setup.documents = TempHome::current().documents();
    setup.defaultServer = server.baseUrl();
    setup.version = QStringLiteral("1.0.0");
    setup.buildText = QStringLiteral("1");
    setup.followAppState = false;
    setup.services = services;
    auto c = capture(Session::create(std::move(setup)));
    ASSERT_TRUE(c.wait());
    session = std::move(c.get());
  }
  // Started, and the first automatic login over.
  void startIdle() {
    start();
    ASSERT_TRUE(spinUntil([&] { return !session->booting(); }));
  }
  ScreenContext ctx() { return ScreenContext{*session, rt.runtime}; }

  // Shows page in the window at a phone's size.
  template <class Page>
  Page* show(Page* page, QSize size = QSize(420, 800)) {
    if (!host) {
      new Ticker(rt.runtime, &window);
      auto* box = new QVBoxLayout(&window);
      box->setContentsMargins(0, 0, 0, 0);
      host = new OverlayHost(&window);
      box->addWidget(host);
    }
    host->setBase(page);
    window.resize(size);
    window.show();
    settle();
    return page;
  }

  // ---- acting and waiting ----

  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // A person scrolls a control into sight before tapping it.
  void clickOn(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
    settle();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, w->rect().center()));
    settle();
  }
  // A part of a painted list (r, in w's coordinates) scrolled into sight, then tapped at its middle.
  void clickIn(QWidget* w, const QRect& r) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()->isAncestorOf(w)) {
        const QPoint c = w->mapTo(area->widget(), r.center());
        area->ensureVisible(c.x(), c.y(), r.width() / 2 + 8, r.height() / 2 + 8);
      }
    settle();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, r.center()));
    settle();
  }
  // Types into a field as a person would: a click to focus, then the keys.
  void typeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
    settle();
  }
  void enterIn(QWidget* edit) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
  }
  bool until(const std::function<bool()>& cond, int ms = kSpinTimeoutMs) { return spinUntil(cond, ms); }

  Json me{{"id", kMe}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  SessionServices services;  // the session's, as start() hands them over
  FakeServer server;
  FakeRuntime rt;
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  std::unique_ptr<Session> session;
  QWidget window;
  OverlayHost* host = nullptr;
};
