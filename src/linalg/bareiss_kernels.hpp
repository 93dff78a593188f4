// One step of the symmetric Toeplitz recurrence in two sequences. With R the
// row of diagonals of step k, A[i] = R[i] and B[i] = R[2n + k - i] for
// k <= i <= n, and the step's update S[m] = R[m] - mu R[2n + k - m] is, in
// place, for lo <= i < hi (old values on the right):
//   A[i] <- A[i] - mu B[i],   B[i+1] <- B[i] - mu A[i];
// then A and B are the sequences of step k+1. Both reads are forward, so no
// lane is reversed. Three implementations: the portable scalar loop (the
// reference), AVX2 over 4 positions and AVX-512 IFMA over 8 at a time, chosen
// by resolve(). All give exact residues, so they agree word for word. All run
// downwards, so that B[i+1] is written after it is read.
// Requires p < 2^63, A[lo..hi) and B[lo..hi) residues, B of at least hi+1
// words, A and B not overlapping.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"

namespace moddet::detail {

inline void bareiss_pair_scalar(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Shoup &mu,
                                u64 p) noexcept {
  for (std::size_t i = hi; i-- > lo;) {
    const u64 a = A[i], b = B[i];
    A[i] = sub_mod(a, mul_shoup(b, mu, p), p);
    B[i + 1] = sub_mod(b, mul_shoup(a, mu, p), p);
  }
}

// The same with two multipliers, for the two sequences of a general Toeplitz
// matrix: A[i] <- A[i] - alpha B[i], B[i+1] <- B[i] - beta A[i] (old values
// on the right), downwards.
inline void bareiss_pair2_scalar(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Shoup &alpha,
                                 const Shoup &beta, u64 p) noexcept {
  for (std::size_t i = hi; i-- > lo;) {
    const u64 a = A[i], b = B[i];
    A[i] = sub_mod(a, mul_shoup(b, alpha, p), p);
    B[i + 1] = sub_mod(b, mul_shoup(a, beta, p), p);
  }
}

// The multiplier for the vector range: mu and floor(mu * 2^104 / p) in two
// 52-bit limbs.
struct IfmaFactor {
  u64 w;
  u64 w0, w1;
};

// Requires mu < p < 2^63.
inline IfmaFactor make_ifma_factor(u64 mu, u64 p) noexcept {
  const Scaled104 s = scale_2pow104(mu, p);
  return IfmaFactor{mu, s.q0, s.q1};
}

// Requires cpu_has_ifma(); f = make_ifma_factor(mu, p).
void bareiss_pair_ifma(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const IfmaFactor &f, u64 p) noexcept;

// Requires cpu_has_ifma(); fa, fb = make_ifma_factor(alpha / beta, p).
void bareiss_pair2_ifma(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const IfmaFactor &fa,
                        const IfmaFactor &fb, u64 p) noexcept;

// Step k of an order-(n+1) recurrence (the pair update over k <= i <= n)
// with the inversion of its pivot d interleaved; returns inv_mod(d, p).
// Requires cpu_has_ifma(), 1 <= k < n, d = the new A[n], d != 0, A and B of
// n+2 words.
u64 bareiss_step_ifma(u64 *A, u64 *B, std::size_t n, std::size_t k, const IfmaFactor &f, u64 p,
                      u64 d) noexcept;

// The same on AVX2. Requires cpu_has_avx2(), mu = make_shoup(mu, make_recip1(p)).
void bareiss_pair_avx2(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Shoup &mu, u64 p) noexcept;
// bareiss_step_ifma on AVX2; requires cpu_has_avx2(), mu as for bareiss_pair_avx2.
u64 bareiss_step_avx2(u64 *A, u64 *B, std::size_t n, std::size_t k, const Shoup &mu, u64 p, u64 d) noexcept;

// The kernels behind one interface for the loops of the determinant and
// of the leading minors. kernel.step(mu) makes the step's multiplier (mu < p);
// kernel.update(A, B, n, k, f, &inv) runs step k in place and returns the new
// pivot A[n], with its inverse in inv when it is nonzero (when it is zero, A
// and B may be left partly updated).
struct ScalarStep {
  RECIP rc;
  u64 p;
  Shoup step(u64 mu) const noexcept { return make_shoup(mu, rc); }
  u64 update(u64 *A, u64 *B, std::size_t N, std::size_t k, const Shoup &f, u64 *inv) const noexcept {
    bareiss_pair_scalar(A, B, k, N + 1, f, p);
    const u64 d = A[N];
    if (d != 0) *inv = inv_mod(d, p);
    return d;
  }
};

struct IfmaStep {
  RECIP rc;
  u64 p;
  IfmaFactor step(u64 mu) const noexcept { return make_ifma_factor(mu, p); }
  u64 update(u64 *A, u64 *B, std::size_t N, std::size_t k, const IfmaFactor &f, u64 *inv) const noexcept {
    // The pivot first, as the update at i = n forms it, so that its inversion
    // can run beside the updates.
    const u64 d = sub_mod(A[N], mulrec(B[N], f.w, rc), p);
    if (d != 0) *inv = bareiss_step_ifma(A, B, N, k, f, p, d);
    return d;
  }
};

struct Avx2Step {
  RECIP rc;
  u64 p;
  Shoup step(u64 mu) const noexcept { return make_shoup(mu, rc); }
  u64 update(u64 *A, u64 *B, std::size_t N, std::size_t k, const Shoup &f, u64 *inv) const noexcept {
    // The pivot first, as the update at i = n forms it, so that its inversion
    // can run beside the updates.
    const u64 d = sub_mod(A[N], mul_shoup(B[N], f, p), p);
    if (d != 0) *inv = bareiss_step_avx2(A, B, N, k, f, p, d);
    return d;
  }
};

// ---- the whole determinant with a chosen kernel (tests, benchmarks) ----

// The recurrence of detBareissSymmetric with the given kernel, without its
// fallback: true with *det the determinant, or false, *det untouched, when a
// pivot vanishes. Vector requires cpu_has_ifma(); n >= 0, p prime < 2^63.
bool bareiss_recurrence_with(const u64 *t, int n, u64 p, Kernel kernel, u64 *det);

// detBareissSymmetric with the given kernel; Vector requires cpu_has_ifma().
u64 det_bareiss_with(const u64 *t, int n, u64 p, Kernel kernel);

// minorsSymmetricToeplitz with the given kernel; Vector requires cpu_has_ifma().
void minors_toeplitz_with(const u64 *t, int n, u64 p, Kernel kernel, u64 *d);

// minorsToeplitz with the given kernel for the Euclidean restarts.
void minors_general_toeplitz_with(const u64 *c, const u64 *r, int n, u64 p, Kernel kernel, u64 *d);

}  // namespace moddet::detail
