// A dense polynomial matrix modulo a prime, evaluated at points.
#pragma once

#include <cstdint>
#include <vector>

#include "dense_input.hpp"

namespace moddet::solve {

// The entries' coefficients reduced modulo one prime once, for evaluating the
// matrix at many points of that prime. Requires p prime < 2^63.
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
  struct Residue {
    int i, j;
    std::uint64_t c;  // in [0, p)
  };
  int n_;
  std::uint64_t p_;
  int max_i_ = 0, max_j_ = 0;
  std::vector<std::size_t> first_;  // entry k's terms are terms_[first_[k] .. first_[k + 1])
  std::vector<Residue> terms_;      // nonzero residues only
};

}  // namespace moddet::solve
