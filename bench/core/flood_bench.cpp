// What a flood of socket frames costs the UI thread: 200 frames of 250 KB, 100,000 tiny frames and
// 200,000 frames that are not JSON, each sent in one burst by a server on its own thread. The UI thread's
// longest stall and the time until the last message is handed on, against the same bytes parsed once in a
// plain loop (the stall of handling a burst whole) and against one small frame sent the same way.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/core/json.h"
#include "app/core/runtime.h"
#include "app/core/ws_client.h"
#include "bench/support/server_thread.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"
#include "bench/support/wait.h"

namespace {

constexpr int kRuns = 3;
constexpr qsizetype kBigChars = 250 * 1'024;
ServerThread* server = nullptr;

struct Burst {
  const char* name;
  const char* peer;  // the plain loop's benchmark
  QString frame;
  int count;
};

// Records of a list, as a room's or a history's answer holds them, up to about kBigChars.
QString bigFrame() {
  QString out = QStringLiteral(R"({"t":"bulk","items":[)");
  for (int i = 0; out.size() < kBigChars - 64; ++i) {
    if (i) out += u',';
    out += QStringLiteral(R"({"id":%1,"name":"abcdefghij","x":%2.5,"ok":true})").arg(i).arg(i % 97);
  }
  return out + QStringLiteral("]}");
}

const std::vector<Burst>& bursts() {
  static const std::vector<Burst> all = {
      {"200 frames of 250 KB", "BM_PlainParse/0", bigFrame(), 200},
      {"100,000 tiny frames", "BM_PlainParse/1", QStringLiteral(R"({"t":"pos","uid":7,"x":120,"y":48})"),
       100'000},
      {"200,000 refused frames", "BM_PlainParse/2", QStringLiteral("not json at all"), 200'000},
  };
  return all;
}

// The peer: the burst's frames converted and parsed in one plain loop, as one turn of the event loop
// would if it handled them whole.
void BM_PlainParse(benchmark::State& state) {
  const Burst& b = bursts()[size_t(state.range(0))];
  for (auto _ : state) {
    for (int i = 0; i < b.count; ++i) {
      json::Refusal why;
      benchmark::DoNotOptimize(json::parseWire(b.frame.toUtf8(), &why));
    }
  }
}
BENCHMARK(BM_PlainParse)->DenseRange(0, 2)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

struct Figures {
  std::vector<qint64> ms;
  qint64 median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  qint64 worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

class Flood {
 public:
  Flood()
      : _client(
            Runtime::system(),
            [base = server->baseUrl() + QStringLiteral("/api")] {
              return ws_client::wsUrl(base, QStringLiteral("tok"));
            },
            [this](const Json& m) {
              if (m.value("t", "") == "pong") return;  // the keep-alive's answer is no part of a burst
              ++_received;
              if (m.value("t", "") == "end") _ended = true;
            },
            [](bool) {}, [](const WsError&) {}, []() -> QCoro::Task<bool> { co_return true; }, [] {}) {
    _client.start();
    bench_wait::until("the socket", [&] { return _client.connected(); });
    server->with([this](FakeServer& f) { _peer = f.lastPeer(); });
  }
  ~Flood() { _client.stop(); }

  // Sends count copies of frame and an end mark from the server's thread without waiting for it; answers
  // the UI thread's longest stall and the time until the end mark was handed on.
  std::pair<qint64, qint64> burst(const QString& frame, int count) {
    _ended = false;
    const int before = _received;
    StallProbe probe;
    QElapsedTimer all;
    all.start();
    FakeWsPeer* peer = _peer;
    QMetaObject::invokeMethod(
        peer,
        [peer, frame, count] {
          for (int i = 0; i < count; ++i)
            peer->sendText(frame);
          peer->sendText(QStringLiteral(R"({"t":"end"})"));
        },
        Qt::QueuedConnection);
    bench_wait::until("the burst's end mark", [&] { return _ended; });
    const qint64 took = all.elapsed();
    const qint64 stall = probe.longest();
    const bool json = frame.startsWith(u'{');
    if (_received - before != (json ? count : 0) + 1)
      std::fprintf(stderr, "lost messages: %d of %d\n", _received - before - 1, count);
    return {stall, took};
  }

 private:
  WsClient _client;
  FakeWsPeer* _peer = nullptr;
  int _received = 0;
  bool _ended = false;
};

void summary(const TimesReporter& t) {
  Flood flood;
  Figures single;
  for (int run = 0; run < kRuns; ++run)
    single.ms.push_back(flood.burst(QStringLiteral(R"({"t":"pos","uid":7,"x":120,"y":48})"), 1).first);
  const qint64 floor = std::max<qint64>(1, single.median());
  std::printf("one small frame: UI stall median %lld ms\n", static_cast<long long>(single.median()));
  for (const Burst& b : bursts()) {
    Figures stalls, took;
    for (int run = 0; run < kRuns; ++run) {
      const auto [stall, all] = flood.burst(b.frame, b.count);
      stalls.ms.push_back(stall);
      took.ms.push_back(all);
    }
    const double plain = t.real(b.peer);
    const qint64 m = stalls.median(), w = stalls.worst();
    std::printf(
        "%s: UI stall median %lld ms, worst %lld ms (goal 100 ms: %s); the same bytes parsed once %.0f ms, "
        "stall / that %.2fx; stall / one small frame's %.1fx; all handed on in %lld ms (median), "
        "%.1fx the plain parse\n",
        b.name, static_cast<long long>(m), static_cast<long long>(w), w <= 100 ? "met" : "missed", plain,
        plain > 0 ? double(m) / plain : 0.0, double(m) / double(floor), static_cast<long long>(took.median()),
        plain > 0 ? double(took.median()) / plain : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ServerThread fake;
  server = &fake;
  return runBenchmarks(&argc, argv, summary) ? 0 : 1;
}
