// A 1280x720 floor of 8 walking characters with particles, speech bubbles, status marks, waves and hearts;
// the same floor busy with items: 40 resting (my stack among them), 4 in the air and one note of mine open
// over the veil; and the busy floor with the door in use: two friends behind it, a pile of 6 for each in
// front of it, a third friend going in and out, cards delivered and thrown in. The cost of a frame as the
// home screen's view makes it (step, paint into its kept frame, what changed put into the window) at device
// pixel ratio 1 and 2: wall time and the main thread's own CPU time, their p99 and share of a 60 Hz frame,
// and how often the raster engine woke its thread pool; the peer is the bare blit of the 8 sprites. A still
// floor counts the pool's wake-ups when nothing moves. A resting floor, two characters breathing over 0, 50
// or 150 notes lying still (and a door with full piles), weighs what the notes cost a frame and hold; the
// same notes unopened in my stack, where the newest wiggle by turns over the buried rest, show what they cost
// and that a longer stack costs no more than its nine wiggling notes alone.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/config/fonts.h"
#include "app/core/runtime.h"
#include "app/gfx/blur.h"
#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/kept_frame.h"
#include "app/scene/paper_bg.h"
#include "app/scene/stamps.h"
#include "bench/scene/art_bench.h"
#include "bench/scene/frame_meter.h"
#include "bench/support/times_reporter.h"
#include "tests/scene/floor_cast.h"
#include "tests/scene/scene_probe.h"

using namespace floor_scene;

namespace {

constexpr double kW = 1280, kH = 720;
constexpr int kFrames = 600;  // of the bare blit
constexpr double kBudgetMs = 1000.0 / 60;
constexpr int kResting = 40, kAirborne = 4;
constexpr int kPile = 6;
constexpr int kWiggling = 9;  // the notes of my stack that wiggle, however long it is

enum class Kind { characters, busy, door, crowded };  // crowded: busy with 150 resting
constexpr int kCrowded = 150;

using floor_cast::doll;

// The wall clock of the replayed walks, moved by hand.
struct ReplayClock final : Clock {
  qint64 wallMs = 1'000'000;
  qint64 nowMs() const override { return wallMs; }
  qint64 monoMs() const override { return wallMs; }
};

// The floor as a view would drive it, with a wall clock of its own for the replayed walks.
struct BenchFloor {
  BenchFloor(double ratio, Kind kind)
      : scene(rt, 1234), probe(scene), busy(kind != Kind::characters), door(kind == Kind::door) {
    scene.resize(kW, kH, ratio);
    if (door) {  // 7 and 8 are away: behind the door from the start
      scene.setCharDoor(7, true);
      scene.setCharDoor(8, true);
    }
    const QRgb colours[] = {0xFFF4C2C2, 0xFFC2E0F4, 0xFFC8F4C2, 0xFFF4E6C2,
                            0xFFE0C2F4, 0xFFC2F4EE, 0xFFF4C2E6, 0xFFD8D8D8};
    scene.setLocal(1, doll(colours[0]));
    scene.setName(1, QStringLiteral("나"));
    for (int id = 2; id <= 8; ++id) {
      scene.setRemote(id, doll(colours[id - 1]));
      scene.setName(id, QStringLiteral("친구 %1").arg(id));
      scene.updateRemote(id, ScenePos{0.1 + 0.11 * id, 0, 1, QStringLiteral("idle")});
    }
    // A status mark on most of the floor: the own invisible rim, badges and the away marks.
    const Status statuses[] = {Status::invisible, Status::busy,   Status::dnd, Status::away,
                               Status::online,    Status::online, Status::dnd, Status::busy};
    for (int id = 1; id <= 8; ++id)
      scene.setStatus(id, statuses[id - 1], id != 5);  // the fifth is offline
    if (!busy) return;
    // 40 items at rest (150 crowded): 10 of mine in the stack, the rest at friends' feet; one note of mine
    // lies open.
    const int resting = kind == Kind::crowded ? kCrowded : kResting;
    for (int h = 1; h <= resting; ++h)
      scene.placeItem(floor_cast::item(h, 2 + h % 7, h <= 10 ? 1 : 2 + (h * 3) % 7, h <= 10));
    SceneItem open = floor_cast::item(resting + 2, 3, 1, true);
    scene.placeItem(open);
    scene.update(0);
    probe.openAlone(open.handle);
    for (int i = 0; i < 120; ++i)  // lift and unfold
      scene.update(1.0 / 60);
    nextHandle = resting + 10;
    if (!door) return;
    for (int owner : {7, 8}) {
      QList<PileItem> pile;
      for (int k = 0; k < kPile; ++k)
        pile.push_back(waiting(owner));
      scene.setPile(owner, pile);
    }
    scene.update(1.0 / 60);
  }

