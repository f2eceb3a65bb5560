// Item art in the frame: the sheet mesh drawn each frame while a note or drawing opens (peers: QPainter
// drawing the flat card face), what building an item's art costs once, against a frame's budget, and the
// worst frame of a floor at ratio 2 while throws arrive.
#include "bench/scene/art_bench.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/runtime.h"
#include "app/scene/envelope.h"
#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/sheet.h"
#include "app/scene/textures.h"
#include "app/scene/textures_jobs.h"
#include "bench/scene/frame_meter.h"
#include "tests/scene/scene_testing.h"

namespace {

constexpr double kW = 1280, kH = 720;
constexpr double kBudgetMs = 1000.0 / 60;
constexpr QRgb kPaper = 0xFFFFF4C2;

std::map<std::string, double> gMs;  // mean ms per call, by name
struct ArtCost {
  double cpuMs = 0, allCpuMs = 0, wakeups = 0;  // the building thread, every thread of the process
};
std::map<std::string, ArtCost> gArtCost;  // per item, by name

double processCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start, int64_t count) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(count);
}

QString longText() {
  QStringList lines;
  for (int i = 0; i < 14; ++i)
    lines << QStringLiteral("오늘은 바닥에 종이를 한 장 던져 본다. 잘 날아가라!");
  return lines.join(u' ');
}

// The note as the scene makes it on a 1280 x 720 floor: up to 460 high, opened at 1.25.
struct Note {
  explicit Note(double ratio)
      : art(textures::makeNoteArt(kPaper, longText(), false, 7919,
                                  Envelope{QStringLiteral("sakura"), QStringLiteral("flower")}, 460, ratio)),
        sheet(art.image, 8, 6, 7919, art.width, art.height) {}
  SheetArt art;
  Sheet sheet;
};

QImage canvas(double ratio) {
  QImage c(int(kW * ratio), int(kH * ratio), QImage::Format_ARGB32_Premultiplied);
  c.setDevicePixelRatio(ratio);
  c.fill(Qt::white);
  return c;
}

enum Pose { open, unfolding, ball };

SheetPose poseOf(Pose kind) {
  SheetPose p;
  p.x = kW / 2;
  p.y = 0.46 * kH;
  p.scale = 1.25;
  p.shadow = 1;
  if (kind == unfolding) {
    p.scale = 1.0;
    p.foldUp = 0.45;
    p.foldLeft = 0.3;
    p.tilt = 0.2;
    p.rot = 0.1;
  } else if (kind == ball) {
    p.scale = 1.0;
    p.crumple = 0.5;
    p.wrinkle = 1;
  }
  return p;
}

const char* kPoseNames[] = {"open", "unfolding", "crumpled drawing"};

// One sheet per frame, as the scene draws an item in lift, unfold, open or refold.
void BM_SheetFrame(benchmark::State& state) {
  const double ratio = double(state.range(0));
  const auto kind = Pose(state.range(1));
  QImage c = canvas(ratio);
  std::optional<Note> note;
  std::optional<Sheet> drawingSheet;
  const Sheet* sheet = nullptr;
  if (kind == ball) {
    QImage drawing(400, 300, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(QColor(90, 160, 220));
    const SheetArt art = textures::makeDrawingArt(0xFFFFFFFF, drawing, 11, 420, ratio);
    drawingSheet.emplace(art.image, 14, 12, 11, art.width, art.height);
    sheet = &*drawingSheet;
  } else {
    note.emplace(ratio);
    sheet = &note->sheet;
  }
  const SheetPose pose = poseOf(kind);
  QPainter p(&c);
  int64_t n = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sheet->render(p, pose));
    ++n;
  }
  gMs["sheet " + std::to_string(int(ratio)) + " " + kPoseNames[kind]] = msSince(start, n);
}

