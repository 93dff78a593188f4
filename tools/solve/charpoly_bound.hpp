// A proven bound on the coefficients of the characteristic polynomial of an
// integer matrix, for the number of primes its modular images need.
#pragma once

#include <gmpxx.h>

#include <vector>

namespace moddet::solve {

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
