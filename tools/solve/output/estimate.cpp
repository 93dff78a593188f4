#include "solve/output/estimate.hpp"

#include <sched.h>

#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "solve/base/calibrate.hpp"

#include "solve/output/progress.hpp"
#include "solve/output/render.hpp"

namespace moddet::solve {

namespace {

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

namespace {

// Words of the modulus summed over the folds: prime k's fold sees k primes' words.
double fold_words(const Plan &plan) {
  const double primes = static_cast<double>(plan.primes.size());
  return 63.0 / 64.0 * primes * (primes + 1) / 2;
}

// A remainder and a multiply-add over a modulus of the run's last size (at
// most 2^18 words, past the second-level cache as the run's are): the median
// per word.
double time_fold_word(const Plan &plan) {
  const u64 words = std::clamp<u64>(plan.primes.size() * 63 / 64, 1, u64{1} << 18);
  gmp_randclass rng(gmp_randinit_default);
  rng.seed(static_cast<unsigned long>(words));
  const mpz_class modulus = rng.get_z_bits(words * 64);
  mpz_class x;
  const double call = median_seconds([&] { x = rng.get_z_bits(words * 64); },
                                     [&] {
                                       const u64 r = mpz_fdiv_ui(x.get_mpz_t(), kCalibrationPrime);
                                       mpz_addmul_ui(x.get_mpz_t(), modulus.get_mpz_t(), r | 1);
                                     });
  return call / static_cast<double>(words);
}

// One output's reconstruction on random values, once, times the outputs.
double time_interpolation(const Plan &plan) {
  const Scheme &scheme = *plan.scheme;
  if (scheme.dimension() == 0) return 0;
  std::mt19937_64 rng(static_cast<u64>(plan.evaluations()));
  std::vector<u64> values(static_cast<std::size_t>(plan.evaluations()));
  for (u64 &v : values) v = rng() % kCalibrationPrime;
  const double t0 = thread_seconds();
  scheme.reconstruct(kCalibrationPrime, values, nullptr);
  return (thread_seconds() - t0) * plan.outputs;
}

}  // namespace

Timing time_run(const Job &job, double seconds_per_eval) {
  Timing t;
  t.evaluation = seconds_per_eval;
  if (job.mode().is_modular()) return t;  // one prime: its interpolation is small beside the evaluations
  t.interpolation = time_interpolation(job.plan);
  t.fold_word = time_fold_word(job.plan);
  return t;
}

Timing rough_timing(const Job &job) {
  Timing t;
  t.evaluation = job.pr().rough_seconds_per_evaluation();
  const double n = static_cast<double>(job.plan.evaluations());
  t.interpolation = job.plan.scheme->dimension() == 0 ? 0 : n * n * 2e-9 * job.plan.outputs;
  t.fold_word = job.mode().is_modular() ? 0 : 2e-9;  // high: it decides whether to measure
  return t;
}

double load_average() {
  double average = 0;
  if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &average) != 1) average = 0;
    std::fclose(f);
  }
  return average;
}

double time_evaluation(const Job &job) { return job.pr().seconds_per_evaluation(job.plan.unit_size); }