// The peers: QPainter drawing the same card face into the open sheet's rectangle, once with the mesh's very
// mapping (texel centres to the edges, anti-aliased) and once as a plain smooth blit.
void BM_CardBlit(benchmark::State& state) {
  const double ratio = double(state.range(0));
  const bool same = state.range(1) != 0;
  const Note note(ratio);
  QImage c = canvas(ratio);
  const SheetPose pose = poseOf(open);
  const QRectF target(pose.x - note.art.width * pose.scale / 2, pose.y - note.art.height * pose.scale / 2,
                      note.art.width * pose.scale, note.art.height * pose.scale);
  const double faceW = note.art.image.width() / 2.0, texH = note.art.image.height();
  const QRectF face = same ? QRectF(0.5, 0.5, faceW - 1, texH - 1) : QRectF(0, 0, faceW, texH);
  QPainter p(&c);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing, same);
  int64_t n = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    p.drawImage(target, note.art.image, face);
    ++n;
  }
  gMs[(same ? "same " : "blit ") + std::to_string(int(ratio))] = msSince(start, n);
}

// What one item's art costs when it enters the floor, at device pixel ratio 2.
void BM_ItemArt(benchmark::State& state) {
  const int what = int(state.range(0));
  QImage drawing(400, 300, QImage::Format_ARGB32_Premultiplied);
  drawing.fill(QColor(90, 160, 220));
  QImage photo(1280, 960, QImage::Format_ARGB32_Premultiplied);
  photo.fill(QColor(200, 120, 60));
  const QString text = longText();
  int64_t n = 0;
  FrameMeter meter;
  ArtCost cost;
  const double allCpu0 = processCpuMs();
  const auto start = Clock::now();
  for (auto _ : state) {
    meter.start();
    switch (what) {
      case 0: {  // a note: card, sheet and its folded floor picture
        const SheetArt art = textures::makeNoteArt(kPaper, text, false, int(n), std::nullopt, 460, 2);
        const Sheet sheet(art.image, 8, 6, int(n), art.width, art.height);
        SheetPose folded;
        folded.scale = 70 / (art.width / 2);
        folded.foldUp = folded.foldLeft = 1;
        benchmark::DoNotOptimize(sheet.renderSmall(folded, art.width / 2 * folded.scale + 12,
                                                   art.height / 2 * folded.scale + 12, 2));
        break;
      }
      case 1: {  // a drawing: card, sheet and its crumpled ball
        const SheetArt art = textures::makeDrawingArt(0xFFFFFFFF, drawing, int(n), 420, 2);
        const Sheet sheet(art.image, 14, 12, int(n), art.width, art.height);
        SheetPose crumpled;
        crumpled.scale = 50 / (std::sqrt(art.width * art.height) * 0.21 * 2.24);
        crumpled.crumple = 1;
        benchmark::DoNotOptimize(sheet.renderSmall(crumpled, 68, 68, 2));
        break;
      }
      case 2:  // a photo's five images, as large as the scene makes them on a 1280 x 720 floor
        benchmark::DoNotOptimize(
            textures::makePhotoArt(QStringLiteral("바닷가"), true, photo, int(n), 460, 420, 2));
        break;
      case 6: {  // the same, each a shape not seen before (a photo's back is kept by its shape)
        const QImage other = photo.copy(0, 0, 1280, 860 + 4 * int(n % 24));  // cards 1.3 px apart
        benchmark::DoNotOptimize(
            textures::makePhotoArt(QStringLiteral("바닷가"), true, other, int(n), 460, 420, 2));
        break;
      }
      case 3:  // an envelope picture of the picker, never cached (a new size each time)
        benchmark::DoNotOptimize(envelope::envelopeImage(
            Envelope{QStringLiteral("night"), QStringLiteral("star")}, kPaper, 100 + double(n % 1000), 2));
        break;
      case 4:  // a history thumbnail, 48 px, never cached (a new paper each time)
        benchmark::DoNotOptimize(envelope::envelopeImage(Envelope{}, kPaper - QRgb(n % 4096), 48, 2));
        break;
      case 5: {  // its peer: the same picture from a card at the full ratio
        const SheetArt art =
            textures::makeNoteArt(kPaper - QRgb(n % 4096), QString(), false, 7, Envelope{}, 216, 2);
        const Sheet sheet(art.image, 8, 6, 7, art.width, art.height);
        SheetPose pose;
        pose.scale = 0.9 * 48 / (art.width / 2);
        pose.foldUp = pose.foldLeft = 1;
        benchmark::DoNotOptimize(
            sheet.renderSmall(pose, 48, std::ceil(art.height / 2 * pose.scale + 0.06 * 48), 2));
        break;
      }
    }
    const FrameMeter::Sample sample = meter.stop();
    cost.cpuMs += sample.cpuMs;
    cost.wakeups += sample.wakeups;
    ++n;
  }
  static const char* names[] = {"note",
                                "drawing",
                                "photo",
                                "envelope picture",
                                "envelope thumbnail",
                                "thumbnail peer",
                                "photo of a new shape"};
  gMs[std::string("art ") + names[what]] = msSince(start, n);
  cost.allCpuMs = (processCpuMs() - allCpu0) / double(n);
  cost.cpuMs /= double(n);
  cost.wakeups /= double(n);
  gArtCost[names[what]] = cost;
  state.counters["wakeups"] = cost.wakeups;
}

