// Appending 10,000 messages to one conversation and reopening it, against bare std::ofstream appends
// and std::ifstream reads of the same lines.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/chat_store.h"
#include "app/core/vault_io.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kMessages = 10'000;
const Conv kConv{12, 0};

const std::vector<ChatMsg>& messages() {
  static const std::vector<ChatMsg> all = [] {
    std::vector<ChatMsg> v;
    for (int n = 0; n < kMessages; ++n)
      v.push_back(ChatMsg{QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')),
                          3 + n % 2,
                          QStringLiteral("점심 뭐 먹을까? 메시지 %1").arg(n),
                          1'700'000'000'000 + n,
                          1'700'000'000'000 + n,
                          {}});
    return v;
  }();
  return all;
}

// Wall time (waits for the disk included) and this thread's CPU time, in ms.
struct Stamp {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpuMs();

  static double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }
  double wallSince() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
  }
  double cpuSince() const { return cpuMs() - cpu; }
};

// The folder of the last full append run with the usual limits; the reopen benchmarks read it.
std::unique_ptr<QTemporaryDir> gAppended;

// Each run in a fresh folder; the cost of the first and the last thousand appends is reported.
void appendAll(benchmark::State& state, qsizetype compactAt) {
  double firstWall = 0, lastWall = 0, firstCpu = 0, lastCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    auto store = ChatStore::open(std::make_shared<IoVault>(dir->path()), 1, {.compactAt = compactAt});
    state.ResumeTiming();
    Stamp t;
    for (int i = 0; i < kMessages; ++i) {
      store->add(kConv, messages()[size_t(i)]);
      if (i == 999) {
        firstWall += t.wallSince();
        firstCpu += t.cpuSince();
      }
      if (i == kMessages - 1001) t = Stamp();
    }
    lastWall += t.wallSince();
    lastCpu += t.cpuSince();
    if (compactAt == ChatStore::Limits().compactAt) gAppended = std::move(dir);
  }
  using C = benchmark::Counter;
  state.counters["first1k_ms"] = C(firstWall, C::kAvgIterations);
  state.counters["last1k_ms"] = C(lastWall, C::kAvgIterations);
  state.counters["first1k_cpu_ms"] = C(firstCpu, C::kAvgIterations);
  state.counters["last1k_cpu_ms"] = C(lastCpu, C::kAvgIterations);
}

void BM_StoreAppend(benchmark::State& state) {
  appendAll(state, ChatStore::Limits().compactAt);
}

// Compaction kept out of the way: what is left is the append alone, which must not grow with the log.
void BM_StoreAppendNoCompaction(benchmark::State& state) {
  appendAll(state, kMessages + 1);
}

void BM_OfstreamAppend(benchmark::State& state) {
  std::vector<std::string> lines;
  for (const ChatMsg& m : messages())
    lines.push_back(m.toJson().dump() + "\n");
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/r12.jsonl")).toStdString();
    state.ResumeTiming();
    for (const std::string& line : lines) {
      std::ofstream f(path, std::ios::app | std::ios::binary);
      f << line;
    }
  }
}

void BM_StoreReopen(benchmark::State& state) {
  if (!gAppended) return state.SkipWithError("run BM_StoreAppend first");
  auto vault = std::make_shared<IoVault>(gAppended->path());
  qsizetype loaded = 0;
  for (auto _ : state) {
    auto store = ChatStore::open(vault, 1);
    loaded = store->messages(kConv.key()).size();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["messages"] = double(loaded);
}

// The same log read line by line and parsed, with nothing kept.
void BM_IfstreamRead(benchmark::State& state) {
  if (!gAppended) return state.SkipWithError("run BM_StoreAppend first");
  const std::string path = (gAppended->path() + QStringLiteral("/chats/1/r12.jsonl")).toStdString();
  for (auto _ : state) {
    std::ifstream f(path, std::ios::binary);
    std::string line;
    size_t n = 0;
    while (std::getline(f, line))
      n += Json::parse(line, nullptr, false).is_object() ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(BM_OfstreamAppend)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StoreAppend)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StoreAppendNoCompaction)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IfstreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreReopen)->Unit(benchmark::kMillisecond);

void summary(const TimesReporter& t) {
  const auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    const auto &ta = t.times(a), &tb = t.times(b);
    if (ta.real > 0 && tb.real > 0 && tb.cpu > 0)
      std::printf("%s: %.2fx (cpu %.2fx)\n", what, ta.real / tb.real, ta.cpu / tb.cpu);
  };
  ratio("append 10,000 over bare ofstream appends", "BM_StoreAppend", "BM_OfstreamAppend");
  ratio("reopen over bare ifstream read and parse", "BM_StoreReopen", "BM_IfstreamRead");
  for (const std::string name : {"BM_StoreAppend", "BM_StoreAppendNoCompaction"}) {
    const auto c = [&](const char* counter) { return t.counter(name, counter); };
    if (c("first1k_ms") <= 0 || c("first1k_cpu_ms") <= 0) continue;
    std::printf(
        "%s: first 1,000 appends %.1f ms (cpu %.1f), last 1,000 %.1f ms (cpu %.1f): %.2fx (cpu %.2fx)\n",
        name.c_str(), c("first1k_ms"), c("first1k_cpu_ms"), c("last1k_ms"), c("last1k_cpu_ms"),
        c("last1k_ms") / c("first1k_ms"), c("last1k_cpu_ms") / c("first1k_cpu_ms"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  runBenchmarks(&argc, argv, summary);
  return 0;
}
