// Dense determinant modulo a word prime by Gaussian elimination in place
// (the blocked elimination of lu_blocked.cpp).
#include "linalg/det_kernels.hpp"
#include "moddet.h"

// Requires p prime < 2^63, residues in A, n*n <= 2^31; A untouched for n <= 0.
extern "C" UINT64 det64s(UINT64 *A, int n, UINT64 p) {
  if (n <= 0) return 1;
  return moddet::detail::det_blocked(A, n, p);
}
