// The stroke record near its size cap: its size after a change (kept per stroke) against encoding
// the whole record, and the start of a stroke there; then loading a record at the cap and refusing
// a hostile one.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

#include "app/draw/layer_doc.h"
#include "app/draw/stroke_record.h"
#include "bench/draw/pointer_paths.h"
#include "bench/support/times_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v)
    sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

// Runs a task that finishes without waiting (no base images): true when it failed.
bool failed(QCoro::Task<bool> task) {
  bool error = false;
  [](QCoro::Task<bool> t, bool& e) -> QCoro::Task<> {
    try {
      (void)co_await t;
    } catch (const std::exception&) {
      e = true;
    }
  }(std::move(task), error);
  return error;
}

// The character drawing filled to 90 % of its cap, over two layers and both frames.
LayerDoc& nearCap() {
  static LayerDoc* doc = [] {
    std::mt19937_64 rng(91);
    auto* d = new LayerDoc(
        Runtime::system(), QStringLiteral("char"), 160, 160, 5,
        LayerDocOptions{.frames = {QStringLiteral("stand"), QStringLiteral("walk")}, .persist = false});
    d->addLayer();
    for (int n = 0; d->fillRatio() < 0.9; ++n) {
      d->select(d->layers()[n % 2].id);
      d->setFrame(d->frames()[(n / 2) % 2]);
      drawPath(*d, pointerPath(rng, 160, 200, 6, false));
    }
    return d;
  }();
  return *doc;
}

// The size after a change: every stroke but the changed ones is looked up.
void BM_SizeKept(benchmark::State& state) {
  LayerDoc& doc = nearCap();
  for (auto _ : state) {
    doc.undo();  // a new version: the size is due again
    benchmark::DoNotOptimize(doc.recordBytes());
    doc.redo();
    benchmark::DoNotOptimize(doc.recordBytes());
  }
  state.SetLabel(std::to_string(doc.recordBytes() / 1024) + " KB");
}

// The peer: the whole record built and encoded each time.
void BM_SizeEncoded(benchmark::State& state) {
  LayerDoc& doc = nearCap();
  for (auto _ : state) {
    doc.undo();
    benchmark::DoNotOptimize(compactJson(doc.recordForSave()).size());
    doc.redo();
    benchmark::DoNotOptimize(compactJson(doc.recordForSave()).size());
  }
}

BENCHMARK(BM_SizeKept)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SizeEncoded)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both sizes are timed for two changes per iteration (micro- and milliseconds, as registered).
void summary(const TimesReporter& t) {
  const double kept = t.real("BM_SizeKept") / 1e3, encoded = t.real("BM_SizeEncoded");
  if (kept > 0 && encoded > 0)
    std::printf("record size after a change: kept %.3f ms, encoded %.2f ms: %.0fx faster\n", kept / 2,
                encoded / 2, encoded / kept);
}

// What a user feels: the start of a stroke near the cap, which asks for the size afresh.
void beginNearCap() {
  LayerDoc& doc = nearCap();
  std::vector<double> begins;
  for (int k = 0; k < 40; ++k) {
    doc.undo();
    doc.redo();
    const auto t0 = Clock::now();
    doc.begin({80, 80});
    begins.push_back(msSince(t0));
    doc.end();
    doc.undo();
  }
  const qint64 bytes = doc.recordBytes();
  const qint64 encoded = qint64(compactJson(doc.recordForSave()).size());
  std::printf("a stroke's start at fill %.2f: %.3f ms (size kept %lld, encoded %lld: %s)\n", doc.fillRatio(),
              mean(begins), qlonglong(bytes), qlonglong(encoded), bytes == encoded ? "equal" : "DIFFERENT");
}

Json frameOf(Json strokes) {
  return {
      {"v", 1},
      {"w", 160},
      {"h", 160},
      {"layers", Json::array({Json{{"name", std::string(10 << 20, 'x')}, {"strokes", std::move(strokes)}}})}};
}

void loading() {
  // A record at the cap, as the editor makes it: loaded, then drawn.
  std::mt19937_64 rng(92);
  LayerDoc source(
      Runtime::system(), QStringLiteral("char"), 160, 160, 5,
      LayerDocOptions{.frames = {QStringLiteral("stand"), QStringLiteral("walk")}, .persist = false});
  int n = 0;
  while (!source.overLimit()) {
    source.setFrame(source.frames()[n++ % 2]);
    drawPath(source, pointerPath(rng, 160, 200, 6, false));
  }
  Json frames = Json::object();
  for (const QString& f : source.frames())
    frames[f.toStdString()] = source.frameRecord(f);
  LayerDoc doc(
      Runtime::system(), QStringLiteral("char"), 160, 160, 5,
      LayerDocOptions{.frames = {QStringLiteral("stand"), QStringLiteral("walk")}, .persist = false});
  auto t0 = Clock::now();
  const bool refused = failed(doc.loadRecord(frames));
  const double load = msSince(t0);
  t0 = Clock::now();
  for (const QString& f : doc.frames())
    (void)doc.flatRGBA(f);
  std::printf("loading a record at the cap (%.0f KB, fill %.2f): %s in %.2f ms, drawn in %.2f ms\n",
              double(source.recordBytes()) / 1024, source.fillRatio(), refused ? "REFUSED" : "read", load,
              msSince(t0));

  // The hostile one: width and coordinates of 10^9, a million points, a 10 MB name.
  Json p = Json::array();
  p.get_ref<Json::array_t&>().resize(2'000'000, Json(1'000'000'000));
  Json hostile = {{"stand", frameOf(Json::array({Json{{"w", 1'000'000'000}, {"p", std::move(p)}}}))}};
  t0 = Clock::now();
  const bool hostileRefused = failed(doc.loadRecord(hostile));
  std::printf("a hostile record: %s in %.2f ms\n", hostileRefused ? "refused" : "LOADED", msSince(t0));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  runBenchmarks(&argc, argv, summary);
  beginNearCap();
  loading();
  return 0;
}
