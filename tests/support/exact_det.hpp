// Reference arithmetic for the determinant tests, independent of the library:
// word residues in 128-bit arithmetic, the exact determinant over Z (GMP) and
// the symmetric Toeplitz matrix written out from its definition.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace moddet_test::exact {

__extension__ typedef unsigned __int128 u128;

inline std::uint64_t mulm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b % p);
}
// a, b < p.
inline std::uint64_t subm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return a >= b ? a - b : a + (p - b);
}
inline std::uint64_t powm(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1 % p;
  for (; e; e >>= 1, a = mulm(a, a, p))
    if (e & 1) r = mulm(r, a, p);
  return r;
}
// Inverse mod p, 0 when there is none (also for composite p).
inline std::uint64_t invm(std::uint64_t a, std::uint64_t p) {
  mpz_class r, x(static_cast<unsigned long>(a)), m(static_cast<unsigned long>(p));
  if (mpz_invert(r.get_mpz_t(), x.get_mpz_t(), m.get_mpz_t()) == 0) return 0;
  return r.get_ui();
}

// The determinant of the n x n row-major A over Z by fraction-free
// elimination, then reduced mod p; 1 for n <= 0.
inline std::uint64_t exact_det_mod(const std::vector<std::uint64_t>& A, int n, std::uint64_t p) {
  if (n <= 0) return 1 % p;
  std::vector<mpz_class> M(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) M[i] = static_cast<unsigned long>(A[i]);
  auto at = [&](int i, int j) -> mpz_class& { return M[static_cast<std::size_t>(i * n + j)]; };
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

// The row-major n x n matrix with entries t[|i - j|]; t has n words.
inline std::vector<std::uint64_t> toeplitz_by_definition(const std::vector<std::uint64_t>& t, int n) {
  std::vector<std::uint64_t> M(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      M[static_cast<std::size_t>(i * n + j)] = t[static_cast<std::size_t>(i > j ? i - j : j - i)];
  return M;
}

}  // namespace moddet_test::exact
