// DixonKernels for AVX2 and FMA: the row operations are the portable loops
// compiled for the unit (four doubles a register); the sums of products load
// eight 32-bit words a register and multiply its even and odd words apart
// (vpmuludq / vpmuldq take the low half of each 64-bit lane), into four
// independent 64-bit sums each, with no shuffle in the loop.
#include "solve/families/dixon_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define DIXON_TARGET __attribute__((target("avx2,fma")))
#include "solve/families/dixon_kernels_body.hpp"

namespace {

DIXON_TARGET inline std::uint64_t horizontal_sum(__m256i a, __m256i b) {
  const __m256i s = _mm256_add_epi64(a, b);
  const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(h)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(h, 1));
}

// Eight 32-bit entries of a row from memory, by type.
DIXON_TARGET inline __m256i load8(const std::uint32_t *m) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m));
}
DIXON_TARGET inline __m256i load8(const std::int32_t *m) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m));
}
DIXON_TARGET inline __m256i load8(const std::int16_t *m) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m)));
}
DIXON_TARGET inline __m256i load8(const std::int8_t *m) {
  return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(m)));
}

// sum_j m[j] v[j], eight at a time and the tail apart. Signed multiplies
// the sign-extended low words (vpmuldq), else unsigned (vpmuludq).
template <bool Signed, class T, class V>
DIXON_TARGET inline std::uint64_t dot(const T *m, const V *v, std::size_t len) {
  __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
  std::size_t j = 0;
  for (; j + 8 <= len; j += 8) {
    const __m256i a = load8(m + j), b = load8(v + j);
    const __m256i a1 = _mm256_srli_epi64(a, 32), b1 = _mm256_srli_epi64(b, 32);
    if constexpr (Signed) {
      even = _mm256_add_epi64(even, _mm256_mul_epi32(a, b));
      odd = _mm256_add_epi64(odd, _mm256_mul_epi32(a1, b1));
    } else {
      even = _mm256_add_epi64(even, _mm256_mul_epu32(a, b));
      odd = _mm256_add_epi64(odd, _mm256_mul_epu32(a1, b1));
    }
  }
  std::uint64_t s = horizontal_sum(even, odd);
  for (; j < len; ++j) {
    if constexpr (Signed) {
      s += static_cast<std::uint64_t>(static_cast<std::int64_t>(m[j]) * v[j]);
    } else {
      s += static_cast<std::uint64_t>(m[j]) * v[j];
    }
  }
  return s;
}

DIXON_TARGET void mat_vec_u32_avx2(const std::uint32_t *M, const std::uint32_t *v, std::size_t rows,
                                   std::size_t len, std::uint64_t *out) {
  for (std::size_t i = 0; i < rows; ++i) out[i] = dot<false>(M + i * len, v, len);
}

template <class T>
DIXON_TARGET void mat_vec_signed_avx2(const T *M, const std::int32_t *v, std::size_t rows, std::size_t len,
                                      std::int64_t *out) {
  // The sums wrap modulo 2^64 like the exact ones, which are within 2^63.
  for (std::size_t i = 0; i < rows; ++i) out[i] = static_cast<std::int64_t>(dot<true>(M + i * len, v, len));
}

DIXON_TARGET void mat_vec_i32_avx2(const std::int32_t *M, const std::int32_t *v, std::size_t rows,
                                   std::size_t len, std::int64_t *out) {
  mat_vec_signed_avx2(M, v, rows, len, out);
}
DIXON_TARGET void mat_vec_i16_avx2(const std::int16_t *M, const std::int32_t *v, std::size_t rows,
                                   std::size_t len, std::int64_t *out) {
  mat_vec_signed_avx2(M, v, rows, len, out);
}
DIXON_TARGET void mat_vec_i8_avx2(const std::int8_t *M, const std::int32_t *v, std::size_t rows,
                                  std::size_t len, std::int64_t *out) {
  mat_vec_signed_avx2(M, v, rows, len, out);
}

}  // namespace

namespace moddet::solve {

const DixonKernels *dixon_kernels_avx2() {
  static const DixonKernels k{add_multiple_body, scale_body,       mat_vec_u32_avx2,
                              mat_vec_i32_avx2,  mat_vec_i16_avx2, mat_vec_i8_avx2};
  return &k;
}

}  // namespace moddet::solve
#else
namespace moddet::solve {
const DixonKernels *dixon_kernels_avx2() { return nullptr; }
}  // namespace moddet::solve
#endif
