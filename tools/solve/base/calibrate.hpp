// Timing a family's evaluation once per run, for the plan's estimate.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "solve/base/modular.hpp"

namespace moddet::solve {

inline constexpr u64 kCalibrationPrime = 9223372036854775783u;  // the largest prime below 2^63

// This thread's CPU seconds: a call's cost when it runs, which a loaded
// machine's preemptions leave out (the plan divides by the CPUs it gets).
inline double thread_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The median CPU seconds of call() with refill() before each (untimed): at
// least 5 calls, and more while under 30 ms in all, to see past the first
// call's page faults; at most 200.
template <class Refill, class Call>
double median_seconds(Refill refill, Call call) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> runs;
  const Clock::time_point begin = Clock::now();
  while (runs.size() < 5 || (runs.size() < 200 && Clock::now() - begin < std::chrono::milliseconds(30))) {
    refill();
    const double a = thread_seconds();
    call();
    runs.push_back(thread_seconds() - a);
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace moddet::solve
