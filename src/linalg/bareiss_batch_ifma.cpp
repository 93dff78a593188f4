// The AVX-512 IFMA pair update of the batched recurrence (see bareiss_batch.hpp):
// one vector is one position of 8 lanes, each lane with its own multiplier.
// The product by mu per lane is avx512::sub_mul_mod (ifma_update.hpp), exact
// for every p < 2^63, with w' = floor(mu 2^104 / p) = q0 + q1 2^52.
#include <cstddef>

#include "linalg/bareiss_batch.hpp"

#if MODDET_HAVE_VECTOR
#include "arch/avx512.hpp"
#include "linalg/ifma_update.hpp"

namespace moddet::detail {
namespace {

struct LaneConsts {
  __m512i mu, q0, q1;
};

// (r - x mu) mod p per lane; x, r residues.
MODDET_TARGET_VECTOR inline __m512i update(__m512i x, __m512i r, const LaneConsts &c, __m512i p,
                                           __m512i zero) noexcept {
  return avx512::sub_mul_mod(x, r, c.mu, c.q0, c.q1, p, zero);
}

}  // namespace

MODDET_TARGET_VECTOR void batch_pair_ifma(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                                          const BatchFactors &f, u64 p, InvSteps *tick) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  const __m512i vp = _mm512_set1_epi64(static_cast<long long>(p));
  const __m512i zero = _mm512_setzero_si512();
  // Lane groups outside, positions inside: the group's factors stay in registers.
  for (std::size_t g = 0; g < stride; g += avx512::kLanes) {
    const LaneConsts c{_mm512_loadu_si512(f.mu + g), _mm512_loadu_si512(f.q0 + g),
                       _mm512_loadu_si512(f.q1 + g)};
    std::size_t i = hi;
    // Two rows at a time, both loaded first: row i - 1 writes B[i], which
    // row i reads.
    for (; i >= lo + 2; i -= 2) {
      if (tick != nullptr) tick->step();
      u64 *a = A + (i - 1) * stride + g;
      u64 *b = B + (i - 1) * stride + g;
      const __m512i x1 = _mm512_loadu_si512(a), y1 = _mm512_loadu_si512(b);
      const __m512i x0 = _mm512_loadu_si512(a - stride), y0 = _mm512_loadu_si512(b - stride);
      const __m512i a1 = update(y1, x1, c, vp, zero), b1 = update(x1, y1, c, vp, zero);
      const __m512i a0 = update(y0, x0, c, vp, zero), b0 = update(x0, y0, c, vp, zero);
      _mm512_storeu_si512(a, a1);
      _mm512_storeu_si512(b + stride, b1);
      _mm512_storeu_si512(a - stride, a0);
      _mm512_storeu_si512(b, b0);
    }
    if (i > lo) {
      if (tick != nullptr) tick->step();
      u64 *a = A + lo * stride + g;
      u64 *b = B + lo * stride + g;
      const __m512i x = _mm512_loadu_si512(a);
      const __m512i y = _mm512_loadu_si512(b);
      _mm512_storeu_si512(a, update(y, x, c, vp, zero));
      _mm512_storeu_si512(b + stride, update(x, y, c, vp, zero));
    }
  }
}

