// The symmetric Toeplitz determinant by the Euclidean algorithm, for every
// generator: no leading minor needs to be non-zero.
//
// Why it works. Let N = n + 1 and h_k = t[|n - k|] (k = 0..2n). Reversing the
// rows of T gives the Hankel matrix H = (h_{i+j}), det T = (-1)^{n(n+1)/2} det H.
// H is the Gram matrix of 1, x, ..., x^{N-1} under L(x^k) = h_k. Run Euclid on
// r_{-1} = x^{2N-1}, r_0 = B = sum_k h_k x^{2N-2-k}, with cofactors t_i
// (s_i x^{2N-1} + t_i B = r_i, t_{-1} = 0, t_0 = 1). Put n_i = deg t_i =
// 2N-1 - deg r_{i-1} and d_i = n_{i+1} - n_i = deg r_{i-1} - deg r_i. Then
// t_i B / x^{2N-1} = -s_i + r_i / x^{2N-1} says L(t_i x^j) = 0 for j < n_{i+1} - 1
// and L(t_i x^{n_{i+1}-1}) = lc(r_i). In the basis x^j t_i (0 <= j < d_i) the
// Gram matrix is block diagonal; block i is d_i x d_i, zero above its
// anti-diagonal, which holds lc(t_i) lc(r_i). The basis is triangular over the
// monomials with diagonal lc(t_i), and lc(t_i) = (-1)^i / lc(r_{i-1}), so
//   det H = prod_{i < K} (-1)^{d_i (d_i - 1) / 2} ((-1)^i lc(r_i) lc(r_{i-1}))^{d_i}
// when n_K = N. When no n_i equals N (the degrees jump past it, or a remainder
// vanishes first), the first row of the last, cut-off block is zero: det H = 0.
//
// Cost. Coefficient J of r_{i+1} reads coefficients >= J - d_i of r_i, and the
// last lc needed sits at degree N-1 >= n_{K-1}, so r_i is needed only from
// degree n_i up: about 2N^2 multiply-and-subtract steps and one inversion per
// remainder.
#include "linalg/toeplitz_euclid.hpp"

#include <cstddef>
#include <utility>

#include "arith/fatal.hpp"
#include "moddet.h"

namespace moddet::detail {

u64 det_toeplitz_euclid(const u64 *t, int n, u64 p) {
  MODDET_ASSERT(n >= 0 && p >> 63 == 0);
  const RECIP rc = make_recip1(p);
  const std::size_t N = static_cast<std::size_t>(n) + 1;
  const std::size_t len = 2 * N;  // degrees 0 .. 2N-1
  u64 *a = alloc_words(len);      // r_{i-1}
  u64 *b = alloc_words(len);      // r_i
  for (std::size_t j = 0; j < len; ++j) a[j] = 0;
  a[len - 1] = 1;
  for (std::size_t j = 0; j + 1 < len; ++j) b[j] = t[j > N - 1 ? j - (N - 1) : (N - 1) - j];
  b[len - 1] = 0;

  // Degrees as signed values: -1 for the zero polynomial.
  using sz = std::ptrdiff_t;
  sz da = static_cast<sz>(len) - 1;
  sz db = static_cast<sz>(len) - 2;
  while (db >= 0 && b[db] == 0) --db;

  u64 lc_prev = 1;     // lc(r_{i-1})
  std::size_t ni = 0;  // n_i, then n_{i+1}
  u64 det = 1;
  bool negative = ((static_cast<std::size_t>(n) * N / 2) % 2) != 0;  // (-1)^{n(n+1)/2}
  for (std::size_t i = 0;; ++i) {
    if (db < 0) {
      det = 0;
      break;
    }
    const std::size_t d = static_cast<std::size_t>(da - db);
    if (ni + d > N) {
      det = 0;
      break;
    }
    const u64 lc = b[db];
    const u64 f = mulrec(lc, lc_prev, rc);
    for (std::size_t e = 0; e < d; ++e) det = mulrec(det, f, rc);
    if ((i & d & 1) != 0) negative = !negative;
    if ((d * (d - 1) / 2) % 2 != 0) negative = !negative;
    ni += d;
    if (ni == N) break;

    // a <- a mod b on the degrees >= ni that later steps read.
    const u64 inv = inv_mod(lc, p);
    const std::size_t top = static_cast<std::size_t>(db);
    for (std::size_t e = d + 1; e-- > 0;) {
      const u64 c = mulrec(a[top + e], inv, rc);
      if (c == 0) continue;
      const Shoup sh = make_shoup(c, rc);
      u64 *dst = a + e;
      for (std::size_t j = ni - e; j < top; ++j) dst[j] = sub_mod(dst[j], mul_shoup(b[j], sh, p), p);
    }
    // A remainder of degree below ni makes the next jump pass N: det = 0.
    sz dn = db - 1;
    while (dn >= static_cast<sz>(ni) && a[dn] == 0) --dn;
    if (dn < static_cast<sz>(ni)) dn = -1;

    lc_prev = lc;
    std::swap(a, b);
    da = db;
    db = dn;
  }
  free_words(a);
  free_words(b);
  return negative ? neg_mod(det, p) : det;
}

}  // namespace moddet::detail

// Requires n >= 0, p prime < 2^63, t[0..n] residues; t is only read.
extern "C" UINT64 detSymmetricToeplitz(const UINT64 *t, int n, UINT64 p) {
  return moddet::detail::det_toeplitz_euclid(t, n, p);
}
