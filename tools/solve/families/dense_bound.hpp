// Proven bounds on the determinant of a dense polynomial matrix: its degree in
// each variable and in total, and the absolute value of its coefficients;
// and on the characteristic polynomial of an integer matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/families/dense_input.hpp"

namespace moddet::solve {

struct DenseDegrees {
  std::vector<std::int64_t> variable;  // one per variable of the matrix
  std::int64_t total = 0;
};

// Each term of the determinant takes one entry from every row and every
// column, so its degree (in a variable, or in total) is at most the sum over
// the rows of each row's largest entry degree, and the same over the columns:
// the bound is the least of the two sums (0 for a zero row or column), and
// the total bound at most the sum of the variables' bounds.
// With leading_minors, bounds for the leading minor of every order: the sums
// without the zero-line rule (a zero last row leaves the smaller minors),
// over all rows or all columns, which no leading block's sums exceed.
DenseDegrees degree_bounds(const DenseMatrix &m, bool leading_minors = false);

// B >= |c| for every coefficient c of det M: on the torus |v0| = |v1| = 1 an
// entry's absolute value is at most the sum of its coefficients' absolute
// values s, Hadamard's inequality bounds |det M| there by the product of the
// rows' (or the columns') Euclidean norms of s, and a coefficient is at most
// the maximum on the torus (Cauchy's formula). H2 = the least of the products
// of the squared norms, exactly; B = ceil(sqrt(H2)).
// With leading_minors, every squared norm below 1 counts as 1, so that the
// products over the leading rows (or columns) of every order stay below the
// product over all: a bound for every leading minor.
mpz_class coefficient_bound(const DenseMatrix &m, bool leading_minors = false);

// B[k] >= |c_k| for det(xI - A) = sum c_k x^k, k = 0..n (B[n] = 1), A
// row-major n*n. c_k is +- the sum of the principal minors of order n - k;
// Hadamard's inequality bounds the minor on the rows and columns S by the
// product over S of the rows' norms, restricted to S and so at most the full
// rows' norms r_i. Hence |c_k| <= e_{n-k}(r_1, .., r_n), the elementary
// symmetric function, here of the integers ceil(r_i); the same holds for the
// columns, and B[k] is the smaller of the two.
std::vector<mpz_class> charpoly_coefficient_bounds(const std::vector<mpz_class> &A, int n);

// The largest of charpoly_coefficient_bounds: every |c_k| is at most it.
mpz_class charpoly_bound(const std::vector<mpz_class> &A, int n);

}  // namespace moddet::solve
