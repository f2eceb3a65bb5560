// A bent 300x400 paper sheet of 24x32 cells (1,536 triangles): our rasteriser against two QPainter ways,
// the strong one (each triangle filled with the image as a transformed brush, antialiasing off: no seams)
// and the obvious one (clip to each triangle, set the transform, draw the image), with the seams each
// leaves. Goal: at least twice as fast as the strong peer, with no seams. The ratio comes from short
// rounds that take turns between the contestants and are timed by CPU clocks, so that a loaded machine
// slows both alike and preemption is not counted.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/gfx/mesh.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kCols = 24, kRows = 32;
constexpr double kW = 300, kH = 400;
constexpr int kCanvasW = 480, kCanvasH = 560;

QImage paperTexture() {
  QImage tex(int(kW), int(kH), QImage::Format_ARGB32_Premultiplied);
  tex.fill(QColor(0xFF, 0xF4, 0xC2));
  QPainter p(&tex);
  p.setPen(QPen(QColor(0x78, 0x96, 0xC8), 1));
  for (int y = 48; y < kH - 13; y += 23)
    p.drawLine(0, y, int(kW), y);
  p.setPen(QPen(QColor(0xE6, 0x6E, 0x6E), 1));
  p.drawLine(19, 0, 19, int(kH));
  p.setPen(QColor(0x3A, 0x34, 0x46));
  for (int i = 0; i < 14; ++i)
    p.drawText(26, 44 + 23 * i, QStringLiteral("a note on paper, line %1").arg(i + 1));
  return tex;
}

// Where grid vertex (i, j) lands: the sheet turned a little and gently bent.
QPointF vertex(int i, int j) {
  const double x = kW * i / kCols - kW / 2, y = kH * j / kRows - kH / 2;
  const double bx = x + 4 * std::sin(y / 50), by = y + 6 * std::sin(x / 40);
  const double a = 0.15;
  return QPointF(kCanvasW / 2 + bx * std::cos(a) - by * std::sin(a),
                 kCanvasH / 2 + bx * std::sin(a) + by * std::cos(a));
}

struct Tri {
  QPointF p[3];
  QPointF uv[3];
  QRgb light[3];
};

std::vector<Tri> triangles() {
  std::vector<Tri> out;
  auto corner = [](int i, int j, QPointF* p, QPointF* uv, QRgb* light) {
    *p = vertex(i, j);
    *uv = QPointF(kW * i / kCols, kH * j / kRows);
    const int l = 235 + int(20 * std::sin(i * 0.4 + j * 0.2));  // a soft light across the sheet
    *light = qRgba(l, l, l, 255);
  };
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kCols; ++i) {
      const int ci[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (const auto& t : ci) {
        Tri tri;
        for (int k = 0; k < 3; ++k)
          corner(t[k][0], t[k][1], &tri.p[k], &tri.uv[k], &tri.light[k]);
        out.push_back(tri);
      }
    }
  return out;
}

Vertices vertices(bool lit) {
  Vertices v;
  for (const Tri& t : triangles())
    for (int k = 0; k < 3; ++k)
      v.add(float(t.p[k].x()), float(t.p[k].y()), float(t.uv[k].x()), float(t.uv[k].y()),
            lit ? t.light[k] : 0xFFFFFFFF);
  return v;
}