MODDET_TARGET_VECTOR void batch_scale_ifma(const BatchFactors &f, std::size_t lanes, const ScaleConsts &k,
                                           u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && lanes % avx512::kLanes == 0);
  const __m512i vp = _mm512_set1_epi64(static_cast<long long>(p));
  const __m512i C0 = _mm512_set1_epi64(static_cast<long long>(k.C0));
  const __m512i C1 = _mm512_set1_epi64(static_cast<long long>(k.C1));
  const __m512i c = _mm512_set1_epi64(static_cast<long long>(k.c));
  const __m512i cq0 = _mm512_set1_epi64(static_cast<long long>(k.cq0));
  const __m512i cq1 = _mm512_set1_epi64(static_cast<long long>(k.cq1));
  const __m512i mask52 = _mm512_set1_epi64((1ll << 52) - 1);
  const __m512i zero = _mm512_setzero_si512();
  for (std::size_t g = 0; g < lanes; g += avx512::kLanes) {
    const __m512i mu = _mm512_loadu_si512(f.mu + g);
    const __m512i m1 = avx512::high_limbs(mu);
    // floor(mu c / p) or one less (ifma_update.hpp), then the correction:
    // y = mu c - q p lies in [0, 2p).
    __m512i b = _mm512_madd52hi_epu64(zero, mu, cq0);
    b = _mm512_madd52lo_epu64(b, mu, cq1);
    b = _mm512_madd52lo_epu64(b, m1, cq0);
    __m512i t = _mm512_madd52hi_epu64(_mm512_mullo_epi64(m1, cq1), mu, cq1);
    t = _mm512_madd52hi_epu64(t, m1, cq0);
    __m512i q = _mm512_add_epi64(t, avx512::high_limbs(b));
    const __m512i y = _mm512_sub_epi64(_mm512_mullo_epi64(mu, c), _mm512_mullo_epi64(q, vp));
    q = _mm512_mask_sub_epi64(q, _mm512_cmpge_epu64_mask(y, vp), q, _mm512_set1_epi64(-1));
    // mu C + q modulo 2^104, which is all of it: the products of weight 2^104
    // and above drop out. mu's low limb is mu itself, as IFMA reads 52 bits.
    const __m512i l0 = _mm512_madd52lo_epu64(_mm512_and_si512(q, mask52), mu, C0);
    __m512i l1 = _mm512_madd52hi_epu64(avx512::high_limbs(q), mu, C0);
    l1 = _mm512_madd52lo_epu64(l1, mu, C1);
    l1 = _mm512_madd52lo_epu64(l1, m1, C0);
    l1 = _mm512_add_epi64(l1, avx512::high_limbs(l0));
    _mm512_storeu_si512(f.q0 + g, _mm512_and_si512(l0, mask52));
    _mm512_storeu_si512(f.q1 + g, _mm512_and_si512(l1, mask52));
  }
}

MODDET_TARGET_VECTOR void euclid_range_ifma(u64 *A, const u64 *B, std::size_t lo, std::size_t hi,
                                            std::size_t stride, const BatchFactors &f0,
                                            const BatchFactors &f1, u64 p, InvSteps *tick) noexcept {
  const __m512i vp = _mm512_set1_epi64(static_cast<long long>(p));
  const __m512i zero = _mm512_setzero_si512();
  for (std::size_t g = 0; g < stride; g += avx512::kLanes) {
    const LaneConsts c0{_mm512_loadu_si512(f0.mu + g), _mm512_loadu_si512(f0.q0 + g),
                        _mm512_loadu_si512(f0.q1 + g)};
    const LaneConsts c1{_mm512_loadu_si512(f1.mu + g), _mm512_loadu_si512(f1.q0 + g),
                        _mm512_loadu_si512(f1.q1 + g)};
    // B[m-1] of this position is B[m] of the previous one: load each row once.
    __m512i below = _mm512_loadu_si512(B + (lo - 1) * stride + g);
    for (std::size_t m = lo; m < hi; ++m) {
      if (tick != nullptr) tick->step();
      const __m512i here = _mm512_loadu_si512(B + m * stride + g);
      const __m512i a = _mm512_loadu_si512(A + m * stride + g);
      const __m512i y = update(here, a, c0, vp, zero);
      _mm512_storeu_si512(A + m * stride + g, update(below, y, c1, vp, zero));
      below = here;
    }
  }
}

}  // namespace moddet::detail

#else  // no vector unit: resolve() never chooses this

namespace moddet::detail {

void batch_pair_ifma(u64 *, u64 *, std::size_t, std::size_t, std::size_t, const BatchFactors &, u64,
                     InvSteps *) noexcept {
  no_vector_unit();
}
void batch_scale_ifma(const BatchFactors &, std::size_t, const ScaleConsts &, u64) noexcept {
  no_vector_unit();
}
void euclid_range_ifma(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, const BatchFactors &,
                       const BatchFactors &, u64, InvSteps *) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
