// Dense elimination kernels behind det64s.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

// det(A) mod p by recursive blocked elimination with delayed reduction.
// Returns the same value and leaves A in the same state as the column-by-column
// elimination (unit upper triangular factor, or the partial state at a zero
// column). Requires n >= 1, entries of A residues, p prime < 2^63.
u64 det_blocked(u64* A, int n, u64 p);

}  // namespace moddet::detail
