// The symmetric Toeplitz recurrence for a batch of generators at once, on the
// two sequences A and B of bareiss_kernels.hpp. Rows are interleaved: word
// i * stride + l is position i of lane l, stride the lane count rounded up to
// 8, so one vector holds one position of 8 lanes. Each lane has its own step
// multiplier mu[l] < p; the pair update over lo <= i < hi is, in place,
//   A[i][l] <- A[i][l] - mu[l] B[i][l],   B[i+1][l] <- B[i][l] - mu[l] A[i][l]
// (old values on the right), run downwards. Three forms: the portable scalar
// loop (the reference), AVX2 and AVX-512 IFMA, chosen by resolve(); all give
// exact residues, so they agree word for word.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"

namespace moddet::detail {

inline constexpr std::size_t kBatchAlign = 8;

inline std::size_t batch_stride(std::size_t lanes) noexcept {
  return (lanes + kBatchAlign - 1) / kBatchAlign * kBatchAlign;
}

// Per-lane factors of a step: mu, its Shoup quotient floor(mu 2^64 / p) (scalar
// form), and floor(mu 2^104 / p) in 52-bit limbs q0, q1 (vector form). Each
// form fills and reads only its own words.
struct BatchFactors {
  u64 *mu;
  u64 *shoup;
  u64 *q0;
  u64 *q1;
};

// Requires A of at least hi rows and B of hi+1, their rows lo..hi-1 residues
// in lanes 0..stride-1, mu[l] < p, A and B not overlapping. tick, when not
// null, takes one step per row, as in euclid_range_scalar.
inline void batch_pair_scalar(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                              const BatchFactors &f, u64 p, InvSteps *tick = nullptr) noexcept {
  for (std::size_t i = hi; i-- > lo;) {
    if (tick != nullptr) tick->step();
    u64 *a = A + i * stride;
    u64 *b = B + i * stride;
    u64 *b_up = b + stride;
    for (std::size_t l = 0; l < stride; ++l) {
      const Shoup mu{f.mu[l], f.shoup[l]};
      const u64 x = a[l], y = b[l];
      a[l] = sub_mod(x, mul_shoup(y, mu, p), p);
      b_up[l] = sub_mod(y, mul_shoup(x, mu, p), p);
    }
  }
}

// The same on AVX2 (FmaMod below 2^kFmaPrimeBits, else LimbMod). Requires
// cpu_has_avx2(), stride a multiple of 4, f.mu and f.shoup as for the scalar
// form.
void batch_pair_avx2(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                     const BatchFactors &f, u64 p, InvSteps *tick = nullptr) noexcept;

// What the vector factors of a modulus p need: C = floor(2^104 / p) in 52-bit
// limbs, c = 2^104 mod p, and floor(c 2^104 / p) in 52-bit limbs.
struct ScaleConsts {
  u64 C0, C1, c, cq0, cq1;
};
// Requires 2 <= p < 2^63.
inline ScaleConsts make_scale_consts(u64 p) noexcept {
  const Scaled104 one = scale_2pow104(1, p), cs = scale_2pow104(one.r, p);
  return ScaleConsts{one.q0, one.q1, one.r, cs.q0, cs.q1};
}

// f.q0, f.q1 <- the limbs of floor(mu[l] 2^104 / p), as scale_2pow104 gives
// them, for lanes 0 .. lanes-1, 8 at a time: mu 2^104 = mu C p + mu c, so the
// quotient is mu C + floor(mu c / p), the second term the vector quotient by
// the constant c with one correction. Requires cpu_has_ifma(), lanes a
// multiple of 8, mu[l] < p, k = make_scale_consts(p).
void batch_scale_ifma(const BatchFactors &f, std::size_t lanes, const ScaleConsts &k, u64 p) noexcept;

// The same on AVX-512 IFMA. Requires cpu_has_ifma(), f.q0, f.q1 made by
// scale_2pow104(mu[l], p).
void batch_pair_ifma(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                     const BatchFactors &f, u64 p, InvSteps *tick = nullptr) noexcept;

// The Euclidean step of the batched Hankel method, same layout and factors:
//   A[m][l] = A[m][l] - f0.mu[l] * B[m][l] - f1.mu[l] * B[m-1][l]   for lo <= m < hi.
// tick, when not null, takes one step per row: an inversion that runs in the
// shadow of the updates, which do not need it.
// Requires lo >= 1, A and B of at least hi rows, their rows lo-1..hi-1
// residues, A and B not overlapping.
inline void euclid_range_scalar(u64 *A, const u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                                const BatchFactors &f0, const BatchFactors &f1, u64 p,
                                InvSteps *tick) noexcept {
  for (std::size_t m = lo; m < hi; ++m) {
    if (tick != nullptr) tick->step();
    u64 *a = A + m * stride;
    const u64 *b0 = B + m * stride;
    const u64 *b1 = b0 - stride;
    for (std::size_t l = 0; l < stride; ++l) {
      const u64 y = sub_mod(a[l], mul_shoup(b0[l], Shoup{f0.mu[l], f0.shoup[l]}, p), p);
      a[l] = sub_mod(y, mul_shoup(b1[l], Shoup{f1.mu[l], f1.shoup[l]}, p), p);
    }
  }
}

// The same on AVX-512 IFMA. Requires cpu_has_ifma(), factors as for
// batch_pair_ifma.
void euclid_range_ifma(u64 *A, const u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                       const BatchFactors &f0, const BatchFactors &f1, u64 p, InvSteps *tick) noexcept;

// The same on AVX2. Requires cpu_has_avx2(), factors as for batch_pair_avx2.
void euclid_range_avx2(u64 *A, const u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                       const BatchFactors &f0, const BatchFactors &f1, u64 p, InvSteps *tick) noexcept;

// Which lanes run together: Auto chooses by order (a short last group of 8
// goes one lane at a time where that is cheaper); Wide runs all together and
// Narrow each alone (tests, benchmarks).
enum class BatchPath { Auto, Wide, Narrow };

// detBareissSymmetricBatch with the given kernel and path; Vector requires
// cpu_has_ifma(), Avx2 cpu_has_avx2(). T[i * k + l] is t_l[i]; d[l] <- det of lane l's
// order-(n+1) matrix.
void det_bareiss_batch_with(const u64 *T, int n, int k, u64 p, u64 *d, Kernel kernel,
                            BatchPath path = BatchPath::Auto);

}  // namespace moddet::detail
