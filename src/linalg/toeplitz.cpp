// Symmetric Toeplitz matrices: dense fill and the dense determinant.
#include <cstddef>

#include "moddet.h"

// Row by row, so that every store is sequential; each entry is written once.
extern "C" void filltoeplitz(UINT64 *M, const UINT64 *t, int n) {
  if (n < 1) return;
  const std::size_t N = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < N; ++i) {
    UINT64 *const row = M + i * N;
    for (std::size_t j = 0; j < i; ++j) row[j] = t[i - j];
    for (std::size_t j = i; j < N; ++j) row[j] = t[j - i];
  }
}

// W ends in the state det64s leaves; for n <= 0 neither W nor t is read.
extern "C" UINT64 tdet64s(const UINT64 *t, int n, UINT64 p, UINT64 *W) {
  filltoeplitz(W, t, n);
  return det64s(W, n, p);
}