  PileItem waiting(int owner) { return floor_cast::pileCard(owner, ++pileSeq); }

  // What the door floor adds each frame: friend 6 goes behind the door and comes out again; every 1.5 s a
  // card of a pile is delivered and a new one thrown in, so the piles stay at 6.
  void doorWork(int i) {
    if (!door) return;
    if (i % 240 == 0) scene.setCharDoor(6, i / 240 % 2 == 0);
    if (i % 90 == 45) {
      const int owner = i / 90 % 2 == 0 ? 7 : 8;
      if (const std::optional<scenetest::PileView> pile = probe.pile(owner)) {
        for (const scenetest::PileCard& e : pile->cards)
          if (!e.leaving) {
            scene.deliverPile(owner, {e.id});
            break;
          }
      }
      scene.throwPile(1, owner, waiting(owner));
    }
  }

  // What a frame does that is not the floor's own work: new throws (their art is made once, as they
  // arrive) and landed throws taken away, so that 40 rest and 4 are in the air.
  void arrive() {
    if (!busy) return;
    int airborne = 0;
    for (auto it = thrown.begin(); it != thrown.end();) {
      const std::optional<scenetest::ItemView> item = probe.item(*it);
      if (!item || item->phase == Ph::floor) {
        scene.removeItem(*it);
        it = thrown.erase(it);
      } else {
        ++airborne;
        ++it;
      }
    }
    for (; airborne < kAirborne; ++airborne) {
      const int h = ++nextHandle;
      scene.throwItem(floor_cast::item(h, 2 + h % 7, 2 + (h * 5) % 7, false));
      thrown.insert(h);
    }
  }

  void frame(int i) {
    clock.wallMs += i % 3 == 0 ? 16 : 17;
    if (i % 6 == 0)  // each remote walks to and fro across the floor, reporting every 100 ms
      for (int id = 2; id <= 8; ++id) {
        const double fx = 0.5 + 0.4 * std::sin(0.004 * double(clock.wallMs) / 3 + id);
        scene.updateRemote(id, ScenePos{fx, 0, 1, QStringLiteral("walk")});
      }
    if (i % 20 == 0) probe.sparkles(5, 100 + 150 * (i / 20 % 8), kH - 60);
    if (i % 120 == 60) probe.lift(1, 90);  // a drop with its dust
    // Chat bubbles come and go (about three at a time), friends wave and send hearts.
    if (i % 100 == 0) scene.say(2 + i / 100 % 7, QStringLiteral("오늘 바닥에 같이 있자! 뭐 하고 있었어?"));
    if (i % 90 == 30) scene.emote(2 + i / 90 % 7, Emote::wave);
    if (i % 75 == 10) scene.emote(2 + i / 75 % 7, Emote::heart);
    scene.update(1.0 / 60);
  }

