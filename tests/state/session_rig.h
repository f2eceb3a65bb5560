// A session against the fake server: preferences as an earlier run left them, services that record
// what the session asked of them, and helpers to wait for real traffic and to move fake time.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/item_store.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/state/session.h"
#include "tests/support/capture.h"
#include "tests/support/counting_timers.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/spin.h"
#include "tests/support/temp_home.h"

struct RecordingNotify final : AppNotifyService {
  int cancelAlls = 0;
  int keepAliveStops = 0;
  QList<qint64> cancelled;
  QList<NotifPost> posts;
  bool enabledAnswer = false;
  bool settingsAnswer = false;  // whether the system's notification settings opened
  int settingsOpened = 0;

  void post(const NotifPost& p) override { posts.append(p); }
  void cancel(qint64 id) override { cancelled.append(id); }
  QCoro::Task<> cancelAll() override {
    ++cancelAlls;
    co_return;
  }
  QCoro::Task<bool> enabled() override { co_return enabledAnswer; }
  QCoro::Task<bool> openSettings() override {
    ++settingsOpened;
    co_return settingsAnswer;
  }
  QCoro::Task<> stopKeepAlive() override {
    ++keepAliveStops;
    co_return;
  }
  QCoro::Task<QString> osString() override { co_return QStringLiteral("TestOS 1"); }
};

struct Signal {
  qint64 from = 0;
  RtcKind kind = RtcKind::unknown;
  std::optional<Json> cand;
  std::optional<QString> sdp;
};

struct RecordingLiveShare final : LiveShare {
  int resets = 0;
  bool isSharing = false;
  QList<Signal> signalsSeen;

  bool sharing() const override { return isSharing; }
  QCoro::Task<> reset() override {
    ++resets;
    co_return;
  }
  void onSignal(qint64 from, RtcKind kind, const std::optional<Json>& cand,
                const std::optional<QString>& sdp) override {
    signalsSeen.append({from, kind, cand, sdp});
  }
};

struct RecordingScreenShare final : ScreenShare {
  bool isSending = false;
  bool sending() const override { return isSending; }
};

struct RecordingUpdate final : WinUpdateService {
  QList<QPair<QString, qint64>> calls;
  QCoro::Task<> checkAndApply(QString server, qint64 build) override {
    calls.append({server, build});
    co_return;
  }
};

// The screens' update check, scripted: each check answers what `answer` holds once delayMs of fake time
// have passed; the offers made and the clean-ups asked for are kept.
struct ScriptedStoreUpdate final : UpdateService {
  explicit ScriptedStoreUpdate(Timers& timers) : timers(timers) {}
  Timers& timers;
  std::optional<Json> answer;
  qint64 delayMs = 0;
  int checks = 0;
  int cleanups = 0;
  QList<QPair<QWidget*, Json>> prompts;  // the context and the offer

  QCoro::Task<std::optional<Json>> check() override {
    ++checks;
    if (delayMs > 0) co_await timers.sleep(delayMs);
    co_return answer;
  }
  void prompt(QWidget* context, const Json& info) override { prompts.append({context, info}); }
  void cleanupDownloads() override { ++cleanups; }
};

class SessionTest : public testing::Test {
 protected:
  static constexpr qint64 kMe = 7;
  static constexpr qint64 kMark = 1234;
  static inline const QString kToken = QStringLiteral("tok-en/+=9");
  static inline const QString kLogMark = QStringLiteral("[test] a new test begins");

  SessionTest() {
    server.on("GET", "/api/me", [this](const FakeRequest&) { return meAnswer(); });
    server.on("POST", "/api/auth/login", [this](const FakeRequest&) {
      return FakeResponse::json({{"token", "tok-2"}, {"user", meJson}});
    });
    server.on("GET", "/api/sync", FakeResponse::json({{"now", kMark}, {"more", false}}));
    server.on("POST", "/api/desk/log", FakeResponse::json({{"ok", true}}));
    openPrefs();
    AppLog::i(kLogMark);
  }

  ~SessionTest() override {
    toastClaim.release();
    s.reset();
  }

  // ---- before the start ----

  void openPrefs() {
    auto c = capture(Prefs::init(creds, rt.secure));
    ASSERT_TRUE(c.done());
  }
  static void await(QCoro::Task<> task) {
    auto c = capture(std::move(task));
    ASSERT_TRUE(c.wait());
    c.get();
  }
  // An earlier run that signed in: the server's address and a token.
  void signedInBefore() {
    await(Prefs::setServer(server.baseUrl()));
    creds->entries[Prefs::kTokenKey] = kToken;
  }
  void savedLogin(const QString& name, const QString& password, bool autoLogin) {
    await(Prefs::saveCredentials(name, password, autoLogin));
  }

