// The characteristic polynomial modulo a word prime: a similarity reduction
// to upper Hessenberg form, then the recurrence of its leading blocks' own
// characteristic polynomials. O(n^3) products in all.
#include <cstddef>
#include <utility>

#include "arith/dot.hpp"
#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "moddet.h"

namespace moddet::detail {
namespace {

// A <- a similar upper Hessenberg matrix (zeros below the subdiagonal), one
// column k at a time: L^{-1} A L with L = I + sum_r u_r e_r e_{k+1}^T, u_r =
// A[r][k] / A[k+1][k] for r > k+1. The factors of L commute and leave column k
// alone, so all row operations (row r -= u_r row k+1) come first, then the
// column operation (column k+1 += A u), a dot product per row. u has N words.
void to_hessenberg(u64 *A, int n, u64 p, const RECIP &R, u64 *u) {
  const std::size_t N = static_cast<std::size_t>(n);
  auto at = [&](std::size_t i, std::size_t j) -> u64 & { return A[i * N + j]; };
  for (std::size_t k = 0; k + 2 < N; ++k) {
    std::size_t piv = k + 1;
    while (piv < N && at(piv, k) == 0) ++piv;
    if (piv == N) continue;  // already zero below the subdiagonal
    if (piv != k + 1) {
      // Exchange rows and columns piv and k+1: a permutation similarity.
      for (std::size_t j = 0; j < N; ++j) std::swap(at(piv, j), at(k + 1, j));
      for (std::size_t i = 0; i < N; ++i) std::swap(at(i, piv), at(i, k + 1));
    }
    const u64 inv = inv_mod(at(k + 1, k), p);
    const u64 *pivot_row = &at(k + 1, 0);
    bool any = false;
    for (std::size_t r = k + 2; r < N; ++r) {
      u[r] = at(r, k) == 0 ? 0 : mulrec(at(r, k), inv, R);
      if (u[r] == 0) continue;
      any = true;
      const Shoup su = make_shoup(u[r], R);
      u64 *row = &at(r, 0);
      row[k] = 0;
      for (std::size_t j = k + 1; j < N; ++j) row[j] = sub_mod(row[j], mul_shoup(pivot_row[j], su, p), p);
    }
    if (!any) continue;
    const std::size_t len = N - k - 2;
    for (std::size_t i = 0; i < N; ++i)
      at(i, k + 1) = add_mod(at(i, k + 1), reduce(dot(&at(i, k + 2), &u[k + 2], len), R), p);
  }
}

// c[0..n] <- det(xI - H) for the upper Hessenberg H, from the polynomials
// P_m of its leading m x m blocks (monic, degree m):
//   P_m = (x - h[m-1][m-1]) P_{m-1} - sum_{i<m} h[i-1][m-1] t(i, m) P_{i-1},
// t(i, m) the product of the subdiagonal entries h[i][i-1] .. h[m-1][m-2].
// P holds P_0 .. P_{n-1} one after the other, (n+1) n / 2 words.
void hessenberg_charpoly(const u64 *A, int n, u64 p, const RECIP &R, u64 *P, u64 *c) {
  const std::size_t N = static_cast<std::size_t>(n);
  auto h = [&](std::size_t i, std::size_t j) { return A[i * N + j]; };
  auto poly = [&](std::size_t m) { return P + m * (m + 1) / 2; };  // P_m: m+1 words
  poly(0)[0] = 1;
  for (std::size_t m = 1; m <= N; ++m) {
    u64 *out = m == N ? c : poly(m);
    const u64 *prev = poly(m - 1);
    // (x - h[m-1][m-1]) P_{m-1}
    const u64 d = neg_mod(h(m - 1, m - 1), p);
    out[m] = prev[m - 1];
    for (std::size_t e = m - 1; e >= 1; --e) out[e] = add_mod(prev[e - 1], mulrec(prev[e], d, R), p);
    out[0] = mulrec(prev[0], d, R);
    u64 t = 1;
    for (std::size_t i = m - 1; i >= 1; --i) {
      t = mulrec(t, h(i, i - 1), R);
      if (t == 0) break;  // every further product has this factor
      const u64 f = neg_mod(mulrec(h(i - 1, m - 1), t, R), p);
      if (f == 0) continue;
      const Shoup sf = make_shoup(f, R);
      const u64 *q = poly(i - 1);
      for (std::size_t e = 0; e < i; ++e) out[e] = add_mod(out[e], mul_shoup(q[e], sf, p), p);
    }
  }
}

}  // namespace
}  // namespace moddet::detail

// Requires p prime < 2^63, residues in A, c of n+1 words not overlapping A.
extern "C" void charpoly64s(UINT64 *A, int n, UINT64 p, UINT64 *c) {
  using namespace moddet::detail;
  if (n <= 0) {
    c[0] = 1 % p;
    return;
  }
  const RECIP R = make_recip1(p);
  const std::size_t N = static_cast<std::size_t>(n);
  // The polynomials of the recurrence; its first N words serve the reduction.
  u64 *P = alloc_words(N * (N + 1) / 2 + N);
  to_hessenberg(A, n, p, R, P);
  hessenberg_charpoly(A, n, p, R, P, c);
  free_words(P);
}
