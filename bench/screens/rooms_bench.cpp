// The rooms page over 2,000 rooms opened to its first painted frame, against a plain QListView over the
// same room names in the same run: the time of each, the longest the UI thread went without running a
// 1 ms timer (goal 100 ms), the memory each holds, and the cards the page made; then a scroll
// through the whole list a viewport at a time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/config/fonts.h"
#include "app/core/runtime.h"
#include "app/screens/room_card.h"
#include "app/screens/rooms_screen.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"
#include "tests/support/fake_credential_store.h"

namespace {

constexpr int kRooms = 2'000;
constexpr int kWidth = 420, kHeight = 800;

Session* shared = nullptr;

// The bytes the allocator hands out now, whether or not the pages it freed are still resident.
double heapMb() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / 1'048'576.0;
}

Json roomsJson() {
  static const QString syllables = QStringLiteral("하늘구름바람별달해숲강산들꽃비눈");
  Json rooms = Json::array();
  for (int i = 0; i < kRooms; ++i) {
    Json members = Json::array({Json{{"id", 1}, {"username", "mina"}, {"nickname", "미나"}}});
    // Rooms of two to twelve, and every fiftieth a crowd of two hundred.
    const int n = i % 50 == 0 ? 200 : 1 + i % 11;
    for (int k = 0; k < n; ++k) {
      QString nick;
      for (int c = 0; c < 2 + (i + k) % 3; ++c)
        nick += syllables.at((i * 7 + k * 3 + c) % syllables.size());
      members.push_back(Json{{"id", 10 + (i * 13 + k) % 5'000},
                             {"username", "u" + std::to_string(k)},
                             {"nickname", nick.toStdString()},
                             {"charVersion", 0}});
    }
    rooms.push_back(Json{{"id", 100 + i},
                         {"name", (QStringLiteral("방 ") + QString::number(i)).toStdString()},
                         {"ownerId", i % 3 == 0 ? 1 : 10},
                         {"kind", i % 7 == 0 ? "messenger" : "character"},
                         {"members", members},
                         {"createdAt", 1'700'000'000}});
  }
  return rooms;
}

struct Ours {
  QWidget window;
  RoomsScreen* page;
  Ours() {
    page = new RoomsScreen(ScreenContext{*shared, Runtime::system()}, &window);
    page->setGeometry(0, 0, kWidth, kHeight);
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
  QWidget* view() const { return page->scrollArea()->viewport(); }
};

struct Plain {
  QWidget window;
  QListView* view;
  QStringListModel model;
  Plain() : model(names()) {
    view = new QListView(&window);
    view->setGeometry(0, 0, kWidth, kHeight);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setModel(&model);
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
  static QStringList names() {
    QStringList out;
    for (const Room& r : shared->rooms())
      out << r.name;
    return out;
  }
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

BENCHMARK(BM_OpenOurs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void summary(const TimesReporter& t) {
  const double open = t.ratio("BM_OpenOurs", "BM_OpenPlain");
  if (open > 0)
    std::printf(
        "open the rooms page of %d rooms to its first frame, ours / plain list: %.2fx (%.1f ms against "
        "%.1f ms)\n",
        kRooms, open, t.real("BM_OpenOurs"), t.real("BM_OpenPlain"));

  // Each opened once more, with the stall probe and the memory each holds.
  double base = heapMb();
  qint64 oursStall = 0, plainStall = 0;
  int made = 0;
  double oursMb = 0, plainMb = 0;
  {
    StallProbe probe;
    auto ours = std::make_unique<Ours>();
    (void)ours->view()->grab();
    oursStall = probe.longest();
    oursMb = heapMb() - base;
    made = ours->page->list()->made();

    // Down the whole list a viewport at a time, each step to its frame.
    QScrollBar* bar = ours->page->scrollArea()->verticalScrollBar();
    qint64 scrollStall = 0, slowest = 0, all = 0;
    int steps = 0;
    {
      StallProbe scrolling;
      while (bar->value() < bar->maximum()) {
        QElapsedTimer step;
        step.start();
        bar->setValue(bar->value() + kHeight);
        (void)ours->view()->grab();
        slowest = std::max(slowest, step.elapsed());
        all += step.elapsed();
        // As the event loop does between two wheel events: the cards let go of are deleted.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ++steps;
      }
      scrollStall = scrolling.longest();
    }
    std::printf(
        "scrolled through in %d steps of a viewport: a step to its frame %.1f ms on average, the slowest "
        "%lld "
        "ms; longest stall %lld ms (goal 100 ms: %s), cards made in all %d, cards standing %d\n",
        steps, steps > 0 ? double(all) / steps : 0.0, static_cast<long long>(slowest),
        static_cast<long long>(scrollStall), scrollStall <= 100 ? "met" : "missed",
        ours->page->list()->made(), int(ours->page->cards().size()));
  }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  base = heapMb();
  {
    StallProbe probe;
    auto plain = std::make_unique<Plain>();
    (void)plain->view->viewport()->grab();
    plainStall = probe.longest();
    plainMb = heapMb() - base;
  }
  std::printf(
      "opening, longest stall: ours %lld ms (goal 100 ms: %s), plain %lld ms; ours / plain %.2fx\n"
      "memory held: the page %.1f MB, the plain list %.1f MB; cards made %d of %d rooms\n",
      static_cast<long long>(oursStall), oursStall <= 100 ? "met" : "missed",
      static_cast<long long>(plainStall), plainStall > 0 ? double(oursStall) / double(plainStall) : 0.0,
      oursMb, plainMb, made, kRooms);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  fonts::registerRound();
  ServerThread fake;
  const Json me{{"id", 1}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  const Json rooms = roomsJson();
  fake.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/rooms", FakeResponse::json(rooms));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array()}}));
    f.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
  });
  std::unique_ptr<Session> owned;
  QCoro::waitFor(bench_session::signIn(std::make_shared<FakeCredentialStore>(),
                                       home.path() + QStringLiteral("/Documents"), fake.baseUrl(), owned));
  QCoro::waitFor(owned->refreshRooms(true));
  shared = owned.get();
  const bool ran = runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"});
  owned->dispose();
  return ran ? 0 : 1;
}
