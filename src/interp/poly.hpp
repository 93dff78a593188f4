// Dense polynomials modulo a word prime p < 2^63 for the subproduct-tree
// interpolation: coefficient k at index k, residues only. Products and
// remainders sum their terms in three words and reduce once per coefficient.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

class NttTables;

struct PolyMod {
  u64 p;
  RECIP R;
  const NttTables *ntt = nullptr;  // roots for long products, when the caller made them
};

// Words of scratch that poly_mul and poly_rem need for operands of up to n
// coefficients.
i64 poly_scratch_words(i64 n) noexcept;

// c[0 .. na+nb-2] = a * b. Requires na, nb >= 1; c must not overlap a, b or
// the scratch.
void poly_mul(u64 *c, const u64 *a, i64 na, const u64 *b, i64 nb, u64 *scratch, const PolyMod &m) noexcept;

// The transposed product by the monic R = X^k + lo[k-1] X^(k-1) + .. + lo[0]:
// out[i] = sum_{j <= k} x[i+j] R_j for i < nx - k. Requires nx > k >= 0;
// out must not overlap x, lo or the scratch (poly_scratch_words(nx)).
void poly_middle(u64 *out, const u64 *x, i64 nx, const u64 *lo, i64 k, u64 *scratch, const PolyMod &m) noexcept;

// r[0 .. k-1] = f mod M for the monic M = X^k + lo[k-1] X^(k-1) + ... + lo[0]
// (only its low words are given); f has nf coefficients. Requires k >= 1; r
// may be f, not lo or the scratch.
void poly_rem(u64 *r, const u64 *f, i64 nf, const u64 *lo, i64 k, u64 *scratch, const PolyMod &m) noexcept;

}  // namespace moddet::detail
