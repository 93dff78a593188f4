// The two ways of one-variable interpolation: the Newton form (NewtonInterp4,
// and interpTree64s below the crossover) and the subproduct tree, with the one
// test that chooses between them for interpTree64s and each pass of
// interp2varTree64s.
#pragma once

#include <optional>

#include "arith/word.hpp"
#include "interp/ntt.hpp"

namespace moddet::detail {

// Whether k vectors at n points go through one subproduct tree rather than
// the Newton form with one table; the tree's own cost is paid once for the k.
// Measured, p = 2^63 - 25, this machine: one vector, table or tree included,
// tree/Newton 1.10 at 100 points, 1.02 at 120, 0.86 at 150, 0.60 at 500; per
// vector with both made in advance, 1.18 at 32, 0.88 at 40 to 60, 0.68 at 80.
inline constexpr i64 kTreeCrossover = 128;
inline constexpr i64 kPassCrossover = 64;
inline constexpr i64 kPassVectors = 8;
inline constexpr bool use_tree(i64 n, i64 k = 1) noexcept {
  return n >= kTreeCrossover || (n >= kPassCrossover && k >= kPassVectors);
}

// The Newton form and its conversion: the body of NewtonInterp4 (its
// contract), and the way below kTreeCrossover. Allocates nothing.
i64 interp_newton(const u64 *x, const u64 *y, const u64 *q, i64 n, u64 *c, u64 p);

// q[1..n-1] as NewtonInverses fills them, with one inversion for all (their
// product inverted, then peeled apart); w: n words of scratch. Stops on equal
// points.
void newton_table(const u64 *x, i64 n, u64 *q, u64 *w, u64 p);

// The same polynomial by Lagrange's formula over a subproduct tree, with
// fast products: M = prod (X - x_i), the weights y_i / M'(x_i) (one
// inversion for all), combined up the tree. Same contract as interp_newton
// for a table that belongs to the points, which it does not read. Allocates
// O(n log n) words; stops on equal points.
i64 interp_tree(const u64 *x, const u64 *y, i64 n, u64 *c, u64 p);

// interp_tree in two halves, for many value vectors at one set of points:
// the tree and the inverses 1 / M'(x_i) made once (stops on equal points),
// then interpolate() per vector, the same result as interp_tree. Requires
// n >= 1; x stays the caller's and must outlive the plan. One allocation,
// released by the destructor.
class TreePlan {
 public:
  TreePlan(const u64 *x, i64 n, u64 p);
  ~TreePlan();
  TreePlan(const TreePlan &) = delete;
  TreePlan &operator=(const TreePlan &) = delete;
  // Contract of interp_tree for these points; c may be y.
  i64 interpolate(const u64 *y, u64 *c) const;
  // y[i] <- f(x_i) for the n coefficients f[0..n-1]; y overlaps neither f
  // nor the points.
  void evaluate(const u64 *f, u64 *y) const;
  // y[i] <- f(x_i) for the f of degree < n with f / M = sum_{e < n} r[e]
  // X^-(e+1) + O(X^-(n+1)), by middle products down the tree (the transposed
  // tree: r is the start of f / M's expansion at infinity, and each node's
  // part of it is its parent's times the sibling). y overlaps neither r nor
  // the points.
  void evaluate_fraction(const u64 *r, u64 *y) const;
  // The low words of prod (X - x_i), monic of degree n.
  const u64 *master() const { return tree; }
  // 1 / M'(x_i), M the master polynomial.
  const u64 *inverse_derivatives() const { return winv; }

 private:
  const u64 *x;
  i64 n;
  u64 p;
  int depth = 0;
  u64 *block, *tree, *winv, *rinv, *work, *scratch;  // rinv: 1 / rev(M) mod X^n
  i64 *bound;
  std::optional<NttTables> ntt;
};

// The two ways of solveVandermondeTBatch64s (its contract, t, r >= 1), which
// chooses between them: O(r t^2) products, or the subproduct tree's middle
// products.
void vandermonde_t_quadratic(const u64 *m, const u64 *v, i64 t, i64 r, u64 *c, u64 p);
void vandermonde_t_tree(const u64 *m, const u64 *v, i64 t, i64 r, u64 *c, u64 p);

}  // namespace moddet::detail
