// Hankel determinants, all leading minors and the connection polynomial in
// O(N^2) for every sequence, zero leading minors included, by the Euclidean
// algorithm on the sequence's polynomial (the derivation is in
// hankel_euclid.cpp). The symmetric and general Toeplitz routines reverse
// their rows into this form.
#pragma once

#include <cstddef>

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
// Requires N >= 1, p prime < 2^63, the g[j] residues.
u64 hankel_euclid(const HankelWork &w, std::size_t L, std::size_t N, u64 p, u64 *minors);

// (-1)^(N(N-1)/2): the sign of reversing the order of N rows.
inline bool reversal_flips(std::size_t N) noexcept { return (N * (N - 1) / 2) % 2 != 0; }

}  // namespace moddet::detail
