// A console reporter that keeps every run's times, so a benchmark program can print its ratios at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0;  // in the benchmark's own time unit
    double cpu = 0;
    std::map<std::string, double> counters;
  };
  using Summary = std::function<void(const TimesReporter&)>;

  // Colour and tables as the command line asks (--benchmark_color, --benchmark_counters_tabular, or
  // their environment variables), read before benchmark::Initialize takes the flags away.
  static OutputOptions optionsFrom(int argc, char** argv);

  TimesReporter(OutputOptions options, Summary summary)
      : benchmark::ConsoleReporter(options), _summary(std::move(summary)) {}

  // A run by its function name and arguments ("BM_Mesh/lit:1"); its median when repetitions ran;
  // zeros when it did not run.
  const Times& times(const std::string& name) const;
  double real(const std::string& name) const { return times(name).real; }
  double counter(const std::string& name, const std::string& counter) const;
  // a over b by real time, 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const;

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  Summary _summary;
  std::map<std::string, Times> _runs, _medians;
};

// Initialises Google Benchmark with the command line and any extra flags, calls `ready` (a false answer
// stops before any timing), runs what the command line selects with a TimesReporter whose summary prints
// at the end, and shuts down. False when `ready` refused.
bool runBenchmarks(int* argc, char** argv, TimesReporter::Summary summary,
                   const std::vector<std::string>& extraFlags = {}, const std::function<bool()>& ready = {});
