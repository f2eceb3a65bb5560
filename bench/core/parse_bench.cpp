// What one large message from the server costs the UI thread: an answer and a socket message of 100,000
// keys and an error answer of 50 MB, each against a small one of its kind in the same run; the reader's
// own cost on many keys against the library's reading of the same bytes; and how long the client takes
// to go while its worker reads a long answer, against an idle client.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/core/api.h"
#include "app/core/json.h"
#include "app/core/launch.h"
#include "app/core/runtime.h"
#include "app/core/ws_client.h"
#include "bench/support/server_thread.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kKeys = 100'000;
constexpr int kRuns = 5;
ServerThread* server = nullptr;

std::string manyKeys(int n) {
  std::string out = "{\"t\":\"hello\"";
  for (int i = 0; i < n; ++i)
    out += ",\"key" + std::to_string(i) + "\":" + std::to_string(i);
  return out + "}";
}

// The reader alone: ours on 100,000 keys, the library's own on a tenth of them (its cost grows with
// the square of the keys, so the full size would take seconds per run).
void BM_OursManyKeys(benchmark::State& state) {
  const std::string doc = manyKeys(int(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(json::parseWire(doc.data(), doc.data() + doc.size()));
}

void BM_LibraryManyKeys(benchmark::State& state) {
  const std::string doc = manyKeys(int(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Json::parse(doc));
}

BENCHMARK(BM_OursManyKeys)->Arg(kKeys / 10)->Arg(kKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryManyKeys)->Arg(kKeys / 10)->Unit(benchmark::kMillisecond);

struct Stalls {
  std::vector<qint64> ms;
  qint64 median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  qint64 worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void waitUntil(const std::function<bool()>& done) {
  while (!done())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The longest UI stall while one call on /me goes out and its answer (any) comes back.
qint64 callStall(Api& api, const FakeResponse& answer) {
  server->with([&answer](FakeServer& f) { f.on("GET", "/api/me", answer); });
  bool done = false;
  StallProbe probe;
  launch(
      [](Api& a, bool& flag) -> QCoro::Task<> {
        try {
          (void)co_await a.me();
        } catch (...) {
        }
        flag = true;
      }(api, done),
      QStringLiteral("[bench] me"));
  waitUntil([&] { return done; });
  return probe.longest();
}

void report(const char* what, Stalls big, Stalls small) {
  const qint64 m = big.median(), w = big.worst(), p = small.median();
  std::printf(
      "%s: UI stall median %lld ms, worst %lld ms (goal 100 ms: %s); small peer median %lld ms, "
      "ratio %.1fx\n",
      what, static_cast<long long>(m), static_cast<long long>(w), w <= 100 ? "met" : "missed",
      static_cast<long long>(p), double(m) / double(std::max<qint64>(1, p)));
}

void apiStalls() {
  Api api(server->baseUrl(), QStringLiteral("tok"), Runtime::system());
  const FakeResponse manyAnswer =
      FakeResponse::bytes(QByteArray::fromStdString(manyKeys(kKeys)), "application/json");
  const FakeResponse smallAnswer = FakeResponse::json({{"id", 1}, {"username", "mina"}});
  QByteArray huge = R"({"error":"boom","message":"m","pad":")";
  huge += QByteArray(50 << 20, 'x');
  huge += "\"}";
  const FakeResponse hugeError = FakeResponse::bytes(huge, "application/json", 500);
  const FakeResponse smallError = FakeResponse::error(500, QStringLiteral("boom"), QStringLiteral("m"));
  const FakeResponse manyError = FakeResponse::bytes(manyAnswer.body, "application/json", 500);
  Stalls many, small, hugeErr, smallErr, manyErr;
  for (int run = 0; run < kRuns; ++run) {
    many.ms.push_back(callStall(api, manyAnswer));
    small.ms.push_back(callStall(api, smallAnswer));
    hugeErr.ms.push_back(callStall(api, hugeError));
    manyErr.ms.push_back(callStall(api, manyError));
    smallErr.ms.push_back(callStall(api, smallError));
  }
  report("an answer of 100,000 keys (1.1 MB)", many, small);
  report("an error answer of 50 MB", hugeErr, smallErr);
  report("an error answer of 100,000 keys", manyErr, smallErr);
}

void socketStalls() {
  const QString base = server->baseUrl() + QStringLiteral("/api");
  int received = 0;
  WsClient client(
      Runtime::system(), [base] { return ws_client::wsUrl(base, QStringLiteral("tok")); },
      [&received](const Json&) { ++received; }, [](bool) {}, [](const WsError&) {},
      []() -> QCoro::Task<bool> { co_return true; }, [] {});
  client.start();
  waitUntil([&] { return client.connected(); });
  const QString many = QString::fromStdString(manyKeys(kKeys));
  const QString small = QStringLiteral(R"({"t":"hello","n":1})");
  auto stall = [&](const QString& text) {
    const int before = received;
    StallProbe probe;
    server->with([&text](FakeServer& f) { f.lastPeer()->sendText(text); });
    waitUntil([&] { return received > before; });
    return probe.longest();
  };
  Stalls manyStalls, smallStalls;
  for (int run = 0; run < kRuns; ++run) {
    manyStalls.ms.push_back(stall(many));
    smallStalls.ms.push_back(stall(small));
  }
  report("a socket message of 100,000 keys (1.1 MB)", manyStalls, smallStalls);
  client.stop();
}

// The client goes while its worker reads a 50 MB answer: how long the going holds the UI thread.
void exitTime() {
  QByteArray list = "[";
  for (int i = 0; i < 2'500'000; ++i)
    list += i ? ",{\"id\":1,\"n\":\"abcdefghij\"}" : "{\"id\":1,\"n\":\"abcdefghij\"}";
  list += "]";
  const FakeResponse longAnswer = FakeResponse::bytes(list, "application/json");
  server->with([&longAnswer](FakeServer& f) { f.on("GET", "/api/rooms", longAnswer); });
  Stalls busy, idle;
  for (int run = 0; run < kRuns; ++run) {
    auto api = std::make_unique<Api>(server->baseUrl(), QStringLiteral("tok"), Runtime::system());
    launch(
        [](Api& a) -> QCoro::Task<> {
          try {
            (void)co_await a.rooms();
          } catch (...) {
          }
        }(*api),
        QStringLiteral("[bench] rooms"));
    // Until the whole answer is in and on the worker: the reading takes far longer than this wait.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1'500)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QElapsedTimer going;
    going.start();
    api.reset();
    busy.ms.push_back(going.elapsed());
    auto quiet = std::make_unique<Api>(server->baseUrl(), QStringLiteral("tok"), Runtime::system());
    going.restart();
    quiet.reset();
    idle.ms.push_back(going.elapsed());
    QCoreApplication::processEvents();
  }
  std::printf(
      "the client going while its worker reads a %.0f MB answer: median %lld ms, worst %lld ms; "
      "an idle client %lld ms\n",
      list.size() / 1'048'576.0, static_cast<long long>(busy.median()), static_cast<long long>(busy.worst()),
      static_cast<long long>(idle.median()));
}

void summary(const TimesReporter& t) {
  if (const double r = t.ratio("BM_OursManyKeys/10000", "BM_LibraryManyKeys/10000"))
    std::printf("reading 10,000 keys, ours / the library's: %.3fx\n", r);
  if (const double r = t.ratio("BM_OursManyKeys/100000", "BM_OursManyKeys/10000"))
    std::printf("ours, 100,000 keys / 10,000 keys: %.1fx (10x is in proportion)\n", r);
  apiStalls();
  socketStalls();
  exitTime();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ServerThread fake;
  server = &fake;
  return runBenchmarks(&argc, argv, summary) ? 0 : 1;
}
