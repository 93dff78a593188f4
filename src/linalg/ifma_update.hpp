// (r - x mu) mod p on 8 lanes by AVX-512 IFMA, exact for every p < 2^63: the
// update of the symmetric Toeplitz recurrence and of the batched Euclidean
// step. Included only by files whose functions carry MODDET_TARGET_VECTOR.
//
// Per lane, x < p < 2^63 is split x = x0 + x1 2^52 (x1 < 2^11), and
// w' = floor(mu 2^104 / p) = w0 + w1 2^52 (w0, w1 < 2^52). With lo and hi the
// low and high 52 bits of a 104-bit product,
//   x w' = A + 2^52 B + 2^104 C,
//   A = lo(x0 w0) < 2^52,
//   B = hi(x0 w0) + lo(x0 w1) + lo(x1 w0) < 3 * 2^52,
//   C = hi(x0 w1) + hi(x1 w0) + x1 w1 < 2^52 + 2^11 + 2^63,
// and since A < 2^52, q = floor(x w' / 2^104) = C + floor(B / 2^52) exactly;
// every partial sum fits a 64-bit lane. From mu 2^104 / p - 1 < w' <= mu 2^104 / p
// and x < 2^104, q is floor(x mu / p) or one less, so y = x mu - q p lies in
// [0, 2p) below 2^64 and is the low word of x mu - q p (two 64-bit low
// products). One conditional subtraction gives x mu mod p. No bound depends on
// the size of p, so every prime p < 2^63 (2 included) takes this path.
#pragma once

#include "arch/avx512.hpp"

namespace moddet::detail::avx512 {

// w0, w1: the limbs of floor(mu 2^104 / p); x, r residues, mu < p.
MODDET_TARGET_VECTOR inline __m512i sub_mul_mod(__m512i x, __m512i r, __m512i mu, __m512i w0, __m512i w1,
                                                __m512i p, __m512i zero) noexcept {
  const __m512i x1 = high_limbs(x);
  // B and C in two independent chains, so that one block's latency is about
  // half of what summing C onto floor(B / 2^52) would cost.
  __m512i b = _mm512_madd52hi_epu64(zero, x, w0);
  b = _mm512_madd52lo_epu64(b, x, w1);
  b = _mm512_madd52lo_epu64(b, x1, w0);
  // x1 w1 < 2^63: its low 64 bits are all of it.
  __m512i c = _mm512_madd52hi_epu64(_mm512_mullo_epi64(x1, w1), x, w1);
  c = _mm512_madd52hi_epu64(c, x1, w0);
  const __m512i q = _mm512_add_epi64(c, high_limbs(b));
  __m512i y = _mm512_sub_epi64(_mm512_mullo_epi64(x, mu), _mm512_mullo_epi64(q, p));
  y = _mm512_maskz_min_epu64(kAll, y, _mm512_sub_epi64(y, p));  // y < 2p: y - p wraps when y < p
  const __m512i d = _mm512_sub_epi64(r, y);
  return _mm512_maskz_min_epu64(kAll, d, _mm512_add_epi64(d, p));  // d wraps when r < y
}

}  // namespace moddet::detail::avx512
