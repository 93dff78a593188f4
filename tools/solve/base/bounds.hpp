// Exact integer helpers of the coefficient bounds and the plan: products as
// balanced trees (linear in the result's size up to a log, where one factor
// at a time is quadratic), sums of squares, ceilings of square roots.
#pragma once

#include <gmpxx.h>

#include <span>
#include <vector>

#include "solve/base/modular.hpp"

namespace moddet::solve {

// The product of the numbers; 1 for none.
mpz_class product(std::span<const mpz_class> v);
mpz_class product(std::span<const u64> v);

// prefix[k] = a[0]^2 + ... + a[k-1]^2, k = 0..a.size().
std::vector<mpz_class> square_prefix(std::span<const mpz_class> a);

// The squared Euclidean norms of the rows and of the columns of the n x n
// row-major A: rows[i] = sum_j A[i][j]^2, cols[j] = sum_i A[i][j]^2.
struct LineNorms {
  std::vector<mpz_class> rows, cols;
};
LineNorms squared_line_norms(std::span<const mpz_class> A, std::size_t n);

// ceil(sqrt(x)) for x >= 0.
mpz_class ceil_sqrt(const mpz_class &x);

}  // namespace moddet::solve
