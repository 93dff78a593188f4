// The AVX-512 IFMA kernels of the batched dense elimination (det_batch.hpp):
// one vector is one position of 8 lanes, each lane with its own factor; the
// product is avx512::sub_mul_mod (ifma_update.hpp), exact for every p < 2^63.
// A last group of fewer than 8 lanes is loaded and stored under a mask.
#include <cstddef>

#include "linalg/det_batch.hpp"

#if MODDET_HAVE_VECTOR
#include "arch/avx512.hpp"
#include "linalg/ifma_update.hpp"

namespace moddet::detail {
namespace {

struct Factor {
  __m512i mu, q0, q1;
};

MODDET_TARGET_VECTOR inline Factor load_factor(const BatchFactors &f, std::size_t at) noexcept {
  return Factor{_mm512_loadu_si512(f.mu + at), _mm512_loadu_si512(f.q0 + at), _mm512_loadu_si512(f.q1 + at)};
}

inline __mmask8 group_mask(std::size_t k, std::size_t g) noexcept {
  const std::size_t m = k - g;
  return m >= avx512::kLanes ? avx512::kAll : static_cast<__mmask8>((1u << m) - 1);
}

}  // namespace

MODDET_TARGET_VECTOR void batch_scale_ifma_rows(u64 *row, std::size_t cols, std::size_t k,
                                                const BatchFactors &s, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  const __m512i vp = _mm512_set1_epi64(static_cast<long long>(p));
  const __m512i zero = _mm512_setzero_si512();
  for (std::size_t g = 0; g < k; g += avx512::kLanes) {
    const __mmask8 m = group_mask(k, g);
    const Factor c = load_factor(s, g);
    for (std::size_t j = 0; j < cols; ++j) {
      u64 *x = row + j * k + g;
      const __m512i v = _mm512_maskz_loadu_epi64(m, x);
      _mm512_mask_storeu_epi64(x, m, avx512::sub_mul_mod(v, zero, c.mu, c.q0, c.q1, vp, zero));
    }
  }
}

MODDET_TARGET_VECTOR void batch_rank1_ifma(u64 *A, std::size_t n, std::size_t k, std::size_t k0,
                                           std::size_t i0, std::size_t rows, std::size_t j0, std::size_t W,
                                           const BatchFactors &f, u64 p, InvSteps *tick) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  const __m512i vp = _mm512_set1_epi64(static_cast<long long>(p));
  const __m512i zero = _mm512_setzero_si512();
  const u64 *U = A + (k0 * n + j0) * k;
  for (std::size_t r = 0; r < rows; ++r) {
    u64 *Ai = A + ((i0 + r) * n + j0) * k;
    // Lane groups outside, positions inside: the group's factor stays in
    // registers, and one row of the batch stays in the near cache.
    for (std::size_t g = 0; g < k; g += avx512::kLanes) {
      const __mmask8 m = group_mask(k, g);
      const Factor c = load_factor(f, r * W + g);
      for (std::size_t j = 0; j < n - j0; ++j) {
        // One step of the inversion per two updates: each step's division
        // takes longer than an update.
        if (tick != nullptr && (j & 1) == 0) tick->step();
        const __m512i u = _mm512_maskz_loadu_epi64(m, U + j * k + g);
        const __m512i a = _mm512_maskz_loadu_epi64(m, Ai + j * k + g);
        _mm512_mask_storeu_epi64(Ai + j * k + g, m, avx512::sub_mul_mod(u, a, c.mu, c.q0, c.q1, vp, zero));
      }
    }
  }
}

}  // namespace moddet::detail

#else  // no vector unit: resolve() never chooses this

namespace moddet::detail {

void batch_scale_ifma_rows(u64 *, std::size_t, std::size_t, const BatchFactors &, u64) noexcept {
  no_vector_unit();
}
void batch_rank1_ifma(u64 *, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t,
                      std::size_t, const BatchFactors &, u64, InvSteps *) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
