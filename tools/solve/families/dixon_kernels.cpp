/*
 * Supplies the portable set of kernels and chooses at run time between it and the AVX2 set. The
 * row operations come from the shared body, compiled here with an empty DIXON_TARGET; the
 * matrix-vector products are plain loops, the signed widths sharing one template. Both sets are
 * reached through the same table of pointers, so a call looks the same whichever is chosen.
 */
#include "solve/families/dixon_kernels.hpp"

#define DIXON_TARGET
#include "solve/families/dixon_kernels_body.hpp"

namespace {

void mat_vec_u32_body(const std::uint32_t *M, const std::uint32_t *v, std::size_t rows, std::size_t len,
                      std::uint64_t *out) {
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint32_t *m = M + i * len;
    std::uint64_t s = 0;
    for (std::size_t j = 0; j < len; ++j) s += static_cast<std::uint64_t>(m[j]) * v[j];
    out[i] = s;
  }
}

template <class T>
void mat_vec_signed(const T *M, const std::int32_t *v, std::size_t rows, std::size_t len, std::int64_t *out) {
  for (std::size_t i = 0; i < rows; ++i) {
    const T *m = M + i * len;
    std::int64_t s = 0;
    // Widened before multiplying: with 8-bit entries the product would otherwise be a 32-bit int,
    // and 100 * 2^25 already exceeds 2^31 - 1.
    for (std::size_t j = 0; j < len; ++j) s += static_cast<std::int64_t>(m[j]) * v[j];
    out[i] = s;
  }
}

void mat_vec_i32_body(const std::int32_t *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                      std::int64_t *out) {
  mat_vec_signed(M, v, rows, len, out);
}

void mat_vec_i16_body(const std::int16_t *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                      std::int64_t *out) {
  mat_vec_signed(M, v, rows, len, out);
}

void mat_vec_i8_body(const std::int8_t *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                     std::int64_t *out) {
  mat_vec_signed(M, v, rows, len, out);
}

}  // namespace

namespace moddet::solve {

const DixonKernels &dixon_kernels_portable() {
  static const DixonKernels k{add_multiple_body, scale_body,       mat_vec_u32_body,
                              mat_vec_i32_body,  mat_vec_i16_body, mat_vec_i8_body};
  return k;
}

const DixonKernels &dixon_kernels() {
#if defined(__x86_64__)
  // Asked once, at the first call; both features are needed since the AVX2 unit is compiled for
  // both.
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return *dixon_kernels_avx2();
#endif
  return dixon_kernels_portable();
}

}  // namespace moddet::solve