struct StepClock final : ::Clock {
  qint64 ms = 1'000'000;
  qint64 nowMs() const override { return ms; }
  qint64 monoMs() const override { return ms; }
};

struct ThrowCosts {
  int frames = 0, arrivals = 0;
  double worstMs = 0, arrivalMeanMs = 0, otherP99Ms = 0;
  double worstCpuMs = 0, arrivalCpuMeanMs = 0;             // the main thread's own CPU time
  int standInFrames = 0;                                   // the most frames one item showed its stand-in
  double standInMean = 0;                                  // and the mean over the items
  double jobWallMean = 0, jobWallMax = 0, jobCpuMean = 0;  // one item's art on the worker
  double handOverMeanMs = 0, handOverMaxMs = 0;            // throwItem alone
};
ThrowCosts gThrows[2];  // art at once (the peer), art on the worker (the app)

// The app's worker thread, timing each job it runs: wall time and the worker's own CPU time.
class TimedWorker final : public ArtWorker {
 public:
  struct Times {
    std::mutex mutex;
    std::vector<double> wallMs, cpuMs;
  };
  explicit TimedWorker(std::shared_ptr<Times> times) : _times(std::move(times)) {}
  void post(std::function<void()> job) override {
    _inner->post([times = _times, job = std::move(job)] {
      timespec cpu0{}, cpu1{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
      const auto start = Clock::now();
      job();
      const double wall = msSince(start, 1);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
      const std::lock_guard lock(times->mutex);
      times->wallMs.push_back(wall);
      times->cpuMs.push_back(double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 +
                             double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6);
    });
  }
  bool runsInline() const override { return false; }

 private:
  std::unique_ptr<ArtWorker> _inner = ArtWorker::thread();
  std::shared_ptr<Times> _times;
};

// A floor of four at ratio 2 where a friend throws to another every half second, a note, a drawing and a
// photo in turn. Each item arrives between two frames, as the app hands it over. With art at once the frame
// after it waits for its art; with the app's worker the item shows a stand-in until its art is in.
void BM_ThrowFrames(benchmark::State& state) {
  constexpr double ratio = 2;
  const bool worker = state.range(0) != 0;
  constexpr int kFrames = 360, kEvery = 30;
  QImage drawing(400, 300, QImage::Format_ARGB32_Premultiplied);
  drawing.fill(QColor(90, 160, 220));
  QImage photo(1280, 960, QImage::Format_ARGB32_Premultiplied);
  photo.fill(QColor(200, 120, 60));
  std::vector<double> arrival, other, arrivalCpu, otherCpu;
  std::map<int, int> standIn;  // frames each item drew its stand-in
  std::vector<double> handOver;
  auto jobTimes = std::make_shared<TimedWorker::Times>();
  int handle = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StepClock clock;
    Runtime rt{clock, Runtime::system().timers, Runtime::system().rng, Runtime::system().secure};
    FloorScene scene(rt, 77);
    if (worker) scene.setArtWorker(std::make_unique<TimedWorker>(jobTimes));
    scene.resize(kW, kH, ratio);
    scene.setLocal(1, scenetest::block(0xFFF4C2C2, 50, 70));
    for (int id = 2; id <= 4; ++id) {
      scene.setRemote(id, scenetest::block(0xFFC2E0F4, 50, 70));
      scene.updateRemote(id, ScenePos{0.2 * id, 0, 1, QStringLiteral("idle")});
    }
    QImage c = canvas(ratio);
    FrameMeter meter;
    state.ResumeTiming();
    for (int i = 0; i < kFrames; ++i) {
      clock.ms += i % 3 == 0 ? 16 : 17;
      meter.start();
      const bool arrives = i % kEvery == 0;
      if (arrives) {
        SceneItem si;
        si.handle = ++handle;
        si.from = 2 + handle % 3;
        si.to = 2 + (handle + 1) % 3;
        switch (handle % 3) {
          case 0:
            si.kind = ItemKind::note;
            si.text = longText();
            break;
          case 1:
            si.kind = ItemKind::drawing;
            si.image = drawing;
            break;
          default:
            si.kind = ItemKind::photo;
            si.image = photo;
            si.text = QStringLiteral("바닷가");
            break;
        }
        const auto handStart = Clock::now();
        scene.throwItem(si);
        handOver.push_back(msSince(handStart, 1));
      }
      scene.update(1.0 / 60);
      c.fill(Qt::white);
      {
        QPainter p(&c);
        scene.paint(p);
      }
      const FrameMeter::Sample cost = meter.stop();
      (arrives ? arrival : other).push_back(cost.wallMs);
      (arrives ? arrivalCpu : otherCpu).push_back(cost.cpuMs);
      for (const auto& item : scene.inspect().items.all())
        if (item->artJob) ++standIn[item->src.handle];
    }
  }
  ThrowCosts t;
  t.frames = int(arrival.size() + other.size());
  t.arrivals = int(arrival.size());
  for (double ms : arrival) {
    t.arrivalMeanMs += ms / double(arrival.size());
    t.worstMs = std::max(t.worstMs, ms);
  }
  std::sort(other.begin(), other.end());
  if (!other.empty()) {
    t.worstMs = std::max(t.worstMs, other.back());
    t.otherP99Ms = other[std::min(other.size() - 1, size_t(0.99 * double(other.size())))];
  }
  for (double ms : arrivalCpu) {
    t.arrivalCpuMeanMs += ms / double(arrivalCpu.size());
    t.worstCpuMs = std::max(t.worstCpuMs, ms);
  }
  for (double ms : otherCpu)
    t.worstCpuMs = std::max(t.worstCpuMs, ms);
  for (double ms : handOver) {
    t.handOverMeanMs += ms / double(handOver.size());
    t.handOverMaxMs = std::max(t.handOverMaxMs, ms);
  }
  for (const auto& [h, frames] : standIn) {
    t.standInFrames = std::max(t.standInFrames, frames);
    t.standInMean += double(frames) / double(standIn.size());
  }
  {
    const std::lock_guard lock(jobTimes->mutex);
    const size_t jobs = jobTimes->wallMs.size();
    for (size_t i = 0; i < jobs; ++i) {
      t.jobWallMean += jobTimes->wallMs[i] / double(jobs);
      t.jobWallMax = std::max(t.jobWallMax, jobTimes->wallMs[i]);
      t.jobCpuMean += jobTimes->cpuMs[i] / double(jobs);
    }
  }
  gThrows[worker ? 1 : 0] = t;
  state.counters["worst_ms"] = t.worstMs;
  state.counters["arrival_ms"] = t.arrivalMeanMs;
}

