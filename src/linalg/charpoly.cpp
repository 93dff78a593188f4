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
// alone, so the row operations (row r -= u_r row k+1) may all come before the
// column operation (column k+1 += A u, a dot product per row). Row r's dot
// product needs only its own row operation: each row is done in one pass,
// rows k+2.. first, as the pivot row k+1 must stay as it was until they are.
// u has N words.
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
    bool any = false;
    for (std::size_t r = k + 2; r < N; ++r) {
      u[r] = at(r, k) == 0 ? 0 : mulrec(at(r, k), inv, R);
      any |= u[r] != 0;
    }
    if (!any) continue;
    const u64 *pivot_row = &at(k + 1, 0);
    const std::size_t len = N - k - 2;
    for (std::size_t r = k + 2; r < N; ++r) {
      u64 *row = &at(r, 0);
      if (u[r] != 0) {
        const Shoup su = make_shoup(u[r], R);
        row[k] = 0;
        for (std::size_t j = k + 1; j < N; ++j) row[j] = sub_mod(row[j], mul_shoup(pivot_row[j], su, p), p);
      }
      row[k + 1] = add_mod(row[k + 1], reduce(dot(&row[k + 2], &u[k + 2], len), R), p);
    }
    for (std::size_t i = 0; i < k + 2; ++i)
      at(i, k + 1) = add_mod(at(i, k + 1), reduce(dot(&at(i, k + 2), &u[k + 2], len), R), p);
  }
}

// c[0..n] <- det(xI - H) for the upper Hessenberg H, from the polynomials
// P_m of its leading m x m blocks (monic, degree m):
//   P_m = (x - h[m-1][m-1]) P_{m-1} + sum_{i<m} f_i P_{i-1},
//   f_i = -h[i-1][m-1] t(i, m),
// t(i, m) the product of the subdiagonal entries h[i][i-1] .. h[m-1][m-2].
// Q holds P_0 .. P_{n-1} by coefficient, Q[e*n + i] = [x^e] P_i, so that each
// coefficient of the sum is one dot product with g[j] = f_{j+1}; Q has n*n
// words, g n words.
void hessenberg_charpoly(const u64 *A, int n, u64 p, const RECIP &R, u64 *Q, u64 *g, u64 *c) {
  const std::size_t N = static_cast<std::size_t>(n);
  auto h = [&](std::size_t i, std::size_t j) { return A[i * N + j]; };
  auto q = [&](std::size_t e, std::size_t i) -> u64 & { return Q[e * N + i]; };
  q(0, 0) = 1;
  for (std::size_t m = 1; m <= N; ++m) {
    // g[j] = f_{j+1} for j < m - 1, zero once a subdiagonal entry is.
    u64 t = 1;
    for (std::size_t i = m - 1; i >= 1; --i) {
      t = t == 0 ? 0 : mulrec(t, h(i, i - 1), R);
      g[i - 1] = t == 0 ? 0 : neg_mod(mulrec(h(i - 1, m - 1), t, R), p);
    }
    const u64 d = neg_mod(h(m - 1, m - 1), p);
    for (std::size_t e = 0; e <= m; ++e) {
      // (x - h[m-1][m-1]) P_{m-1}, then the sum over i > e.
      u64 v = e == m ? 1 : mulrec(q(e, m - 1), d, R);
      if (e >= 1 && e < m) v = add_mod(v, q(e - 1, m - 1), p);
      if (e + 1 < m) v = add_mod(v, reduce(dot(&q(e, e), &g[e], m - 1 - e), R), p);
      if (m == N) {
        c[e] = v;
      } else {
        q(e, m) = v;
      }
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
  // The recurrence's polynomials and factors; the factors' words serve the
  // reduction first.
  u64 *Q = alloc_words(N * N + N);
  to_hessenberg(A, n, p, R, Q + N * N);
  hessenberg_charpoly(A, n, p, R, Q, Q + N * N, c);
  free_words(Q);
}
