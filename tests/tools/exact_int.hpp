// The determinant over the integers of a symmetric Toeplitz matrix, by
// fraction-free (Bareiss) elimination in GMP integers: the tests' reference.
#pragma once

#include <gmpxx.h>

#include <utility>
#include <vector>

namespace moddet_test {

inline mpz_class exact_toeplitz_det(const std::vector<mpz_class> &t) {
  const int n = static_cast<int>(t.size());
  std::vector<std::vector<mpz_class>> a(n, std::vector<mpz_class>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = t[i > j ? i - j : j - i];
  mpz_class prev = 1;
  int sign = 1;
  for (int k = 0; k < n; ++k) {
    int piv = k;
    while (piv < n && a[piv][k] == 0) ++piv;
    if (piv == n) return 0;
    if (piv != k) {
      std::swap(a[piv], a[k]);
      sign = -sign;
    }
    for (int i = k + 1; i < n; ++i) {
      for (int j = k + 1; j < n; ++j) {
        a[i][j] = a[i][j] * a[k][k] - a[i][k] * a[k][j];
        mpz_divexact(a[i][j].get_mpz_t(), a[i][j].get_mpz_t(), prev.get_mpz_t());
      }
      a[i][k] = 0;
    }
    prev = a[k][k];
  }
  return sign * a[n - 1][n - 1];
}

}  // namespace moddet_test
