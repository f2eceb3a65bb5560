// What one large message from the server costs the UI thread: an answer and a socket message of 100,000
// keys and an error answer of 50 MB, each against a small one of its kind in the same run; the reader's
// own cost on many keys against the library's reading of the same bytes; the reader, a socket frame and
// a burst of them on keys that all share one std::hash, and on an object that grows after a deep first
// value, each against ordinary keys of the same size; and how long a client takes to go while its worker
// reads a long answer or frame, against an idle client.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/core/api.h"
#include "app/core/json.h"
#include "app/core/launch.h"
#include "app/core/runtime.h"
#include "app/core/ws_client.h"
#include "bench/support/server_thread.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"
#include "bench/support/wait.h"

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

// ---- keys aimed at std::hash ----

// libstdc++ hashes a 16-byte text as two 8-byte blocks a and b under a fixed seed:
//   h = ((h0 ^ f(a)) * m ^ f(b)) * m, then a finish that is one-to-one,
// where f(x) = mix(x * m) * m is one-to-one too (mix(v) = v ^ v >> 47 undoes itself). So for any a, the
// one b that brings the state to zero is f⁻¹((h0 ^ f(a)) * m); about one a in 3,300 gives a b of printable
// bytes, so counting a through printable texts finds some fifty thousand keys a second, all of one hash.
constexpr int kCollidingKeys = 12'000;  // a frame of 250 KB
constexpr int kLongKeys = 100'000;      // 2.1 MB
constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kSeed = 0xc70f6907ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

constexpr std::uint64_t inverse(std::uint64_t m) {
  std::uint64_t x = m;  // right in 3 bits for any odd m; each step doubles them
  for (int i = 0; i < 5; ++i)
    x *= 2 - m * x;
  return x;
}
constexpr std::uint64_t kInv = inverse(kMul);
static_assert(kMul * kInv == 1);

std::uint64_t mix(std::uint64_t v) {
  return v ^ (v >> 47);
}

// Whether every byte is printable and needs no escape in JSON, eight at a time (the search tries
// hundreds of millions).
bool printable(std::uint64_t x) {
  auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below = (x - kOnes * 0x20) & ~x & kHigh;
  const std::uint64_t above = ((x + kOnes * (0x7F - 0x7E)) | x) & kHigh;
  return !(below | above | hasZero(x ^ (kOnes * '"')) | hasZero(x ^ (kOnes * '\\')));
}

// The 32 bits of n over the low halves of eight bytes.
std::uint64_t spread(std::uint64_t n) {
  n = (n | (n << 16)) & 0x0000FFFF0000FFFFULL;
  n = (n | (n << 8)) & 0x00FF00FF00FF00FFULL;
  return (n | (n << 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

// Distinct 16-byte printable keys of one std::hash, made once (a couple of seconds) and shared.
const std::vector<std::string>& colliding() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    k.reserve(kLongKeys);
    const std::uint64_t h0 = kSeed ^ (16 * kMul);
    for (std::uint64_t count = 0; int(k.size()) < kLongKeys; ++count) {
      const std::uint64_t a = kOnes * 'A' + spread(count);  // 'A'..'P' in each byte
      const std::uint64_t b = mix(((h0 ^ (mix(a * kMul) * kMul)) * kMul) * kInv) * kInv;
      if (!printable(b)) continue;
      char text[16];
      std::memcpy(text, &a, 8);  // blocks are loaded little-endian
      std::memcpy(text + 8, &b, 8);
      k.emplace_back(text, 16);
    }
    const std::size_t one = std::hash<std::string_view>{}(k.front());
    if (!std::all_of(k.begin(), k.end(),
                     [one](const std::string& s) { return std::hash<std::string_view>{}(s) == one; }))
      std::printf("note: these keys do not share one hash on this standard library\n");
    return k;
  }();
  return keys;
}

std::vector<std::string> collidingKeys(int n) {
  return {colliding().begin(), colliding().begin() + n};
}

// Ordinary keys of the same length.
std::vector<std::string> ordinaryKeys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    char text[17];
    std::snprintf(text, sizeof text, "key-%012d", i);
    keys.emplace_back(text, 16);
  }
  return keys;
}

// {"t":"hello","<key>":1,...}: 21 bytes a key, so 12,000 keys make a frame of 250 KB, under the size a
// client reads on its worker.
std::string objectOf(const std::vector<std::string>& keys) {
  std::string out = "{\"t\":\"hello\"";
  for (const std::string& k : keys)
    out += ",\"" + k + "\":1";
  return out + "}";
}

