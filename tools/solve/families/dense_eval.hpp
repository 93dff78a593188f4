// A dense polynomial matrix modulo a prime, evaluated at points.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/families/dense_input.hpp"

namespace moddet::solve {

// The entries' coefficients laid out once for reducing them modulo many
// primes: the constant terms by entry, the others grouped by monomial, every
// coefficient's limbs in one array.
class DenseLayout {
 public:
  explicit DenseLayout(const DenseMatrix &m);

 private:
  friend class DenseResidues;
  struct Coef {
    int size;            // limbs, negative for a negative coefficient, 0 for 0
    std::size_t offset;  // into limbs_
  };
  struct Monomial {
    std::vector<int> e;      // exponents, as Term::e
    std::size_t first, end;  // its terms: entry_[first .. end), coef_[first .. end)
    std::vector<std::pair<std::size_t, int>> vars;  // (variable, exponent) where the exponent is not 0
  };
  int n_;
  std::vector<std::uint64_t> limbs_;
  std::vector<Coef> constant_;        // n * n
  std::vector<Monomial> monomials_;   // non-constant, in increasing order
  std::vector<std::uint32_t> entry_;  // r * n + c
  std::vector<Coef> coef_;
  std::vector<int> max_;  // the largest exponent of each variable
};

// A layout's coefficients reduced modulo one prime, for evaluating the matrix
// at many points of that prime. Requires p prime < 2^63; holds a reference
// to the layout, which must outlive it.
class DenseResidues {
 public:
  DenseResidues(const DenseLayout &layout, std::uint64_t p);

  std::uint64_t prime() const { return p_; }
  // A[r * n + c] <- entry (r, c) at the point x (one coordinate per variable
  // of the matrix, none read past the ones its entries hold) modulo p, for the
  // n * n entries. Requires coordinates < p. Thread-safe: reads this object only.
  void evaluate(const std::uint64_t *x, std::uint64_t *A) const;
  // The same at lanes points, point l at x[l * stride ..], interleaved: entry
  // (r, c) of lane l at A[(r * n + c) * lanes + l], as det64sBatch takes them.
  void evaluate_lanes(const std::uint64_t *x, std::size_t stride, int lanes, std::uint64_t *A) const;

 private:
  const DenseLayout &layout_;
  std::uint64_t p_;
  std::vector<std::uint64_t> constant_;  // n * n
  std::vector<std::uint64_t> coef_;      // as layout_.coef_, some of them 0
};

}  // namespace moddet::solve
