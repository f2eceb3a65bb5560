// The cost of one log line (time stamp, masking, ring) against building the same line bare.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include "app/core/applog.h"
#include "app/core/clock.h"
#include "app/core/vault_io.h"
#include "bench/support/times_reporter.h"

namespace {

const QString kText =
    QStringLiteral("[ws] 끊김: connect to wss://example.test/api/ws failed after 3 tries (code 1006)");
const QString kSecretText =
    QStringLiteral(R"([api] POST /auth/login {"username":"mina","password":"pw"} Bearer abc.def token=x)");

void BM_BareLine(benchmark::State& state) {
  SystemClock clock;
  QStringList ring;
  for (auto _ : state) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    ring.append(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" I ") + kText);
    if (ring.size() > 400) ring.remove(0, 100);
  }
}

void BM_LogLine(benchmark::State& state) {
  for (auto _ : state)
    AppLog::i(kText);
}

void BM_LogLineWithSecrets(benchmark::State& state) {
  for (auto _ : state)
    AppLog::i(kSecretText);
}

// With a log folder: the line is also buffered; appends happen in batches (timer not run here, so
// the buffer is drained by hand every 1000 lines, as a busy 200 ms would).
void BM_LogLineToFile(benchmark::State& state) {
  QTemporaryDir dir;
  SystemClock clock;
  QtTimers timers;
  (void)AppLog::init(std::make_shared<IoVault>(dir.path()), clock, timers);
  int n = 0;
  for (auto _ : state) {
    AppLog::i(kText);
    if (++n % 1000 == 0) (void)AppLog::flush();
  }
  AppLog::close();
}

BENCHMARK(BM_BareLine);
BENCHMARK(BM_LogLine);
BENCHMARK(BM_LogLineWithSecrets);
BENCHMARK(BM_LogLineToFile);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  runBenchmarks(&argc, argv, [](const TimesReporter& t) {
    for (const char* name : {"BM_LogLine", "BM_LogLineWithSecrets", "BM_LogLineToFile"})
      if (const double r = t.ratio(name, "BM_BareLine")) std::printf("%s over a bare line: %.2fx\n", name, r);
  });
  return 0;
}