void BM_ReadCollidingKeys(benchmark::State& state) {
  const std::string doc = objectOf(collidingKeys(kCollidingKeys));
  for (auto _ : state)
    benchmark::DoNotOptimize(json::parseWire(doc.data(), doc.data() + doc.size()));
  state.counters["bytes"] = double(doc.size());
}

void BM_ReadOrdinaryKeys(benchmark::State& state) {
  const std::string doc = objectOf(ordinaryKeys(kCollidingKeys));
  for (auto _ : state)
    benchmark::DoNotOptimize(json::parseWire(doc.data(), doc.data() + doc.size()));
  state.counters["bytes"] = double(doc.size());
}

BENCHMARK(BM_ReadCollidingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOrdinaryKeys)->Unit(benchmark::kMillisecond);

// ---- an object that grows after a deep first value ----

constexpr int kLevels = 60;
constexpr int kWideKeys = 290;

// Each level's first value is the level below; then it takes kWideKeys keys of its own. A reader that
// copies an object's values as it grows copies the whole subtree below, again and again, at every level.
std::string deepThenWide() {
  std::string out;
  for (int level = 0; level < kLevels; ++level)
    out += "{\"d\":";
  out += "0";
  std::string wide;
  for (int i = 0; i < kWideKeys; ++i)
    wide += ",\"k" + std::to_string(i) + "\":0";
  for (int level = 0; level < kLevels; ++level)
    out += wide + "}";
  return out;
}

// A flat object of at least the bytes of deepThenWide().
std::string flatOfSize(std::size_t bytes) {
  std::string out = "{\"t\":0";
  for (int i = 0; out.size() + 1 < bytes; ++i)
    out += ",\"k" + std::to_string(i) + "\":0";
  return out + "}";
}

void BM_ReadDeepThenWide(benchmark::State& state) {
  const std::string doc = deepThenWide();
  for (auto _ : state)
    benchmark::DoNotOptimize(json::parseWire(doc.data(), doc.data() + doc.size()));
  state.counters["bytes"] = double(doc.size());
}

void BM_ReadFlatOfDeepSize(benchmark::State& state) {
  const std::string doc = flatOfSize(deepThenWide().size());
  for (auto _ : state)
    benchmark::DoNotOptimize(json::parseWire(doc.data(), doc.data() + doc.size()));
  state.counters["bytes"] = double(doc.size());
}

BENCHMARK(BM_ReadDeepThenWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlatOfDeepSize)->Unit(benchmark::kMillisecond);

