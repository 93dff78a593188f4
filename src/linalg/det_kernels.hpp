// Dense elimination kernels behind det64s. Both return det(A) mod p and leave
// A in the same state: the unit upper triangular factor of the row-exchanged
// matrix, or, after a 0 at column k, rows k.. partly eliminated with zeros
// below the diagonal in columns 0..k-1. Require n >= 1, residues in A, p prime
// below 2^63.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

// One column at a time: topmost non-zero pivot, pivot row divided by its
// pivot, one product and one subtraction per entry. The reference loop.
u64 det_elim(u64* A, int n, u64 p);

// Recursive blocked elimination with delayed reduction; the kernel of det64s.
u64 det_blocked(u64* A, int n, u64 p);

}  // namespace moddet::detail
