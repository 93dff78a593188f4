// Hankel and Toeplitz determinants and the leading minors of a Hankel matrix
// by the Euclidean algorithm, for every sequence: no leading minor needs to be
// non-zero.
//
// Why it works. H = (g_{i+j}) of order N is the Gram matrix of 1, x, ...,
// x^{N-1} under L(x^k) = g_k. Run Euclid on r_{-1} = x^L, r_0 = B = sum_k g_k
// x^{L-1-k} (L >= 2N-1 values), with cofactors t_i (s_i x^L + t_i B = r_i,
// t_{-1} = 0, t_0 = 1). Put n_i = deg t_i = L - deg r_{i-1} and d_i = n_{i+1} -
// n_i = deg r_{i-1} - deg r_i. The coefficient of x^{L-1-j} in t_i B is
// L(t_i x^j), so L(t_i x^j) = 0 for j < n_{i+1} - 1 and L(t_i x^{n_{i+1}-1}) =
// lc(r_i). In the basis x^j t_i (0 <= j < d_i) the Gram matrix is block
// diagonal; block i is d_i x d_i, zero above its anti-diagonal, which holds
// lc(t_i) lc(r_i). The basis is triangular over the monomials with diagonal
// lc(t_i), and lc(t_i) = (-1)^i / lc(r_{i-1}), so
//   det H = prod_{i < K} (-1)^{d_i (d_i - 1) / 2} ((-1)^i lc(r_i) lc(r_{i-1}))^{d_i}
// when n_K = N. The same basis, cut at degree k, gives the leading k x k minor:
// at k = n_{i+1} the product up to block i; for n_i < k < n_{i+1}, or past the
// last step when the degrees jump beyond N or a remainder vanishes, the first
// row of the cut-off block is zero, so the minor is 0.
//
// Cost. Coefficient J of r_{i+1} reads coefficients >= J - d_i of r_i, and the
// last lc needed sits at degree L - N >= N-1 >= n_{K-1}, so r_i is needed only
// from degree n_i up: about 2N^2 multiply-and-subtract steps and one inversion
// per remainder, whatever L. The cofactor t_K (the connection polynomial,
// from the last quotient, which needs L >= 2N) adds at most N^2 more.
#include "linalg/hankel_euclid.hpp"

#include <cstddef>
#include <utility>

#include "arith/fatal.hpp"
#include "linalg/euclid_kernels.hpp"
#include "moddet.h"

