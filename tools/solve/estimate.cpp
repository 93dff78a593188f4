/*
 * Predicts what a job will cost before it runs and renders the prediction as text. The plan's
 * counts of evaluations, primes and units are turned into bytes and seconds, and describe_plan
 * joins these with the mode and symbols into one report. The time rests on a measured cost per
 * evaluation that the caller passes in, so time_evaluation has to run before the report is built.
 */
#include "estimate.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "progress.hpp"

namespace moddet::solve {

namespace {

// where_text may be empty, and then the name is followed directly by its degree bound. A total
// degree is added only for two variables, since with one it would say nothing new.
std::string symbols_text(const Problem &pr) {
  const std::vector<Variable> &vars = pr.variables();
  if (vars.empty()) return "none (one evaluation per prime)";
  std::string s;
  for (std::size_t k = 0; k < vars.size(); ++k) {
    if (!s.empty()) s += ", ";
    const std::string where = pr.where_text(k);
    s += vars[k].name + (where.empty() ? "" : " " + where) + " (degree <= " + std::to_string(vars[k].bound) +
         ")";
  }
  if (vars.size() == 2) s += "; total degree <= " + std::to_string(pr.total_bound());
  return s;
}

// Below a minute two significant digits are kept, so 0.01234 gives "0.012 s"; from 60 seconds on
// clock_text takes over.
std::string duration_text(double secs) {
  if (secs >= 60) return clock_text(secs);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g s", secs);
  return buf;
}

}  // namespace

// Counts the CPUs this process may run on, not those of the machine, so a restricted affinity mask
// lowers the result. A failed call gives 1, and the result is never below 1.
int available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

double time_evaluation(const Job &job) { return job.pr().seconds_per_evaluation(job.plan); }

Footprint memory_needed(const Job &job, int threads, int open_primes, bool checkpoint) {
  const Plan &plan = job.plan;
  const u64 n = plan.prime_values();
  Footprint f;
  // One 8-byte word per value for each prime held open at once; a count below 1 is taken as 1.
  f.grid = static_cast<u64>(std::max(1, open_primes)) * n * 8;
  // Each coefficient: an mpz of the primes' product, its lift, one residue.
  const u64 limbs = 1 + (63 * plan.primes.size() + 63) / 64;
  // With 3 primes limbs is 1 + 252 / 64 = 4, so a value takes 2 * (16 + 32) + 8 = 104 bytes: two
  // integers with their 16-byte headers, and one word.
  f.reconstruction = n * (2 * (16 + 8 * limbs) + 8);
  // Each thread has its own output buffer for a full unit plus the problem's scratch words, so
  // this part grows with the thread count.
  f.workers = static_cast<u64>(std::max(1, threads)) *
              (static_cast<u64>(plan.unit_size * plan.outputs) + job.pr().work_words()) * 8;
  if (checkpoint) f.checkpoint = static_cast<u64>(plan.unit_count()) * 8;
  return f;
}

// Assumes the work divides evenly among the threads. The product is formed in double, so large
// counts cannot overflow.
double estimated_seconds(const Plan &plan, int threads, double seconds_per_eval) {
  const double evals = static_cast<double>(plan.evals.size()) * static_cast<double>(plan.primes.size());
  return evals * seconds_per_eval / std::max(1, threads);
}

// Units are powers of 1024 with one decimal: 1536 gives "1.5 KiB", while 1023 stays "1023 B".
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

std::string describe_plan(const Job &job, int threads, int open_primes, double seconds_per_eval,
                          bool checkpoint, int ranks) {
  const Problem &pr = job.pr();
  const Plan &plan = job.plan;
  const Mode &m = job.mode();
  const u64 per_prime = plan.evals.size();
  const u64 primes = plan.primes.size();
  std::string mode;
  if (m.is_modular()) {
    mode = "modulo " + std::to_string(m.prime());
  } else {
    mode = "integers, |coefficient| <= bound of " +
           std::to_string(mpz_sizeinbase(plan.bound.get_mpz_t(), 2)) + " bits, " +
           (m.is_early() ? "early stop (at most " + std::to_string(primes) +
                               " primes; stops once 2 more leave the result unchanged)"
                         : std::string("proven (every prime the bound asks for)"));
  }
  const Footprint f = memory_needed(job, threads, open_primes, checkpoint);
  const double secs = estimated_seconds(plan, threads, seconds_per_eval);
  char per_det[64];
  std::snprintf(per_det, sizeof per_det, "%.3g ms", seconds_per_eval * 1e3);
  std::string out;
  out += "order:        " + std::to_string(pr.order()) + "\n";
  out += "symbols:      " + symbols_text(pr) + "\n";
  out += "mode:         " + mode + "\n";
  out += "grid:         " + std::string(plan.grid == Grid::Rectangular ? "rectangular" : "lower set") + ", " +
         std::to_string(per_prime) + " evaluations per prime\n";
  // In early-stop mode the plan's primes are a ceiling, so the work and time lines below are upper
  // figures too.
  out += "primes:       " + std::to_string(primes) + (m.is_early() ? " at most" : "") + "\n";
  out += "work:         " + std::to_string(per_prime * primes) + " evaluations in " +
         std::to_string(plan.unit_count()) + " units of up to " + std::to_string(plan.unit_size) + "\n";
  out += "memory:       " + bytes_text(f.total()) + " (grid " + bytes_text(f.grid) + " for " +
         std::to_string(std::max(1, open_primes)) + " open prime" + (open_primes > 1 ? "s" : "") +
         ", reconstruction " + bytes_text(f.reconstruction) + ", workers " + bytes_text(f.workers) +
         (checkpoint ? ", checkpoint index " + bytes_text(f.checkpoint) : std::string()) + ")\n";
  out += "threads:      " + std::to_string(threads) +
         (ranks > 1 ? " on " + std::to_string(ranks) + " ranks" : std::string()) + "\n";
  out += "time:         ~" + duration_text(secs) + " (" + per_det + " per evaluation of order " +
         std::to_string(pr.order()) + ", measured now)\n";
  return out;
}

}  // namespace moddet::solve
