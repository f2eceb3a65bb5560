#include "bench/support/times_reporter.h"

namespace {

std::string keyOf(const benchmark::BenchmarkReporter::Run& r) {
  return r.run_name.args.empty() ? r.run_name.function_name
                                 : r.run_name.function_name + "/" + r.run_name.args;
}

}  // namespace

const TimesReporter::Times& TimesReporter::times(const std::string& name) const {
  static const Times none;
  if (auto it = _medians.find(name); it != _medians.end()) return it->second;
  if (auto it = _runs.find(name); it != _runs.end()) return it->second;
  return none;
}

double TimesReporter::counter(const std::string& name, const std::string& counter) const {
  const auto& c = times(name).counters;
  auto it = c.find(counter);
  return it == c.end() ? 0 : it->second;
}

double TimesReporter::ratio(const std::string& a, const std::string& b) const {
  const double ta = real(a), tb = real(b);
  return ta > 0 && tb > 0 ? ta / tb : 0;
}

void TimesReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    Times t{r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), {}};
    for (const auto& [name, c] : r.counters)
      t.counters[name] = c.value;
    if (r.run_type == Run::RT_Iteration)
      _runs[keyOf(r)] = std::move(t);
    else if (r.aggregate_name == "median")
      _medians[keyOf(r)] = std::move(t);
  }
}

void TimesReporter::Finalize() {
  ConsoleReporter::Finalize();
  if (_summary) _summary(*this);
}

void runBenchmarks(int* argc, char** argv, TimesReporter::Summary summary) {
  benchmark::Initialize(argc, argv);
  TimesReporter reporter(std::move(summary));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
