// The friends page over 10,000 friends: opened to its first painted frame and scrolled a step at a time,
// against a plain QListView over the same names in the same run; with the resident memory each adds.
// Then a flood: a million friends arriving while the page is open, against parsing the same answer.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "app/config/fonts.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/screens/friends_rows.h"
#include "app/screens/friends_screen.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_server.h"

namespace {

constexpr int kFriends = 10'000;
constexpr int kManyFriends = 75'000;  // the list that arrives while the page is open
constexpr int kWidth = 420, kHeight = 800;
constexpr int kStep = 90;  // px of one scroll step, a wheel notch or so

Session* shared = nullptr;
ServerThread* server = nullptr;

QList<User> friendsOf(int n) {
  static const QString syllables = QStringLiteral("하늘구름바람별달해숲강산들꽃비눈");
  std::mt19937 rng(11);
  QList<User> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    User u;
    u.id = 1000 + i;
    u.username = QStringLiteral("friend%1").arg(i);
    for (int k = 0; k < 2 + int(rng() % 3); ++k)
      u.nickname += syllables.at(int(rng() % syllables.size()));
    u.online = rng() % 3 == 0;
    u.status = rng() % 7 == 0 ? Status::busy : Status::online;
    out.append(u);
  }
  return out;
}

QStringList namesOf(const QList<User>& users) {
  QStringList out;
  for (const User& u : users)
    out << u.displayName();
  return out;
}

qint64 residentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

struct Ours {
  QWidget window;
  FriendsScreen* page;
  Ours() {
    page = new FriendsScreen(ScreenContext{*shared, Runtime::system()}, &window);
    page->setGeometry(0, 0, kWidth, kHeight);
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
  QWidget* view() const { return page->scrollArea()->viewport(); }
  QScrollBar* bar() const { return page->scrollArea()->verticalScrollBar(); }
};

struct Plain {
  QWidget window;
  QListView* view;
  QStringListModel model;
  Plain() : model(namesOf(shared->friends().friends)) {
    view = new QListView(&window);
    view->setGeometry(0, 0, kWidth, kHeight);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setModel(&model);
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
  QScrollBar* bar() const { return view->verticalScrollBar(); }
};

void BM_OpenOurs(benchmark::State& state) {
  for (auto _ : state) {
    Ours ours;
    benchmark::DoNotOptimize(ours.view()->grab());
  }
}

void BM_OpenPlain(benchmark::State& state) {
  for (auto _ : state) {
    Plain plain;
    benchmark::DoNotOptimize(plain.view->viewport()->grab());
  }
}

// One step down the list and the frame that shows it; back at the top after the end.
void scrollThrough(benchmark::State& state, QScrollBar* bar, QWidget* view) {
  bar->setValue(0);
  for (auto _ : state) {
    int v = bar->value() + kStep;
    if (v >= bar->maximum()) v = 0;
    bar->setValue(v);
    benchmark::DoNotOptimize(view->grab());
  }
}

void BM_ScrollOurs(benchmark::State& state) {
  static Ours* ours = new Ours;  // kept for the process: scrolling reuses the painted lines
  scrollThrough(state, ours->bar(), ours->view());
}

void BM_ScrollPlain(benchmark::State& state) {
  static Plain* plain = new Plain;
  scrollThrough(state, plain->bar(), plain->view->viewport());
}

BENCHMARK(BM_OpenOurs)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollOurs)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollPlain)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

void memory() {
  // What one more of each adds to the process, built after the other runs warmed the caches.
  const qint64 base = residentKb();
  auto ours = std::make_unique<Ours>();
  (void)ours->view()->grab();
  const qint64 withOurs = residentKb();
  ours.reset();
  QCoreApplication::processEvents();
  const qint64 base2 = residentKb();
  auto plain = std::make_unique<Plain>();
  (void)plain->view->viewport()->grab();
  const qint64 withPlain = residentKb();
  std::printf("resident memory added: the page %.1f MB, the plain list %.1f MB (widgets on the page: %d)\n",
              (withOurs - base) / 1024.0, (withPlain - base2) / 1024.0,
              int(Ours().page->findChildren<QWidget*>().size()));
}

