// One update range of the symmetric Toeplitz recurrence:
//   S[m] = R[m] - mu * R[mirror - m] mod p   for lo <= m < hi,
// with mu fixed for the range. Two implementations: the portable scalar loop
// (the reference) and AVX-512 IFMA over 8 positions at a time, chosen by
// resolve(). Both give exact residues, so they agree word for word.
// Requires p < 2^63, R[lo..hi) and R[mirror-hi+1 .. mirror-lo] residues,
// mirror >= hi - 1, S and R not overlapping.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"

namespace moddet::detail {

inline void bareiss_range_scalar(u64* S, const u64* R, std::size_t lo, std::size_t hi,
                                 std::size_t mirror, const Shoup& mu, u64 p) noexcept {
  MODDET_ASSERT(mirror + 1 >= hi);
  for (std::size_t m = lo; m < hi; ++m) S[m] = sub_mod(R[m], mul_shoup(R[mirror - m], mu, p), p);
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
void bareiss_range_ifma(u64* S, const u64* R, std::size_t lo, std::size_t hi, std::size_t mirror,
                        const IfmaFactor& f, u64 p) noexcept;

// Both ranges of step k of an order-(n+1) recurrence (m = k..n and
// m = n+k+1..2n, mirror 2n + k) with the inversion of that step's pivot d
// interleaved; returns inv_mod(d, p). Requires cpu_has_ifma(),
// 1 <= k < n, d = S[n] as the step computes it, d != 0.
u64 bareiss_step_ifma(u64* S, const u64* R, std::size_t n, std::size_t k, const IfmaFactor& f,
                      u64 p, u64 d) noexcept;

// ---- the whole determinant with a chosen kernel (tests, benchmarks) ----

// The recurrence of detBareissSymmetric with the given kernel, without its
// fallback: true with *det the determinant, or false, *det untouched, when a
// pivot vanishes. Vector requires cpu_has_ifma(); n >= 0, p prime < 2^63.
bool bareiss_recurrence_with(const u64* t, int n, u64 p, Kernel kernel, u64* det);

// detBareissSymmetric with the given kernel; Vector requires cpu_has_ifma().
u64 det_bareiss_with(const u64* t, int n, u64 p, Kernel kernel);

}  // namespace moddet::detail
