// Exact linear algebra over Z and Q (GMP), independent of the library and of
// the program: the determinant by fraction-free elimination, the solution of
// A x = b over Q, and the characteristic polynomial by its values at
// 0..n and interpolation over Q.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace moddet_test::exact {

using ZMat = std::vector<mpz_class>;  // row-major, n*n

// det(M) over Z by Bareiss's elimination; 1 for n <= 0.
inline mpz_class bareiss_det(ZMat M, int n) {
  if (n <= 0) return 1;
  const std::size_t N = static_cast<std::size_t>(n);
  auto at = [&](std::size_t i, std::size_t j) -> mpz_class & { return M[i * N + j]; };
  mpz_class prev = 1;
  int sign = 1;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t i = k;
    while (i < N && at(i, k) == 0) ++i;
    if (i == N) return 0;
    if (i != k) {
      for (std::size_t j = 0; j < N; ++j) std::swap(at(i, j), at(k, j));
      sign = -sign;
    }
    for (std::size_t r = k + 1; r < N; ++r) {
      for (std::size_t j = k + 1; j < N; ++j) {
        at(r, j) = at(r, j) * at(k, k) - at(r, k) * at(k, j);
        mpz_divexact(at(r, j).get_mpz_t(), at(r, j).get_mpz_t(), prev.get_mpz_t());
      }
      at(r, k) = 0;
    }
    prev = at(k, k);
  }
  return sign * at(N - 1, N - 1);
}

// The solution of A x = b over Q, or empty when A is singular: Bareiss's
// elimination on [A b] over Z, then back substitution over Q.
inline std::vector<mpq_class> solve_rational(const ZMat &A, const std::vector<mpz_class> &b, int n) {
  const std::size_t N = static_cast<std::size_t>(n), C = N + 1;
  ZMat M(N * C);
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) M[i * C + j] = A[i * N + j];
    M[i * C + N] = b[i];
  }
  auto at = [&](std::size_t i, std::size_t j) -> mpz_class & { return M[i * C + j]; };
  mpz_class prev = 1;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t i = k;
    while (i < N && at(i, k) == 0) ++i;
    if (i == N) return {};
    if (i != k)
      for (std::size_t j = 0; j < C; ++j) std::swap(at(i, j), at(k, j));
    for (std::size_t r = k + 1; r < N; ++r) {
      for (std::size_t j = k + 1; j < C; ++j) {
        at(r, j) = at(r, j) * at(k, k) - at(r, k) * at(k, j);
        mpz_divexact(at(r, j).get_mpz_t(), at(r, j).get_mpz_t(), prev.get_mpz_t());
      }
      at(r, k) = 0;
    }
    prev = at(k, k);
  }
  std::vector<mpq_class> x(N);
  for (std::size_t i = N; i-- > 0;) {
    mpq_class s = at(i, N);
    for (std::size_t j = i + 1; j < N; ++j) s -= at(i, j) * x[j];
    x[i] = s / at(i, i);
    x[i].canonicalize();
  }
  return x;
}

// Coefficients c[0..n] of det(xI - A) over Z, c[k] that of x^k: its values
// at x = 0..n by bareiss_det, then Newton's divided differences over Q.
inline std::vector<mpz_class> charpoly_by_interpolation(const ZMat &A, int n) {
  const std::size_t N = static_cast<std::size_t>(n);
  std::vector<mpq_class> dd(N + 1);
  for (std::size_t x = 0; x <= N; ++x) {
    ZMat M(N * N);
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) M[i * N + j] = (i == j ? mpz_class(x) : mpz_class(0)) - A[i * N + j];
    dd[x] = bareiss_det(M, n);
  }
  for (std::size_t k = 1; k <= N; ++k)
    for (std::size_t x = N; x >= k; --x) dd[x] = (dd[x] - dd[x - 1]) / mpq_class(k);
  // Horner on the Newton form: c <- c * (x - k) + dd[k], from k = N down.
  std::vector<mpq_class> c(N + 1, 0);
  for (std::size_t k = N + 1; k-- > 0;) {
    for (std::size_t e = N; e >= 1; --e) c[e] = c[e - 1] - mpq_class(k) * c[e];
    c[0] = dd[k] - mpq_class(k) * c[0];
  }
  std::vector<mpz_class> z(N + 1);
  for (std::size_t e = 0; e <= N; ++e) z[e] = c[e].get_num();  // integral
  return z;
}

}  // namespace moddet_test::exact
