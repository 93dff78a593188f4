#include "solve/run/job.hpp"

#include <algorithm>

#include "solve/base/clock.hpp"
#include "solve/base/limits.hpp"
#include "solve/base/primes.hpp"
#include "solve/interpolation/sparse_scheme.hpp"

namespace moddet::solve {

namespace {

// The sparse scheme of the problem: its support from the store, or discovered
// modulo the modulus, the test hook's prime or a prime apart from the run's
// (one of the form c 2^32 + 1, for the transforms of the solves).
Result<std::shared_ptr<const Scheme>> sparse_scheme(const Problem &pr, const Settings &s, const mpz_class &bound,
                                                    const Discovery &d, Plan &plan) {
  using R = Result<std::shared_ptr<const Scheme>>;
  const RunHash key = discovery_hash(pr, s);
  if (s.mode.is_modular())
    plan.discovery_prime = s.mode.prime();
  else if (s.discovery_prime != 0)
    plan.discovery_prime = s.discovery_prime;
  else
    plan.discovery_prime =
        RandomPrimes(stream_seed(key.lo, Stream::Discovery), s.mode.primes(bound, s.seed)).next_fourier();
  std::optional<Support> support = d.store ? d.store->load(key) : std::nullopt;
  if (!support) {
    Result<Discovered> found = discover_support(pr, plan.discovery_prime, key.lo, d.threads);
    if (!found) return R::fail(found.error(), Exit::Disagree);
    support = std::move(found->support);
    plan.discovery_points = found->evaluations;
    if (d.store) d.store->save(key, *support);
  }
  plan.failure_bound = sparse_failure_bound(pr.total_bound(), plan.discovery_prime, kDiscoveryChecks);
  return std::shared_ptr<const Scheme>(std::make_shared<SparseScheme>(std::move(*support), key.hi));
}

}  // namespace

RunHash discovery_hash(const Problem &pr, const Settings &s) {
  Hasher h(kRunVersion);
  h.add(std::string_view("sparse discovery"));
  pr.hash(h);
  s.mode.hash(h);
  h.add(s.seed);
  h.add(s.discovery_prime);
  return h.pair();
}

Result<Job> make_job(std::shared_ptr<const Problem> problem, Settings settings, const Discovery &discovery) {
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
  // Before any prime is drawn: past the cap, millions of primes (one in modular mode).
  mpz_class bound = pr.coefficient_bound();
  if (!settings.mode.is_modular() && mpz_sizeinbase(bound.get_mpz_t(), 2) > kMaxBoundBits)
    return Result<Job>::fail(kBoundTooLarge);
  Plan found;
  std::shared_ptr<const Scheme> scheme;
  std::string why;
  if (choose_sparse(pr, settings, &why)) {
    // The sparse route interpolates the problem as given: no divided problem.
    Result<std::shared_ptr<const Scheme>> sparse = sparse_scheme(pr, settings, bound, discovery, found);
    if (!sparse) return Result<Job>::fail(sparse.error(), sparse.code());
    scheme = std::move(*sparse);
  } else if (pr.variables().size() > 2 && dense_points(pr, kMaxEvaluations + 1) > kMaxEvaluations) {
    return Result<Job>::fail("the degree bounds ask for more evaluation points than " +
                             std::to_string(kMaxEvaluations) + " per prime on the dense route (" + why +
                             "): --interpolation sparse interpolates from the terms");
  }
  if (!scheme && !settings.mode.is_modular()) {
    // The divided problem, unless a prime of its plan divides d (then none of
    // its images is the quotient's): the undivided plan, exact all the same.
    Divided dv = pr.divided(settings.seed);
    job.divisor_note = dv.note;
    job.divisor_ms = dv.ms;
    if (dv.problem) {
      Plan plan = make_plan(*dv.problem, settings, dv.problem->coefficient_bound());
      const bool coprime = std::none_of(plan.primes.begin(), plan.primes.end(), [&](u64 p) {
        return mpz_divisible_ui_p(dv.d.get_mpz_t(), static_cast<unsigned long>(p)) != 0;
      });
      if (coprime) {
        job.plan = std::move(plan);
        job.plan.scheme_reason = why;
        job.plan_ms = ms_since(t0);
        job.problem = std::move(dv.problem);
        job.divisor = dv.d;
        job.settings = settings;
        return job;
      }
      job.divisor_note += "; not used: a prime of the plan divides it";
    }
  }
  job.plan = make_plan(pr, settings, std::move(bound), scheme);
  job.plan.scheme_reason = why;
  job.plan.discovery_prime = found.discovery_prime;
  job.plan.discovery_points = found.discovery_points;
  job.plan.failure_bound = found.failure_bound;
  if (const auto *sparse = dynamic_cast<const SparseScheme *>(job.plan.scheme.get()))
    for (const u64 p : job.plan.primes)
      if (!sparse->usable(p))
        return Result<Job>::fail("the prime " + std::to_string(p) + " is too small for " +
                                 std::to_string(sparse->size()) +
                                 " sparse terms (no point gives them distinct values): use --interpolation dense");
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
  if (plan.discovery_prime != 0) h.add(plan.discovery_prime);  // sparse runs only: dense ones hash as before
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
