// The AVX-512 IFMA form of the Euclidean method's update (see
// euclid_kernels.hpp), compiled for those instructions function by function.
#include <cstddef>

#include "linalg/euclid_kernels.hpp"

#if MODDET_HAVE_VECTOR
#include "arch/avx512.hpp"
#include "linalg/ifma_update.hpp"

namespace moddet::detail {

MODDET_TARGET_VECTOR void euclid_update_ifma(u64 *dst, const u64 *src, std::size_t len, const IfmaFactor &f,
                                             u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && f.w < p);
  const __m512i w0 = _mm512_set1_epi64(static_cast<long long>(f.w0));
  const __m512i w1 = _mm512_set1_epi64(static_cast<long long>(f.w1));
  const __m512i mu = _mm512_set1_epi64(static_cast<long long>(f.w));
  const __m512i pv = _mm512_set1_epi64(static_cast<long long>(p));
  const __m512i zero = _mm512_setzero_si512();
  std::size_t j = 0;
  for (; j + 8 <= len; j += 8) {
    const __m512i x = _mm512_loadu_si512(src + j);
    const __m512i r = _mm512_loadu_si512(dst + j);
    _mm512_storeu_si512(dst + j, avx512::sub_mul_mod(x, r, mu, w0, w1, pv, zero));
  }
  if (j < len) {
    // The last len - j < 8 positions, masked: no word outside the range.
    const __mmask8 k = static_cast<__mmask8>((1u << (len - j)) - 1);
    const __m512i x = _mm512_maskz_loadu_epi64(k, src + j);
    const __m512i r = _mm512_maskz_loadu_epi64(k, dst + j);
    _mm512_mask_storeu_epi64(dst + j, k, avx512::sub_mul_mod(x, r, mu, w0, w1, pv, zero));
  }
}

}  // namespace moddet::detail

#else  // no vector unit: resolve() never chooses it

namespace moddet::detail {

void euclid_update_ifma(u64 *, const u64 *, std::size_t, const IfmaFactor &, u64) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