// A list of kManyFriends arriving while the page is open: the longest the UI thread went without
// running a 1 ms timer, from the request until the page shows every friend.
void stall() {
  Json many = Json::array();
  for (const User& u : friendsOf(kManyFriends))
    many.push_back(u.toJson());
  const FakeResponse answer = FakeResponse::json({{"friends", many}});
  std::printf("a friend list of %d arriving (%.1f MB)\n", kManyFriends, answer.body.size() / 1'048'576.0);
  const auto serve = [](const FakeResponse& friends) {
    server->with([&friends](FakeServer& f) { f.on("GET", "/api/friends", friends); });
  };
  serve(answer);
  for (int run = 1; run <= 2; ++run) {
    Ours ours;
    qint64 longest = 0;
    QElapsedTimer since;
    since.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    probe.start();
    QElapsedTimer total;
    total.start();
    launch(shared->refreshFriends(true), QStringLiteral("[bench] friends"));
    bench_wait::until("every friend in the list",
                      [&] { return ours.page->friendsList()->count() >= kManyFriends; });
    (void)ours.view()->grab();
    longest = std::max(longest, since.restart());
    std::printf("  run %d: shown after %lld ms, longest UI stall %lld ms (goal 100 ms: %s)\n", run,
                static_cast<long long>(total.elapsed()), static_cast<long long>(longest),
                longest <= 100 ? "met" : "missed");
    // The next run starts from the short list again.
    serve(FakeResponse::json({{"friends", Json::array()}}));
    QCoro::waitFor(shared->refreshFriends(true));
    serve(answer);
  }
}

// The bytes the allocator hands out now, on every thread: what is held, whether or not the pages it
// freed are still resident.
double heapMb() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / 1'048'576.0;
}

// The peak resident memory, from now on.
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// A million friends arriving while the page is open, each record made by `record`: the UI thread's
// longest stall from the request to the frame that shows them, and the memory added (held, resident
// after, resident at the peak), against parsing the same answer on this thread and holding its tree.
void flood(const char* what, const std::function<Json(int)>& record) {
  constexpr int kFlood = 1'000'000;
  QByteArray body;
  {
    Json many = Json::array();
    for (int i = 0; i < kFlood; ++i)
      many.push_back(record(i));
    body = FakeResponse::json({{"friends", many}}).body;
  }
  const double answerMb = body.size() / 1'048'576.0;
  std::printf("a friend list of %d %s arriving (%.1f MB)\n", kFlood, what, answerMb);
  QCoreApplication::processEvents();

  // The peer: the same bytes parsed here, the tree held.
  const double peerBase = heapMb();
  QElapsedTimer parsing;
  parsing.start();
  auto tree = std::make_unique<Json>(Json::parse(body.constData(), body.constData() + body.size()));
  const qint64 parseMs = parsing.elapsed();
  const double treeMb = heapMb() - peerBase;
  tree.reset();

  FakeResponse answer = FakeResponse::bytes(body, "application/json");
  const auto serve = [](const FakeResponse& friends) {
    server->with([&friends](FakeServer& f) { f.on("GET", "/api/friends", friends); });
  };
  const auto report = [&](const char* run, qint64 longest, double heldMb, qint64 base) {
    const double addedMb = (bench_session::statusKb("VmRSS:") - base) / 1024.0;
    const double peakMb = (bench_session::statusKb("VmHWM:") - base) / 1024.0;
    std::printf("  %s: longest UI stall %lld ms (goal 100 ms: %s), stall / parsing alone (%lld ms) %.2fx\n",
                run, static_cast<long long>(longest), longest <= 100 ? "met" : "missed",
                static_cast<long long>(parseMs), parseMs > 0 ? double(longest) / double(parseMs) : 0.0);
    std::printf(
        "      memory held %.1f MB (%.1fx the answer; the parsed tree alone %.1f MB, ours / tree %.2fx), "
        "resident added %.1f MB (%.1fx), at the peak %.1f MB (%.1fx)\n",
        heldMb, heldMb / answerMb, treeMb, treeMb > 0 ? heldMb / treeMb : 0.0, addedMb, addedMb / answerMb,
        peakMb, peakMb / answerMb);
  };
  // The list arriving while the page is open: from the short list three times, then over itself.
  const auto arrive = [&](Ours& ours, const char* run) {
    const qint64 base = bench_session::statusKb("VmRSS:");
    const double heapBase = heapMb();
    resetPeak();
    bool done = false;
    QElapsedTimer total;
    total.start();
    StallProbe probe;
    launch(
        [](bool& done) -> QCoro::Task<> {
          co_await shared->refreshFriends(true);
          done = true;
        }(done),
        QStringLiteral("[bench] friends"));
    bench_session::spinUntil("the friends' refresh", [&] { return done; });
    (void)ours.view()->grab();
    const qint64 longest = probe.longest();
    std::printf("  %s: shown after %lld ms (%s)\n", run, static_cast<long long>(total.elapsed()),
                qPrintable(ours.page->friendsHeading()));
    report(run, longest, heapMb() - heapBase, base);
  };
  for (const char* run : {"arriving, run 1", "arriving, run 2", "arriving, run 3"}) {
    serve(FakeResponse::json({{"friends", Json::array()}}));
    QCoro::waitFor(shared->refreshFriends(true));
    // The list let go of is freed on a worker: done before the memory is read.
    QThreadPool::globalInstance()->waitForDone();
    serve(answer);
    Ours ours;
    QCoreApplication::processEvents();
    arrive(ours, run);
  }
  {
    // The page opened over the list the session holds, to its first frame.
    const qint64 base = bench_session::statusKb("VmRSS:");
    const double heapBase = heapMb();
    resetPeak();
    StallProbe probe;
    auto ours = std::make_unique<Ours>();
    (void)ours->view()->grab();
    const qint64 longest = probe.longest();
    report("the page opened over it", longest, heapMb() - heapBase, base);
    arrive(*ours, "arriving again over itself");
  }
  serve(FakeResponse::json({{"friends", Json::array()}}));
  QCoro::waitFor(shared->refreshFriends(true));
}

