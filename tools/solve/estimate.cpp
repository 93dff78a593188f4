#include "estimate.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "moddet.h"
#include "progress.hpp"

namespace moddet::solve {

namespace {

constexpr u64 kCalibrationPrime = 9223372036854775783u;  // the largest prime below 2^63

std::string symbols_text(const Problem &pr) {
  if (pr.symbols.empty()) return "none (one evaluation per prime)";
  std::string s;
  for (const Symbol &sym : pr.symbols) {
    if (!s.empty()) s += ", ";
    s += std::string(1, sym.name) + " at position " + std::to_string(sym.position) +
         " (degree <= " + std::to_string(sym.bound) + ")";
  }
  if (pr.symbols.size() == 2) s += "; total degree <= " + std::to_string(pr.total_bound);
  return s;
}

std::string duration_text(double secs) {
  if (secs >= 60) return clock_text(secs);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g s", secs);
  return buf;
}

}  // namespace

int available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

double time_evaluation(const Plan &plan, Grid grid, int m) {
  // The lanes of one call as evaluate() forms them: the batch width, or a whole
  // unit when it is shorter.
  const int lanes = grid == Grid::Rectangular
                        ? 1
                        : static_cast<int>(std::min<i64>(detBareissSymmetricBatchWidth(m - 1),
                                                         std::max<i64>(1, plan.unit_size)));
  std::mt19937_64 rng(m);
  std::vector<UINT64> t(static_cast<std::size_t>(m) * static_cast<std::size_t>(lanes));
  std::vector<UINT64> d(static_cast<std::size_t>(lanes));
  using Clock = std::chrono::steady_clock;
  std::vector<double> runs;
  const Clock::time_point begin = Clock::now();
  // At least 5 calls, and more while under 30 ms in all, to see past the first call's page faults.
  while (runs.size() < 5 || (runs.size() < 200 && Clock::now() - begin < std::chrono::milliseconds(30))) {
    for (UINT64 &x : t) x = rng() % kCalibrationPrime;
    const Clock::time_point a = Clock::now();
    if (grid == Grid::Rectangular) {
      volatile UINT64 sink = detBareissSymmetric(t.data(), m - 1, kCalibrationPrime);
      (void)sink;
    } else {
      detBareissSymmetricBatch(t.data(), m - 1, lanes, kCalibrationPrime, d.data());
    }
    runs.push_back(std::chrono::duration<double>(Clock::now() - a).count() / lanes);
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

Footprint memory_needed(const Problem &pr, const Plan &plan, int threads, int open_primes, bool checkpoint) {
  const u64 n = plan.evals.size();
  const u64 m = static_cast<u64>(pr.order());
  Footprint f;
  f.grid = static_cast<u64>(std::max(1, open_primes)) * n * 8;
  // Each coefficient: an mpz of the primes' product, its lift, one residue.
  const u64 limbs = 1 + (63 * plan.primes.size() + 63) / 64;
  f.reconstruction = n * (2 * (16 + 8 * limbs) + 8);
  f.workers = static_cast<u64>(std::max(1, threads)) * (static_cast<u64>(plan.unit_size) + 6 * m) * 8;
  if (checkpoint) f.checkpoint = static_cast<u64>(plan.unit_count()) * 8;
  return f;
}

double estimated_seconds(const Plan &plan, int threads, double seconds_per_eval) {
  const double evals = static_cast<double>(plan.evals.size()) * static_cast<double>(plan.primes.size());
  return evals * seconds_per_eval / std::max(1, threads);
}

std::string bytes_text(u64 n) {
  char buf[32];
  if (n >= (u64{1} << 30))
    std::snprintf(buf, sizeof buf, "%.1f GiB", static_cast<double>(n) / (1u << 30));
  else if (n >= (u64{1} << 20))
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1u << 20));
  else if (n >= (u64{1} << 10))
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / (1u << 10));
  else
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  return buf;
}

std::string describe_plan(const Problem &pr, const Settings &s, const Plan &plan, int threads,
                          int open_primes, double seconds_per_eval, bool checkpoint) {
  const u64 per_prime = plan.evals.size();
  const u64 primes = plan.primes.size();
  std::string mode;
  if (s.prime) {
    mode = "modulo " + std::to_string(*s.prime);
  } else {
    mode = "integers, |coefficient| <= bound of " +
           std::to_string(mpz_sizeinbase(plan.bound.get_mpz_t(), 2)) + " bits, " +
           (s.early ? "early stop (at most " + std::to_string(primes) +
                          " primes; stops once 2 more leave the result unchanged)"
                    : std::string("proven (every prime the bound asks for)"));
  }
  const Footprint f = memory_needed(pr, plan, threads, open_primes, checkpoint);
  const double secs = estimated_seconds(plan, threads, seconds_per_eval);
  char per_det[64];
  std::snprintf(per_det, sizeof per_det, "%.3g ms", seconds_per_eval * 1e3);
  std::string out;
  out += "order:        " + std::to_string(pr.order()) + "\n";
  out += "symbols:      " + symbols_text(pr) + "\n";
  out += "mode:         " + mode + "\n";
  out += "grid:         " + std::string(s.grid == Grid::Rectangular ? "rectangular" : "lower set") + ", " +
         std::to_string(per_prime) + " evaluations per prime\n";
  out += "primes:       " + std::to_string(primes) + (s.early && !s.prime ? " at most" : "") + "\n";
  out += "work:         " + std::to_string(per_prime * primes) + " evaluations in " +
         std::to_string(plan.unit_count()) + " units of up to " + std::to_string(plan.unit_size) + "\n";
  out += "memory:       " + bytes_text(f.total()) + " (grid " + bytes_text(f.grid) + " for " +
         std::to_string(std::max(1, open_primes)) + " open prime" + (open_primes > 1 ? "s" : "") +
         ", reconstruction " + bytes_text(f.reconstruction) + ", workers " + bytes_text(f.workers) +
         (checkpoint ? ", checkpoint index " + bytes_text(f.checkpoint) : std::string()) + ")\n";
  out += "threads:      " + std::to_string(threads) + "\n";
  out += "time:         ~" + duration_text(secs) + " (" + per_det + " per evaluation of order " +
         std::to_string(pr.order()) + ", measured now)\n";
  return out;
}

}  // namespace moddet::solve
