// What a run does, fixed before any work: the primes, the points and the units
// of work. A unit is a plain value (a prime and a block of points) that any
// thread or rank can run and any checkpoint can store; the plan depends on the
// problem and the settings only, never on threads, ranks or timing.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <string>
#include <vector>

#include "solve/families/problem.hpp"
#include "solve/interpolation/scheme.hpp"
#include "solve/run/mode.hpp"

namespace moddet::solve {

// Dense or sparse interpolation; Auto lets the plan choose.
enum class Interpolation { Auto, Dense, Sparse };

// Everything besides the problem that changes the result or the work units.
struct Settings {
  Mode mode;     // modular (with its prime), proven or early
  u64 seed = 1;  // random primes, points and the certificate
  Grid grid = Grid::LowerSet;
  Interpolation interpolation = Interpolation::Auto;
  u64 discovery_prime = 0;  // the sparse support's prime; 0: a random one (a test hook otherwise)
};

// One block of evaluations of one prime.
struct Unit {
  i64 id;            // 0 .. Plan::unit_count() - 1, prime by prime
  int prime_index;   // into Plan::primes
  i64 first, count;  // evaluations [first, first + count) of Plan::scheme
};

struct Plan {
  // The primes in the order they are folded. Proven mode: exactly as many as
  // the bound asks. Early mode: the same cap; the run may stop before.
  // Modular mode: the one prime.
  std::vector<u64> primes;
  mpz_class bound;          // every coefficient's absolute value is at most this
  // The points of every prime and the way back to coefficients.
  std::shared_ptr<const Scheme> scheme;
  std::string scheme_reason;  // why this scheme, for --plan and -v
  // Sparse only: the support's prime, the points its discovery took (0 when
  // a checkpoint held the support) and the chance that a wrong support passed
  // its checks.
  u64 discovery_prime = 0;
  u64 discovery_points = 0;
  double failure_bound = 0;
  int outputs = 1;    // values per evaluation
  i64 unit_size = 1;  // the most evaluations of a unit
  i64 units_per_prime = 1;
  // Where each unit of a prime starts, then evaluations(): units that
  // shrink towards the end of the prime, so that every worker has work to the
  // end. Empty: units of unit_size, the last one possibly shorter.
  std::vector<i64> unit_starts;

  i64 unit_count() const { return static_cast<i64>(primes.size()) * units_per_prime; }
  Unit unit(i64 id) const;
  // The words a unit's evaluation yields: u.count * outputs.
  i64 values(const Unit &u) const { return u.count * outputs; }
  // Evaluations (and coefficients of an output) per prime.
  i64 evaluations() const { return scheme->size(); }
  // The words of one prime: evaluations() * outputs.
  std::size_t prime_values() const { return static_cast<std::size_t>(evaluations()) * static_cast<std::size_t>(outputs); }
};

// The largest degree bound of the variables, 0 without any.
i64 top_bound(const Problem &pr);

// The starts of the units of a prime of n evaluations (then n), units of at
// most size evaluations shrinking towards the end in multiples of granule
// (but the last), down to a sixteenth of size; one unit when size >= n.
// Requires n >= 1, size >= granule >= 1.
std::vector<i64> shrinking_units(i64 n, i64 size, i64 granule);

// The points of the dense scheme, at most cap (k variables within their
// degree bounds and the total bound).
u64 dense_points(const Problem &pr, u64 cap);

// Whether the run interpolates sparsely, and why: forced, or when the dense
// points of more than two variables are many.
bool choose_sparse(const Problem &pr, const Settings &s, std::string *why);

// The plan of a problem that make_job accepts with these settings, for its
// coefficient bound (computed once, by make_job), on the given scheme (null:
// the dense one).
Plan make_plan(const Problem &pr, const Settings &s, mpz_class bound,
               std::shared_ptr<const Scheme> scheme = nullptr);

}  // namespace moddet::solve
