// The two ways of NewtonInterp4 and the one place that chooses between them.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

// From this many points on, NewtonInterp4 takes the subproduct tree: the
// two took the same time at 250 to 300 points (p = 2^63 - 25, this
// machine), the tree 0.8x at 350 and 0.6x at 1000.
inline constexpr i64 kTreeCrossover = 300;

// The Newton form and its conversion: the reference, and the way below
// kTreeCrossover. Contract of NewtonInterp4.
i64 interp_newton(const u64 *x, const u64 *y, const u64 *q, i64 n, u64 *c, u64 p);

// The same polynomial by Lagrange's formula over a subproduct tree, with
// fast products: M = prod (X - x_i), the weights y_i / M'(x_i) (one
// inversion for all), combined up the tree. Same contract as interp_newton
// for a table that belongs to the points, which it does not read. Allocates
// O(n log n) words; stops on equal points.
i64 interp_tree(const u64 *x, const u64 *y, i64 n, u64 *c, u64 p);

}  // namespace moddet::detail
