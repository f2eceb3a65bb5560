/*
 * Runs a Google Benchmark program from its command line to a closing summary. runBenchmarks reads
 * the display options, lets the library take its flags, then hands it a reporter that prints as
 * the console reporter does while filing each iteration run and median under a name. Once all runs
 * are reported, Finalize calls the summary, which looks the figures up again through times,
 * counter and ratio.
 */
#include "bench/support/times_reporter.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

// Only the function name and arguments make the key. The library's full name also carries
// settings: BM_BurstOurs, registered with one iteration and three repetitions, is still found as
// plain "BM_BurstOurs".
std::string keyOf(const benchmark::BenchmarkReporter::Run& r) {
  return r.run_name.args.empty() ? r.run_name.function_name
                                 : r.run_name.function_name + "/" + r.run_name.args;
}

// The value of --name=value (the last one wins), else the environment variable NAME, else fallback.
std::string flag(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  std::string value;
  bool found = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      value = argv[i] + prefix.size();
      found = true;
    } else if (std::strcmp(argv[i], (std::string("--") + name).c_str()) == 0) {
      // A bare --name counts as true; the prefix ends in "=", so it cannot match this form.
      value = "true";
      found = true;
    }
  }
  if (found) return value;
  std::string env = name;
  // toupper is undefined for a negative char, hence the cast. benchmark_color is looked up as
  // BENCHMARK_COLOR.
  for (char& c : env)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  if (const char* v = std::getenv(env.c_str())) return v;
  return fallback;
}

bool truthy(std::string v) {
  for (char& c : v)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "t" || v == "true" || v == "y" || v == "yes" || v == "on";
}

bool colourTerminal() {
  if (!isatty(fileno(stdout))) return false;
  const char* term = std::getenv("TERM");
  return term && std::strcmp(term, "dumb") != 0 && *term != '\0';
}

}  // namespace

TimesReporter::OutputOptions TimesReporter::optionsFrom(int argc, char** argv) {
  const std::string colour = flag(argc, argv, "benchmark_color", "auto");
  const bool coloured = colour == "auto" ? colourTerminal() : truthy(colour);
  const bool tabular = truthy(flag(argc, argv, "benchmark_counters_tabular", "false"));
  return OutputOptions((coloured ? OO_Color : OO_None) | (tabular ? OO_Tabular : OO_None));
}

const TimesReporter::Times& TimesReporter::times(const std::string& name) const {
  static const Times none;
  // With repetitions both maps can hold the name, and _runs then has just the last repetition, so
  // the median goes first.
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
  // Both times must be in the same unit, as nothing is converted here: 3 ms over 12 ms gives 0.25.
  return ta > 0 && tb > 0 ? ta / tb : 0;
}

bool TimesReporter::ReportContext(const Context& context) {
  // The library warns about how it was itself compiled; say once what that warning is about.
  std::ostream* err = &GetErrorStream();
  std::ostringstream caught;
  // The library's context text is held back so it can be searched for its DEBUG warning; the real
  // stream is put back before this local buffer goes away.
  SetErrorStream(&caught);
  const bool ok = ConsoleReporter::ReportContext(context);
  SetErrorStream(err);
  *err << caught.str();
  if (caught.str().find("DEBUG") != std::string::npos) {
#ifdef NDEBUG
    *err << "(That warning is about the system's Google Benchmark library, a Debian package; these "
            "benchmarks and the code they measure are built optimised.)\n";
#else
    *err << "(That warning is about the system's Google Benchmark library; this program is not an optimised "
            "build either: run it through scripts/bench.)\n";
#endif
  }
  return ok;
}

void TimesReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    Times t{r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), {}};
    for (const auto& [name, c] : r.counters)
      t.counters[name] = c.value;
    // Other aggregates, such as mean and stddev, are printed by the base class but not kept.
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

bool runBenchmarks(int* argc, char** argv, TimesReporter::Summary summary,
                   const std::vector<std::string>& extraFlags, const std::function<bool()>& ready) {
  std::vector<std::string> extra = extraFlags;
  std::vector<char*> args(argv, argv + *argc);
  // The argument list points into these strings, so extra must not change or go away while it is
  // in use. Coming last, an extra flag wins over the same one typed by the user.
  for (std::string& f : extra)
    args.push_back(f.data());
  int n = int(args.size());
  const TimesReporter::OutputOptions options = TimesReporter::optionsFrom(n, args.data());
  benchmark::Initialize(&n, args.data());
  if (ready && !ready()) return false;
  TimesReporter reporter(options, std::move(summary));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}
