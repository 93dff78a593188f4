/*
 * Bounds each coefficient through products of row norms and of column norms: the squared norms are
 * summed in one pass, rounded up to integer norms, and combined by elementary symmetric functions.
 */
#include "charpoly_bound.hpp"

#include <algorithm>
#include <cstddef>

#include "bounds.hpp"

namespace moddet::solve {

namespace {

// e[j] = e_j(v), j = 0..n: the coefficients of prod (1 + v_i t).
std::vector<mpz_class> elementary_symmetric(const std::vector<mpz_class> &v) {
  std::vector<mpz_class> e(v.size() + 1, 0);
  e[0] = 1;
  // j runs downwards so that e[j - 1] is still free of v[i]; upwards, v[i] would enter a product
  // twice. For v = (2, 3), e goes 1, 2, 0, then 1, 5, 6.
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j >= 1; --j) e[j] += e[j - 1] * v[i];
  return e;
}

}  // namespace

std::vector<mpz_class> charpoly_coefficient_bounds(const std::vector<mpz_class> &A, int n) {
  const std::size_t N = static_cast<std::size_t>(n < 0 ? 0 : n);
  std::vector<mpz_class> rows(N, 0), cols(N, 0);
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      const mpz_class s = A[i * N + j] * A[i * N + j];
      rows[i] += s;
      cols[j] += s;
    }
  for (auto &r : rows) r = ceil_sqrt(r);
  for (auto &c : cols) c = ceil_sqrt(c);
  const std::vector<mpz_class> er = elementary_symmetric(rows), ec = elementary_symmetric(cols);
  std::vector<mpz_class> B(N + 1);
  // For A = (1 2; 3 4) the rows give 3, 5 and the columns 4, 5, so B = 15, 8, 1.
  for (std::size_t k = 0; k <= N; ++k) B[k] = std::min(er[N - k], ec[N - k]);
  return B;
}

mpz_class charpoly_bound(const std::vector<mpz_class> &A, int n) {
  const std::vector<mpz_class> B = charpoly_coefficient_bounds(A, n);
  return *std::max_element(B.begin(), B.end());
}

}  // namespace moddet::solve
