// A console reporter that keeps every run's times, so a benchmark program can print its ratios at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0;  // in the benchmark's own time unit
    double cpu = 0;
    std::map<std::string, double> counters;
  };
  using Summary = std::function<void(const TimesReporter&)>;

  explicit TimesReporter(Summary summary) : _summary(std::move(summary)) {}

  // A run by its function name and arguments ("BM_Mesh/lit:1"); its median when repetitions ran;
  // zeros when it did not run.
  const Times& times(const std::string& name) const;
  double real(const std::string& name) const { return times(name).real; }
  double counter(const std::string& name, const std::string& counter) const;
  // a over b by real time, 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const;

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  Summary _summary;
  std::map<std::string, Times> _runs, _medians;
};

// Initialises Google Benchmark, runs what the command line selects with a TimesReporter whose summary
// prints at the end, and shuts down.
void runBenchmarks(int* argc, char** argv, TimesReporter::Summary summary);
