// Symmetric Toeplitz determinant in O(n^2) by a Bareiss-type recurrence on
// the diagonals, with the dense method as the fallback for a zero pivot.
#include <cstddef>
#include <utility>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "moddet.h"

using namespace moddet::detail;

namespace {

// The dense determinant of the order-(n+1) matrix; its work matrix lives only
// for the call. A matrix that cannot be had stops the process like array().
u64 dense_fallback(const UINT64 *t, int n, u64 p) {
  UINT64 *W = matrix64s(n + 1);
  if (W == nullptr) fatal(kOutOfMemory);
  const u64 det = tdet64s(t, n + 1, p, W);
  free_words(W);
  return det;
}

}  // namespace

// Products go through the reciprocal of p, or a precomputed quotient for the
// step multiplier: exact, so every value equals the one a division-based
// product gives. Requires n >= 0, p prime < 2^63 and
// t[0..n] residues; t is only read.
extern "C" UINT64 detBareissSymmetric(const UINT64 *t, int n, UINT64 p) {
  if (t[0] == 0) return dense_fallback(t, n, p);

  const RECIP rc = make_recip1(p);
  const std::size_t N = static_cast<std::size_t>(n);
  u64 *R = alloc_words(2 * N + 1);
  u64 *S = alloc_words(2 * N + 1);
  u64 *const Q = alloc_words(N + 1);
  auto release = [&] {
    free_words(R);
    free_words(S);
    free_words(Q);
  };

  // R[m] = t[|n - m|]: position n + s is the diagonal at offset s.
  for (std::size_t m = 0; m < N; ++m) R[m] = t[N - m];
  for (std::size_t m = N; m <= 2 * N; ++m) R[m] = t[m - N];

  Q[0] = inv_mod(t[0], p);
  u64 h = t[0];

  for (std::size_t k = 1; k < N; ++k) {
    // The step multiplier is fixed for the whole row: precompute its quotient.
    const Shoup mu = make_shoup(mulrec(R[N + k], Q[k - 1], rc), rc);
    // Position m pairs with its mirror 2n + k - m about n + k/2.
    const std::size_t mirror = 2 * N + k;

    for (std::size_t m = k; m <= N; ++m)
      S[m] = sub_mod(R[m], mul_shoup(R[mirror - m], mu, p), p);

    const u64 dk = S[N];
    if (dk == 0) {
      release();
      return dense_fallback(t, n, p);
    }
    Q[k] = inv_mod(dk, p);
    h = mulrec(h, dk, rc);

    for (std::size_t m = N + k + 1; m <= 2 * N; ++m)
      S[m] = sub_mod(R[m], mul_shoup(R[mirror - m], mu, p), p);

    // The next step reads only positions k+1..n and n+k+2..2n of the new row.
    std::swap(R, S);
  }

  u64 det = h;
  if (N >= 1) {
    const u64 last = sub_mod(R[N], mulrec(mulrec(R[2 * N], Q[N - 1], rc), R[2 * N], rc), p);
    det = mulrec(last, h, rc);
  }
  release();
  return det;
}
