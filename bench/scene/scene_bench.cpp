// A 1280x720 floor of 8 walking characters with particles, speech bubbles, status marks, waves and hearts:
// the cost of a frame (step plus paint) at device pixel ratio 1 and 2, its p99 and its share of a 60 Hz
// frame; the peer is the bare blit of the 8 sprites.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "app/config/fonts.h"
#include "app/scene/floor_scene.h"
#include "bench/scene/art_bench.h"
#include "tests/scene/scene_probe.h"

namespace {

constexpr double kW = 1280, kH = 720;
constexpr int kFrames = 600;
constexpr double kBudgetMs = 1000.0 / 60;

std::shared_ptr<const SpriteImages> doll(QRgb colour) {
  // A 200 x 280 doll drawn at 50 x 70: both frames, an outline and a face, like a real character.
  auto s = std::make_shared<SpriteImages>();
  for (QImage* frame : {&s->stand, &s->walk}) {
    *frame = QImage(200, 280, QImage::Format_ARGB32_Premultiplied);
    frame->fill(Qt::transparent);
    QPainter p(frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3B, 0x3A, 0x36), 6));
    p.setBrush(QColor::fromRgba(colour));
    p.drawEllipse(QRectF(40, 10, 120, 120));
    p.drawRoundedRect(QRectF(50, 120, 100, 110), 30, 30);
    const double step = frame == &s->walk ? 20 : 0;
    p.drawLine(QPointF(80 - step, 230), QPointF(75 - step, 272));
    p.drawLine(QPointF(120 + step, 230), QPointF(125 + step, 272));
  }
  s->bounds = sprite::alphaBounds(s->stand).united(sprite::alphaBounds(s->walk));
  return s;
}

// The floor as a view would drive it, with a wall clock of its own for the replayed walks.
struct Floor {
  explicit Floor() : scene(1234), probe(scene) {
    scene.setWallClock([this] { return wallMs; });
    scene.resize(kW, kH, 1);
    const QRgb colours[] = {0xFFF4C2C2, 0xFFC2E0F4, 0xFFC8F4C2, 0xFFF4E6C2,
                            0xFFE0C2F4, 0xFFC2F4EE, 0xFFF4C2E6, 0xFFD8D8D8};
    scene.setLocal(1, doll(colours[0]));
    scene.setName(1, QStringLiteral("나"));
    for (int id = 2; id <= 8; ++id) {
      scene.setRemote(id, doll(colours[id - 1]));
      scene.setName(id, QStringLiteral("친구 %1").arg(id));
    }
    // A status mark on most of the floor: the own invisible rim, badges and the away marks.
    const char* statuses[] = {"invisible", "busy", "dnd", "away", "offline", "online", "dnd", "busy"};
    for (int id = 1; id <= 8; ++id)
      scene.setStatus(id, QString::fromLatin1(statuses[id - 1]));
  }

  void frame(int i) {
    wallMs += i % 3 == 0 ? 16 : 17;
    if (i % 6 == 0)  // each remote walks to and fro across the floor, reporting every 100 ms
      for (int id = 2; id <= 8; ++id) {
        const double fx = 0.5 + 0.4 * std::sin(0.004 * double(wallMs) / 3 + id);
        scene.updateRemote(id, ScenePos{fx, 0, 1, QStringLiteral("walk")});
      }
    if (i % 20 == 0) probe.sparkles(5, 100 + 150 * (i / 20 % 8), kH - 60);
    if (i % 120 == 60) probe.local().y = 90;  // a drop with its dust
    // Chat bubbles come and go (about three at a time), friends wave and send hearts.
    if (i % 100 == 0) scene.say(2 + i / 100 % 7, QStringLiteral("오늘 바닥에 같이 있자! 뭐 하고 있었어?"));
    if (i % 90 == 30) scene.emote(2 + i / 90 % 7, QStringLiteral("wave"));
    if (i % 75 == 10) scene.emote(2 + i / 75 % 7, QStringLiteral("heart"));
    scene.update(1.0 / 60);
  }