namespace moddet::detail {

u64 hankel_euclid(const HankelWork &w, std::size_t L, std::size_t N, u64 p, u64 *minors, Kernel kernel) {
  MODDET_ASSERT(N >= 1 && L + 1 >= 2 * N && p >> 63 == 0 && (w.cof == nullptr || L >= 2 * N));
  const RECIP rc = make_recip1(p);
  const EuclidKernel kern(kernel, p);
  u64 *a = w.a;  // r_{i-1}
  u64 *b = w.b;  // r_i
  for (std::size_t j = 0; j < L; ++j) a[j] = 0;
  a[L] = 1;
  b[L] = 0;
  u64 *cof = w.cof;    // t_i
  u64 *prev = w.prev;  // t_{i-1}
  if (cof != nullptr) {
    for (std::size_t j = 0; j <= N; ++j) cof[j] = prev[j] = 0;
    cof[0] = 1;
  }

  // Degrees as signed values: -1 for the zero polynomial.
  using sz = std::ptrdiff_t;
  sz da = static_cast<sz>(L);
  sz db = static_cast<sz>(L) - 1;
  while (db >= 0 && b[db] == 0) --db;

  u64 lc_prev = 1;     // lc(r_{i-1})
  std::size_t ni = 0;  // n_i, then n_{i+1}
  std::size_t deg_cof = 0;
  u64 det = 1;
  bool negative = false;
  bool full = false;  // n_K = N reached
  for (std::size_t i = 0;; ++i) {
    if (db < 0) break;
    const std::size_t d = static_cast<std::size_t>(da - db);
    if (ni + d > N) break;
    const u64 lc = b[db];
    const u64 f = mulrec(lc, lc_prev, rc);
    for (std::size_t e = 0; e < d; ++e) det = mulrec(det, f, rc);
    if ((i & d & 1) != 0) negative = !negative;
    if ((d * (d - 1) / 2) % 2 != 0) negative = !negative;
    if (minors != nullptr) {
      for (std::size_t k = ni + 1; k < ni + d; ++k) minors[k - 1] = 0;
      minors[ni + d - 1] = negative ? neg_mod(det, p) : det;
    }
    ni += d;
    full = ni == N;
    if (full && cof == nullptr) break;

    // a <- a mod b on the degrees >= ni that later steps read; at the last
    // step only the quotient, for the cofactor t_{i+1} = t_{i-1} - q t_i.
    const u64 inv = inv_mod(lc, p);
    const std::size_t top = static_cast<std::size_t>(db);
    for (std::size_t e = d + 1; e-- > 0;) {
      const u64 c = mulrec(a[top + e], inv, rc);
      if (c == 0) continue;
      const EuclidFactor f = kern.factor(c);
      if (top > ni - e) kern.update(a + ni, b + (ni - e), top - (ni - e), f);
      if (cof != nullptr) kern.update(prev + e, cof, deg_cof + 1, f);
    }
    if (cof != nullptr) {
      std::swap(cof, prev);
      deg_cof = ni;
    }
    if (full) break;
    // A remainder of degree below ni makes the next jump pass N: the rest is 0.
    sz dn = db - 1;
    while (dn >= static_cast<sz>(ni) && a[dn] == 0) --dn;
    if (dn < static_cast<sz>(ni)) dn = -1;

    lc_prev = lc;
    std::swap(a, b);
    da = db;
    db = dn;
  }
  if (!full) {
    if (minors != nullptr) {
      for (std::size_t k = ni + 1; k <= N; ++k) minors[k - 1] = 0;
    }
    return 0;
  }
  if (cof != nullptr) {
    // The caller's array gets the monic t_K; it may be either buffer now.
    const Shoup sh = make_shoup(inv_mod(cof[N], p), rc);
    for (std::size_t j = 0; j <= N; ++j) w.cof[j] = mul_shoup(cof[j], sh, p);
  }
  return negative ? neg_mod(det, p) : det;
}

namespace {

// The Euclid run of order N on the sequence that fill(b, L) writes into b,
// with its work arrays for the call.
template <class Fill>
u64 hankel_with(std::size_t N, u64 p, u64 *minors, Fill fill) {
  const std::size_t L = 2 * N - 1;
  HankelWork w{alloc_words(L + 1), alloc_words(L + 1), nullptr, nullptr};
  fill(w.b, L);
  const u64 det = hankel_euclid(w, L, N, p, minors);
  free_words(w.a);
  free_words(w.b);
  return det;
}

}  // namespace

}  // namespace moddet::detail

using namespace moddet::detail;

// Requires h[0..2n-2] residues, p prime < 2^63; h is only read.
extern "C" UINT64 detHankel(const UINT64 *h, int n, UINT64 p) {
  if (n <= 0) return 1;
  return hankel_with(static_cast<std::size_t>(n), p, nullptr, [h](u64 *b, std::size_t L) {
    for (std::size_t j = 0; j < L; ++j) b[L - 1 - j] = h[j];
  });
}

extern "C" void minorsHankel(const UINT64 *h, int n, UINT64 p, UINT64 *d) {
  if (n <= 0) return;
  hankel_with(static_cast<std::size_t>(n), p, d, [h](u64 *b, std::size_t L) {
    for (std::size_t j = 0; j < L; ++j) b[L - 1 - j] = h[j];
  });
}

// Reversing the rows of T gives H[i][j] = T[N-1-i][j], that is g_k with k =
// i+j: r[k-(N-1)] on and above the diagonal offset, c[(N-1)-k] below. c[0] is
// not read.
extern "C" UINT64 detToeplitz(const UINT64 *c, const UINT64 *r, int n, UINT64 p) {
  if (n <= 0) return 1;
  const std::size_t N = static_cast<std::size_t>(n);
  const u64 det = hankel_with(N, p, nullptr, [c, r, N](u64 *b, std::size_t L) {
    for (std::size_t k = 0; k < L; ++k) b[L - 1 - k] = k >= N - 1 ? r[k - (N - 1)] : c[(N - 1) - k];
  });
  return reversal_flips(N) ? neg_mod(det, p) : det;
}