  ReplayClock clock;
  Runtime rt{clock, Runtime::system().timers, Runtime::system().rng, Runtime::system().secure};
  ProbedScene scene;
  FloorSceneProbe probe;
  bool busy, door;
  int nextHandle = 0;
  int pileSeq = 0;
  std::set<int> thrown;
};

QImage canvas(double ratio) {
  QImage c(int(kW * ratio), int(kH * ratio), QImage::Format_ARGB32_Premultiplied);
  c.setDevicePixelRatio(ratio);
  return c;
}

// What the home screen's view does with a frame: paints it into its kept frame, which puts the room back
// only where the last frame drew, and puts what changed into the window (the image here). The peers:
// POND_BENCH_KEEP=0 paints every frame whole into the window, over the room put back whole;
// POND_BENCH_FOLD=0 does that and puts the veil over the whole canvas too.
bool gKeep = true, gFoldVeil = true;

struct ViewCanvas {
  explicit ViewCanvas(double ratio) : ratio(ratio), window(canvas(ratio)) {}
  // Answers the share of the window's pixels the frame put there.
  double paint(FloorScene& scene) {
    room.fit(QSizeF(kW, kH), kH, ratio);
    if (!gKeep || !gFoldVeil) {
      QPainter p(&window);
      scene.paint(p, room, gFoldVeil);
      return 1;
    }
    const QRegion changed = kept.paint(scene, room);
    if (countChanged) {
      // Of the pixels put back, those that differ from the frame before: what the frame had to redo at
      // the least, whatever its tiles.
      for (const QRect& r : changed)
        for (int y = r.top(); y <= r.bottom(); ++y) {
          const auto* was = reinterpret_cast<const QRgb*>(window.constScanLine(y));
          const auto* now = reinterpret_cast<const QRgb*>(kept.image().constScanLine(y));
          for (int x = r.left(); x <= r.right(); ++x)
            differed += was[x] != now[x];
        }
    }
    QPainter p(&window);
    kept.show(p, changed);
    double area = 0;
    for (const QRect& r : changed)
      area += double(r.width()) * r.height();
    return area / (double(window.width()) * window.height());
  }
  double ratio;
  QImage window;
  paper_bg::Room room;
  KeptFrame kept;
  bool countChanged = false;  // counts the pixels that changed (untimed frames only)
  double differed = 0;
};

struct Costs {
  int frames = 0;
  double meanMs = 0, p99Ms = 0, cpuMeanMs = 0, cpuP99Ms = 0, wakeups = 0, stillWakeups = -1;
  double particles = 0, bubbles = 0, waves = 0, items = 0, airborne = 0, cards = 0, doorOpen = 0;
  double veilFolded = 0,
         plainShare = 0;                 // frames that folded the veil, and the share of tiles put back plain
  double changed = 0;                    // the share of the window a frame put back
  double blurs = 0;                      // blurred masks made a frame
  double maskBytes = 0, stampBytes = 0;  // what the blurred masks and the floor's small pictures held at most
};
std::map<std::pair<Kind, int>, Costs> gCosts;  // by (floor, device pixel ratio)
double gBareMs = 0;

double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(0.99 * double(v.size())))];
}

void runFloor(benchmark::State& state, Kind kind) {
  const double ratio = double(state.range(0));
  const int frames = int(state.range(1));
  std::vector<double> frameMs, cpuMs;
  double wakeups = 0;
  Costs sums;
  FrameMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    // Every run starts without blurred masks: a run repeats the last one frame for frame, and would find
    // every mask made.
    BlurMask::clearCache();
    BenchFloor floor(ratio, kind);
    state.ResumeTiming();
    ViewCanvas c(ratio);
    for (int i = 0; i < frames; ++i) {
      floor.arrive();
      floor.doorWork(i);
      meter.start();
      floor.frame(i);
      const qint64 blurs = BlurMask::cacheStats().made;
      const double changed = c.paint(floor.scene);
      const FrameMeter::Sample cost = meter.stop();
      sums.blurs += double(BlurMask::cacheStats().made - blurs);
      sums.maskBytes = std::max(sums.maskBytes, double(BlurMask::cacheStats().bytes));
      sums.stampBytes = std::max(sums.stampBytes, double(floor_scene::stampBytes()));
      sums.changed += changed;
      frameMs.push_back(cost.wallMs);
      cpuMs.push_back(cost.cpuMs);
      wakeups += cost.wakeups;
      const scenetest::Snapshot snap = floor.probe.snap();
      sums.particles += double(snap.particles.size());
      sums.bubbles += double(snap.bubbles.size());
      for (const scenetest::CharView& c : snap.chars)
        sums.waves += c.waveLeft > 0 ? 1 : 0;
      sums.items += double(snap.items.size());
      for (const scenetest::ItemView& item : snap.items)
        sums.airborne +=
            item.phase == Ph::prep || item.phase == Ph::windup || item.phase == Ph::flight ? 1 : 0;
      for (const scenetest::PileView& pile : snap.piles)
        sums.cards += double(pile.cards.size());
      sums.doorOpen += snap.door.open > 0.02 ? 1 : 0;
      const floor_scene::Floor::VeilStats& veil = floor.scene.model().lastVeil;
      if (veil.tiles > 0 && !veil.all) {
        sums.veilFolded += 1;
        sums.plainShare += double(veil.plain) / veil.tiles;
      }
    }
    benchmark::DoNotOptimize(c.window.constBits());
  }
  const double n = double(frameMs.size());
  Costs costs;
  costs.frames = int(frameMs.size());
  for (size_t i = 0; i < frameMs.size(); ++i) {
    costs.meanMs += frameMs[i] / n;
    costs.cpuMeanMs += cpuMs[i] / n;
  }
  costs.p99Ms = p99(frameMs);
  costs.cpuP99Ms = p99(cpuMs);
  costs.wakeups = wakeups / n;
  costs.particles = sums.particles / n;
  costs.bubbles = sums.bubbles / n;
  costs.waves = sums.waves / n;
  costs.items = sums.items / n;
  costs.airborne = sums.airborne / n;
  costs.cards = sums.cards / n;
  costs.doorOpen = sums.doorOpen / n;
  costs.veilFolded = sums.veilFolded / n;
  costs.plainShare = sums.veilFolded > 0 ? sums.plainShare / sums.veilFolded : 0;
  costs.changed = sums.changed / n;
  costs.blurs = sums.blurs / n;
  costs.maskBytes = sums.maskBytes;
  costs.stampBytes = sums.stampBytes;
  costs.stillWakeups = gCosts[{kind, int(ratio)}].stillWakeups;
  gCosts[{kind, int(ratio)}] = costs;
  state.counters["mean_ms"] = costs.meanMs;
  state.counters["p99_ms"] = costs.p99Ms;
  state.counters["cpu_mean_ms"] = costs.cpuMeanMs;
  state.counters["cpu_p99_ms"] = costs.cpuP99Ms;
  state.counters["wakeups"] = costs.wakeups;
  state.counters["budget_share"] = costs.meanMs / kBudgetMs;
}

