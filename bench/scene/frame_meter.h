// What a frame cost: wall time, the calling thread's own CPU time, and how often other threads of the
// process (the raster engine's thread pool) went to sleep again, which is how often they were woken.
#pragma once

#include <map>

class FrameMeter {
 public:
  struct Sample {
    double wallMs = 0, cpuMs = 0;
    int wakeups = 0;
  };
  void start();
  Sample stop();

 private:
  static std::map<int, long> _sleeps();
  std::map<int, long> _before;
  double _wall0 = 0, _cpu0 = 0;
};