void summary(const TimesReporter& t) {
  const double open = t.ratio("BM_OpenOurs", "BM_OpenPlain");
  const double scroll = t.ratio("BM_ScrollOurs", "BM_ScrollPlain");
  if (open > 0)
    std::printf(
        "open the friends page of %d friends to its first frame, ours / plain list: %.2fx (goal 1.5x: %s)\n",
        kFriends, open, open <= 1.5 ? "met" : "missed");
  if (scroll > 0)
    std::printf("one scroll step and its frame, ours / plain list: %.2fx (goal 1.5x: %s)\n", scroll,
                scroll <= 1.5 ? "met" : "missed");
  memory();
  stall();
  flood("records of an id alone", [](int i) { return Json{{"id", 2'000'000 + i}}; });
  flood("named records", [](int i) {
    const QByteArray n = QByteArray::number(i);
    return Json{{"id", 2'000'000 + i},
                {"username", ("f" + n).toStdString()},
                {"nickname", (QStringLiteral("별") + QString::number(i % 100)).toStdString()},
                {"online", i % 3 == 0}};
  });
}

// Signed in over the fake server, whose friend list holds the page's friends.
QCoro::Task<> start(std::shared_ptr<CredentialStore> creds, QString documents, QString server,
                    std::unique_ptr<Session>& out) {
  co_await bench_session::signIn(std::move(creds), std::move(documents), std::move(server), out);
  co_await out->refreshFriends(true);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  fonts::registerRound();
  ServerThread fake;
  server = &fake;
  Json friends = Json::array();
  for (const User& u : friendsOf(kFriends))
    friends.push_back(u.toJson());
  const Json me{{"id", 1}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  fake.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", friends}}));
    f.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
    f.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
  });
  std::unique_ptr<Session> owned;
  QCoro::waitFor(start(std::make_shared<FakeCredentialStore>(), home.path() + QStringLiteral("/Documents"),
                       fake.baseUrl(), owned));
  shared = owned.get();
  const bool ran = runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"});
  owned->dispose();
  return ran ? 0 : 1;
}
