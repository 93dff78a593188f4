// Helpers shared by the AVX-512 kernels; included only by files whose
// functions carry MODDET_TARGET_VECTOR, and only on x86-64 or in the
// emulated test build.
#pragma once

#include "arch/simd.hpp"

#if defined(MODDET_EMULATED_INTRINSICS)
#include MODDET_EMULATED_INTRINSICS
#else
#include <immintrin.h>
#endif

namespace moddet::detail::avx512 {

constexpr unsigned kLanes = 8;
constexpr __mmask8 kAll = 0xff;
constexpr unsigned kLimbBits = 52;

// x >> 52 per lane, through the vector extensions: the intrinsic's header
// trips -Wmaybe-uninitialized in GCC 12. So do the plain forms of min and
// permute; the kernels use their zero-masking forms under kAll instead.
typedef unsigned long long V8u __attribute__((vector_size(64)));
MODDET_TARGET_VECTOR inline __m512i high_limbs(__m512i x) noexcept {
  return reinterpret_cast<__m512i>(reinterpret_cast<V8u>(x) >> kLimbBits);
}

}  // namespace moddet::detail::avx512
