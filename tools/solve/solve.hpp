// The whole run for the program, the Python module and tests: plan, units on
// threads, reconstruction, certificate. The MPI program composes the same
// pieces (schedule.hpp) across ranks instead.
#pragma once

#include <functional>

#include "plan.hpp"
#include "schedule.hpp"

namespace moddet::solve {

// The check of a result at a random point modulo a random prime: in integer
// mode a fresh prime that the reconstruction did not use, in modular mode the
// prime itself and a point off the interpolation points.
struct Certificate {
  u64 prime = 0;
  u64 point[2] = {0, 0};  // one coordinate per symbol
  u64 poly_value = 0;     // the result at the point modulo prime
  u64 det_value = 0;      // detBareissSymmetric at the point modulo prime
  bool agree() const { return poly_value == det_value; }
};

struct Timings {  // wall time, milliseconds
  double plan = 0, evaluate = 0, reconstruct = 0, certify = 0;
};

struct Solution {
  Plan plan;
  Reconstruction result;
  Certificate certificate;
  Timings timings;
};

struct RunHooks {
  int threads = 1;             // worker threads, >= 1
  UnitStore *store = nullptr;  // the checkpoint, if any
  int max_open_primes = 0;     // 0: chosen from threads and the plan
  // Called on the calling thread about every poll_ms while the workers run;
  // returning false cancels the run (solve then returns nullopt).
  std::function<bool(const Tally &)> poll;
  int poll_ms = 100;
};

// The primes open at a time when RunHooks::max_open_primes is 0.
int open_primes_for(const Plan &plan, int threads);

// Requires check_settings(pr, s) to have passed. nullopt when poll cancelled.
std::optional<Solution> solve(const Problem &pr, const Settings &s, const RunHooks &hooks);

// Requires r to be complete for plan.
Certificate certify(const Problem &pr, const Settings &s, const Plan &plan, const Reconstruction &r);

}  // namespace moddet::solve
