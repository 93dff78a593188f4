// The inner loops of Dixon's lifting with a digit prime p < 2^26: the
// inverse modulo p in doubles (every product and sum below 2^53, exact), the
// digit C r as sums of 32 x 32-bit products in 64 bits, and the residual
// A y through A's entries in signed limbs. One portable form, one compiled
// for AVX2 from the same source; dixon_kernels() chooses between them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moddet::solve {

struct DixonKernels {
  // row[j] <- (row[j] + g * pivot[j]) mod p for j < len. Requires residues
  // (integers in doubles) row[j], pivot[j], g < p < 2^26; pinv = 1 / p.
  void (*add_multiple)(double *row, const double *pivot, double g, double p, double pinv, std::size_t len);
  // row[j] <- row[j] * g mod p, with the same requirements.
  void (*scale)(double *row, double g, double p, double pinv, std::size_t len);
  // out[i] = sum_j M[i * len + j] v[j] for i < rows. Requires the sums below
  // 2^64 (for instance entries below 2^26 and len <= 2^12).
  void (*mat_vec_u32)(const std::uint32_t *M, const std::uint32_t *v, std::size_t rows, std::size_t len,
                      std::uint64_t *out);
  // The same in signed integers. Requires the sums within 2^63 in magnitude.
  void (*mat_vec_i32)(const std::int32_t *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                      std::int64_t *out);
  // The same for narrower entries (a top limb of few bits moves less memory).
  void (*mat_vec_i16)(const std::int16_t *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                      std::int64_t *out);
  void (*mat_vec_i8)(const std::int8_t *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                     std::int64_t *out);
};

// The portable form.
const DixonKernels &dixon_kernels_portable();
// The AVX2 form; null off x86-64.
const DixonKernels *dixon_kernels_avx2();
// The form that runs: AVX2 when the processor has AVX2 and FMA, else portable.
const DixonKernels &dixon_kernels();

}  // namespace moddet::solve
