// Dense determinant modulo a word prime by Gaussian elimination in place.
#include <cstddef>
#include <utility>

#include "arith/word.hpp"
#include "linalg/det_kernels.hpp"
#include "moddet.h"

namespace moddet::detail {

u64 det_elim(u64 *A, int n, u64 p) {
  const RECIP R = make_recip1(p);
  const std::size_t N = static_cast<std::size_t>(n);
  u64 d = 1;
  for (std::size_t k = 0; k < N; ++k) {
    u64 *const rowk = A + k * N;

    std::size_t i = k;
    while (i < N && A[i * N + k] == 0) ++i;
    if (i == N) return 0;
    if (i != k) {
      // Left of column k both rows are already zero.
      u64 *const rowi = A + i * N;
      for (std::size_t j = k; j < N; ++j) std::swap(rowk[j], rowi[j]);
      d = neg_mod(d, p);
    }

    const u64 piv = rowk[k];
    d = mulrec(d, piv, R);
    const u64 inv = inv_mod(piv, p);
    rowk[k] = 1;
    if (k + 1 == N) return d;

    // Normalise the pivot row and keep it shifted while the rows below use it
    // as the second factor; it is shifted back before the next column.
    const u64 invs = shifted(inv, R);
    for (std::size_t j = k + 1; j < N; ++j)
      rowk[j] = shifted(mulrec_shifted(rowk[j], invs, R), R);

    for (std::size_t r = k + 1; r < N; ++r) {
      u64 *const row = A + r * N;
      const u64 w = row[k];
      if (w != 0)
        for (std::size_t j = k + 1; j < N; ++j)
          row[j] = sub_mod(row[j], mulrec_shifted(w, rowk[j], R), p);
      row[k] = 0;
    }

    for (std::size_t j = k + 1; j < N; ++j) rowk[j] >>= R.shift;
  }
  return d;  // not reached: the last column returns above
}

}  // namespace moddet::detail

// Requires p prime < 2^63, residues in A, n*n <= 2^31; A untouched for n <= 0.
extern "C" UINT64 det64s(UINT64 *A, int n, UINT64 p) {
  if (n <= 0) return 1;
  return moddet::detail::det_blocked(A, n, p);
}