namespace {

// The heap bytes of one mpz_class of bits bits: the struct and glibc's chunk
// of its limbs (8 bytes of header, 16-byte steps, 32 at least).
u64 mpz_bytes(u64 bits) {
  const u64 limbs = std::max<u64>(1, (bits + 63) / 64);
  return 16 + std::max<u64>(32, (8 * limbs + 8 + 15) / 16 * 16);
}

// Calibrated on this program's runs (peak RSS of orders 100 to 2000 of every
// family, one prime and over the integers, 1 to 15 threads):
constexpr u64 kProcessBytes = u64{5} << 20;  // a run of order 3: code, libraries, main stack
constexpr u64 kThreadBytes = 64 << 10;       // a worker's stack pages and malloc arena
// Of the scratch of a prime each further interpolating thread's heap keeps
// (glibc keeps freed chunks past its adaptive mmap threshold in the arena).
constexpr double kKeptScratch = 0.6;
constexpr u64 kKeptFoldBytes = 512 << 10;
// The printed coefficients of a polynomial average this share of the bound's
// digits (Hadamard's bound on the torus is loose for most coefficients); an
// integer determinant comes close to its bound.
constexpr double kDigitsShare = 0.43;

// The text's peak: the polynomial's text, grown by doubling, then the output
// it is appended to, its pages touched as it grows: about the text once more
// than the lifted copy it is made from (measured on tables of 300 to 2000
// orders).
u64 text_peak(u64 bytes) { return bytes; }

// What the coefficients of the outputs hold: how many can be non-zero, and
// the bytes of their running remaindering, of the lifted copy and of the text.
struct Coefficients {
  double nonzero = 0;
  double remaindering = 0, lifted = 0, text = 0;
};

Coefficients coefficients(const Job &job) {
  const Plan &plan = job.plan;
  const Problem &pr = job.pr();
  const bool modular = job.mode().is_modular();
  const double per_output = static_cast<double>(plan.evaluations());
  const u64 modulus_bits = 63 * plan.primes.size();
  const double bound_bits = modular ? 63 : static_cast<double>(mpz_sizeinbase(plan.bound.get_mpz_t(), 2));
  const double digits_share = pr.variables().empty() ? 1.0 : kDigitsShare;
  const std::size_t nv = pr.variables().size();
  const i64 total = pr.total_bound();
  // Many coefficients: half of them negative.
  const bool many = plan.outputs > 1 || nv > 0;
  Coefficients c;
  for (int o = 0; o < plan.outputs; ++o) {
    const OutputSize size = pr.output_size(o);
    const i64 t = size.total_bound < 0 ? total : std::min(total, size.total_bound);
    // Points of total degree at most t among those up to total, as a share.
    const double nonzero =
        nv == 0 ? 1 : per_output * std::pow(static_cast<double>(t + 1) / static_cast<double>(total + 1), nv);
    const double own_bits = modular ? 63 : std::max(1.0, size.bits_share * bound_bits);
    const double shown_bits = modular ? 63 : std::max(1.0, digits_share * own_bits);
    // A negative coefficient is a residue of the modulus's size, a positive one
    // its own: half of each when there are many; the one alone counts full.
    const double value = !many ? static_cast<double>(mpz_bytes(modulus_bits))
                                      : 0.5 * static_cast<double>(mpz_bytes(modulus_bits) +
                                                                  mpz_bytes(static_cast<u64>(own_bits)));
    const double zeros = per_output - nonzero;
    c.nonzero += nonzero;
    c.remaindering += modular ? per_output * 8 : nonzero * value + zeros * static_cast<double>(mpz_bytes(0));
    c.lifted += nonzero * static_cast<double>(mpz_bytes(static_cast<u64>(shown_bits))) +
                zeros * static_cast<double>(mpz_bytes(0));
    // A term: its sign, coefficient and monomial ("*u^12*w^34").
    c.text += nonzero * (shown_bits * 0.30103 + 1 + 16);
  }
  return c;
}

}  // namespace

u64 Footprint::total() const {
  return process + std::max(planning, workers + checkpoint + std::max(evaluation(), finish()));
}

Footprint memory_needed(const Job &job, int threads, int open_primes, bool checkpoint) {
  const Plan &plan = job.plan;
  const u64 n = plan.prime_values();
  // Only as many threads as there are units hold a unit's work space.
  const u64 nthreads = static_cast<u64>(std::clamp<i64>(threads, 1, std::max<i64>(1, plan.unit_count())));
  Footprint f;
  f.process = kProcessBytes + nthreads * kThreadBytes +
              static_cast<u64>(plan.evaluations()) * exponent_bytes(*plan.scheme) + job.pr().input_bytes();
  if (!job.mode().is_modular()) f.planning = job.pr().planning_bytes();
  const Coefficients c = coefficients(job);
  // The open primes' values; the prime being interpolated: its copy, its
  // transposed copy and the coefficients being folded (the inverses of its
  // levels are one per level at the plan's points); and the running remaindering.
  const u64 scratch = n * 24;
  f.grid = static_cast<u64>(std::max(1, open_primes)) * n * 8;
  f.interpolation = scratch;
  f.remaindering = job.mode().is_modular() ? 0 : static_cast<u64>(c.remaindering);
  // The remaindering beside its lifted copy (its values grow a limb a prime,
  // and glibc moves them, leaving holes: measured a quarter more); then the
  // terms, the text (apart, in mmapped buffers) and the certificate on top,
  // the copy shown taking the remaindering's holes.
  f.reconstruction = static_cast<u64>(1.25 * c.remaindering + c.lifted);
  // Residues leave no holes: the copy shown is new memory.
  f.output = static_cast<u64>(c.nonzero * 72 + (job.mode().is_modular() ? c.lifted : 0)) +
             text_peak(static_cast<u64>(c.text)) + job.pr().reference_words() * 8;
  // Each thread's heap keeps the scratch of a prime it interpolated, and its
  // share of the values it grew folding a piece (up to a few of glibc's trim
  // thresholds; measured 0.5 MiB a thread on a table of 2000 orders).
  const u64 interpolating = std::min<u64>(nthreads, plan.primes.size());
  const u64 folding = n > 1 && !job.mode().is_modular() ? nthreads - 1 : 0;
  const u64 kept_fold = std::min<u64>(static_cast<u64>(c.remaindering) / nthreads, kKeptFoldBytes);
  f.workers = nthreads * (static_cast<u64>(plan.unit_size * plan.outputs) + job.pr().work_words()) * 8 +
              static_cast<u64>(kKeptScratch * static_cast<double>((interpolating - 1) * scratch)) +
              folding * kept_fold;
  if (checkpoint) f.checkpoint = static_cast<u64>(plan.unit_count()) * 8;
  return f;
}

