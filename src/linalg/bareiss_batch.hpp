// The symmetric Toeplitz recurrence for a batch of generators at once. Rows
// are interleaved: word m * stride + l is position m of lane l, stride the
// lane count rounded up to 8, so one vector holds one position of 8 lanes and
// the mirrored read is a plain row, not a reversal. Each lane has its own
// step multiplier mu[l] < p; the update of a range is
//   S[m][l] = R[m][l] - mu[l] * R[mirror - m][l] mod p   for lo <= m < hi.
// Two forms: the portable scalar loop (the reference) and AVX-512 IFMA,
// chosen by resolve(); both give exact residues, so they agree word for word.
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
  u64* mu;
  u64* shoup;
  u64* q0;
  u64* q1;
};

// Requires S and R of at least hi rows, R's rows lo..hi-1 and mirror-hi+1 ..
// mirror-lo residues in lanes 0..stride-1, mu[l] < p, S and R not overlapping.
inline void batch_range_scalar(u64* S, const u64* R, std::size_t lo, std::size_t hi,
                               std::size_t mirror, std::size_t stride, const BatchFactors& f,
                               u64 p) noexcept {
  MODDET_ASSERT(mirror + 1 >= hi);
  for (std::size_t m = lo; m < hi; ++m) {
    const u64* r = R + m * stride;
    const u64* x = R + (mirror - m) * stride;
    u64* s = S + m * stride;
    for (std::size_t l = 0; l < stride; ++l)
      s[l] = sub_mod(r[l], mul_shoup(x[l], Shoup{f.mu[l], f.shoup[l]}, p), p);
  }
}

// The same on AVX-512 IFMA. Requires cpu_has_ifma(), f.q0, f.q1 made by
// scale_2pow104(mu[l], p).
void batch_range_ifma(u64* S, const u64* R, std::size_t lo, std::size_t hi, std::size_t mirror,
                      std::size_t stride, const BatchFactors& f, u64 p) noexcept;

// The Euclidean step of the batched Hankel method, same layout and factors:
//   A[m][l] = A[m][l] - f0.mu[l] * B[m][l] - f1.mu[l] * B[m-1][l]   for lo <= m < hi.
// Requires lo >= 1, A and B of at least hi rows, their rows lo-1..hi-1
// residues, A and B not overlapping.
inline void euclid_range_scalar(u64* A, const u64* B, std::size_t lo, std::size_t hi,
                                std::size_t stride, const BatchFactors& f0, const BatchFactors& f1,
                                u64 p) noexcept {
  for (std::size_t m = lo; m < hi; ++m) {
    u64* a = A + m * stride;
    const u64* b0 = B + m * stride;
    const u64* b1 = b0 - stride;
    for (std::size_t l = 0; l < stride; ++l) {
      const u64 y = sub_mod(a[l], mul_shoup(b0[l], Shoup{f0.mu[l], f0.shoup[l]}, p), p);
      a[l] = sub_mod(y, mul_shoup(b1[l], Shoup{f1.mu[l], f1.shoup[l]}, p), p);
    }
  }
}

// The same on AVX-512 IFMA. Requires cpu_has_ifma(), factors as for
// batch_range_ifma.
void euclid_range_ifma(u64* A, const u64* B, std::size_t lo, std::size_t hi, std::size_t stride,
                       const BatchFactors& f0, const BatchFactors& f1, u64 p) noexcept;

// Which lanes run together: Auto chooses by order (a short last group of 8
// goes one lane at a time where that is cheaper); Wide runs all together and
// Narrow each alone (tests, benchmarks).
enum class BatchPath { Auto, Wide, Narrow };

// detBareissSymmetricBatch with the given kernel and path; Vector requires
// cpu_has_ifma(). T[i * k + l] is t_l[i]; d[l] <- det of lane l's
// order-(n+1) matrix.
void det_bareiss_batch_with(const u64* T, int n, int k, u64 p, u64* d, Kernel kernel,
                            BatchPath path = BatchPath::Auto);

}  // namespace moddet::detail