BENCHMARK(BM_SheetFrame)
    ->ArgsProduct({{1, 2}, {open, unfolding, ball}})
    ->ArgNames({"dpr", "pose"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);
BENCHMARK(BM_CardBlit)
    ->ArgsProduct({{1, 2}, {1, 0}})
    ->ArgNames({"dpr", "same_mapping"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);
BENCHMARK(BM_ThrowFrames)->Arg(0)->Arg(1)->ArgName("worker")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ItemArt)->DenseRange(0, 6)->ArgName("kind")->Unit(benchmark::kMillisecond)->MinTime(0.3);

void timedGrains() {
  const auto start = Clock::now();
  SceneAssets::load().waitForFinished();
  gMs["grains"] = msSince(start, 1);
}

}  // namespace

void buildGrains() {
  timedGrains();
}

void printArtSummary(const std::map<int, double>& floorMeanMs) {
  if (gMs.empty()) return;
  if (gMs.count("grains"))
    std::printf("grains (128x128 paper, 64x64 film), built once: %.3f ms\n", gMs["grains"]);
  for (int ratio : {1, 2}) {
    const std::string r = std::to_string(ratio);
    const double blit = gMs.count("blit " + r) ? gMs["blit " + r] : 0;
    const double same = gMs.count("same " + r) ? gMs["same " + r] : 0;
    for (const char* pose : kPoseNames) {
      const std::string key = "sheet " + r + " " + pose;
      if (!gMs.count(key)) continue;
      const double ms = gMs[key];
      std::printf("sheet mesh at dpr %d, %s: %.3f ms a frame, %.1f%% of a 60 Hz frame", ratio, pose, ms,
                  100 * ms / kBudgetMs);
      if (same > 0 && blit > 0)
        std::printf(
            "; %.2fx QPainter drawing the flat card the same way (%.3f ms), %.2fx a plain blit (%.3f ms)",
            ms / same, same, ms / blit, blit);
      if (floorMeanMs.count(ratio))
        std::printf("; with the 8-character floor %.3f ms, %.1f%%", floorMeanMs.at(ratio) + ms,
                    100 * (floorMeanMs.at(ratio) + ms) / kBudgetMs);
      std::printf("\n");
    }
  }
  for (int worker : {0, 1}) {
    const ThrowCosts& t = gThrows[worker];
    if (t.frames == 0) continue;
    std::printf(
        "throws at dpr 2, a note, a drawing or a photo every 0.5 s, %d frames, art %s: worst frame %.3f ms; "
        "the %d frames an item arrived mean %.3f ms; the others p99 %.3f ms; main-thread CPU: worst frame "
        "%.3f ms, arrival frames mean %.3f ms",
        t.frames, worker ? "on the worker" : "made at once (the peer)", t.worstMs, t.arrivals,
        t.arrivalMeanMs, t.otherP99Ms, t.worstCpuMs, t.arrivalCpuMeanMs);
    std::printf("; handing an item over %.3f ms mean, %.3f ms at most", t.handOverMeanMs, t.handOverMaxMs);
    if (worker)
      std::printf(
          "; an item showed its stand-in for at most %d frames, %.1f on average; its art on the worker took "
          "%.3f ms mean (CPU %.3f ms), %.3f ms at most",
          t.standInFrames, t.standInMean, t.jobWallMean, t.jobCpuMean, t.jobWallMax);
    std::printf("\n");
  }
  if (gThrows[1].frames > 0) {
    std::printf(
        "  goal: no frame waits for item art (the worst under a 60 Hz frame, 16.7 ms): wall %s, CPU %s",
        gThrows[1].worstMs < kBudgetMs ? "met" : "missed",
        gThrows[1].worstCpuMs < kBudgetMs ? "met" : "missed");
    if (gThrows[0].frames > 0)
      std::printf("; worst frame %.2fx the peer's wall, %.2fx its CPU",
                  gThrows[1].worstMs / std::max(gThrows[0].worstMs, 1e-9),
                  gThrows[1].worstCpuMs / std::max(gThrows[0].worstCpuMs, 1e-9));
    std::printf("\n");
  }
  for (const char* what :
       {"note", "drawing", "photo", "photo of a new shape", "envelope picture", "envelope thumbnail"}) {
    const std::string key = std::string("art ") + what;
    if (!gMs.count(key)) continue;
    const ArtCost& c = gArtCost[what];
    std::printf(
        "art, %s at dpr 2, built once: %.3f ms (%.2f of a 60 Hz frame); goal under 8 ms: %s; CPU of the "
        "building thread %.3f ms, of all threads %.3f ms; raster pool wake-ups %.1f\n",
        what, gMs[key], gMs[key] / kBudgetMs, gMs[key] < 8 ? "met" : "missed", c.cpuMs, c.allCpuMs,
        c.wakeups);
  }
  if (gMs.count("art envelope thumbnail") && gMs.count("art thumbnail peer"))
    std::printf(
        "  the 48 px thumbnail from a card fine enough for it: %.2fx its peer from a card at the full ratio "
        "(%.3f ms)\n",
        gMs["art envelope thumbnail"] / gMs["art thumbnail peer"], gMs["art thumbnail peer"]);
}
