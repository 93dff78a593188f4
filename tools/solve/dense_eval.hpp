// A dense polynomial matrix modulo a prime, evaluated at points.
#pragma once

#include <cstdint>
#include <vector>

#include "dense_input.hpp"

namespace moddet::solve {

// The entries' coefficients reduced modulo one prime once, for evaluating the
// matrix at many points of that prime: the constant terms as a dense matrix,
// the others grouped by monomial. Requires p prime < 2^63.
class DenseResidues {
 public:
  DenseResidues(const DenseMatrix &m, std::uint64_t p);

  int order() const { return n_; }
  std::uint64_t prime() const { return p_; }
  // A[r * n + c] <- entry (r, c) at (x0, x1) modulo p, for the n * n entries;
  // x1 (and x0) unused without that variable. Requires x0, x1 < p.
  // Thread-safe: reads this object only.
  void evaluate(std::uint64_t x0, std::uint64_t x1, std::uint64_t *A) const;

 private:
  struct Monomial {
    int i, j;
    std::size_t first, end;  // its terms: entry_[first .. end), coef_[first .. end)
  };
  int n_;
  std::uint64_t p_;
  std::vector<std::uint64_t> constant_;  // n * n
  std::vector<Monomial> monomials_;      // (i, j) != (0, 0), in increasing order
  std::vector<std::uint32_t> entry_;     // r * n + c
  std::vector<std::uint64_t> coef_;      // nonzero residues
  int max_i_ = 0, max_j_ = 0;
};

}  // namespace moddet::solve