// The same floor with nothing moving: frames that paint what the last one did.
void BM_StillFloor(benchmark::State& state) {
  const double ratio = double(state.range(0));
  const auto kind = Kind(state.range(1));
  double wakeups = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BenchFloor floor(ratio, kind);
    for (int i = 0; i < 300; ++i)  // let walks, throws and bubbles settle
      floor.scene.update(1.0 / 60);
    state.ResumeTiming();
    ViewCanvas c(ratio);
    FrameMeter meter;
    for (int i = 0; i < 120; ++i, ++n) {
      meter.start();
      floor.scene.update(1.0 / 60);
      c.paint(floor.scene);
      wakeups += meter.stop().wakeups;
    }
  }
  gCosts[{kind, int(ratio)}].stillWakeups = wakeups / n;
  state.counters["wakeups"] = wakeups / n;
}

// The heap in use, mapped blocks included.
double heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

// Two characters breathing where they stand, `notes` notes at rest at their feet; with `door`, two friends
// behind the door with a full pile each; with `mine`, the notes are mine, unopened, in my stack.
struct RestingFloor {
  RestingFloor(double ratio, int notes, bool door, bool mine) : scene(rt, 99), view(ratio) {
    scene.resize(kW, kH, ratio);
    scene.setLocal(1, doll(0xFFF4C2C2));
    scene.setRemote(2, doll(0xFFC2E0F4));
    probe.standStill(500);
    scene.updateRemote(2, ScenePos{0.6, 0, 1, QStringLiteral("idle")});
    if (door)
      for (int owner : {3, 4}) {
        scene.setRemote(owner, doll(0xFFC8F4C2));
        scene.setCharDoor(owner, true);
        QList<PileItem> pile;
        for (int k = 0; k < kPile; ++k)
          pile.push_back(floor_cast::pileCard(owner, owner * 100 + k));
        scene.setPile(owner, pile);
      }
    settle();
    // What one note brings includes the floor's picture of the still things, made once for all of them:
    // a note's own share is what each further note adds.
    double before = heapBytes();
    // Notes only (handles 2 and 3 of every 4), from one to the other; unless `mine`, none in a stack.
    for (int k = 0, h = 2; k < notes; ++k, h += h % 4 == 2 ? 1 : 3) {
      scene.placeItem(floor_cast::item(h, 2, 1, mine));
      if (k == 0) {
        settle();
        first = heapBytes() - before;
        before = heapBytes();
      }
    }
    settle();
    held = notes > 1 ? (heapBytes() - before) / (notes - 1) : first;
  }
  // Settled and painted once: what a note holds includes the pictures a frame keeps of it.
  void settle() {
    for (int i = 0; i < 240; ++i)
      scene.update(1.0 / 60);
    view.paint(scene);
  }

