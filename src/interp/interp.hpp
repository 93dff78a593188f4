// The two ways of NewtonInterp4 and the one test that chooses between them
// (for NewtonInterp4 and for each pass of interp2var2).
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

// From this many points on, NewtonInterp4 takes the subproduct tree: the
// two took the same time at 250 to 300 points (p = 2^63 - 25, this
// machine), the tree 0.8x at 350 and 0.6x at 1000.
inline constexpr i64 kTreeCrossover = 300;
inline constexpr bool use_tree(i64 n) noexcept { return n >= kTreeCrossover; }

// The Newton form and its conversion: the reference, and the way below
// kTreeCrossover. Contract of NewtonInterp4.
i64 interp_newton(const u64 *x, const u64 *y, const u64 *q, i64 n, u64 *c, u64 p);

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

 private:
  const u64 *x;
  i64 n;
  u64 p;
  int depth = 0;
  u64 *block, *tree, *winv, *work, *scratch;
  i64 *bound;
};

}  // namespace moddet::detail
