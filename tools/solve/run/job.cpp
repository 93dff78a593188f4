#include "solve/run/job.hpp"

#include <chrono>

namespace moddet::solve {

Result<Job> make_job(std::shared_ptr<const Problem> problem, Settings settings) {
  const Problem &pr = *problem;
  if (settings.mode.is_modular()) {
    const u64 p = settings.mode.prime();
    const i64 top = top_bound(pr);
    const i64 points = pr.variables().empty() ? 0 : top + 1;
    // The points 1 .. top + 1 and a check point beyond them.
    if (p <= static_cast<u64>(points) + 1)
      return Result<Job>::fail("the prime " + std::to_string(p) + " is too small: degree bound " +
                               std::to_string(top) + " needs " + std::to_string(points) +
                               " points and a check point beyond them (a prime above " +
                               std::to_string(points + 1) + ")");
  }
  Job job;
  const auto t0 = std::chrono::steady_clock::now();
  job.plan = make_plan(pr, settings);
  job.plan_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  job.problem = std::move(problem);
  job.settings = settings;
  return job;
}

}  // namespace moddet::solve