double estimated_seconds(const Plan &plan, double share, const Timing &t) {
  const double primes = static_cast<double>(plan.primes.size());
  const double evals = static_cast<double>(plan.evaluations()) * primes;
  const double n = static_cast<double>(plan.prime_values());
  // The primes fold one after another, each in pieces of its coefficients,
  // and each prime's modulus on one thread: its residue, its product with the
  // prime, both halves and the copy, five passes over the words (a fold word
  // is two).
  const double cpus = std::max(1e-3, share);
  const double fold_cpus = std::min({cpus, n, 64.0});
  const double fold = fold_words(plan) * t.fold_word * (n / fold_cpus + 2.5);
  return (evals * t.evaluation + primes * t.interpolation) / cpus + fold;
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

std::string describe_plan(const Job &job, int threads, int open_primes, const Timing &t,
                          bool checkpoint, int ranks, const MachineLoad *load) {
  const Problem &pr = job.pr();
  const Plan &plan = job.plan;
  const Mode &m = job.mode();
  const u64 per_prime = static_cast<u64>(plan.evaluations());
  const u64 primes = plan.primes.size();
  const std::string mode = m.plan_text(plan.bound, primes);
  const Footprint f = memory_needed(job, threads, open_primes, checkpoint);
  const double share = load != nullptr ? std::max(1e-3, load->share) : threads;
  // The run plans again (the bound, the dense divisor's solve) before its work.
  const double planning = job.plan_ms / 1e3;
  const double secs = estimated_seconds(plan, share, t) + planning;
  const double evals = static_cast<double>(per_prime) * static_cast<double>(primes);
  const double core_evaluation = evals * t.evaluation;
  const double core_rest = estimated_seconds(plan, 1.0, t) - core_evaluation;
  const double wall_rest = secs - planning - core_evaluation / share;
  char per_det[64];
  std::snprintf(per_det, sizeof per_det, "%.3g ms", t.evaluation * 1e3);
  std::string out;
  out += "order:        " + std::to_string(pr.order()) + "\n";
  out += "symbols:      " + symbols_text(pr) + "\n";
  out += "mode:         " + mode + "\n";
  if (!job.divisor_note.empty()) out += "divisor:      " + job.divisor_note + "\n";
  out += "grid:         " + std::string(plan.scheme->name()) + ", " +
         std::to_string(per_prime) + " evaluations per prime\n";
  out += "interpolation: " + plan.scheme_reason + "; " + scheme_text(plan) + "\n";
  if (plan.discovery_prime != 0)
    out += "discovery:    " +
           (plan.discovery_points == 0
                ? std::string("the support read from the checkpoint")
                : std::to_string(plan.discovery_points) + " evaluations modulo one prime, done while planning (~" +
                      duration_text(static_cast<double>(plan.discovery_points) * t.evaluation / share) +
                      ")") +
           "\n";
  out += "primes:       " + std::to_string(primes) + (m.is_early() ? " at most" : "") + "\n";
  out += "work:         " + std::to_string(per_prime * primes) + " evaluations in " +
         std::to_string(plan.unit_count()) + " units of up to " + std::to_string(plan.unit_size) + "\n";
  out += "memory:       " + bytes_text(f.total()) + " at the peak (process " + bytes_text(f.process) +
         (f.planning != 0 ? ", planning " + bytes_text(f.planning) + " before the run" : std::string()) +
         ", workers " + bytes_text(f.workers) +
         (checkpoint ? ", checkpoint index " + bytes_text(f.checkpoint) : std::string()) +
         "; then the larger of evaluation " + bytes_text(f.evaluation()) + " (grid " + bytes_text(f.grid) +
         " for " + std::to_string(std::max(1, open_primes)) + " open prime" + (open_primes > 1 ? "s" : "") +
         ", interpolation " + bytes_text(f.interpolation) + ", remaindering " + bytes_text(f.remaindering) +
         ") and finish " + bytes_text(f.finish()) + " (reconstruction " + bytes_text(f.reconstruction) +
         ", output " + bytes_text(f.output) + "))\n";
  out += "threads:      " + std::to_string(threads) +
         (ranks > 1 ? " on " + std::to_string(ranks) + " ranks" : std::string()) + "\n";
  out += "time:         ~" + duration_text(secs) + " (" + per_det + " per evaluation of order " +
         std::to_string(pr.order()) + ", measured now" +
         (load != nullptr ? " on " + std::to_string(threads) + " threads at once" : "") +
         "; interpolation and remaindering " + duration_text(wall_rest) +
         (planning >= 0.01 ? ", planning " + duration_text(planning) : std::string()) + " of it)\n";
  if (load != nullptr) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "machine:      load average %.2f over the last minute on %d CPU%s; the %d threads got "
                  "%.3g of them when timed\n",
                  load->average, load->cpus, load->cpus == 1 ? "" : "s", threads, share);
    out += line;
  }
  char core_hours[64];
  std::snprintf(core_hours, sizeof core_hours, "%.3g", (core_evaluation + core_rest) / 3600);
  out += "core-hours:   " + std::string(core_hours) + " (evaluations, interpolation and remaindering)\n";
  return out;
}

}  // namespace moddet::solve
