// Reference determinants, independent of the library: the exact determinant
// over Z (GMP), the column-by-column elimination that defines what det64s
// leaves in its matrix, and the symmetric Toeplitz matrix written out.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/words.hpp"

namespace moddet_test::exact {

// The word references, for tests that open this namespace.
using moddet_test::invm;
using moddet_test::mulm;
using moddet_test::powm;
using moddet_test::subm;
using moddet_test::u128;

// The determinant of the n x n row-major A over Z by fraction-free
// elimination, then reduced mod p; 1 for n <= 0.
inline std::uint64_t exact_det_mod(const std::vector<std::uint64_t> &A, int n, std::uint64_t p) {
  if (n <= 0) return 1 % p;
  std::vector<mpz_class> M(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) M[i] = static_cast<unsigned long>(A[i]);
  auto at = [&](int i, int j) -> mpz_class & { return M[static_cast<std::size_t>(i * n + j)]; };
  mpz_class prev = 1;
  int sign = 1;
  for (int k = 0; k < n; ++k) {
    int i = k;
    while (i < n && at(i, k) == 0) ++i;
    if (i == n) return 0;
    if (i != k) {
      for (int j = 0; j < n; ++j) std::swap(at(i, j), at(k, j));
      sign = -sign;
    }
    for (int r = k + 1; r < n; ++r) {
      for (int j = k + 1; j < n; ++j) {
        at(r, j) = at(r, j) * at(k, k) - at(r, k) * at(k, j);
        mpz_divexact(at(r, j).get_mpz_t(), at(r, j).get_mpz_t(), prev.get_mpz_t());
      }
      at(r, k) = 0;
    }
    prev = at(k, k);
  }
  mpz_class d = sign * at(n - 1, n - 1), pm(static_cast<unsigned long>(p)), r;
  mpz_fdiv_r(r.get_mpz_t(), d.get_mpz_t(), pm.get_mpz_t());
  return r.get_ui();
}

// The column-by-column elimination in 128-bit arithmetic with Fermat
// inverses: topmost non-zero pivot, pivot row divided by its pivot. Returns
// det(A) mod p and leaves A as det64s defines it (the unit upper triangular
// factor, or after a column without pivot rows partly eliminated). Requires
// p prime, n >= 0, residues in the row-major A.
inline std::uint64_t column_elim(std::uint64_t *a, int n, std::uint64_t p) {
  const std::size_t N = static_cast<std::size_t>(n);
  std::uint64_t d = 1;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t i = k;
    while (i < N && a[i * N + k] == 0) ++i;
    if (i == N) return 0;
    if (i != k) {
      for (std::size_t j = k; j < N; ++j) std::swap(a[i * N + j], a[k * N + j]);
      d = d == 0 ? 0 : p - d;
    }
    const std::uint64_t piv = a[k * N + k];
    d = mulm(d, piv, p);
    const std::uint64_t inv = powm(piv, p - 2, p);
    a[k * N + k] = 1;
    for (std::size_t j = k + 1; j < N; ++j) a[k * N + j] = mulm(a[k * N + j], inv, p);
    for (std::size_t r = k + 1; r < N; ++r) {
      const std::uint64_t w = a[r * N + k];
      for (std::size_t j = k + 1; j < N; ++j) a[r * N + j] = subm(a[r * N + j], mulm(w, a[k * N + j], p), p);
      a[r * N + k] = 0;
    }
  }
  return d;
}

// The row-major n x n matrix with entries t[|i - j|]; t has n words.
inline std::vector<std::uint64_t> toeplitz_by_definition(const std::vector<std::uint64_t> &t, int n) {
  std::vector<std::uint64_t> M(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      M[static_cast<std::size_t>(i * n + j)] = t[static_cast<std::size_t>(i > j ? i - j : j - i)];
  return M;
}

}  // namespace moddet_test::exact
