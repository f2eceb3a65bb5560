// Reading a friend list through the lenient records, against bare parsing of the same bytes.
#include <benchmark/benchmark.h>

#include "app/core/models.h"
#include "bench/support/times_reporter.h"

namespace {

std::string friendList(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) {
    list.push_back(Json{{"id", i},
                        {"username", "user" + std::to_string(i)},
                        {"nickname", "친구 " + std::to_string(i)},
                        {"charVersion", i % 7},
                        {"online", i % 2 == 0},
                        {"status", i % 5 == 0 ? "dnd" : "online"},
                        {"statusUntil", 1700000000 + i}});
  }
  return Json{{"friends", list}, {"incoming", Json::array()}, {"outgoing", Json::array()}}.dump();
}

const std::string& payload() {
  static const std::string text = friendList(2000);
  return text;
}

void BM_BareParse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Json::parse(payload()));
}

void BM_ParseAndRead(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(FriendsData::fromJson(Json::parse(payload())));
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  runBenchmarks(&argc, argv, [](const TimesReporter& t) {
    if (const double r = t.ratio("BM_ParseAndRead", "BM_BareParse"))
      std::printf("records over bare parse: %.2fx\n", r);
  });
  return 0;
}
