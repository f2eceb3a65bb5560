// The stroke rasteriser against QPainter on the same strokes, after checking it against the
// reference pixel for pixel.
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/draw/render.h"
#include "tests/draw/render_reference.h"
#include "tests/draw/stroke_gen.h"

namespace {

struct Config {
  const char* name;
  int side;     // canvas is side x side pixels
  int widthPx;  // brush
};

const Config kConfigs[] = {{"160/5px", 160, 5}, {"512/8px", 512, 8}, {"512/28px", 512, 28}};

const std::vector<RStroke>& strokesFor(int cfg) {
  static std::map<int, std::vector<RStroke>> cache;
  auto it = cache.find(cfg);
  if (it != cache.end()) return it->second;
  const Config& c = kConfigs[cfg];
  StrokeGen gen{.w = c.side,
                .h = c.side,
                .minWidth = c.widthPx * 16,
                .maxWidth = c.widthPx * 16,
                .maxPoints = 60,
                .minPoints = 2,
                .speed = c.side / 2,
                .wild = false};
  return cache[cfg] = gen.make(std::uint64_t(1000 + cfg), 40);
}

Rgba drawOurs(int side, const std::vector<RStroke>& strokes, Mask& mask) {
  Rgba buf(std::size_t(side) * std::size_t(side) * 4, 0);
  for (const RStroke& s : strokes) {
    mask.reset();
    mask.stroke(s);
    render::applyStroke(buf.data(), side, mask, s);
  }
  return buf;
}

QPainterPath pathOf(const RStroke& s) {
  const auto P = [&](int i) {
    return QPointF(s.p[std::size_t(2 * i)] / 16.0, s.p[std::size_t(2 * i + 1)] / 16.0);
  };
  const int n = s.pointCount();
  QPainterPath path(P(0));
  path.lineTo((P(0) + P(1)) / 2);
  for (int i = 2; i < n; ++i)
    path.quadTo(P(i - 1), (P(i - 1) + P(i)) / 2);
  path.lineTo(P(n - 1));
  return path;
}

void BM_Ours(benchmark::State& state) {
  const int cfg = int(state.range(0));
  const std::vector<RStroke>& strokes = strokesFor(cfg);
  Mask mask(kConfigs[cfg].side, kConfigs[cfg].side);
  for (auto _ : state)
    benchmark::DoNotOptimize(drawOurs(kConfigs[cfg].side, strokes, mask));
  state.SetLabel(kConfigs[cfg].name);
}

void BM_QPainter(benchmark::State& state) {
  const int cfg = int(state.range(0));
  const Config& c = kConfigs[cfg];
  std::vector<std::pair<QPainterPath, QPen>> paths;
  for (const RStroke& s : strokesFor(cfg)) {
    QPen pen(QColor(QString::fromStdString(s.c)), s.w / 16.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    paths.emplace_back(pathOf(s), pen);
  }
  QImage img(c.side, c.side, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& [path, pen] : paths)
      p.strokePath(path, pen);
    p.end();
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetLabel(c.name);
}

// Medians of interleaved repetitions: both peers see the same machine load.
BENCHMARK(BM_Ours)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_QPainter)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

QByteArray sha256(const Rgba& buf) {
  return QCryptographicHash::hash(
             QByteArrayView(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size())),
             QCryptographicHash::Sha256)
      .toHex()
      .left(16);
}

// The benchmark means nothing unless the fast rasteriser draws exactly what the reference does.
bool checkDigests() {
  bool ok = true;
  for (int cfg = 0; cfg < 3; ++cfg) {
    const Config& c = kConfigs[cfg];
    Mask mask(c.side, c.side);
    const QByteArray ours = sha256(drawOurs(c.side, strokesFor(cfg), mask));
    const QByteArray want = sha256(ref::rasterise(c.side, c.side, strokesFor(cfg)));
    std::printf("digest %-9s ours %s reference %s %s\n", c.name, ours.constData(), want.constData(),
                ours == want ? "equal" : "DIFFERENT");
    ok = ok && ours == want;
  }
  return ok;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      const int cfg = name.back() - '0';
      if (name.rfind("BM_Ours", 0) == 0) _ours[cfg] = r.GetAdjustedRealTime();
      if (name.rfind("BM_QPainter", 0) == 0) _qp[cfg] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double goals[] = {1.5, 1.5, 3.0};
    for (int cfg = 0; cfg < 3; ++cfg) {
      if (!_ours.count(cfg) || !_qp.count(cfg)) continue;
      const double ratio = _ours[cfg] / _qp[cfg];
      std::printf("rasteriser / QPainter %-9s %.2fx (goal %.1fx: %s)\n", kConfigs[cfg].name, ratio,
                  goals[cfg], ratio <= goals[cfg] ? "met" : "missed");
    }
  }

 private:
  std::map<int, double> _ours, _qp;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int nargs = int(args.size());
  benchmark::Initialize(&nargs, args.data());
  if (!checkDigests()) {
    std::fprintf(stderr, "the rasteriser differs from the reference; no timing\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