  ReplayClock clock;
  Runtime rt{clock, Runtime::system().timers, Runtime::system().rng, Runtime::system().secure};
  ProbedScene scene;
  FloorSceneProbe probe{scene};
  ViewCanvas view;
  double first = 0;  // bytes the first note brought
  double held = 0;   // bytes each further note holds
};

struct Resting {
  double cpuMeanMs = 0, wallMeanMs = 0, changed = 0, heldPerNote = 0, heldFirst = 0;
  double differed = 0;  // the share of the window's pixels that changed a frame
};
std::map<std::tuple<int, int, bool, bool>, Resting> gResting;  // by (pixel ratio, notes, door, mine)

// Every floor of one pixel ratio and door built first, then stepped and painted by turns in short runs, so
// that the machine's drift (clock, caches, other processes) falls on each alike: the ratios compare
// sub-millisecond frames.
void BM_RestingFloors(benchmark::State& state) {
  const double ratio = double(state.range(0));
  const bool door = state.range(1) != 0;
  constexpr int kRounds = 15, kRunFrames = 40;
  struct Case {
    int notes;
    bool mine;
  };
  std::vector<Case> cases{{0, false}, {50, false}, {150, false}};
  // Nine of mine: the fan and the heap's three tops, all of which wiggle, with nothing buried under them.
  if (!door) cases.insert(cases.end(), {{kWiggling, true}, {50, true}, {150, true}});
  std::vector<Resting> results(cases.size());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BlurMask::clearCache();
    std::vector<std::unique_ptr<RestingFloor>> floors;
    for (const Case& c : cases)
      floors.push_back(std::make_unique<RestingFloor>(ratio, c.notes, door, c.mine));
    state.ResumeTiming();
    for (int round = 0; round < kRounds; ++round)
      for (size_t k = 0; k < floors.size(); ++k) {
        RestingFloor& floor = *floors[k];
        Resting& r = results[k];
        FrameMeter meter;
        for (int i = 0; i < kRunFrames; ++i) {
          meter.start();
          floor.scene.update(1.0 / 60);
          r.changed += floor.view.paint(floor.scene);
          const FrameMeter::Sample cost = meter.stop();
          r.cpuMeanMs += cost.cpuMs;
          r.wallMeanMs += cost.wallMs;
        }
      }
    for (size_t k = 0; k < floors.size(); ++k) {
      results[k].heldPerNote = floors[k]->held;
      results[k].heldFirst = floors[k]->first;
    }
    n += kRounds * kRunFrames;
    // Then, untimed, what each frame really changed.
    state.PauseTiming();
    constexpr int kCounted = 240;
    for (size_t k = 0; k < floors.size(); ++k) {
      ViewCanvas& view = floors[k]->view;
      view.countChanged = true;
      view.differed = 0;
      for (int i = 0; i < kCounted; ++i) {
        floors[k]->scene.update(1.0 / 60);
        view.paint(floors[k]->scene);
      }
      view.countChanged = false;
      results[k].differed = view.differed / kCounted / (double(view.window.width()) * view.window.height());
    }
    state.ResumeTiming();
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    Resting r = results[k];
    r.cpuMeanMs /= n;
    r.wallMeanMs /= n;
    r.changed /= n;
    gResting[{int(ratio), cases[k].notes, door, cases[k].mine}] = r;
  }
}

void BM_FloorFrame(benchmark::State& state) {
  runFloor(state, Kind::characters);
}

void BM_BusyFloorFrame(benchmark::State& state) {
  runFloor(state, Kind::busy);
}

void BM_DoorFloorFrame(benchmark::State& state) {
  runFloor(state, Kind::door);
}

void BM_CrowdedFloorFrame(benchmark::State& state) {
  runFloor(state, Kind::crowded);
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
    gBareMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
  }
}

