// The memory feed over 5,000 stored items: opened to its first painted frame, then scrolled end to end a
// screen at a time, against a plain QListView over the same captions in the same run. Prints the ratios
// and the slowest frame of each.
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
    const QString kinds[] = {QStringLiteral("note"), QStringLiteral("photo"), QStringLiteral("voice"),
                             QStringLiteral("note"), QStringLiteral("drawing")};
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
      if (it.kind == QLatin1String("photo") || it.kind == QLatin1String("drawing")) it.image = it.id + ".png";
      _views.append(ItemView{it, it.from == 1 ? QStringLiteral("delivered") : QStringLiteral("new"), {}});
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

struct Frames {
  double worstMs = 0;
  int count = 0;
};

// One frame as the screen would make it: pending events (layout batches, pictures) and a paint.
double frame(QAbstractItemView* view) {
  const auto t0 = std::chrono::steady_clock::now();
  QCoreApplication::processEvents();
  view->viewport()->grab();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Scrolls a screen at a time from the top to the bottom.
Frames scrollThrough(QAbstractItemView* view) {
  Frames f;
  QScrollBar* bar = view->verticalScrollBar();
  const int step = view->viewport()->height();
  // The layout finishes in batches; the end is the end once it stops growing.
  for (int guard = 0; guard < 100000; ++guard) {
    if (bar->value() >= bar->maximum() && guard > 0) {
      f.worstMs = std::max(f.worstMs, frame(view));
      if (bar->value() >= bar->maximum()) break;
    }
    bar->setValue(bar->value() + step);
    f.worstMs = std::max(f.worstMs, frame(view));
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

template <class MakeView>
void run(benchmark::State& state, MakeView make) {
  double worstOpen = 0, worstScroll = 0, frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    QAbstractItemView* view = make();
    view->resize(kWindow);
    view->show();
    const double first =
        frame(view) +
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worstOpen = std::max(worstOpen, first);
    const Frames f = scrollThrough(view);
    worstScroll = std::max(worstScroll, f.worstMs);
    frames = f.count;
    state.PauseTiming();
    delete view;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["open_ms"] = worstOpen;
  state.counters["worst_frame_ms"] = worstScroll;
  state.counters["frames"] = frames;
}

void BM_Feed(benchmark::State& state) {
  const std::shared_ptr<HistorySource> source(history, [](HistorySource*) {});
  run(state, [&] {
    auto* feed = new MemoryFeed(source, false);
    feed->setItems(history->all());
    return feed;
  });
}
BENCHMARK(BM_Feed)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_PlainList(benchmark::State& state) {
  const QStringList texts = captions();
  run(state, [&] {
    auto* list = new QListView;
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setLayoutMode(QListView::Batched);
    list->setWordWrap(true);
    list->setModel(new QStringListModel(texts, list));
    return list;
  });
}
BENCHMARK(BM_PlainList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void summary(const TimesReporter& t) {
  constexpr double kFrameMs = 16;
  const double ratio = t.ratio("BM_Feed", "BM_PlainList");
  if (ratio <= 0) return;
  const double worst = t.counter("BM_Feed", "worst_frame_ms");
  std::printf(
      "feed / plain list, open and scroll %d items end to end: %.2fx (goal within 2x: %s); feed open %.1f ms "
      "(plain %.1f ms); slowest feed frame %.1f ms (goal under %.0f ms: %s), plain %.1f ms\n",
      kItems, ratio, ratio <= 2 ? "met" : "missed", t.counter("BM_Feed", "open_ms"),
      t.counter("BM_PlainList", "open_ms"), worst, kFrameMs, worst < kFrameMs ? "met" : "missed",
      t.counter("BM_PlainList", "worst_frame_ms"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  fonts::registerRound();
  QApplication::setFont(ui::roundFont(14));
  // Pictures decode on the UI thread here, so their cost counts against the feed.
  history_screen::setDecoder([](QByteArray bytes, QSize box) {
    return QtFuture::makeReadyFuture(history_screen::decodeFit(bytes, box));
  });
  BenchHistory h;
  history = &h;
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int nargs = int(args.size());
  runBenchmarks(&nargs, args.data(), summary);
  history = nullptr;
  return 0;
}
