// Opening a store of 10,000 items and listing them, against a bare loop that reads and parses the same files.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/item_store.h"
#include "app/core/vault_io.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kItems = 10'000;

// The vault folder, filled once: items as the app writes them, with a media file for every fourth.
QString folder() {
  static QTemporaryDir dir;
  static const bool filled = [] {
    const QString items = dir.path() + "/items";
    QDir().mkpath(items);
    for (int n = 0; n < kItems; ++n) {
      StoredItem it;
      it.id = QStringLiteral("i-%1").arg(n, 32, 16, QChar(u'0'));
      it.owner = 7;
      it.room = 100 + n % 5;
      it.roomName = QStringLiteral("우리 방");
      it.kind = n % 4 == 0 ? ItemKind::drawing : ItemKind::note;
      it.from = n % 2 ? 7 : 8;
      it.to = n % 2 ? 8 : 7;
      it.fromName = QStringLiteral("보낸 사람");
      it.toName = QStringLiteral("받는 사람, 친구");
      it.paper = QStringLiteral("#fff4c2");
      it.text =
          n % 4 == 0 ? QString() : QStringLiteral("오늘 저녁에 같이 산책 갈래? 날씨가 정말 좋아요 %1").arg(n);
      it.createdAt = 1'700'000'000 + n;
      it.deliveredAt = n % 3 ? it.createdAt + 5 : 0;
      if (n % 10 == 0) {
        it.tos = {8, 9, 10};
        it.deliveredTo = {{8, it.createdAt + 1}, {9, it.createdAt + 2}};
        it.openedBy = {{8, it.createdAt + 3}};
      }
      if (it.kind == ItemKind::note) it.env = Envelope{QStringLiteral("kraft"), QStringLiteral("star")};
      if (n % 4 == 0) {
        it.image = it.id + ".png";
        QFile media(items + "/" + it.image);
        if (media.open(QIODevice::WriteOnly)) media.write(QByteArray(2048, 'p'));
      }
      QFile f(items + "/" + it.id + ".json");
      if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(it.toJson().dump()));
    }
    return true;
  }();
  (void)filled;
  return dir.path();
}

void BM_BareParse(benchmark::State& state) {
  const QString items = folder() + "/items";
  for (auto _ : state) {
    std::size_t objects = 0;
    for (const QString& name : QDir(items).entryList(QDir::Files)) {
      if (!name.endsWith(QLatin1String(".json"))) continue;
      QFile f(items + "/" + name);
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = f.readAll();
      const Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
      objects += j.is_object() ? 1 : 0;
    }
    benchmark::DoNotOptimize(objects);
    if (objects != kItems) state.SkipWithError("the bare loop missed items");
  }
}

std::shared_ptr<ItemStore> openStore(const VaultPtr& vault) {
  std::shared_ptr<ItemStore> store;
  // The local vault never suspends, so the whole opening runs inside this call.
  auto opening = [](VaultPtr v, std::shared_ptr<ItemStore>& out) -> QCoro::Task<> {
    out = co_await ItemStore::open(v);
  };
  (void)opening(vault, store);
  return store;
}

// Opening as the app does at its start; letting the store go is not part of it.
void BM_OpenAndList(benchmark::State& state) {
  const auto vault = std::make_shared<IoVault>(folder());
  for (auto _ : state) {
    std::shared_ptr<ItemStore> store = openStore(vault);
    const QList<StoredItem> all = store ? store->list() : QList<StoredItem>();
    benchmark::DoNotOptimize(all.data());
    if (all.size() != kItems) state.SkipWithError("the store missed items");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

// Listing alone, on an open store: every call copies and sorts all items.
void BM_List(benchmark::State& state) {
  const std::shared_ptr<ItemStore> store = openStore(std::make_shared<IoVault>(folder()));
  for (auto _ : state) {
    const QList<StoredItem> all = store->list();
    benchmark::DoNotOptimize(all.data());
  }
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly();
BENCHMARK(BM_OpenAndList)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly();
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The repetitions of a store and of its peer take turns, so that a busy machine weighs on both alike;
  // the ratios are of the medians. A flag given on the command line still wins.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = int(args.size());
  runBenchmarks(&count, args.data(), [](const TimesReporter& t) {
    if (const double r = t.ratio("BM_OpenAndList", "BM_BareParse"))
      std::printf(
          "Opening and listing %d items over reading and parsing them bare: %.2fx (goal at most 1.2x: %s)\n",
          kItems, r, r <= 1.2 ? "met" : "missed");
  });
  return 0;
}
