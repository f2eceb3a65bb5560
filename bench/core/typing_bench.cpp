// Typing frames handled by the chat relay: 40,000 frames from 40,000 senders (each in a conversation of
// their own, and all in one room) against the same 40,000 frames from one sender, in the same run. A frame
// costs what one frame costs when the relay's time is the same for both; the marks' lapses are timed too.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

#include "app/core/chat_relay.h"
#include "app/core/runtime.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kFrames = 40'000;
constexpr qint64 kMe = 1;

std::vector<Json> frames(bool manySenders, bool oneRoom) {
  std::vector<Json> out;
  out.reserve(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const qint64 from = manySenders ? 10 + i : 10;
    out.push_back(
        Json{{"t", "typing"}, {"from", from}, {"conv", oneRoom ? Json{{"room", 12}} : Json{{"dm", kMe}}}});
  }
  return out;
}

void feed(benchmark::State& state, bool manySenders, bool oneRoom) {
  const std::vector<Json> all = frames(manySenders, oneRoom);
  for (auto _ : state) {
    ChatRelay relay{[](const Conv&) { return QList<qint64>{}; }, [](const Json&) { return true; },
                    Runtime::system()};
    relay.myId = kMe;
    for (const Json& f : all)
      relay.onTyping(f);
    benchmark::DoNotOptimize(relay.typingIn(QStringLiteral("d10")));
  }
}

void BM_OneSender(benchmark::State& state) {
  feed(state, false, false);
}
void BM_ManySendersApart(benchmark::State& state) {
  feed(state, true, false);
}
void BM_ManySendersOneRoom(benchmark::State& state) {
  feed(state, true, true);
}

BENCHMARK(BM_OneSender)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ManySendersApart)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ManySendersOneRoom)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The marks of 40,000 senders lapsing on the clock: the longest the UI thread went without its 1 ms timer
// while they lapse, after the frames (each its own message) were fed.
void lapses() {
  ChatRelay relay{[](const Conv&) { return QList<qint64>{}; }, [](const Json&) { return true; },
                  Runtime::system()};
  relay.myId = kMe;
  const std::vector<Json> all = frames(true, false);
  QElapsedTimer t;
  t.start();
  for (const Json& f : all)
    relay.onTyping(f);
  const double perFrameUs = double(t.nsecsElapsed()) / 1e3 / kFrames;
  StallProbe probe;
  t.restart();
  while (t.elapsed() < ChatRelay::typingShown + 500)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  std::printf(
      "40,000 senders' frames: %.2f us a frame; their marks lapsing: longest stall %lld ms (goal 100 ms: "
      "%s)\n",
      perFrameUs, static_cast<long long>(probe.longest()), probe.longest() <= 100 ? "met" : "missed");
}

void summary(const TimesReporter& t) {
  const double one = t.real("BM_OneSender");
  if (one > 0)
    std::printf(
        "%d typing frames, from as many senders / from one sender: apart %.2fx, in one room %.2fx (%.1f ms, "
        "%.1f ms against %.1f ms)\n",
        kFrames, t.real("BM_ManySendersApart") / one, t.real("BM_ManySendersOneRoom") / one,
        t.real("BM_ManySendersApart"), t.real("BM_ManySendersOneRoom"), one);
  lapses();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"}) ? 0 : 1;
}
