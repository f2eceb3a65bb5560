// Reading a friend list through the lenient records, against bare parsing of the same bytes.
#include <benchmark/benchmark.h>

#include "app/core/models.h"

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

// Prints the records' overhead over bare parsing once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      if (r.benchmark_name() == "BM_BareParse") _bare = r.GetAdjustedRealTime();
      if (r.benchmark_name() == "BM_ParseAndRead") _read = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (_bare > 0 && _read > 0) std::printf("records over bare parse: %.2fx\n", _read / _bare);
  }

 private:
  double _bare = 0, _read = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
