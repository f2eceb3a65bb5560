// The drawing pad during a long stroke on a five-layer drawing: from one pointer move on the canvas to its
// repainted region on screen, against repainting the same regions of a widget from one flat image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include "app/ui/draw_canvas.h"
#include "bench/draw/pointer_paths.h"
#include "bench/support/times_reporter.h"

namespace {

struct Config {
  const char* name;
  int side;     // the drawing is side x side pixels
  int view;     // the canvas is view pixels wide
  int brushPx;  // brush size
  bool frames;  // the character's two frames (an onion skin under the drawing)
};

const Config kConfigs[] = {{"char 160 in 260 / 5px", 160, 260, 5, true},
                           {"throw 512 in 448 / 28px", 512, 448, 28, false}};

// A document of five layers with strokes on each (and on both frames), the middle layer active.
std::shared_ptr<LayerDoc> fiveLayers(const Config& c) {
  LayerDocOptions options;
  options.persist = false;
  if (c.frames) options.frames = {QStringLiteral("stand"), QStringLiteral("walk")};
  auto doc = std::make_shared<LayerDoc>(Runtime::system(), QStringLiteral("pad"), c.side, c.side, c.brushPx,
                                        options);
  std::mt19937_64 rng(91);
  for (int i = 1; i < LayerDoc::kMaxLayers; ++i)
    doc->addLayer();
  for (const QString& frame : doc->frames()) {
    doc->setFrame(frame);
    for (const auto& l : doc->layers()) {
      doc->select(l.id);
      for (int k = 0; k < 4; ++k)
        drawPath(*doc, pointerPath(rng, c.side, 60, c.side / 20.0, true));
    }
  }
  doc->setFrame(doc->frames().first());
  doc->select(doc->layers()[2].id);
  return doc;
}

// A long wandering stroke in view pixels, a few pixels per move as a hand gives them.
std::vector<QPointF> longStroke(const Config& c) {
  std::mt19937_64 rng(92);
  return pointerPath(rng, c.view, 3000, 6, true);
}

// What the event loop does next: the posted events, the window's repaint among them.
void repaintNow(QWidget&) {
  QCoreApplication::sendPostedEvents();
}

void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// The pad: a shown window holding the canvas.
struct Pad {
  std::shared_ptr<LayerDoc> doc;
  QWidget window;
  DrawCanvas* canvas;
  std::vector<QPointF> path;
  std::size_t next = 0;

  explicit Pad(const Config& c) : doc(fiveLayers(c)), path(longStroke(c)) {
    canvas = new DrawCanvas(doc, &window);
    canvas->setTransparent(true);
    canvas->setGeometry(0, 0, c.view, canvas->heightForWidth(c.view));
    window.resize(canvas->size());
    window.show();
    QCoreApplication::processEvents();
  }
  // Ends the stroke and takes it back, so every run draws on the same drawing; starts the next.
  void restart() {
    if (next > 0) {
      send(canvas, QEvent::MouseButtonRelease, path[next - 1], Qt::LeftButton, Qt::NoButton);
      doc->undo();
      repaintNow(window);
    }
    send(canvas, QEvent::MouseButtonPress, path[0], Qt::LeftButton, Qt::LeftButton);
    repaintNow(window);
    next = 1;
  }
  void moveOnce() {
    send(canvas, QEvent::MouseMove, path[next++], Qt::NoButton, Qt::LeftButton);
    repaintNow(window);
  }
};

// What the runs share, made on first use and gone before the application.
struct Shared {
  std::map<int, std::unique_ptr<Pad>> pads;
  std::map<int, std::vector<QRect>> regions;
  std::map<int, std::unique_ptr<QWidget>> flats;
};
Shared* shared = nullptr;

Pad& padFor(int cfg) {
  auto& p = shared->pads[cfg];
  if (!p) p = std::make_unique<Pad>(kConfigs[cfg]);
  return *p;
}

// Counts the paint events and keeps their rectangles.
class PaintLog : public QObject {
 public:
  std::vector<QRect> rects;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
};

// The regions the pad repaints along the stroke, for the peer to repaint the same.
const std::vector<QRect>& strokeRegions(int cfg) {
  auto& cache = shared->regions;
  auto it = cache.find(cfg);
  if (it != cache.end()) return it->second;
  Pad pad(kConfigs[cfg]);
  PaintLog log;
  pad.restart();
  pad.canvas->installEventFilter(&log);
  while (pad.next < pad.path.size())
    pad.moveOnce();
  pad.canvas->removeEventFilter(&log);
  return cache[cfg] = log.rects;
}

void BM_PadMove(benchmark::State& state) {
  const int cfg = int(state.range(0));
  Pad& pad = padFor(cfg);
  PaintLog log;
  pad.restart();
  pad.canvas->installEventFilter(&log);
  double area = 0;
  for (auto _ : state) {
    if (pad.next == pad.path.size()) {
      state.PauseTiming();
      pad.restart();
      state.ResumeTiming();
    }
    pad.moveOnce();
  }
  pad.canvas->removeEventFilter(&log);
  for (const QRect& r : log.rects)
    area += double(r.width()) * r.height();
  state.counters["paints"] = benchmark::Counter(double(log.rects.size()), benchmark::Counter::kAvgIterations);
  state.counters["px"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
  state.SetLabel(kConfigs[cfg].name);
}

// The peer: one flat picture of the drawing, scaled into the canvas as the pad scales its frame.
class FlatView : public QWidget {
 public:
  QImage image;
  double scale = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, image.width(), image.height()), image);
  }
};

