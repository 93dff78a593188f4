// The symmetric Toeplitz determinant by the Euclidean algorithm, for every
// generator: reversing the rows of T gives the Hankel matrix of h_k =
// t[|n - k|] (k = 0..2n), and det T = (-1)^{n(n+1)/2} det H (hankel_euclid.cpp).
#include "linalg/toeplitz_euclid.hpp"

#include <cstddef>

#include "arith/fatal.hpp"
#include "linalg/hankel_euclid.hpp"
#include "moddet.h"

namespace moddet::detail {

u64 det_toeplitz_euclid(const u64 *t, int n, u64 p) {
  MODDET_ASSERT(n >= 0 && p >> 63 == 0);
  const std::size_t N = static_cast<std::size_t>(n) + 1;
  const std::size_t L = 2 * N - 1;
  HankelWork w{alloc_words(L + 1), alloc_words(L + 1), nullptr, nullptr};
  for (std::size_t k = 0; k < L; ++k) w.b[L - 1 - k] = t[k > N - 1 ? k - (N - 1) : (N - 1) - k];
  const u64 det = hankel_euclid(w, L, N, p, nullptr);
  free_words(w.a);
  free_words(w.b);
  return reversal_flips(N) ? neg_mod(det, p) : det;
}

}  // namespace moddet::detail

// Requires n >= 0, p prime < 2^63, t[0..n] residues; t is only read.
extern "C" UINT64 detSymmetricToeplitz(const UINT64 *t, int n, UINT64 p) {
  return moddet::detail::det_toeplitz_euclid(t, n, p);
}