// The affine map that takes the triangle's texture corners to its screen corners.
QTransform textureToScreen(const Tri& t) {
  const QPointF a = t.uv[0], b = t.uv[1], c = t.uv[2];
  const double det = (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
  const QPointF pb = t.p[1] - t.p[0], pc = t.p[2] - t.p[0];
  const double ub = b.x() - a.x(), vb = b.y() - a.y(), uc = c.x() - a.x(), vc = c.y() - a.y();
  // Screen = p0 + M (uv − a), with M solved from the two edges.
  const double m11 = (pb.x() * vc - pc.x() * vb) / det, m21 = (pc.x() * ub - pb.x() * uc) / det;
  const double m12 = (pb.y() * vc - pc.y() * vb) / det, m22 = (pc.y() * ub - pb.y() * uc) / det;
  const double dx = t.p[0].x() - m11 * a.x() - m21 * a.y(), dy = t.p[0].y() - m12 * a.x() - m22 * a.y();
  return QTransform(m11, m12, m21, m22, dx, dy);
}

void drawWithQPainter(QPainter& p, const std::vector<Tri>& tris, const QImage& tex) {
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  for (const Tri& t : tris) {
    QPainterPath path;
    path.moveTo(t.p[0]);
    path.lineTo(t.p[1]);
    path.lineTo(t.p[2]);
    path.closeSubpath();
    p.save();
    p.setClipPath(path);
    p.setTransform(textureToScreen(t));
    p.drawImage(0, 0, tex);
    p.restore();
  }
}

// The strong peer: the texture as a brush under the triangle's affine map, filled without antialiasing, so
// shared edges are filled once.
void drawWithImageBrush(QPainter& p, const std::vector<Tri>& tris, const QImage& tex) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setPen(Qt::NoPen);
  QBrush brush(tex);
  for (const Tri& t : tris) {
    brush.setTransform(textureToScreen(t));
    p.setBrush(brush);
    p.drawConvexPolygon(t.p, 3);
  }
}

// Pixels at least two pixels inside the sheet's outline that are not fully covered.
int seams(const QImage& drawn) {
  QPolygonF outline;
  for (int i = 0; i <= kCols; ++i)
    outline << vertex(i, 0);
  for (int j = 1; j <= kRows; ++j)
    outline << vertex(kCols, j);
  for (int i = kCols - 1; i >= 0; --i)
    outline << vertex(i, kRows);
  for (int j = kRows - 1; j > 0; --j)
    outline << vertex(0, j);
  QImage inside(drawn.size(), QImage::Format_Alpha8);
  inside.fill(0);
  {
    QPainter p(&inside);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(outline);
  }
  int count = 0;
  for (int y = 2; y < drawn.height() - 2; ++y)
    for (int x = 2; x < drawn.width() - 2; ++x) {
      bool deep = true;
      for (int dy = -2; dy <= 2 && deep; ++dy)
        for (int dx = -2; dx <= 2 && deep; ++dx)
          deep = inside.constScanLine(y + dy)[x + dx] != 0;
      if (deep && qAlpha(drawn.pixel(x, y)) != 255) ++count;
    }
  return count;
}

QImage canvas() {
  QImage c(kCanvasW, kCanvasH, QImage::Format_ARGB32_Premultiplied);
  c.fill(Qt::transparent);
  return c;
}

int gSeamsOurs = -1, gSeamsQt = -1, gSeamsBrush = -1;
QImage gOursUnlit, gBrush;

// The largest and the mean difference of any channel where both images are opaque.
std::pair<int, double> difference(const QImage& a, const QImage& b) {
  int worst = 0;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (qAlpha(p) != 255 || qAlpha(q) != 255) continue;
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        worst = std::max(worst, std::abs(d));
        sum += std::abs(d);
        ++n;
      }
    }
  return {worst, n ? sum / double(n) : 0};
}

void BM_MeshRasteriser(benchmark::State& state) {
  const QImage tex = paperTexture();
  const ImageShader shader(tex, TileMode::clamp, TileMode::clamp);
  const Vertices v = vertices(state.range(0) != 0);
  QImage c = canvas();
  QPainter p(&c);
  for (auto _ : state)
    Mesh::draw(p, v, shader);
  p.end();
  QImage once = canvas();
  {
    QPainter q(&once);
    Mesh::draw(q, v, shader);
  }
  gSeamsOurs = seams(once);
  if (state.range(0) == 0) gOursUnlit = once;
  state.counters["triangles"] = double(v.corners() / 3);
}

void BM_QPainterImageBrush(benchmark::State& state) {
  const QImage tex = paperTexture();
  const std::vector<Tri> tris = triangles();
  QImage c = canvas();
  QPainter p(&c);
  for (auto _ : state)
    drawWithImageBrush(p, tris, tex);
  p.end();
  QImage once = canvas();
  {
    QPainter q(&once);
    drawWithImageBrush(q, tris, tex);
  }
  gSeamsBrush = seams(once);
  gBrush = once;
  state.counters["triangles"] = double(tris.size());
}