void BM_FlatRepaint(benchmark::State& state) {
  const int cfg = int(state.range(0));
  const Config& c = kConfigs[cfg];
  const std::vector<QRect>& regions = strokeRegions(cfg);
  auto& window = shared->flats[cfg];
  if (!window) {
    window = std::make_unique<QWidget>();
    auto* view = new FlatView;
    view->setParent(window.get());
    const auto doc = fiveLayers(c);
    view->image = doc->frameImage(doc->frame()).copy();
    view->scale = double(c.view) / c.side;
    view->setGeometry(0, 0, c.view, c.view);
    window->resize(view->size());
    window->show();
    QCoreApplication::processEvents();
  }
  QWidget* view = window->findChild<FlatView*>();
  PaintLog log;
  view->installEventFilter(&log);
  std::size_t i = 0;
  for (auto _ : state) {
    view->update(regions[i++ % regions.size()]);
    repaintNow(*window);
  }
  view->removeEventFilter(&log);
  double area = 0;
  for (const QRect& r : log.rects)
    area += double(r.width()) * r.height();
  state.counters["paints"] = benchmark::Counter(double(log.rects.size()), benchmark::Counter::kAvgIterations);
  state.counters["px"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
  state.SetLabel(c.name);
}

// The document's share of a move: the point added, rasterised and composited, and the frame's image
// brought up to date, without any widget.
void BM_DocPoint(benchmark::State& state) {
  const int cfg = int(state.range(0));
  const Config& c = kConfigs[cfg];
  auto doc = fiveLayers(c);
  const std::vector<QPointF> path = longStroke(c);
  const double scale = double(c.view) / c.side;
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == 0 || i == path.size()) {
      state.PauseTiming();
      if (i > 0) {
        doc->end();
        doc->undo();
      }
      doc->begin(path[0] / scale);
      (void)doc->frameImage(doc->frame());
      i = 1;
      state.ResumeTiming();
    }
    doc->extend(path[i++] / scale);
    benchmark::DoNotOptimize(doc->frameImage(doc->frame()).constBits());
  }
  state.SetLabel(c.name);
}

BENCHMARK(BM_PadMove)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FlatRepaint)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DocPoint)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The worst moves matter to a hand: the 99th percentile over whole strokes.
double p99Move(int cfg) {
  Pad& pad = padFor(cfg);
  std::vector<double> ms;
  for (int round = 0; round < 2; ++round) {
    pad.restart();
    while (pad.next < pad.path.size()) {
      const auto t0 = std::chrono::steady_clock::now();
      pad.moveOnce();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, std::size_t(0.99 * double(ms.size())))];
}

void summary(const TimesReporter& t) {
  constexpr double kFrameMs = 1000.0 / 60;
  for (int cfg = 0; cfg < 2; ++cfg) {
    char pad[32], flat[32];
    std::snprintf(pad, sizeof pad, "BM_PadMove/%d", cfg);
    std::snprintf(flat, sizeof flat, "BM_FlatRepaint/%d", cfg);
    const double ratio = t.ratio(pad, flat);
    if (ratio <= 0) continue;
    const double meanMs = t.real(pad) / 1000.0, p99 = p99Move(cfg);
    const std::size_t regions = strokeRegions(cfg).size();
    char doc[32];
    std::snprintf(doc, sizeof doc, "BM_DocPoint/%d", cfg);
    std::printf(
        "pad move / flat repaint, %s: %.2fx (goal 1.5x: %s); a move %.3f ms, p99 %.3f ms "
        "(goal under %.1f ms: %s), of which the document %.3f ms; %zu regions\n",
        kConfigs[cfg].name, ratio, ratio <= 1.5 ? "met" : "missed", meanMs, p99, kFrameMs,
        p99 < kFrameMs ? "met" : "missed", t.real(doc) / 1000.0, regions);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Repetitions of the two interleaved, so both see the same machine load.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int nargs = int(args.size());
  Shared fixtures;
  shared = &fixtures;
  runBenchmarks(&nargs, args.data(), summary);
  shared = nullptr;
  return 0;
}
