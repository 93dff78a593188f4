// The dense elimination behind det64s. It returns det(A) mod p and leaves in
// A what eliminating one column at a time leaves (topmost non-zero pivot,
// pivot row divided by its pivot): the unit upper triangular factor of the
// row-exchanged matrix, or, after a 0 at column k, rows k.. partly eliminated
// with zeros below the diagonal in columns 0..k-1. Requires n >= 1, residues
// in A, p prime below 2^63.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

// Recursive blocked elimination with delayed reduction; the kernel of det64s.
u64 det_blocked(u64 *A, int n, u64 p);

}  // namespace moddet::detail
