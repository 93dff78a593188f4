// The symmetric Toeplitz determinant in O(n^2) for every generator, zero
// leading minors included, by the Euclidean algorithm on the generating
// polynomials of the mirrored (Hankel) matrix.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

// det of the order-(n+1) symmetric Toeplitz matrix of t[0..n] mod p.
// Requires n >= 0, p prime < 2^63, t[0..n] residues; t is only read.
// Allocates two work arrays of 2n+2 words (the "out of memory" stop).
u64 det_toeplitz_euclid(const u64 *t, int n, u64 p);

}  // namespace moddet::detail