void BM_QPainterPerTriangle(benchmark::State& state) {
  const QImage tex = paperTexture();
  const std::vector<Tri> tris = triangles();
  QImage c = canvas();
  QPainter p(&c);
  for (auto _ : state)
    drawWithQPainter(p, tris, tex);
  p.end();
  QImage once = canvas();
  {
    QPainter q(&once);
    drawWithQPainter(q, tris, tex);
  }
  gSeamsQt = seams(once);
  state.counters["triangles"] = double(tris.size());
}

// Wall time, this thread's CPU time and the whole process's (every thread's), in ms.
struct Clocks {
  double wall = 0, thread = 0, process = 0;

  static Clocks now() {
    const auto ms = [](clockid_t id) {
      timespec ts{};
      clock_gettime(id, &ts);
      return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    return {ms(CLOCK_MONOTONIC), ms(CLOCK_THREAD_CPUTIME_ID), ms(CLOCK_PROCESS_CPUTIME_ID)};
  }
  Clocks since(const Clocks& start, int draws) const {
    return {(wall - start.wall) / draws, (thread - start.thread) / draws, (process - start.process) / draws};
  }
};

constexpr int kRounds = 100, kDrawsPerRound = 4;
enum Contestant { kLit, kUnlit, kBrush, kContestants };
// Per draw, one entry a round: the draws that follow a contestant's first of its turn, and that first one,
// which finds the caches as the other contestants left them.
std::vector<Clocks> gRounds[kContestants], gFirsts[kContestants];

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(std::lround(q * double(v.size() - 1)))];
}

std::vector<double> field(Contestant c, double Clocks::*f, const std::vector<Clocks>* from = gRounds) {
  std::vector<double> out;
  for (const Clocks& t : from[c])
    out.push_back(t.*f);
  return out;
}

// Each round every contestant draws a few times in turn, who goes first turning round by round; the
// rasteriser and the image brush each keep their own canvas and painter, as a frame would.
void BM_InterleavedRounds(benchmark::State& state) {
  const QImage tex = paperTexture();
  const ImageShader shader(tex, TileMode::clamp, TileMode::clamp);
  const Vertices lit = vertices(true), unlit = vertices(false);
  const std::vector<Tri> tris = triangles();
  QImage canvases[kContestants] = {canvas(), canvas(), canvas()};
  QPainter painters[kContestants];
  for (int c = 0; c < kContestants; ++c)
    painters[c].begin(&canvases[c]);
  const std::function<void()> draw[kContestants] = {[&] { Mesh::draw(painters[kLit], lit, shader); },
                                                    [&] { Mesh::draw(painters[kUnlit], unlit, shader); },
                                                    [&] { drawWithImageBrush(painters[kBrush], tris, tex); }};
  for (auto _ : state) {
    for (auto& d : draw)
      d();
    for (int c = 0; c < kContestants; ++c) {
      gRounds[c].clear();
      gFirsts[c].clear();
    }
    for (int round = 0; round < kRounds; ++round)
      for (int k = 0; k < kContestants; ++k) {
        const int c = (round + k) % kContestants;
        const Clocks first = Clocks::now();
        draw[c]();
        const Clocks start = Clocks::now();
        for (int i = 0; i < kDrawsPerRound; ++i)
          draw[c]();
        gFirsts[c].push_back(start.since(first, 1));
        gRounds[c].push_back(Clocks::now().since(start, kDrawsPerRound));
      }
  }
  for (QPainter& p : painters)
    p.end();
  QImage ours = canvas(), brush = canvas();
  {
    QPainter p(&ours);
    Mesh::draw(p, unlit, shader);
  }
  {
    QPainter p(&brush);
    drawWithImageBrush(p, tris, tex);
  }
  gSeamsOurs = seams(ours);
  gSeamsBrush = seams(brush);
  gOursUnlit = ours;
  gBrush = brush;
  state.counters["rounds"] = kRounds;
}

// Medians of interleaved repetitions: the peers see the same machine load.
BENCHMARK(BM_MeshRasteriser)
    ->Arg(1)
    ->ArgName("lit")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MeshRasteriser)
    ->Arg(0)
    ->ArgName("lit")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_QPainterImageBrush)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_QPainterPerTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The rounds' medians per draw as "a ms lit, b ms unlit; brush c ms: x and y as fast".
