// The program's wall clock for the timings it reports.
#pragma once

#include <chrono>

namespace moddet::solve {

using Clock = std::chrono::steady_clock;

// Milliseconds since t0.
inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace moddet::solve
