// Interpolation on a lower set of exponents: the points (x_i, x_j) with
// i <= du, j <= dw and i + j <= D determine a polynomial whose monomials lie in
// the same set, by two-dimensional Newton divided differences.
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

// values[k] <- the coefficient of u^set[k].i w^set[k].j, from values[k] = the
// value at (x[set[k].i], x[set[k].j]) modulo p, for set = lower_set(du, dw, D).
// Requires x pairwise distinct residues, at least max(du, dw) + 1 of them.
// Rows, then columns, run as pieces on par (on this thread when null); the
// result is the same however they are split.
void interpolate_lower_set(i64 du, i64 dw, i64 D, std::span<const u64> x, std::span<u64> values, u64 p,
                           Parallel *par = nullptr);

}  // namespace moddet::solve