void printRatios(const char* clock, double Clocks::*f, const std::vector<Clocks>* from = gRounds) {
  const double lit = quantile(field(kLit, f, from), 0.5), unlit = quantile(field(kUnlit, f, from), 0.5),
               brush = quantile(field(kBrush, f, from), 0.5);
  std::printf("  %-16s rasteriser %.3f ms lit, %.3f ms unlit; image brush %.3f ms: %.2fx and %.2fx as fast\n",
              clock, lit, unlit, brush, brush / lit, brush / unlit);
}

// Each round's own ratio of the brush to the rasteriser, by this thread's CPU time: its middle half.
std::pair<double, double> middleHalf(Contestant ours) {
  std::vector<double> r;
  for (size_t i = 0; i < gRounds[ours].size() && i < gRounds[kBrush].size(); ++i)
    r.push_back(gRounds[kBrush][i].thread / gRounds[ours][i].thread);
  return {quantile(r, 0.25), quantile(r, 0.75)};
}

// What share of the process's CPU time other threads (Qt's raster pool) spent while a contestant drew.
double othersShare(Contestant c) {
  double thread = 0, process = 0;
  for (const auto* from : {gRounds, gFirsts})
    for (const Clocks& t : from[c]) {
      thread += t.thread;
      process += t.process;
    }
  return process > 0 ? std::max(0.0, 1 - thread / process) : 0;
}

void summary(const TimesReporter& t) {
  const double lit = t.real("BM_MeshRasteriser/lit:1"), clipped = t.real("BM_QPainterPerTriangle");
  if (!gRounds[kBrush].empty()) {
    std::printf(
        "sheet 300x400, 1536 triangles, %d rounds; a contestant's turn is 1 + %d draws, who goes first turns "
        "round by round; medians per draw of the %d:\n",
        kRounds, kDrawsPerRound, kDrawsPerRound);
    printRatios("main-thread CPU", &Clocks::thread);
    printRatios("process CPU", &Clocks::process);
    printRatios("wall", &Clocks::wall);
    std::printf("  the first draw of a turn, after the others filled the caches:\n");
    printRatios("main-thread CPU", &Clocks::thread, gFirsts);
    const auto [litLow, litHigh] = middleHalf(kLit);
    const auto [unlitLow, unlitHigh] = middleHalf(kUnlit);
    std::printf("  rounds' own main-thread CPU ratios, middle half: lit %.2f-%.2fx, unlit %.2f-%.2fx\n",
                litLow, litHigh, unlitLow, unlitHigh);
    const double oursShare = std::max(othersShare(kLit), othersShare(kUnlit)),
                 brushShare = othersShare(kBrush);
    std::printf(
        "  other threads' share of the process CPU while drawing: rasteriser %.1f%%, image brush %.1f%%\n",
        100 * oursShare, 100 * brushShare);
    // Process CPU charges whatever a side hands to Qt's pool to that side, so it is the fair clock.
    const double brush = quantile(field(kBrush, &Clocks::process), 0.5);
    const double ratio = brush / std::max(quantile(field(kLit, &Clocks::process), 0.5),
                                          quantile(field(kUnlit, &Clocks::process), 0.5));
    std::printf(
        "goal: at least 2x the image brush by process CPU, lit and unlit, 0 seams: %.2fx, %d seams (%s)\n",
        ratio, gSeamsOurs, ratio >= 2 && gSeamsOurs == 0 ? "met" : "missed");
    const auto [most, mean] = difference(gOursUnlit, gBrush);
    std::printf("unlit rasteriser against the image brush: largest channel difference %d, mean %.3f\n", most,
                mean);
  }
  if (lit > 0 && clipped > 0)
    std::printf("QPainter clipping an antialiased path per triangle: %.3f ms (rasteriser %.1fx as fast)\n",
                clipped, clipped / lit);
  std::printf("seam pixels: rasteriser %d, image brush %d, clipped per triangle %d\n", gSeamsOurs,
              gSeamsBrush, gSeamsQt);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"});
  return 0;
}
