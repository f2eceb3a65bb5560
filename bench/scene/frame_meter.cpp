/*
 * Measures a stretch of work by wall time, the calling thread's own CPU time and the other
 * threads' voluntary switches. stop() subtracts what start() stored, so both must run on the same
 * thread.
 */
#include "bench/scene/frame_meter.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double nowMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

// Voluntary context switches by thread, the calling thread left out: a pool thread switches once each time
// it goes back to wait for work.
std::map<int, long> FrameMeter::_sleeps() {
  std::map<int, long> out;
  const int self = int(syscall(SYS_gettid));
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return out;
  while (const dirent* e = readdir(dir)) {
    const int tid = std::atoi(e->d_name);
    // atoi gives 0 for "." and "..", which drops them here.
    if (tid <= 0 || tid == self) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", tid);
    if (FILE* f = std::fopen(path, "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) out[tid] = std::atol(line + 24);
      std::fclose(f);
    }
  }
  closedir(dir);
  return out;
}

void FrameMeter::start() {
  // The /proc scan runs before the clocks are read, and in stop() after them, so neither time
  // includes it.
  _before = _sleeps();
  _wall0 = nowMs(CLOCK_MONOTONIC);
  _cpu0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
}

FrameMeter::Sample FrameMeter::stop() {
  Sample s;
  s.wallMs = nowMs(CLOCK_MONOTONIC) - _wall0;
  s.cpuMs = nowMs(CLOCK_THREAD_CPUTIME_ID) - _cpu0;
  for (const auto& [tid, n] : _sleeps()) {
    // A thread going from 12 to 15 adds 3; one born since start() counts from zero, and one that
    // has exited adds nothing.
    const auto it = _before.find(tid);
    s.wakeups += int(n - (it == _before.end() ? 0 : it->second));
  }
  return s;
}
