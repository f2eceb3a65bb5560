// The memory feed over 5,000 stored items: opened to its first painted frame, then scrolled end to end a
// third of a screen at a time, against a plain QListView over the same captions in the same run. Prints the
// ratios and the slowest frame of each, by the wall clock and by the main thread's own CPU time (which a
// busy machine moves less: a frame that waits for a core costs wall time only).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/config/fonts.h"
#include "app/ui/history_pictures.h"
#include "app/ui/history_source.h"
#include "app/ui/memory_feed.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kItems = 5000;
const QSize kWindow(420, 780);

QByteArray png(QColor colour) {
  QImage img(QSize(640, 480), QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// 5,000 items of every kind, a fifth with pictures, newest first.
class BenchHistory : public HistorySource {
 public:
  BenchHistory() {
    const QString texts[] = {
        QStringLiteral("오늘 점심 같이 먹자!"),
        QStringLiteral("다들 주말 잘 보내요. 다음 주에는 같이 바다 보러 가요, 날씨가 좋대요"),
        QStringLiteral("노래 한 소절"),
        QString(),
    };
    const ItemKind kinds[] = {ItemKind::note, ItemKind::photo, ItemKind::voice, ItemKind::note,
                              ItemKind::drawing};
    const qint64 now =
        QDateTime(QDate(2026, 3, 14), QTime(18, 0), QTimeZone("Asia/Seoul")).toSecsSinceEpoch();
    for (int n = 0; n < kItems; ++n) {
      StoredItem it;
      it.id = QStringLiteral("i-%1").arg(n, 32, 16, QChar(u'0'));
      it.owner = 1;
      it.kind = kinds[n % 5];
      it.from = n % 2 ? 1 : 2 + n % 4;
      it.to = it.from == 1 ? 2 + n % 3 : 1;
      it.createdAt = now - qint64(n) * 5400;
      it.text = texts[n % 4];
      it.roomName = n % 3 ? QStringLiteral("우리 방") : QString();
      if (it.kind == ItemKind::photo || it.kind == ItemKind::drawing) it.image = it.id + ".png";
      _views.append(ItemView{it, it.from == 1 ? DeliveryStatus::delivered : DeliveryStatus::unopened, {}});
    }
    _picture = png(QColor(0x4a, 0x90, 0xc8));
  }
  const QList<ItemView>& all() const { return _views; }

  qint64 me() const override { return 1; }
  QList<ItemView> items(int, std::optional<bool>) const override { return _views; }
  QString nameOf(qint64 id) const override { return QStringLiteral("친구 ") + QString::number(id); }
  QList<StoredItem> outboxFor(qint64, qint64) const override { return {}; }
  QCoro::Task<std::optional<QByteArray>> image(QString) override { co_return _picture; }
  QCoro::Task<> openFromHistory(QString) override { co_return; }
  QCoro::Task<> deleteItem(QString) override { co_return; }
  Changes changes() const override { return {}; }
  VoiceHooks voice() const override { return {}; }
  LocalClock localClock() const override { return LocalClock{_clock, QTimeZone("Asia/Seoul")}; }

 private:
  SystemClock _clock;
  QList<ItemView> _views;
  QByteArray _picture;
};

BenchHistory* history = nullptr;

double cpuNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Frames {
  double worstMs = 0, totalMs = 0, worstCpuMs = 0;
  int count = 0;
  std::vector<double> all;

  double p99() {
    if (all.empty()) return 0;
    std::sort(all.begin(), all.end());
    return all[std::min(all.size() - 1, std::size_t(0.99 * double(all.size())))];
  }
};

// One frame as the screen would make it: pending events (layout batches, pictures) and a paint. Answers its
// wall time; cpu: the main thread's.
double frame(QAbstractItemView* view, double* cpu = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpuNowMs();
  QCoreApplication::processEvents();
  view->viewport()->grab();
  if (cpu) *cpu = cpuNowMs() - c0;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Scrolls a screen at a time from the top until the last row is in view.
Frames scrollThrough(QAbstractItemView* view) {
  Frames f;
  QScrollBar* bar = view->verticalScrollBar();
  const int step = view->viewport()->height() / 3;  // a quick fling
  const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
  for (int guard = 0; guard < 1000000; ++guard) {
    const QRect r = view->visualRect(last);
    if (r.isValid() && r.bottom() <= view->viewport()->height() && bar->value() >= bar->maximum()) break;
    bar->setValue(bar->value() + step);
    double cpu = 0;
    const double ms = frame(view, &cpu);
    f.worstMs = std::max(f.worstMs, ms);
    f.worstCpuMs = std::max(f.worstCpuMs, cpu);
    f.totalMs += ms;
    f.all.push_back(ms);
    ++f.count;
  }
  return f;
}

QStringList captions() {
  QStringList out;
  for (const ItemView& v : history->all())
    out << QStringLiteral("%1 · %2").arg(v.item.text, v.item.roomName);
  return out;
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <class MakeView>
void run(benchmark::State& state, MakeView make) {
  double worstScroll = 0, worstCpu = 0, frames = 0, fill = 0, mean = 0, p99 = 0;
  std::vector<double> opens;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    QAbstractItemView* view = make();
    fill = std::max(fill, msSince(t0));
    view->resize(kWindow);
    view->show();
    frame(view);
    const double first = msSince(t0);
    opens.push_back(first);
    Frames f = scrollThrough(view);
    p99 = std::max(p99, f.p99());
    worstScroll = std::max(worstScroll, f.worstMs);
    worstCpu = std::max(worstCpu, f.worstCpuMs);
    frames = f.count;
    mean = f.totalMs / std::max(1, f.count);
    state.PauseTiming();
    delete view;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  // The middle open of the run: the same measure for a kind opened once a run as for one opened three times.
  std::sort(opens.begin(), opens.end());
  state.counters["open_ms"] = opens.empty() ? 0 : opens[opens.size() / 2];
  state.counters["worst_frame_ms"] = worstScroll;
  state.counters["worst_cpu_ms"] = worstCpu;
  state.counters["frames"] = frames;
  state.counters["fill_ms"] = fill;
  state.counters["frame_ms"] = mean;
  state.counters["p99_frame_ms"] = p99;
}

QAbstractItemView* feedView() {
  const std::shared_ptr<HistorySource> source(history, [](HistorySource*) {});
  auto* feed = new MemoryFeed(source, false);
  feed->setItems(history->all());
  return feed;
}

QAbstractItemView* plainView(const QStringList& texts) {
  auto* list = new QListView;
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setLayoutMode(QListView::Batched);
  list->setWordWrap(true);
  list->setModel(new QStringListModel(texts, list));
  return list;
}

// The process's first view loads the fonts and the style, whichever kind it is: each is opened once
// untimed, so that this falls on neither.
void warmUp() {
  for (QAbstractItemView* view : {feedView(), plainView(captions())}) {
    view->resize(kWindow);
    view->show();
    frame(view);
    delete view;
    QCoreApplication::processEvents();
  }
}

void BM_Feed(benchmark::State& state) {
  run(state, feedView);
}
BENCHMARK(BM_Feed)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_PlainList(benchmark::State& state) {
  const QStringList texts = captions();
  run(state, [&] { return plainView(texts); });
}
BENCHMARK(BM_PlainList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void summary(const TimesReporter& t) {
  constexpr double kFrameMs = 16;
  const double openFeed = t.counter("BM_Feed", "open_ms"), openPlain = t.counter("BM_PlainList", "open_ms");
  const double frameFeed = t.counter("BM_Feed", "frame_ms"),
               framePlain = t.counter("BM_PlainList", "frame_ms");
  if (openPlain <= 0 || framePlain <= 0) return;
  const double worst = t.counter("BM_Feed", "worst_frame_ms");
  std::printf(
      "feed / plain list over %d items: open to the first frame %.1f / %.1f ms = %.2fx, a scrolled frame "
      "%.2f / "
      "%.2f ms = %.2fx (goal within 2x: %s); slowest feed frame %.1f ms (goal under %.0f ms: %s), plain %.1f "
      "ms; 99th percentile frame %.1f / %.1f ms; slowest frame by the main thread's CPU %.1f / %.1f ms; %.0f "
      "feed "
      "frames end to end\n",
      kItems, openFeed, openPlain, openFeed / openPlain, frameFeed, framePlain, frameFeed / framePlain,
      openFeed / openPlain <= 2 && frameFeed / framePlain <= 2 ? "met" : "missed", worst, kFrameMs,
      worst < kFrameMs ? "met" : "missed", t.counter("BM_PlainList", "worst_frame_ms"),
      t.counter("BM_Feed", "p99_frame_ms"), t.counter("BM_PlainList", "p99_frame_ms"),
      t.counter("BM_Feed", "worst_cpu_ms"), t.counter("BM_PlainList", "worst_cpu_ms"),
      t.counter("BM_Feed", "frames"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  fonts::registerRound();
  QApplication::setFont(ui::roundFont(14));
  BenchHistory h;
  history = &h;
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int nargs = int(args.size());
  warmUp();
  runBenchmarks(&nargs, args.data(), summary);
  history = nullptr;
  return 0;
}
