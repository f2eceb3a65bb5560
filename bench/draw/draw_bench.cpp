// The stroke rasteriser against QPainter on the same strokes, after checking it against the
// reference pixel for pixel; then the drawing document's cost per pointer move and per commit.
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "app/draw/layer_doc.h"
#include "bench/draw/pointer_paths.h"
#include "bench/support/times_reporter.h"

#include "app/draw/render.h"
#include "tests/draw/render_reference.h"
#include "tests/draw/stroke_gen.h"

using draw::Layer;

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

// Our time over QPainter's: at most 1.0x with the throw drawing's 8 px brush and 2.0x with its widest,
// 28 px; the character's small canvas has no goal of its own.
void summary(const TimesReporter& t) {
  const double goals[] = {0, 1.0, 2.0};
  for (int cfg = 0; cfg < 3; ++cfg) {
    char ours[32], qp[32];
    std::snprintf(ours, sizeof ours, "BM_Ours/%d", cfg);
    std::snprintf(qp, sizeof qp, "BM_QPainter/%d", cfg);
    const double ratio = t.ratio(ours, qp);
    if (ratio <= 0) continue;
    if (goals[cfg] > 0)
      std::printf("rasteriser / QPainter %-9s %.2fx (goal at most %.1fx: %s)\n", kConfigs[cfg].name, ratio,
                  goals[cfg], ratio <= goals[cfg] ? "met" : "missed");
    else
      std::printf("rasteriser / QPainter %-9s %.2fx\n", kConfigs[cfg].name, ratio);
  }
}

// ---- the document: per-point update and commit latency ----

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Each pointer move on the 512 x 512 drawing with a 28 px brush, including the refresh of the
// image the pad shows.
void perPoint() {
  std::mt19937_64 rng(77);
  LayerDoc doc(Runtime::system(), QStringLiteral("throw"), 512, 512, 28,
               LayerDocOptions{.bake = true, .sendsRecord = false});
  doc.addLayer();
  for (int i = 0; i < 30; ++i)
    drawPath(doc, pointerPath(rng, 512, 80, 12, true));
  doc.select(QStringLiteral("L1"));
  (void)doc.frameImage(doc.frame());
  std::vector<double> times;
  for (int k = 0; k < 6; ++k) {
    const std::vector<QPointF> pts = pointerPath(rng, 512, 600, 12, true);
    doc.begin(pts[0]);
    (void)doc.frameImage(doc.frame());
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const auto t0 = Clock::now();
      doc.extend(pts[i]);
      (void)doc.frameImage(doc.frame());
      times.push_back(msSince(t0));
    }
    doc.end();
  }
  double sum = 0;
  for (double t : times)
    sum += t;
  const double p99 = percentile(times, 0.99);
  std::printf("per-point update 512/28px: mean %.3f ms, p99 %.3f ms over %zu moves (goal p99 < 1 ms: %s)\n",
              sum / double(times.size()), p99, times.size(), p99 < 1.0 ? "met" : "missed");
}

// Ending a stroke (and showing the result) as the drawing fills up, against rebuilding the layers
// from their strokes, which a commit that dropped every layer buffer would cost.
void commitLatency() {
  std::mt19937_64 rng(78);
  LayerDoc doc(Runtime::system(), QStringLiteral("throw"), 512, 512, 8,
               LayerDocOptions{.bake = true, .sendsRecord = false});
  doc.addLayer();
  doc.addLayer();
  int n = 0;
  for (double level : {0.25, 0.5, 0.9}) {
    while (doc.fillRatio() < level) {
      doc.select(doc.layers()[n++ % 3].id);
      drawPath(doc, pointerPath(rng, 512, 100, 12, true));
    }
    std::vector<double> commits, begins;
    for (int k = 0; k < 12; ++k) {
      doc.select(doc.layers()[n++ % 3].id);
      const std::vector<QPointF> pts = pointerPath(rng, 512, 100, 12, true);
      const auto b0 = Clock::now();
      doc.begin(pts[0]);
      begins.push_back(msSince(b0));
      for (std::size_t i = 1; i < pts.size(); ++i)
        doc.extend(pts[i]);
      (void)doc.frameImage(doc.frame());
      const auto t0 = Clock::now();
      doc.end();
      (void)doc.frameImage(doc.frame());
      commits.push_back(msSince(t0));
      doc.undo();  // stay at the level
      doc.redo();
    }
    double worst = 0, sum = 0, beginSum = 0;
    for (double t : commits) {
      worst = std::max(worst, t);
      sum += t;
    }
    for (double t : begins)
      beginSum += t;
    // The peer: every visible layer of the frame rasterised again from its strokes.
    const auto t0 = Clock::now();
    Mask mask(512, 512);
    for (const Layer& l : doc.layers()) {
      Rgba buf(512 * 512 * 4, 0);
      if (const StrokeList list = l.at(doc.frame()))
        for (const StrokeRef& s : *list) {
          mask.reset();
          mask.stroke(*s);
          render::applyStroke(buf.data(), 512, mask, *s);
        }
      benchmark::DoNotOptimize(buf.data());
    }
    const double rebuild = msSince(t0);
    std::printf(
        "commit at %.0f%% of the cap (fill %.2f): mean %.2f ms, worst %.2f ms; rebuilding the layers %.1f ms "
        "(%.0fx); begin %.2f ms%s\n",
        level * 100, doc.fillRatio(), sum / double(commits.size()), worst, rebuild,
        rebuild / std::max(sum / double(commits.size()), 1e-3), beginSum / double(begins.size()),
        level > 0.8 ? (worst < 50 ? " (goal < 50 ms: met)" : " (goal < 50 ms: missed)") : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // A run narrowed to some benchmarks leaves out the document's figures, which take a while.
  bool narrowed = false;
  for (int i = 1; i < argc; ++i)
    narrowed = narrowed || std::strncmp(argv[i], "--benchmark_filter=", 19) == 0;
  // Medians of interleaved repetitions: both peers see the same machine load.
  const bool ran = runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"}, [] {
    if (checkDigests()) return true;
    std::fprintf(stderr, "the rasteriser differs from the reference; no timing\n");
    return false;
  });
  if (!ran) return 1;
  if (narrowed) return 0;
  perPoint();
  commitLatency();
  return 0;
}
