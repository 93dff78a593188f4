// Interpolation on a lower set of exponents: the points (x_i, x_j) with
// i <= du, j <= dw and i + j <= D determine a polynomial whose monomials lie in
// the same set, by two-dimensional Newton divided differences; in k variables
// the same with the points (x_e0, ..., x_ek-1) for e_v <= bound[v] and
// e_0 + ... + e_k-1 <= D, one axis after another.
#pragma once

#include <span>
#include <vector>

#include "solve/interpolation/exponents.hpp"
#include "solve/base/modular.hpp"
#include "solve/base/parallel.hpp"

namespace moddet::solve {

// The set in evaluation order: j ascending, and for each j, i from 0 to
// min(du, D - j). Requires du, dw, D >= 0.
std::vector<Exponents> lower_set(i64 du, i64 dw, i64 D);

// values[k] <- the coefficient of u^set[k][0] w^set[k][1], from values[k] = the
// value at (x[set[k][0]], x[set[k][1]]) modulo p, for set = lower_set(du, dw, D).
// Requires x pairwise distinct residues, at least max(du, dw) + 1 of them.
// Rows, then columns, run as pieces on par (on this thread when null); the
// result is the same however they are split.
void interpolate_lower_set(i64 du, i64 dw, i64 D, std::span<const u64> x, std::span<u64> values, u64 p,
                           Parallel *par = nullptr);

// The lower set of the bounds in k = bound.size() variables, in evaluation
// order: colexicographic (the last exponent most significant), which for
// k = 2 is lower_set(bound[0], bound[1], D)'s order. Its size is counted
// first: more than `most` elements return an empty set. Requires bounds and
// D >= 0.
class LowerSetK {
 public:
  LowerSetK(std::vector<i64> bound, i64 D, i64 most);

  std::size_t dimension() const { return bound_.size(); }
  i64 size() const { return size_; }
  // Element k's exponents: set()[k * dimension() .. + dimension()).
  const std::vector<int> &set() const { return set_; }
  // The largest bound that the set reaches (0 without variables).
  i64 top() const { return top_; }

  // values[k] <- the coefficient of the monomial of element k, from
  // values[k] = the value at (x[e_0], ..., x[e_k-1]) modulo p. Requires x
  // pairwise distinct residues, at least top() + 1 of them. Lines run as
  // pieces on par; the result is the same however they are split.
  void interpolate(std::span<const u64> x, std::span<u64> values, u64 p, Parallel *par = nullptr) const;

 private:
  std::vector<i64> bound_;
  i64 D_, size_ = 0, top_ = 0;
  std::vector<int> set_;
  // Per axis, its lines: the indices of e, e + d_v, e + 2 d_v, ... for every
  // e with e_v = 0, in line_[v] from line_start_[v][l] to line_start_[v][l + 1].
  std::vector<std::vector<i64>> line_, line_start_;
};

// The elements of the k = bound.size() variable lower set in LowerSetK's
// order, k exponents each (nothing for k = 0).
std::vector<int> lower_set_elements(const std::vector<i64> &bound, i64 D);

// The size of the k-variable lower set, or most + 1 when it passes most.
i64 lower_set_size(const std::vector<i64> &bound, i64 D, i64 most);

}  // namespace moddet::solve
