#include "solve/run/solve.hpp"

#include "solve/base/clock.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <random>
#include <thread>

#include "solve/base/primes.hpp"

namespace moddet::solve {

namespace {

// The outputs the certificate compares: the first, the last and a few between.
std::vector<int> checked_outputs(int outputs) {
  std::vector<int> which;
  constexpr int kChecked = 4;
  for (int k = 0; k < kChecked; ++k) {
    const int o = outputs == 1 ? 0 : static_cast<int>(static_cast<i64>(outputs - 1) * k / (kChecked - 1));
    if (which.empty() || which.back() != o) which.push_back(o);
  }
  return which;
}

}  // namespace

bool Certificate::agree() const {
  return !checks.empty() &&
         std::all_of(checks.begin(), checks.end(), [](const Check &c) { return c.result == c.reference; });
}

// Enough primes open that every worker has units while the oldest prime finishes.
int open_primes_for(const Plan &plan, int workers) {
  const i64 per = plan.units_per_prime;
  const i64 want = 1 + 2 * ((workers + per - 1) / per);
  return static_cast<int>(std::min<i64>(want, static_cast<i64>(plan.primes.size())));
}

int LocalThreads::open_primes(const Plan &plan) { return open_primes_for(plan, threads_); }

void LocalThreads::run(const Job &job, Coordinator &c, const RunHooks &hooks) {
  if (!hooks.poll) {
    run_workers(job, c, threads_);
    return;
  }
  // The workers on their own threads; polling on this one.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr failure;
  std::thread runner([&] {
    try {
      run_workers(job, c, threads_);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  bool polling = true;
  while (polling && !cv.wait_for(lock, std::chrono::milliseconds(hooks.poll_ms), [&] { return done; })) {
    lock.unlock();
    if (!hooks.poll(c.tally())) {
      c.cancel();
      polling = false;
    }
    lock.lock();
  }
  cv.wait(lock, [&] { return done; });
  lock.unlock();
  runner.join();
  if (failure) std::rethrow_exception(failure);
}

Certificate reference_check(const Job &job) {
  const Plan &plan = job.plan;
  const Problem &pr = job.pr();
  Certificate c;
  const std::size_t nv = pr.variables().size();
  std::mt19937_64 gen(stream_seed(job.settings.seed, Stream::Certificate));
  c.point.assign(nv, 0);
  if (job.mode().is_modular()) {
    c.prime = job.mode().prime();
    // Off the interpolation points 1 .. n: in [n + 1, p).
    std::uniform_int_distribution<u64> off(plan.scheme->top_point() + 1, c.prime - 1);
    for (std::size_t k = 0; k < nv; ++k) c.point[k] = off(gen);
  } else {
    c.prime = RandomPrimes(gen(), plan.primes).next();
    std::uniform_int_distribution<u64> any(0, c.prime - 1);
    for (std::size_t k = 0; k < nv; ++k) c.point[k] = any(gen);
  }
  const std::vector<int> which = checked_outputs(plan.outputs);
  std::vector<u64> reference(which.size());
  pr.reference(c.point, c.prime, which, reference.data());
  for (std::size_t w = 0; w < which.size(); ++w) c.checks.push_back({which[w], 0, reference[w]});
  return c;
}

Certificate certify(const Job &job, const Reconstruction &r, Certificate c) {
  const Plan &plan = job.plan;
  const std::size_t nv = job.pr().variables().size();
  const u64 q = c.prime;
  // An output at the point: sum of c_k times its monomial, powers tabulated
  // up to the largest exponent of the scheme.
  const Scheme &scheme = *plan.scheme;
  const i64 n = plan.evaluations();
  // Coefficient k's exponents at monomials[k * nv ...].
  std::vector<int> monomials(static_cast<std::size_t>(n) * nv);
  for (i64 k = 0; k < n; ++k)
    scheme.exponents(k, std::span<int>(monomials).subspan(static_cast<std::size_t>(k) * nv, nv));
  const int top = monomials.empty() ? 0 : *std::max_element(monomials.begin(), monomials.end());
  std::vector<std::vector<u64>> pow(nv, std::vector<u64>(static_cast<std::size_t>(top) + 1, 1 % q));
  for (std::size_t v = 0; v < nv; ++v)
    for (std::size_t k = 1; k <= static_cast<std::size_t>(top); ++k) pow[v][k] = mul_mod(pow[v][k - 1], c.point[v], q);
  for (Certificate::Check &check : c.checks) {
    const std::span<const mpz_class> coefficients = r.output(plan, check.output);
    u64 sum = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
      u64 term = mpz_fdiv_ui(coefficients[k].get_mpz_t(), q);
      for (std::size_t v = 0; v < nv; ++v)
        term = mul_mod(term, pow[v][static_cast<std::size_t>(monomials[k * nv + v])], q);
      sum = add_mod(sum, term, q);
    }
    check.result = sum;
  }
  return c;
}

Certificate certify(const Job &job, const Reconstruction &r) { return certify(job, r, reference_check(job)); }

std::vector<mpq_class> typed_output(const Job &job, const Solution &sol, int output) {
  const std::span<const mpz_class> c = sol.result.output(job.plan, output);
  std::vector<mpq_class> r(c.size());
  const bool scaled = job.pr().scale() != 1;
  std::vector<int> e(job.pr().variables().size());
  const bool modular = job.mode().is_modular();
  const mpz_class p = modular ? mpz_class(std::to_string(job.mode().prime())) : mpz_class(0);
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (!scaled || c[k] == 0) {
      r[k] = c[k];
      continue;
    }
    job.plan.scheme->exponents(static_cast<i64>(k), e);
    r[k] = job.pr().term_scale(output, e);
    if (!modular) {
      r[k] *= c[k];
      continue;
    }
    mpz_class inverse;
    mpz_invert(inverse.get_mpz_t(), r[k].get_den_mpz_t(), p.get_mpz_t());
    r[k] = mpz_class(c[k] * r[k].get_num() % p * inverse % p);
    if (r[k] < 0) r[k] += p;
  }
  return r;
}

Result<Solution> solve(const Job &job, Executor &executor, const RunHooks &hooks) {
  Solution sol;
  sol.timings.plan = job.plan_ms;
  const int chosen = executor.open_primes(job.plan);  // always: over MPI it starts the run
  const int open = hooks.max_open_primes > 0 ? hooks.max_open_primes : chosen;
  Coordinator coordinator(job, hooks.store, open);
  // The certificate's reference does not need the result: beside the run
  // when there are threads to share it, after it on one.
  Certificate reference;
  double reference_ms = 0;
  std::exception_ptr reference_failure;
  std::thread beside;
  if (executor.reconstruction_threads() > 1) {
    try {
      beside = std::thread([&] {
        try {
          const auto t = Clock::now();
          reference = reference_check(job);
          reference_ms = ms_since(t);
        } catch (...) {
          // Out of memory, say: the run ends with it, as it would have after.
          reference_failure = std::current_exception();
          coordinator.cancel();
        }
      });
    } catch (const std::system_error &) {
    }
  }
  auto t0 = Clock::now();
  executor.run(job, coordinator, hooks);
  const double total = ms_since(t0);
  if (beside.joinable()) beside.join();
  if (reference_failure) std::rethrow_exception(reference_failure);
  if (!coordinator.complete()) return Result<Solution>::fail("cancelled", Exit::Interrupt);
  sol.result = coordinator.result();
  if (job.divisor != 1)
    for (mpz_class &c : sol.result.coefficients) c *= job.divisor;
  // Interpolation and folding run inside the workers, overlapping evaluation:
  // reconstruct is their thread time, and evaluation the wall time less its
  // share (exact on one thread).
  sol.timings.reconstruct = sol.result.reconstruct_ms;
  sol.timings.evaluate =
      std::max(0.0, total - sol.result.reconstruct_ms / std::max(1, executor.reconstruction_threads()));
  t0 = Clock::now();
  if (reference.checks.empty()) reference = reference_check(job);
  sol.certificate = certify(job, sol.result, std::move(reference));
  sol.timings.certify = ms_since(t0) + reference_ms;
  return sol;
}

}  // namespace moddet::solve
