// Two apps on one local server, in one fake time: each with its own preferences, credential store,
// vault and services, so that what one user does can be watched on the other's floor and screens.
#pragma once

#include <QBuffer>
#include <QDir>
#include <QImage>

#include "app/core/prefs.h"
#include "tests/scene/scene_probe.h"
#include "tests/state/session_rig.h"
#include "tests/support/local_server.h"

// One app: a session and what it showed.
struct App {
  QString name;
  std::shared_ptr<FakeCredentialStore> creds = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<PrefsStore> prefs;
  std::shared_ptr<RecordingNotify> notify = std::make_shared<RecordingNotify>();
  std::shared_ptr<VoicePlayerService> voice;  // none: the do-nothing player
  std::shared_ptr<LiveShare> live;            // none: the session's default
  std::shared_ptr<ScreenShare> region;        // none: the session's default
  QString documents;
  std::unique_ptr<Session> s;
  QList<ToastMsg> toasts;
  ToastSlot::Claim toastClaim;

  FloorSceneProbe probe() const { return FloorSceneProbe(s->scene()); }
  bool hasChar(qint64 id) const { return probe().chr(int(id)).has_value(); }
  std::vector<int> charIds() const {
    std::vector<int> out;
    for (const auto& c : probe().snap().chars)
      out.push_back(c.id);
    std::sort(out.begin(), out.end());
    return out;
  }
  QStringList toastTexts() const {
    QStringList out;
    for (const ToastMsg& t : toasts)
      out << t.text;
    return out;
  }
  // Cards in a friend's pile that are not on their way out.
  int pileSize(qint64 friendId) const {
    const std::optional<FloorSceneProbe::PileView> pile = probe().pile(int(friendId));
    int n = 0;
    if (pile)
      for (const auto& card : pile->cards)
        n += card.leaving ? 0 : 1;
    return n;
  }
  int pileCount() const {
    int n = 0;
    for (const auto& pile : probe().snap().piles)
      n += pileSize(pile.owner);
    return n;
  }
};

class TwoAppsTest : public testing::Test {
 protected:
  TwoAppsTest() : local(server) {
    a.name = QStringLiteral("a");
    b.name = QStringLiteral("b");
    aId = local.addUser(QStringLiteral("mina"), QStringLiteral("pw-a"), QStringLiteral("미나"));
    bId = local.addUser(QStringLiteral("joon"), QStringLiteral("pw-b"), QStringLiteral("준"));
    // Rooms 1 and 2 belong to someone else; 3 and 5 hold both users, 4 is A's alone.
    cId = local.addUser(QStringLiteral("third"), QStringLiteral("pw-c"), QStringLiteral("셋째"));
    local.addRoom(QStringLiteral("다른 방"), {cId});
    local.addRoom(QStringLiteral("또 다른 방"), {cId});
    local.addRoom(QStringLiteral("연못"), {aId, bId});
    local.addRoom(QStringLiteral("숲"), {aId});
    local.addRoom(QStringLiteral("바다"), {aId, bId});
    local.makeFriends(aId, bId);
  }
  ~TwoAppsTest() override {
    for (App* app : {&b, &a}) {
      app->toastClaim.release();
      app->s.reset();
    }
  }

  static QByteArray png(QRgb colour) {
    QImage image(24, 36, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
  static QByteArray jpeg(QRgb colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
  }

  // ---- starting ----

  // An install that signed in before, with this room on the floor last time.
  void prepare(App& app, qint64 uid, qint64 lastRoom) {
    const QString home = TempHome::current().path() + u'/' + app.name;
    QDir().mkpath(home + QStringLiteral("/Documents"));
    app.documents = home + QStringLiteral("/Documents");
    app.prefs = std::make_shared<PrefsStore>(home + QStringLiteral("/prefs.json"));
    await(app.prefs->init(app.creds, rt.secure));
    await(app.prefs->setServer(server.baseUrl()));
    await(app.prefs->setLastRoom(lastRoom));
    app.creds->entries[Prefs::kTokenKey] = local.tokenOf(uid);
  }
  void start(App& app) {
    SessionSetup setup{rt.runtime, app.creds};
    setup.documents = app.documents;
    setup.defaultServer = server.baseUrl();
    setup.prefs = app.prefs;
    setup.services.notify = app.notify;
    if (app.voice) setup.services.voice = app.voice;
    if (app.live) setup.services.liveShare = app.live;
    if (app.region) setup.services.screenShare = app.region;
    setup.followAppState = false;
    auto c = capture(Session::create(std::move(setup)));
    ASSERT_TRUE(c.wait());
    app.s = std::move(c.get());
    app.toastClaim = app.s->appToast().claim([&app](const ToastMsg& t) { app.toasts.append(t); });
    app.s->scene().resize(360, 480, 2);
    ASSERT_TRUE(until(
        [&] { return !app.s->booting() && app.s->connected() && app.s->user() && app.s->chat().store; }));
  }
  void startBoth(qint64 room = 3) {
    prepare(a, aId, room);
    prepare(b, bId, room);
    start(a);
    start(b);
    settle();
  }
  // Closes the app, as a user who quits it.
  void quit(App& app, qint64 uid) {
    app.toastClaim.release();
    app.s.reset();
    ASSERT_TRUE(until([&] { return !local.isOnline(uid); }));
  }

  // ---- time and traffic ----

  static void await(QCoro::Task<> task) {
    auto c = capture(std::move(task));
    ASSERT_TRUE(c.wait());
    c.get();
  }
  bool until(const std::function<bool()>& cond, int ms = kSpinTimeoutMs) { return spinUntil(cond, ms); }
  // Lets everything in flight arrive: a status of user 99 sent to every socket reaches every app.
  void settle() {
    static int round = 0;
    const Status v = (++round % 2) ? Status::busy : Status::dnd;
    server.push({{"t", "status"}, {"uid", 99}, {"v", QString(kinds::wire(v))}});
    ASSERT_TRUE(until([&] {
      for (App* app : {&a, &b})
        if (app->s && app->s->connected() && app->s->statusOf(99) != v) return false;
      return true;
    }));
    // The session's own follow-ups of what arrived (store writes, relays) run to their end.
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  // Fake time in steps, the traffic of each step settled before the next.
  void pass(qint64 ms, qint64 step = 250) {
    for (qint64 done = 0; done < ms;) {
      const qint64 d = std::min(step, ms - done);
      rt.clock.advance(d);
      done += d;
      settle();
    }
  }
  // Runs both floors for a while, frame by frame, the fake clock moving with them (remote positions
  // play back against it); what the frames send is settled at the end.
  void runFloors(double seconds, std::initializer_list<App*> apps = {}) {
    const std::vector<App*> which = apps.size() ? std::vector<App*>(apps) : std::vector<App*>{&a, &b};
    for (int frame = 0; frame < int(seconds * 30 + 0.5); ++frame) {
      rt.clock.advance(frame % 3 == 2 ? 34 : 33);
      for (App* app : which)
        if (app->s) app->s->scene().update(1.0 / 30);
    }
    settle();
  }

  // Runs the floors until cond holds, at most the given seconds; whether it came to hold.
  bool floorsUntil(const std::function<bool()>& cond, double seconds = 10) {
    for (double t = 0; t < seconds && !cond(); t += 0.25)
      runFloors(0.25);
    return cond();
  }

  FakeServer server;
  LocalServer local;
  FakeRuntime rt;
  qint64 aId = 0, bId = 0, cId = 0;  // the third user never starts an app
  App a, b;
};
