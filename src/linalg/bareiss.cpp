// Symmetric Toeplitz determinant in O(n^2) by a Bareiss-type recurrence on
// the diagonals, with the dense method as the fallback for a zero pivot.
#include <cstddef>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "linalg/bareiss_kernels.hpp"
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

// The recurrence alone: false, with *det untouched, when a pivot vanishes.
template <class Kernel>
bool run(const u64 *t, int n, u64 p, const Kernel &kernel, u64 *det_out) {
  if (t[0] == 0) return false;

  const RECIP rc = make_recip1(p);
  const std::size_t N = static_cast<std::size_t>(n);
  // Step 1's sequences, from the row R[m] = t[|n - m|] (position n + s is the
  // diagonal at offset s): A[i] = R[i] = t[n - i], B[i] = R[2n + 1 - i] =
  // t[n + 1 - i], for 1 <= i <= n. B[n+1] takes the step's spare write.
  u64 *const A = alloc_words(N + 2);
  u64 *const B = alloc_words(N + 2);
  u64 *const Q = alloc_words(N + 1);
  auto release = [&] {
    free_words(A);
    free_words(B);
    free_words(Q);
  };
  for (std::size_t i = 1; i <= N; ++i) {
    A[i] = t[N - i];
    B[i] = t[N + 1 - i];
  }

  Q[0] = inv_mod(t[0], p);
  u64 h = t[0];

  for (std::size_t k = 1; k < N; ++k) {
    // The step multiplier R[n + k] / (step k-1's pivot) is fixed for the
    // whole step: precompute its quotient.
    const auto mu = kernel.step(mulrec(B[N], Q[k - 1], rc));
    const u64 dk = kernel.update(A, B, N, k, mu, &Q[k]);
    if (dk == 0) {
      release();
      return false;
    }
    h = mulrec(h, dk, rc);
  }

  u64 det = h;
  if (N >= 1) {
    // R[n] - R[2n]^2 / (the last pivot): R[n] = A[n], R[2n] = B[n].
    const u64 last = sub_mod(A[N], mulrec(mulrec(B[N], Q[N - 1], rc), B[N], rc), p);
    det = mulrec(last, h, rc);
  }
  release();
  *det_out = det;
  return true;
}

}  // namespace

bool moddet::detail::bareiss_recurrence_with(const u64 *t, int n, u64 p, Kernel kernel, u64 *det) {
  const Kernel form = resolve(kernel);
  if (form == Kernel::Vector) return run(t, n, p, IfmaStep{make_recip1(p), p}, det);
  if (form == Kernel::Avx2) return run(t, n, p, Avx2Step{make_recip1(p), p}, det);
  return run(t, n, p, ScalarStep{make_recip1(p), p}, det);
}

u64 moddet::detail::det_bareiss_with(const u64 *t, int n, u64 p, Kernel kernel) {
  u64 det;
  if (bareiss_recurrence_with(t, n, p, kernel, &det)) return det;
  return dense_fallback(t, n, p);
}

// Products go through the reciprocal of p, or a precomputed quotient for the
// step multiplier: exact, so every value equals the one a division-based
// product gives. The updates run on AVX-512 IFMA when the processor has
// it, else on AVX2 when it has that, else on the scalar loop; all give the
// same residues. Requires n >= 0,
// p prime < 2^63 and t[0..n] residues; t is only read.
extern "C" UINT64 detBareissSymmetric(const UINT64 *t, int n, UINT64 p) {
  return det_bareiss_with(t, n, p, Kernel::Auto);
}
