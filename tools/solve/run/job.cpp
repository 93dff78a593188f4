#include "solve/run/job.hpp"

#include <algorithm>

#include "solve/base/clock.hpp"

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
  const Clock::time_point t0 = Clock::now();
  if (!settings.mode.is_modular()) {
    // The divided problem, unless a prime of its plan divides d (then none of
    // its images is the quotient's): the undivided plan, exact all the same.
    Divided dv = pr.divided(settings.seed);
    job.divisor_note = dv.note;
    job.divisor_ms = dv.ms;
    if (dv.problem) {
      Plan plan = make_plan(*dv.problem, settings);
      const bool coprime = std::none_of(plan.primes.begin(), plan.primes.end(), [&](u64 p) {
        return mpz_divisible_ui_p(dv.d.get_mpz_t(), static_cast<unsigned long>(p)) != 0;
      });
      if (coprime) {
        job.plan = std::move(plan);
        job.plan_ms = ms_since(t0);
        job.problem = std::move(dv.problem);
        job.divisor = dv.d;
        job.settings = settings;
        return job;
      }
      job.divisor_note += "; not used: a prime of the plan divides it";
    }
  }
  job.plan = make_plan(pr, settings);
  job.plan_ms = ms_since(t0);
  job.problem = std::move(problem);
  job.settings = settings;
  return job;
}

RunHash run_hash(const Job &job) {
  const Settings &s = job.settings;
  const Plan &plan = job.plan;
  Hasher h(kRunVersion);
  job.pr().hash(h);
  s.mode.hash(h);
  h.add(s.seed);
  h.add(static_cast<u64>(s.grid));
  h.add(plan.primes.size());
  h.add(plan.primes);
  h.add(plan.bound);
  plan.scheme->hash(h);
  h.add(static_cast<u64>(plan.unit_size));
  h.add(static_cast<u64>(plan.units_per_prime));
  h.add(plan.unit_starts.size());
  for (const i64 start : plan.unit_starts) h.add(static_cast<u64>(start));
  if (plan.outputs != 1) h.add(static_cast<u64>(plan.outputs));  // runs of one output hash as before
  return h.pair();
}

}  // namespace moddet::solve