  // ---- the session ----

  void start() {
    SessionSetup setup{*runtime, creds};
    setup.documents = TempHome::current().documents();
    setup.defaultServer = server.baseUrl();
    setup.services.notify = notify;
    setup.services.liveShare = live;
    setup.services.screenShare = screen;
    setup.services.update = update;
    setup.services.storeUpdate = storeUpdate;
    setup.version = QStringLiteral("1.2.3");
    setup.buildText = QStringLiteral("45");
    setup.followAppState = false;
    auto c = capture(Session::create(std::move(setup)));
    ASSERT_TRUE(c.wait());
    s = std::move(c.get());
    toastClaim = s->appToast().claim([this](const ToastMsg& t) { toasts.append(t); });
  }
  // Started and through the automatic login, the socket up and the chat store open.
  void startSignedIn() {
    signedInBefore();
    start();
    ASSERT_TRUE(until([&] { return !s->booting() && s->connected() && peer() && s->chat().store; }));
  }

  // ---- waiting and looking ----

  bool until(const std::function<bool()>& cond, int ms = kSpinTimeoutMs) { return spinUntil(cond, ms); }
  FakeWsPeer* peer() const { return server.lastPeer(); }
  QList<Json> framesOf(const char* t) const {
    QList<Json> out;
    if (FakeWsPeer* p = peer())
      for (const Json& f : p->received())
        if (f.is_object() && f.value("t", "") == t) out.append(f);
    return out;
  }
  // The socket's first reconnection waits (1 to 3 s) when one is armed, else 0. The short timers of
  // the log and the position that come first are let run.
  qint64 retryWait() {
    for (;;) {
      if (rt.clock.nextDue() < 0) return 0;
      const qint64 due = rt.clock.nextDue() - rt.clock.monoMs();
      if (due >= 1'000) return due <= 3'000 ? due : 0;
      rt.clock.advance(due);
    }
  }
  int requests(const QString& path) const { return int(server.requestsTo(path).size()); }
  // The log lines since the last mark: the start of the test, or a row of a table that starts anew.
  static QStringList logLines() {
    const QStringList all = AppLog::recent();
    qsizetype from = 0;
    for (qsizetype i = all.size() - 1; i >= 0; --i)
      if (all[i].endsWith(kLogMark)) {
        from = i + 1;
        break;
      }
    return all.mid(from);
  }
  static bool logHas(const QString& text) { return logCount(text) > 0; }
  static int logCount(const QString& text) {
    int n = 0;
    for (const QString& line : logLines())
      n += line.contains(text) ? 1 : 0;
    return n;
  }
  // Pushes a frame and waits until the session has seen it: a status of user 99 follows it.
  void pushAndSettle(const Json& frame) {
    server.push(frame);
    settle();
  }
  // Lets the answers already sent by the server arrive; the sockets' own work comes first.
  void settleHttp() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  void settle() {
    static int round = 0;
    const Status v = (++round % 2) ? Status::busy : Status::dnd;
    server.push({{"t", "status"}, {"uid", 99}, {"v", QString(kinds::wire(v))}});
    ASSERT_TRUE(until([&] { return s->statusOf(99) == v; }));
  }

  Json meJson{
      {"id", kMe}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}, {"status", "online"}};
  std::function<FakeResponse()> meAnswer = [this] { return FakeResponse::json(meJson); };

  FakeServer server;
  FakeRuntime rt;
  Runtime* runtime = &rt.runtime;  // what start() hands the session
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<RecordingNotify> notify = std::make_shared<RecordingNotify>();
  std::shared_ptr<RecordingLiveShare> live = std::make_shared<RecordingLiveShare>();
  std::shared_ptr<RecordingScreenShare> screen = std::make_shared<RecordingScreenShare>();
  std::shared_ptr<RecordingUpdate> update = std::make_shared<RecordingUpdate>();
  std::shared_ptr<ScriptedStoreUpdate> storeUpdate = std::make_shared<ScriptedStoreUpdate>(rt.runtime.timers);
  std::unique_ptr<Session> s;
  QList<ToastMsg> toasts;
  ToastSlot::Claim toastClaim;
};
