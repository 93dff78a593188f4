// What a run does, fixed before any work: the primes, the points and the units
// of work. A unit is a plain value (a prime and a block of points) that any
// thread or rank can run and any checkpoint can store; the plan depends on the
// problem and the settings only, never on threads, ranks or timing.
#pragma once

#include <cstddef>
#include <vector>

#include "problem.hpp"

namespace moddet::solve {

// One block of evaluations of one prime.
struct Unit {
  i64 id;            // 0 .. Plan::unit_count() - 1, prime by prime
  int prime_index;   // into Plan::primes
  i64 first, count;  // evaluations [first, first + count) of Plan::evals
};

struct Exponents {
  int i, j;  // of u and w (j = 0 with fewer than two symbols)
};

struct Plan {
  // The primes in the order they are folded. Proven mode: exactly as many as
  // the bound asks. Early mode: the same cap; the run may stop before.
  // Modular mode: the one prime.
  std::vector<u64> primes;
  mpz_class bound;          // every coefficient's absolute value is at most this
  std::vector<u64> points;  // x_0, x_1, ...: small integers, residues for every prime
  // The evaluation at (points[e.i], points[e.j]) for each entry e, and the
  // coefficient of u^e.i w^e.j that interpolation returns at the same index.
  std::vector<Exponents> evals;
  i64 unit_size = 1;  // evaluations per unit; a prime's last unit may be shorter
  i64 units_per_prime = 1;

  i64 unit_count() const { return static_cast<i64>(primes.size()) * units_per_prime; }
  Unit unit(i64 id) const;
};

// Requires check_settings(pr, s) to have passed.
Plan make_plan(const Problem &pr, const Settings &s);

}  // namespace moddet::solve
