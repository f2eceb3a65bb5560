// The worst shape of every socket message and every API answer (tests/support/worst_shapes.h) fed through
// the whole app, started through the engine interface against the local server on a thread of its own,
// with the screen that shows it open: for each, the UI thread's longest stall and the resident memory it
// leaves, beside an ordinary message of the same kind in the same run, and for socket messages the same
// for a run of them in a row. Goal: every shape under 100 ms.
#include <malloc.h>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/core/credential_store.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/shell/engine_app.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/router.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/local_server.h"
#include "tests/support/worst_asks.h"
#include "tests/support/worst_shapes.h"

namespace {

using bench_session::statusKb;

constexpr qint64 kGoalMs = 100;
// How long the event loop runs after a shape is handled: what it started (a download, a decode on a
// worker, a timer a second later) is weighed with it.
constexpr qint64 kSettleMs = 1'200;
// A status of this made-up person marks the end of what came before it on the socket.
constexpr qint64 kMarker = 999'999;

// Runs the event loop until done() holds, at most limitMs; false (and a line saying what) when it ran out.
bool waitFor(const std::function<bool()>& done, const char* what, qint64 limitMs = 120'000) {
  QElapsedTimer since;
  since.start();
  while (!done()) {
    if (since.elapsed() > limitMs) {
      std::printf("   (gave up waiting %lld ms for %s)\n", static_cast<long long>(limitMs), what);
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

void spinFor(qint64 ms) {
  QElapsedTimer since;
  since.start();
  waitFor([&] { return since.elapsed() >= ms; }, "the settling time");
}

// Resident memory after handing freed pages back, in kB.
qint64 residentKb() {
  malloc_trim(0);
  return statusKb("VmRSS:");
}

struct Cost {
  qint64 stallMs = 0;
  qint64 keptKb = 0;
  bool done = true;
};

struct Row {
  QString name;
  QString kind;
  Cost ordinary, worst, burst;
  int burstCount = 0;
};

class Sweep {
 public:
  Sweep(ServerThread& server, LocalServer& local, QWidget& window, worst_shapes::Cast cast)
      : _server(server), _local(local), _window(window), _cast(cast) {}

  Session& session() const { return *session::current(); }
  Router* router() const { return _window.findChild<PondlarkApp*>()->router(); }

  void go(const QString& screen) {
    if (router()->location() != screen) router()->go(screen);
    spinFor(300);
    (void)_window.grab();
  }

  // Frames pushed to the app, then the marker; until the marker has been handled and the rest settled.
  Cost push(const QList<Json>& frames, const QList<std::pair<QString, FakeResponse>>& gets) {
    _server.with([&](FakeServer& f) {
      for (const auto& [path, answer] : gets)
        f.on("GET", path, answer);
    });
    const Status want = _markerBusy ? Status::online : Status::busy;
    _markerBusy = !_markerBusy;
    const qint64 before = residentKb();
    Cost cost;
    {
      // The UI thread waits here while the server thread writes the frames: the probe starts after, so that
      // it weighs what the app does with them and not how long the test server takes to write a run.
      _server.with([&](FakeServer& f) {
        for (const Json& frame : frames)
          f.push(frame);
        f.push({{"t", "status"}, {"uid", kMarker}, {"v", want == Status::busy ? "busy" : "online"}});
      });
      StallProbe probe;
      cost.done = waitFor([&] { return session().statusOf(kMarker) == want; }, "the marker after the frames");
      spinFor(kSettleMs);
      (void)_window.grab();
      cost.stallMs = probe.longest();
    }
    cost.keptKb = residentKb() - before;
    return cost;
  }

  // An answer read as a person meets it: its screen opened afresh (which loads it), and the session asked.
  Cost answer(const worst_shapes::Answer& a, const FakeResponse& response) {
    // Counted as they come: asking the server thread would keep the UI thread waiting on its work.
    auto asked = std::make_shared<std::atomic<int>>(0);
    _server.with([&](FakeServer& f) {
      f.on(a.method, a.path, [response, asked](const FakeRequest&) {
        asked->fetch_add(1);
        return response;
      });
    });
    go(a.screen == QStringLiteral("/") ? QStringLiteral("/settings") : QStringLiteral("/"));
    const qint64 before = residentKb();
    Cost cost;
    {
      StallProbe probe;
      router()->go(a.screen);
      launch(worst_shapes::ask(session(), a.ask, _cast), QStringLiteral("[bench] ask"));
      cost.done = waitFor([&] { return asked->load() > 0; }, "the request");
      spinFor(kSettleMs);
      (void)_window.grab();
      cost.stallMs = probe.longest();
    }
    cost.keptKb = residentKb() - before;
    _server.with([&](FakeServer& f) {
      f.on(a.method, a.path, [this](const FakeRequest& r) { return _local.answer(r); });
    });
    // A sign-in answered with a token the server does not know: sign in again for the shapes after it.
    if (a.ask == worst_shapes::Ask::signIn || a.ask == worst_shapes::Ask::sync) {
      QCoro::waitFor(session().login(QStringLiteral("mina"), QStringLiteral("pw"), false));
      waitFor([&] { return session().connected(); }, "the socket after signing in again");
    }
    return cost;
  }

 private:
  ServerThread& _server;
  LocalServer& _local;
  QWidget& _window;
  worst_shapes::Cast _cast;
  bool _markerBusy = false;
};

QString figure(const Cost& c) {
  return QStringLiteral("%1 ms%2, %3 MB")
      .arg(c.stallMs, 5)
      .arg(c.done ? QString() : QStringLiteral(" (unfinished)"))
      .arg(double(c.keptKb) / 1024.0, 6, 'f', 1);
}

void print(const Row& r) {
  const bool met = r.worst.stallMs <= kGoalMs && (r.burstCount == 0 || r.burst.stallMs <= kGoalMs) &&
                   r.worst.done && r.burst.done;
  std::printf("%-14s %s\n", r.kind.toUtf8().constData(), r.name.toUtf8().constData());
  std::printf("   ordinary %s | worst %s | ratio %.1fx", figure(r.ordinary).toUtf8().constData(),
              figure(r.worst).toUtf8().constData(),
              double(r.worst.stallMs) / double(std::max<qint64>(1, r.ordinary.stallMs)));
  if (r.burstCount > 0) std::printf(" | %d in a row %s", r.burstCount, figure(r.burst).toUtf8().constData());
  std::printf(" | %s\n", met ? "met" : "missed");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  // --quick: lists at a little past their bounds; any other argument: only the shapes whose row names it
  // (words apart by "|": those that name any).
  bool quick = false;
  QString only;
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--quick")
      quick = true;
    else
      only = QString::fromUtf8(argv[i]);
  }
  const auto wanted = [&](const QString& kind, const QString& name) {
    if (only.isEmpty()) return true;
    for (const QString& word : only.split(u'|', Qt::SkipEmptyParts))
      if (kind.contains(word) || name.contains(word)) return true;
    return false;
  };

  ServerThread server;
  std::unique_ptr<LocalServer> local;
  worst_shapes::Cast cast;
  server.with([&](FakeServer& f) {
    local = std::make_unique<LocalServer>(f);
    cast.me = local->addUser(QStringLiteral("mina"), QStringLiteral("pw"), QStringLiteral("미나"));
    cast.friend_ = local->addUser(QStringLiteral("jun"), QStringLiteral("pw"), QStringLiteral("준"));
    cast.room = local->addRoom(QStringLiteral("연못"), {cast.me, cast.friend_});
    local->makeFriends(cast.me, cast.friend_);
  });

  auto creds = std::make_shared<FakeCredentialStore>();
  AppEnvironment env;
  env.runtime = []() -> Runtime& { return Runtime::system(); };
  env.credentials = [creds] { return std::shared_ptr<CredentialStore>(creds); };
  env.server = server.baseUrl();
  env.documents = home.path() + QStringLiteral("/Documents");
  env.followAppState = false;
  // The floor paints its items' art on a worker, as the app's own services have it.
  env.services = [](Runtime&) {
    SessionServices s;
    s.artWorker = true;
    return s;
  };
  const PondEngineApi* api = engine_app::api(POND_ENGINE_API_VERSION, std::move(env));
  QWidget window;
  window.resize(480, 816);
  PondEngineConfig config{};
  config.size = sizeof(config);
  config.parent_window = window.winId();
  config.width = window.width();
  config.height = window.height();
  PondEngine* engine = api->create(&config);
  window.show();
  waitFor(
      [&] {
        return window.findChild<PondlarkApp*>() && session::current() && !session::current()->booting();
      },
      "the app to start");
  QCoro::waitFor(session::current()->login(QStringLiteral("mina"), QStringLiteral("pw"), false));
  waitFor([&] { return session::current()->roomId() == cast.room; }, "the room on the floor");

  Sweep sweep(server, *local, window, cast);
  const worst_shapes::Scale scale = quick ? worst_shapes::Scale::small() : worst_shapes::Scale::sweep();
  std::printf("every socket message and API answer at its worst (goal %lld ms on the UI thread)\n",
              static_cast<long long>(kGoalMs));

  for (const worst_shapes::Frame& shape : worst_shapes::frames(cast, scale)) {
    Row row{shape.name, QString(kinds::wire(shape.type)), {}, {}, {}, 0};
    if (!wanted(row.kind, row.name)) continue;
    sweep.go(shape.screen);
    row.ordinary = sweep.push({shape.ordinary}, shape.ordinaryGets);
    row.worst = sweep.push({shape.worst}, shape.worstGets);
    row.burstCount = quick ? std::min(shape.burst, 20) : shape.burst;
    QList<Json> many;
    for (int i = 0; i < row.burstCount; ++i)
      many.append(shape.worst);
    row.burst = sweep.push(many, {});
    print(row);
  }
  for (const worst_shapes::Answer& shape : worst_shapes::answers(cast, scale)) {
    Row row{shape.name, QString::fromLatin1(shape.method) + u' ' + shape.path, {}, {}, {}, 0};
    if (!wanted(row.kind, row.name)) continue;
    row.ordinary = sweep.answer(shape, shape.ordinary);
    row.worst = sweep.answer(shape, shape.worst);
    print(row);
  }

  api->destroy(engine);
  QCoreApplication::processEvents();
  server.with([&](FakeServer&) { local.reset(); });
  return 0;
}
