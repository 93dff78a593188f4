/*
 * Takes a determinant problem from plan to checked result. The plan drives a coordinator that the
 * worker threads share, and once it is complete its reconstruction is evaluated at a random point
 * and compared with a determinant computed directly there. With a poll hook, the workers run
 * behind a separate thread while the caller polls and may cancel. A solution is returned even if
 * the certificate's two values differ, so callers must test agree().
 */
#include "solve.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <random>
#include <thread>

#include "moddet.h"
#include "primes.hpp"

namespace moddet::solve {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

u64 mul_mod(u64 a, u64 b, u64 p) {
  // The product of two 64-bit values needs up to 128 bits, so it is widened before the reduction.
  __extension__ typedef unsigned __int128 u128;
  return static_cast<u64>(static_cast<u128>(a) * b % p);
}

}  // namespace

// Enough primes open that every thread has units while the oldest prime finishes.
int open_primes_for(const Plan &plan, int threads) {
  const i64 per = plan.units_per_prime;
  // One prime plus threads / per rounded up, capped by the primes planned: 8 threads at 3 units
  // per prime give 1 + 10 / 3 = 4.
  const i64 want = 1 + (threads + per - 1) / per;
  return static_cast<int>(std::min<i64>(want, static_cast<i64>(plan.primes.size())));
}

Certificate certify(const Problem &pr, const Settings &s, const Plan &plan, const Reconstruction &r) {
  Certificate c;
  const std::size_t ns = pr.symbols.size();
  std::mt19937_64 gen(stream_seed(s.seed, Stream::Certificate));
  if (s.prime) {
    c.prime = *s.prime;
    // Off the interpolation points 1 .. n: in [n + 1, p).
    std::uniform_int_distribution<u64> off(plan.points.size() + 1, c.prime - 1);
    for (std::size_t k = 0; k < ns; ++k) c.point[k] = off(gen);
  } else {
    c.prime = RandomPrimes(gen(), plan.primes).next();
    std::uniform_int_distribution<u64> any(0, c.prime - 1);
    for (std::size_t k = 0; k < ns; ++k) c.point[k] = any(gen);
  }
  const u64 q = c.prime;
  // The result at the point: sum of c_k u^i w^j, powers tabulated.
  const std::size_t n = plan.points.size();
  // Exponents up to n index these tables. With a single symbol point[1] stays 0, so pow_w is 1, 0,
  // 0, ... and only terms with j = 0 count.
  std::vector<u64> pow_u(n + 1, 1 % q), pow_w(n + 1, 1 % q);
  for (std::size_t k = 1; k <= n; ++k) {
    pow_u[k] = mul_mod(pow_u[k - 1], c.point[0], q);
    pow_w[k] = mul_mod(pow_w[k - 1], c.point[1], q);
  }
  u64 sum = 0;
  for (std::size_t k = 0; k < plan.evals.size(); ++k) {
    const Exponents e = plan.evals[k];
    // Floor division keeps the remainder non-negative for negative coefficients: -3 modulo 7 gives
    // 4.
    const u64 ck = mpz_fdiv_ui(r.coefficients[k].get_mpz_t(), q);
    sum = add64s(sum, mul_mod(mul_mod(ck, pow_u[e.i], q), pow_w[e.j], q), q);
  }
  c.poly_value = sum;
  std::vector<u64> g(pr.t.size());
  for (std::size_t k = 0; k < g.size(); ++k)
    g[k] = pr.t[k].symbol != 0 ? 0 : mpz_fdiv_ui(pr.t[k].value.get_mpz_t(), q);
  // Symbol entries were left 0 above; positions count from 1, hence the shift.
  for (std::size_t k = 0; k < ns; ++k) g[pr.symbols[k].position - 1] = c.point[k];
  c.det_value = detBareissSymmetric(g.data(), pr.order() - 1, q);
  return c;
}

std::optional<Solution> solve(const Problem &pr, const Settings &s, const RunHooks &hooks) {
  Solution sol;
  auto t0 = Clock::now();
  sol.plan = make_plan(pr, s);
  sol.timings.plan = ms_since(t0);

  const int threads = std::max(1, hooks.threads);
  const int open = hooks.max_open_primes > 0 ? hooks.max_open_primes : open_primes_for(sol.plan, threads);
  Coordinator coordinator(pr, s, sol.plan, hooks.store, open);
  t0 = Clock::now();
  if (!hooks.poll) {
    run_workers(pr, s, sol.plan, coordinator, threads);
  } else {
    // The workers on their own threads; polling on this one.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    std::thread runner([&] {
      try {
        run_workers(pr, s, sol.plan, coordinator, threads);
      } catch (...) {
        // An exception leaving a thread function would terminate the program, so it is kept and
        // rethrown on the calling thread after the join.
        failure = std::current_exception();
      }
      std::lock_guard lock(mu);
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    bool polling = true;
    while (polling && !cv.wait_for(lock, std::chrono::milliseconds(hooks.poll_ms), [&] { return done; })) {
      // Released during the poll so that the runner can set done meanwhile.
      lock.unlock();
      if (!hooks.poll(coordinator.tally())) {
        coordinator.cancel();
        polling = false;
      }
      lock.lock();
    }
    cv.wait(lock, [&] { return done; });
    lock.unlock();
    runner.join();
    if (failure) std::rethrow_exception(failure);
  }
  const double total = ms_since(t0);
  // Completeness decides, not cancellation: a cancel that still finds the coordinator complete
  // yields a solution.
  if (!coordinator.complete()) return std::nullopt;
  sol.result = coordinator.result();
  // Interpolation and folding run inside the workers, overlapping evaluation:
  // reconstruct is their thread time, and evaluation the wall time less its
  // share (exact on one thread).
  sol.timings.reconstruct = sol.result.reconstruct_ms;
  // With 1000 ms total and 800 ms of reconstruction over 4 threads, evaluate is 1000 - 200 = 800.
  sol.timings.evaluate = std::max(0.0, total - sol.result.reconstruct_ms / threads);
  t0 = Clock::now();
  sol.certificate = certify(pr, s, sol.plan, sol.result);
  sol.timings.certify = ms_since(t0);
  return sol;
}

}  // namespace moddet::solve
