// The AVX-512 IFMA form of the pair update of the symmetric Toeplitz
// recurrence and of its two-multiplier form for general Toeplitz matrices
// (see bareiss_kernels.hpp). Compiled for those instructions
// function by function, so the library stays portable; resolve() chooses it.
//
// The product is avx512::sub_mul_mod (ifma_update.hpp). Per block of 8
// positions (16 updates): 10 IFMA, 6 low products, 18 simple operations, two
// loads and two stores; no permute, as both sequences are read forward.
#include <cstddef>

#include "linalg/bareiss_kernels.hpp"

#if MODDET_HAVE_VECTOR
#include "arch/avx512.hpp"
#include "linalg/ifma_update.hpp"

namespace moddet::detail {
namespace {

struct Consts {
  __m512i w0, w1, mu, p, zero;
};

// (r - x mu) mod p per lane; x, r residues.
MODDET_TARGET_VECTOR inline __m512i update(__m512i x, __m512i r, const Consts &c) noexcept {
  return avx512::sub_mul_mod(x, r, c.mu, c.w0, c.w1, c.p, c.zero);
}

MODDET_TARGET_VECTOR inline Consts consts(const IfmaFactor &f, u64 p) noexcept {
  return Consts{_mm512_set1_epi64(static_cast<long long>(f.w0)),
                _mm512_set1_epi64(static_cast<long long>(f.w1)),
                _mm512_set1_epi64(static_cast<long long>(f.w)), _mm512_set1_epi64(static_cast<long long>(p)),
                _mm512_setzero_si512()};
}

// The block A[i..i+8), B[i..i+8) -> A[i..i+8), B[i+1..i+9).
MODDET_TARGET_VECTOR inline void block(u64 *A, u64 *B, std::size_t i, const Consts &c) noexcept {
  const __m512i a = _mm512_loadu_si512(A + i);
  const __m512i b = _mm512_loadu_si512(B + i);
  _mm512_storeu_si512(A + i, update(b, a, c));
  _mm512_storeu_si512(B + i + 1, update(a, b, c));
}

// The pair update over [lo, hi), downwards; tick() runs once per block of 8
// positions.
template <class Tick>
MODDET_TARGET_VECTOR inline void pairs(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Consts &c,
                                       Tick tick) noexcept {
  std::size_t i = hi;
  for (; i >= lo + 8; i -= 8) {
    block(A, B, i - 8, c);
    tick();
  }
  if (i > lo) {
    // The last rem < 8 positions: masked, touching no word outside the range.
    const unsigned rem = static_cast<unsigned>(i - lo);
    const __mmask8 k = static_cast<__mmask8>((1u << rem) - 1);
    const __m512i a = _mm512_maskz_loadu_epi64(k, A + lo);
    const __m512i b = _mm512_maskz_loadu_epi64(k, B + lo);
    _mm512_mask_storeu_epi64(A + lo, k, update(b, a, c));
    _mm512_mask_storeu_epi64(B + lo + 1, k, update(a, b, c));
  }
}

// The two-multiplier pair over [lo, hi), downwards.
MODDET_TARGET_VECTOR inline void pairs2(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Consts &ca,
                                        const Consts &cb) noexcept {
  std::size_t i = hi;
  for (; i >= lo + 8; i -= 8) {
    const __m512i a = _mm512_loadu_si512(A + i - 8);
    const __m512i b = _mm512_loadu_si512(B + i - 8);
    _mm512_storeu_si512(A + i - 8, update(b, a, ca));
    _mm512_storeu_si512(B + i - 7, update(a, b, cb));
  }
  if (i > lo) {
    const unsigned rem = static_cast<unsigned>(i - lo);
    const __mmask8 k = static_cast<__mmask8>((1u << rem) - 1);
    const __m512i a = _mm512_maskz_loadu_epi64(k, A + lo);
    const __m512i b = _mm512_maskz_loadu_epi64(k, B + lo);
    _mm512_mask_storeu_epi64(A + lo, k, update(b, a, ca));
    _mm512_mask_storeu_epi64(B + lo + 1, k, update(a, b, cb));
  }
}

}  // namespace

MODDET_TARGET_VECTOR void bareiss_pair2_ifma(u64 *A, u64 *B, std::size_t lo, std::size_t hi,
                                             const IfmaFactor &fa, const IfmaFactor &fb, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  pairs2(A, B, lo, hi, consts(fa, p), consts(fb, p));
}

MODDET_TARGET_VECTOR void bareiss_pair_ifma(u64 *A, u64 *B, std::size_t lo, std::size_t hi,
                                            const IfmaFactor &f, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  pairs(A, B, lo, hi, consts(f, p), [] {});
}

MODDET_TARGET_VECTOR u64 bareiss_step_ifma(u64 *A, u64 *B, std::size_t n, std::size_t k, const IfmaFactor &f,
                                           u64 p, u64 d) noexcept {
  MODDET_ASSERT(1 <= k && k < n && d != 0 && d < p);
  // The inversion is a chain of divisions that none of the updates needs:
  // spread through the blocks, it runs in their shadow instead of after them.
  const Consts c = consts(f, p);
  InvSteps inv(d, p);
  pairs(A, B, k, n + 1, c, [&inv] { inv.step(); });
  return inv.result(p);
}

}  // namespace moddet::detail

#else  // no vector unit: resolve() never chooses these

namespace moddet::detail {

void bareiss_pair_ifma(u64 *, u64 *, std::size_t, std::size_t, const IfmaFactor &, u64) noexcept {
  no_vector_unit();
}
void bareiss_pair2_ifma(u64 *, u64 *, std::size_t, std::size_t, const IfmaFactor &, const IfmaFactor &,
                        u64) noexcept {
  no_vector_unit();
}
u64 bareiss_step_ifma(u64 *, u64 *, std::size_t, std::size_t, const IfmaFactor &, u64, u64) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
