// From values to the result: interpolation of one prime's values into
// coefficients modulo that prime, then Chinese remaindering across primes.
#pragma once

#include <span>
#include <vector>

#include "solve/run/job.hpp"
#include "solve/base/parallel.hpp"

namespace moddet::solve {

// The coefficients modulo plan.primes[prime_index] from that prime's values
// (plan.prime_values() of them, output o of evaluation k at k * outputs + o):
// output o's coefficient at index k of the scheme at o * evaluations() + k.
// Outputs, or the lower set's rows and columns, run as pieces on par (on this
// thread when null); the result is the same either way.
std::vector<u64> interpolate(const Job &job, int prime_index, std::span<const u64> values,
                             Parallel *par = nullptr);

// Incremental, exact Chinese remaindering of n residues at a time.
class Crt {
 public:
  explicit Crt(std::size_t n);

  // Folds the residues modulo a prime coprime to every prime folded before.
  // Returns whether any coefficient's value in the symmetric range changed.
  // Coefficients run as pieces on par (on this thread when null).
  bool fold(u64 p, std::span<const u64> residues, Parallel *par = nullptr);

  const mpz_class &modulus() const { return modulus_; }
  // The coefficients in the symmetric range (-M/2, M/2] of the modulus M.
  std::vector<mpz_class> lift() const;

 private:
  std::vector<mpz_class> value_;  // in [0, M)
  mpz_class modulus_ = 1;
};

}  // namespace moddet::solve