// The eight-character floor at ratio 1 runs over 10,000 frames, so that its p99 means something.
BENCHMARK(BM_FloorFrame)
    ->Args({1, 3400})
    ->Args({2, 600})
    ->ArgNames({"dpr", "frames"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BusyFloorFrame)
    ->Args({1, 600})
    ->Args({2, 600})
    ->ArgNames({"dpr", "frames"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DoorFloorFrame)
    ->Args({1, 600})
    ->Args({2, 600})
    ->ArgNames({"dpr", "frames"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CrowdedFloorFrame)
    ->Args({2, 600})
    ->ArgNames({"dpr", "frames"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_StillFloor)
    ->ArgsProduct({{1, 2}, {int(Kind::characters), int(Kind::busy), int(Kind::door)}})
    ->ArgNames({"dpr", "floor"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RestingFloors)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"dpr", "door"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_BareSprites)->Unit(benchmark::kMillisecond)->Iterations(3);

// The goals: mean and p99 of a frame by (floor, pixel ratio).
struct Goal {
  double meanMs, p99Ms;
};
const std::map<std::pair<Kind, int>, Goal> kGoals = {{{Kind::characters, 1}, {2, 4}},
                                                     {{Kind::busy, 2}, {8, 16}},
                                                     {{Kind::door, 2}, {8, 16}},
                                                     {{Kind::crowded, 2}, {8, 16}}};

void summary(const TimesReporter&) {
  for (const auto& [key, c] : gCosts) {
    const auto [kind, ratio] = key;
    if (c.frames == 0) continue;
    switch (kind) {
      case Kind::door:
        std::printf(
            "door floor 1280x720 at dpr %d, the busy floor with two friends behind the door, %.1f cards in "
            "their piles (open %.0f%% of the frames)",
            ratio, c.cards, 100 * c.doorOpen);
        break;
      case Kind::crowded:
      case Kind::busy:
        std::printf(
            "%s floor 1280x720 at dpr %d, the 8 characters with %.1f items (%.1f in the air) and a note of "
            "mine open over the veil",
            kind == Kind::crowded ? "crowded" : "busy", ratio, c.items, c.airborne);
        break;
      case Kind::characters:
        std::printf(
            "floor 1280x720 at dpr %d, 8 walking characters with 7 status marks (on average %.1f particles, "
            "%.1f bubbles, %.1f waves)",
            ratio, c.particles, c.bubbles, c.waves);
        break;
    }
    std::printf(
        ", %d frames: wall mean %.3f ms, p99 %.3f ms (%.1f%% of a 60 Hz frame); main-thread CPU mean %.3f "
        "ms, "
        "p99 %.3f ms; raster pool wake-ups %.2f a frame",
        c.frames, c.meanMs, c.p99Ms, 100 * c.meanMs / kBudgetMs, c.cpuMeanMs, c.cpuP99Ms, c.wakeups);
    if (c.stillWakeups >= 0) std::printf(", %.2f a still frame", c.stillWakeups);
    if (c.veilFolded > 0)
      std::printf(
          "; the veil folded into the room in %.0f%% of the frames, %.1f%% of the canvas put back plain",
          100 * c.veilFolded, 100 * c.plainShare);
    std::printf(
        "; %.1f%% of the window put back a frame; %.2f blurred masks made a frame; kept at most %.1f MB of "
        "blurred masks and %.1f MB of small pictures\n",
        100 * c.changed, c.blurs, c.maskBytes / (1 << 20), c.stampBytes / (1 << 20));
    if (const auto goal = kGoals.find(key); goal != kGoals.end())
      std::printf("  goal: mean under %.0f ms and p99 under %.0f ms over at least %d frames: %s\n",
                  goal->second.meanMs, goal->second.p99Ms, kind == Kind::characters ? 10000 : 1800,
                  c.meanMs < goal->second.meanMs && c.p99Ms < goal->second.p99Ms ? "met" : "missed");
  }
  auto mean = [](Kind kind, int ratio) {
    auto it = gCosts.find({kind, ratio});
    return it == gCosts.end() ? 0.0 : it->second.meanMs;
  };
  const Kind chars = Kind::characters;
  if (gBareMs > 0 && mean(chars, 1) > 0)
    std::printf("bare blit of the 8 sprites at dpr 1: %.3f ms a frame; the floor costs %.1fx that\n", gBareMs,
                mean(chars, 1) / gBareMs);
  for (int ratio : {1, 2}) {
    if (mean(chars, ratio) > 0 && mean(Kind::busy, ratio) > 0)
      std::printf("at dpr %d the items add %.3f ms (the busy floor costs %.2fx the characters alone)\n",
                  ratio, mean(Kind::busy, ratio) - mean(chars, ratio),
                  mean(Kind::busy, ratio) / mean(chars, ratio));
    if (mean(Kind::busy, ratio) > 0 && mean(Kind::door, ratio) > 0)
      std::printf(
          "at dpr %d the door and piles add %.3f ms (everything together costs %.2fx the busy floor)\n",
          ratio, mean(Kind::door, ratio) - mean(Kind::busy, ratio),
          mean(Kind::door, ratio) / mean(Kind::busy, ratio));
  }
  if (mean(chars, 1) > 0 && mean(chars, 2) > 0)
    std::printf("dpr 2 costs %.2fx dpr 1\n", mean(chars, 2) / mean(chars, 1));
  for (const auto& [key, r] : gResting) {
    const auto [ratio, notes, door, mine] = key;
    std::printf(
        "resting floor at dpr %d%s, two characters breathing over %d %s: main-thread CPU mean %.3f ms a "
        "frame "
        "(wall %.3f ms), %.2f%% of the window put back a frame",
        ratio, door ? " with the door and two full piles" : "", notes,
        mine ? "unopened notes of mine in my stack" : "notes at rest", r.cpuMeanMs, r.wallMeanMs,
        100 * r.changed);
    std::printf(" (%.3f%% changed)", 100 * r.differed);
    if (notes > 0)
      std::printf("; %.1f KB held a note (the first with the still layer: %.1f KB)", r.heldPerNote / 1024,
                  r.heldFirst / 1024);
    std::printf("\n");
    const auto empty = gResting.find({ratio, 0, door, false});
    if (notes == 0 || empty == gResting.end() || !(empty->second.cpuMeanMs > 0)) continue;
    const double ratioCpu = r.cpuMeanMs / empty->second.cpuMeanMs;
    if (mine) {  // the fan and the top of the heap wiggle by turns, with sparkles
      std::printf(
          "  goal: my stack of %d within 1.5x the empty floor (CPU), its wiggles included: %.2fx, %s\n",
          notes, ratioCpu, ratioCpu <= 1.5 ? "met" : "missed");
      // What the goal leaves for the wiggles, against what they change: the glow's pulse and the hop
      // change every frame, whatever the floor keeps.
      if (empty->second.differed > 0)
        std::printf(
            "  its wiggles change %.0fx the pixels the empty floor's breathing changes a frame (%.0f device "
            "pixels), in the %.3f ms the goal leaves them\n",
            r.differed / empty->second.differed,
            (r.differed - empty->second.differed) * kW * kH * ratio * ratio, 0.5 * empty->second.cpuMeanMs);
      for (const int fewer : {kWiggling, 50}) {
        const auto shorter = gResting.find({ratio, fewer, door, true});
        if (notes <= fewer || shorter == gResting.end() || !(shorter->second.cpuMeanMs > 0)) continue;
        const double growth = r.cpuMeanMs / shorter->second.cpuMeanMs;
        std::printf(
            "  goal: my stack of %d within 1.2x my stack of %d%s (what lies buried costs nothing): %.2fx, "
            "%s\n",
            notes, fewer, fewer == kWiggling ? ", its wiggling notes alone" : "", growth,
            growth <= 1.2 ? "met" : "missed");
      }
      continue;
    }
    std::printf(
        "  goal: a frame over %d resting notes within 1.2x the empty floor's (CPU): %.2fx, %s; held a "
        "note under 100 KB: %s\n",
        notes, ratioCpu, ratioCpu <= 1.2 ? "met" : "missed", r.heldPerNote < 100 * 1024 ? "met" : "missed");
  }
  std::map<int, double> floorMs;
  for (int ratio : {1, 2})
    if (mean(chars, ratio) > 0) floorMs[ratio] = mean(chars, ratio);
  printArtSummary(floorMs);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  fonts::registerRound();
  buildGrains();
  gFoldVeil = qEnvironmentVariable("POND_BENCH_FOLD") != QStringLiteral("0");
  gKeep = qEnvironmentVariable("POND_BENCH_KEEP") != QStringLiteral("0");
  std::printf("the veil %s; %s\n", gFoldVeil ? "folded into the room" : "over the whole canvas",
              gKeep && gFoldVeil ? "the last frame kept, what changed put back"
                                 : "every frame painted whole over the room");
  runBenchmarks(&argc, argv, summary);
  return 0;
}
