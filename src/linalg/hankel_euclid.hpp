// Hankel determinants, all leading minors and the connection polynomial in
// O(N^2) for every sequence, zero leading minors included, by the Euclidean
// algorithm on the sequence's polynomial (the derivation is in
// hankel_euclid.cpp). The symmetric and general Toeplitz routines reverse
// their rows into this form.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"

namespace moddet::detail {

// Work arrays for one run of order N on a sequence of L values: a and b of
// L+1 words each; for the cofactor, cof and prev of N+1 words each.
struct HankelWork {
  u64 *a;
  u64 *b;
  u64 *cof;   // null: no cofactor wanted
  u64 *prev;  // null when cof is
};

// The Hankel matrix H[i][j] = g[i+j] of order N, from the L >= 2N-1 values
// g[0..L-1] that the caller has put into w.b as b[L-1-j] = g[j] (b[L] is
// set here); a is overwritten. Returns det H mod p.
// minors: null, or N words; minors[k-1] <- the leading k x k minor, k = 1..N.
// w.cof: when not null, L >= 2N and det H != 0, w.cof[0..N] <- the monic
// polynomial c of degree N with sum_i c[i] g[i+j] = 0 for j = 0..N-1;
// otherwise its contents are unspecified.
// The updates run on the given kernel (Vector requires cpu_has_ifma()).
// Requires N >= 1, p prime < 2^63, the g[j] residues.
u64 hankel_euclid(const HankelWork &w, std::size_t L, std::size_t N, u64 p, u64 *minors,
                  Kernel kernel = Kernel::Auto);

// (-1)^(N(N-1)/2): the sign of reversing the order of N rows.
inline bool reversal_flips(std::size_t N) noexcept { return (N * (N - 1) / 2) % 2 != 0; }

// The leading order-m minor D(m) of the Toeplitz matrix T[i][j] = tau(i - j),
// by hankel_euclid on g_k = tau(k - (m-1)) (T_m J = (g_{i+j})). With
// cofactor (reads tau(-(m-1)) .. tau(m)), and D(m) != 0, w.cof[0..m] also gets
// the monic c with a_j = c[m-j] the prediction polynomial of order m:
// sum_j tau(i - j) a_j = 0 for i = 1..m, a_0 = 1. Without, reads tau on
// |s| < m only and w.cof need not be set. w's arrays as hankel_euclid needs
// them for L = 2m (2m - 1 without cofactor).
template <class Tau>
u64 toeplitz_block(const HankelWork &w, Tau tau, std::size_t m, bool cofactor, u64 p,
                   Kernel kernel = Kernel::Auto) {
  const std::size_t L = cofactor ? 2 * m : 2 * m - 1;
  const auto back = static_cast<std::ptrdiff_t>(m) - 1;
  for (std::size_t k = 0; k < L; ++k) w.b[L - 1 - k] = tau(static_cast<std::ptrdiff_t>(k) - back);
  HankelWork run = w;
  if (!cofactor) run.cof = run.prev = nullptr;
  const u64 det = hankel_euclid(run, L, m, p, nullptr, kernel);
  return reversal_flips(m) && det != 0 ? p - det : det;
}

}  // namespace moddet::detail
