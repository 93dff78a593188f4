// The AVX-512 IFMA range of the symmetric Toeplitz recurrence (see
// bareiss_kernels.hpp). Compiled for those instructions function by function,
// so the library stays portable; resolve() chooses it.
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
// and x < 2^104, q is floor(x mu / p) or one less, so r = x mu - q p lies in
// [0, 2p) below 2^64 and is the low word of x mu - q p (two 64-bit low
// products). One conditional subtraction gives x mu mod p. No bound depends on
// the size of p, so every prime p < 2^63 (2 included) takes this path.
// Per block of 8 positions: 5 IFMA and 3 low products, 8 simple operations,
// one permute; about 0.5 ns per update on Zen 4 against 1.9 for the scalar loop.
#include <cstddef>

#include "linalg/bareiss_kernels.hpp"

#if MODDET_HAVE_VECTOR
#include "arch/avx512.hpp"

namespace moddet::detail {
namespace {

using avx512::kAll;
using avx512::high_limbs;

struct Consts {
  __m512i w0, w1, mu, p, zero;
};

// (r - x mu) mod p per lane; x, r residues.
MODDET_TARGET_VECTOR inline __m512i update(__m512i x, __m512i r, const Consts& c) noexcept {
  const __m512i x1 = high_limbs(x);
  __m512i b = _mm512_madd52hi_epu64(c.zero, x, c.w0);
  b = _mm512_madd52lo_epu64(b, x, c.w1);
  b = _mm512_madd52lo_epu64(b, x1, c.w0);
  __m512i t = _mm512_madd52hi_epu64(high_limbs(b), x, c.w1);
  t = _mm512_madd52hi_epu64(t, x1, c.w0);
  // x1 w1 < 2^63: its low 64 bits are all of it.
  const __m512i q = _mm512_add_epi64(t, _mm512_mullo_epi64(x1, c.w1));
  __m512i y = _mm512_sub_epi64(_mm512_mullo_epi64(x, c.mu), _mm512_mullo_epi64(q, c.p));
  y = _mm512_maskz_min_epu64(kAll, y, _mm512_sub_epi64(y, c.p));  // y < 2p: y - p wraps when y < p
  const __m512i d = _mm512_sub_epi64(r, y);
  return _mm512_maskz_min_epu64(kAll, d, _mm512_add_epi64(d, c.p));  // d wraps when r < y
}

MODDET_TARGET_VECTOR inline Consts consts(const IfmaFactor& f, u64 p) noexcept {
  return Consts{_mm512_set1_epi64(static_cast<long long>(f.w0)),
                _mm512_set1_epi64(static_cast<long long>(f.w1)),
                _mm512_set1_epi64(static_cast<long long>(f.w)),
                _mm512_set1_epi64(static_cast<long long>(p)), _mm512_setzero_si512()};
}

// Lane j of a block at m reads R[mirror - m - j]: load the 8 words ending
// there and reverse them.
MODDET_TARGET_VECTOR inline void block(u64* S, const u64* R, std::size_t m, std::size_t mirror,
                                      const Consts& c) noexcept {
  const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  const __m512i x =
      _mm512_maskz_permutexvar_epi64(kAll, reverse, _mm512_loadu_si512(R + (mirror - m - 7)));
  const __m512i r = _mm512_loadu_si512(R + m);
  _mm512_storeu_si512(S + m, update(x, r, c));
}

// One range; tick() runs once per block of 8 positions.
template <class Tick>
MODDET_TARGET_VECTOR inline void range(u64* S, const u64* R, std::size_t lo, std::size_t hi,
                                      std::size_t mirror, const Consts& c, Tick tick) noexcept {
  std::size_t m = lo;
  for (; m + 8 <= hi; m += 8) {
    block(S, R, m, mirror, c);
    tick();
  }
  if (m < hi) {
    // The last rem < 8 positions: masked, touching no word outside the range.
    const unsigned rem = static_cast<unsigned>(hi - m);
    const __mmask8 k = static_cast<__mmask8>((1u << rem) - 1);
    const __m512i idx = _mm512_sub_epi64(_mm512_set1_epi64(rem - 1),
                                         _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0));
    const __m512i x = _mm512_maskz_permutexvar_epi64(
        kAll, idx, _mm512_maskz_loadu_epi64(k, R + (mirror - m - (rem - 1))));
    const __m512i r = _mm512_maskz_loadu_epi64(k, R + m);
    _mm512_mask_storeu_epi64(S + m, k, update(x, r, c));
  }
}

}  // namespace

MODDET_TARGET_VECTOR void bareiss_range_ifma(u64* S, const u64* R, std::size_t lo, std::size_t hi,
                                            std::size_t mirror, const IfmaFactor& f,
                                            u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && mirror + 1 >= hi);
  range(S, R, lo, hi, mirror, consts(f, p), [] {});
}

MODDET_TARGET_VECTOR u64 bareiss_step_ifma(u64* S, const u64* R, std::size_t n, std::size_t k,
                                          const IfmaFactor& f, u64 p, u64 d) noexcept {
  MODDET_ASSERT(1 <= k && k < n && d != 0 && d < p);
  // The inversion is a chain of divisions that none of the updates needs:
  // spread through the blocks, it runs in their shadow instead of after them.
  const Consts c = consts(f, p);
  InvSteps inv(d, p);
  auto tick = [&inv] { inv.step(); };
  range(S, R, n + k + 1, 2 * n + 1, 2 * n + k, c, tick);
  range(S, R, k, n + 1, 2 * n + k, c, tick);
  return inv.result(p);
}

}  // namespace moddet::detail

#else  // no vector unit: resolve() never chooses these

namespace moddet::detail {

void bareiss_range_ifma(u64*, const u64*, std::size_t, std::size_t, std::size_t,
                        const IfmaFactor&, u64) noexcept {
  no_vector_unit();
}
u64 bareiss_step_ifma(u64*, const u64*, std::size_t, std::size_t, const IfmaFactor&, u64,
                      u64) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
