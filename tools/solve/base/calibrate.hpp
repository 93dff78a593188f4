// Timing a family's evaluation once per run, for the plan's estimate.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "solve/base/modular.hpp"

namespace moddet::solve {

inline constexpr u64 kCalibrationPrime = 9223372036854775783u;  // the largest prime below 2^63

// The median seconds of call() with refill() before each (untimed): at least
// 5 calls, and more while under 30 ms in all, to see past the first call's
// page faults; at most 200.
template <class Refill, class Call>
double median_seconds(Refill refill, Call call) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> runs;
  const Clock::time_point begin = Clock::now();
  while (runs.size() < 5 || (runs.size() < 200 && Clock::now() - begin < std::chrono::milliseconds(30))) {
    refill();
    const Clock::time_point a = Clock::now();
    call();
    runs.push_back(std::chrono::duration<double>(Clock::now() - a).count());
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace moddet::solve