  qint64 wallMs = 1'000'000;
  FloorScene scene;
  FloorSceneProbe probe;
};

QImage canvas(double ratio) {
  QImage c(int(kW * ratio), int(kH * ratio), QImage::Format_ARGB32_Premultiplied);
  c.setDevicePixelRatio(ratio);
  return c;
}

struct Costs {
  double meanMs = 0, p99Ms = 0, particles = 0, bubbles = 0, waves = 0;
};
std::map<int, Costs> g_costs;  // by device pixel ratio
double g_bareMs = 0;

void BM_FloorFrame(benchmark::State& state) {
  const double ratio = double(state.range(0));
  std::vector<double> frameMs;
  double particles = 0, bubbles = 0, waves = 0;
  for (auto _ : state) {
    Floor floor;
    QImage c = canvas(ratio);
    floor.scene.resize(kW, kH, ratio);
    for (int i = 0; i < kFrames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      floor.frame(i);
      c.fill(Qt::transparent);
      {
        QPainter p(&c);
        floor.scene.paint(p);
      }
      frameMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      particles += double(floor.probe.particles().size());
      bubbles += double(floor.probe.says().size());
      for (int id : floor.probe.charIds())
        waves += floor.probe.chr(id)->waveT > 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(c.constBits());
  }
  std::vector<double> sorted = frameMs;
  std::sort(sorted.begin(), sorted.end());
  Costs costs;
  for (double ms : frameMs)
    costs.meanMs += ms / double(frameMs.size());
  costs.p99Ms = sorted[std::min(sorted.size() - 1, size_t(0.99 * double(sorted.size())))];
  costs.particles = particles / double(frameMs.size());
  costs.bubbles = bubbles / double(frameMs.size());
  costs.waves = waves / double(frameMs.size());
  g_costs[int(ratio)] = costs;
  state.counters["mean_ms"] = costs.meanMs;
  state.counters["p99_ms"] = costs.p99Ms;
  state.counters["budget_share"] = costs.meanMs / kBudgetMs;
}

// The peer: what the floor cannot do with less, the 8 sprites blitted at their size, no step.
void BM_BareSprites(benchmark::State& state) {
  const std::shared_ptr<const SpriteImages> s = doll(0xFFF4C2C2);
  QImage c = canvas(1);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      c.fill(Qt::transparent);
      QPainter p(&c);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      for (int k = 0; k < 8; ++k)
        p.drawImage(QRectF(100 + 140 * k, kH - 70, 33, 70), s->stand, QRectF(s->bounds));
    }
    g_bareMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
  }
}

BENCHMARK(BM_FloorFrame)->Arg(1)->Arg(2)->ArgName("dpr")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareSprites)->Unit(benchmark::kMillisecond)->Iterations(3);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [ratio, c] : g_costs)
      std::printf(
          "floor 1280x720 at dpr %d, 8 walking characters with 7 status marks (on average %.1f particles, "
          "%.1f bubbles, %.1f waves), %d frames: mean %.3f ms, p99 %.3f ms, %.1f%% of a 60 Hz frame (16.7 "
          "ms)\n",
          ratio, c.particles, c.bubbles, c.waves, kFrames, c.meanMs, c.p99Ms, 100 * c.meanMs / kBudgetMs);
    if (g_bareMs > 0 && g_costs.count(1))
      std::printf("bare blit of the 8 sprites at dpr 1: %.3f ms a frame; the floor costs %.1fx that\n",
                  g_bareMs, g_costs[1].meanMs / g_bareMs);
    if (g_costs.count(1) && g_costs.count(2))
      std::printf("dpr 2 costs %.2fx dpr 1\n", g_costs[2].meanMs / g_costs[1].meanMs);
    std::map<int, double> floorMs;
    for (const auto& [ratio, c] : g_costs)
      floorMs[ratio] = c.meanMs;
    printArtSummary(floorMs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  fonts::registerRound();
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