struct Stalls {
  std::vector<qint64> ms;
  qint64 median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  qint64 worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void waitUntil(const char* waitedFor, const std::function<bool()>& done) {
  bench_wait::until(waitedFor, done);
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
  waitUntil("the call's answer", [&] { return done; });
  return probe.longest();
}

void report(const char* what, Stalls big, Stalls peer, const char* peerName = "small peer") {
  const qint64 m = big.median(), w = big.worst(), p = peer.median();
  std::printf(
      "%s: UI stall median %lld ms, worst %lld ms (goal 100 ms: %s); %s median %lld ms, ratio %.1fx\n", what,
      static_cast<long long>(m), static_cast<long long>(w), w <= 100 ? "met" : "missed", peerName,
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
  const FakeResponse collidingAnswer = FakeResponse::bytes(
      QByteArray::fromStdString(objectOf(collidingKeys(kCollidingKeys))), "application/json");
  const FakeResponse ordinaryAnswer = FakeResponse::bytes(
      QByteArray::fromStdString(objectOf(ordinaryKeys(kCollidingKeys))), "application/json");
  Stalls many, small, hugeErr, smallErr, manyErr, collide, ordinary;
  for (int run = 0; run < kRuns; ++run) {
    many.ms.push_back(callStall(api, manyAnswer));
    small.ms.push_back(callStall(api, smallAnswer));
    collide.ms.push_back(callStall(api, collidingAnswer));
    ordinary.ms.push_back(callStall(api, ordinaryAnswer));
    hugeErr.ms.push_back(callStall(api, hugeError));
    manyErr.ms.push_back(callStall(api, manyError));
    smallErr.ms.push_back(callStall(api, smallError));
  }
  report("an answer of 100,000 keys (1.1 MB)", many, small);
  report("an error answer of 50 MB", hugeErr, smallErr);
  report("an error answer of 100,000 keys", manyErr, smallErr);
  report("an answer of 12,000 keys of one hash (250 KB)", collide, ordinary, "ordinary keys");
}

// A socket client connected to the fake server, counting the messages it hands on.
std::unique_ptr<WsClient> socketClient(int& received) {
  const QString base = server->baseUrl() + QStringLiteral("/api");
  auto client = std::make_unique<WsClient>(
      Runtime::system(), [base] { return ws_client::wsUrl(base, QStringLiteral("tok")); },
      [&received](const Json& m) {
        if (m.value("t", "") != "pong") ++received;  // the keep-alive's answer is no frame of ours
      },
      [](bool) {}, [](const WsError&) {}, []() -> QCoro::Task<bool> { co_return true; }, [] {});
  client->start();
  waitUntil("the socket", [&] { return client->connected(); });
  return client;
}

void sendFrames(const QString& text, int frames) {
  server->with([&text, frames](FakeServer& f) {
    for (int i = 0; i < frames; ++i)
      f.lastPeer()->sendText(text);
  });
}

void socketStalls() {
  int received = 0;
  const std::unique_ptr<WsClient> client = socketClient(received);
  const QString many = QString::fromStdString(manyKeys(kKeys));
  const QString small = QStringLiteral(R"({"t":"hello","n":1})");
  const QString collide = QString::fromStdString(objectOf(collidingKeys(kCollidingKeys)));
  const QString ordinary = QString::fromStdString(objectOf(ordinaryKeys(kCollidingKeys)));
  auto stall = [&](const QString& text, int frames) {
    const int before = received;
    StallProbe probe;
    sendFrames(text, frames);
    waitUntil("the frames handed on", [&] { return received >= before + frames; });
    return probe.longest();
  };
  Stalls manyStalls, smallStalls, collideStalls, ordinaryStalls, collideBursts, ordinaryBursts;
  for (int run = 0; run < kRuns; ++run) {
    manyStalls.ms.push_back(stall(many, 1));
    smallStalls.ms.push_back(stall(small, 1));
    collideStalls.ms.push_back(stall(collide, 1));
    ordinaryStalls.ms.push_back(stall(ordinary, 1));
    collideBursts.ms.push_back(stall(collide, 20));
    ordinaryBursts.ms.push_back(stall(ordinary, 20));
  }
  report("a socket message of 100,000 keys (1.1 MB)", manyStalls, smallStalls);
  report("a socket frame of 12,000 keys of one hash (250 KB)", collideStalls, ordinaryStalls,
         "ordinary keys");
  report("a burst of 20 such frames", collideBursts, ordinaryBursts, "ordinary keys");
  client->stop();
}

// The socket client goes while its worker reads frames of 2.1 MB of keys of one hash: how long the going
// holds the UI thread, against frames of ordinary keys and an idle client. Two frames, so that the worker
// is still busy when the first is handed on.
void socketGoing() {
  auto going = [](const QString& frame) {
    int received = 0;
    std::unique_ptr<WsClient> client = socketClient(received);
    sendFrames(frame, 2);
    bench_wait::until("the first frame handed on", [&] { return received > 0; });
    QElapsedTimer timer;
    timer.start();
    client.reset();
    const qint64 ms = timer.elapsed();
    QCoreApplication::processEvents();
    return ms;
  };
  const QString collide = QString::fromStdString(objectOf(colliding()));
  const QString ordinary = QString::fromStdString(objectOf(ordinaryKeys(kLongKeys)));
  Stalls busy, plain, idle;
  for (int run = 0; run < kRuns; ++run) {
    busy.ms.push_back(going(collide));
    plain.ms.push_back(going(ordinary));
    int none = 0;
    std::unique_ptr<WsClient> quiet = socketClient(none);
    QElapsedTimer timer;
    timer.start();
    quiet.reset();
    idle.ms.push_back(timer.elapsed());
  }
  std::printf(
      "the socket client going while its worker reads %.1f MB frames of keys of one hash: median %lld ms, "
      "worst %lld ms; of ordinary keys %lld ms; an idle client %lld ms\n",
      double(collide.size()) / 1e6, static_cast<long long>(busy.median()),
      static_cast<long long>(busy.worst()), static_cast<long long>(plain.median()),
      static_cast<long long>(idle.median()));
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
  if (const double r = t.ratio("BM_ReadCollidingKeys", "BM_ReadOrdinaryKeys"))
    std::printf("reading 12,000 keys of one hash / as many ordinary keys: %.2fx\n", r);
  if (const double r = t.ratio("BM_ReadDeepThenWide", "BM_ReadFlatOfDeepSize"))
    std::printf("reading an object grown after a deep first value / a flat one of its size: %.2fx\n", r);
  apiStalls();
  socketStalls();
  socketGoing();
  exitTime();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ServerThread fake;
  server = &fake;
  return runBenchmarks(&argc, argv, summary) ? 0 : 1;
}
