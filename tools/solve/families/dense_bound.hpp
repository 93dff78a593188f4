// Proven bounds on the determinant of a dense polynomial matrix: its degree in
// each variable and in total, and the absolute value of its coefficients.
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
DenseDegrees degree_bounds(const DenseMatrix &m);

// B >= |c| for every coefficient c of det M: on the torus |v0| = |v1| = 1 an
// entry's absolute value is at most the sum of its coefficients' absolute
// values s, Hadamard's inequality bounds |det M| there by the product of the
// rows' (or the columns') Euclidean norms of s, and a coefficient is at most
// the maximum on the torus (Cauchy's formula). H2 = the least of the products
// of the squared norms, exactly; B = ceil(sqrt(H2)).
mpz_class coefficient_bound(const DenseMatrix &m);

}  // namespace moddet::solve
