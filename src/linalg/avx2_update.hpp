// (r - x mu) mod p on 4 lanes by AVX2, in two forms, both exact residues:
// FmaMod for p < 2^kFmaPrimeBits (double-precision fused multiply-add) and
// LimbMod for every p < 2^63 (Shoup's product in 32-bit limbs). Included
// only by files whose functions carry MODDET_TARGET_AVX2.
//
// FmaMod: residues are held as doubles (exact below 2^53). With h = fl(x mu)
// and l = x mu - h (exact by one FMA), |l| <= ulp(h) / 2 <= p^2 2^-53 <= p / 8.
// q = round(h * fl(1/p)) is within 0.75 of h / p (h / p < 2^50, relative
// error about 2^-52), so s = h - q p is an integer below 0.75 p, exact by one
// FMA, and m = s + l = x mu - q p lies in (-p, p), exact. Then r - m lies in
// (-p, 2p), and so does every partial sum of it: one correction each way.
//
// LimbMod: with wq = floor(mu 2^64 / p), q = floor(x wq / 2^64) from four
// 32 x 32 products is floor(x mu / p) or one less (as mul_shoup), so
// y = x mu - q p, the low word of two low products, lies in [0, 2p). As
// p < 2^63, y - p and r - y lie in (-2^63, 2^63): their sign bits are the
// comparisons, through blendv.
#pragma once

#if defined(MODDET_EMULATED_INTRINSICS)
#include MODDET_EMULATED_INTRINSICS
#else
#include <immintrin.h>
#endif

#include <cstddef>

#include "arch/simd.hpp"

namespace moddet::detail::avx2 {

constexpr unsigned kLanes = 4;

// b where the sign bit of the mask's lane is set, else a.
MODDET_TARGET_AVX2 inline __m256i select_neg(__m256i a, __m256i b, __m256i mask) noexcept {
  return _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(mask)));
}

struct FmaMod {
  __m256d p, pinv;
  __m256d bias;  // 2^52: x + 2^52 has the bits of x below 2^52 in its mantissa
  MODDET_TARGET_AVX2 explicit FmaMod(u64 q) noexcept
      : p(_mm256_set1_pd(static_cast<double>(q))),
        pinv(_mm256_set1_pd(1.0 / static_cast<double>(q))),
        bias(_mm256_set1_pd(4503599627370496.0)) {}
  using Value = __m256d;
  MODDET_TARGET_AVX2 static Value zero() noexcept { return _mm256_setzero_pd(); }
  // Words below 2^52 to doubles and back, exactly.
  MODDET_TARGET_AVX2 Value load(const u64 *w) const noexcept {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
    return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(x), bias), bias);
  }
  MODDET_TARGET_AVX2 void store(u64 *w, Value v) const noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(w), bits(v));
  }
  // The lanes of mask (all ones or zero per lane) alone; the others read 0.
  MODDET_TARGET_AVX2 Value load(const u64 *w, __m256i mask) const noexcept {
    const __m256i x = _mm256_maskload_epi64(reinterpret_cast<const long long *>(w), mask);
    return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(x), bias), bias);
  }
  MODDET_TARGET_AVX2 void store(u64 *w, __m256i mask, Value v) const noexcept {
    _mm256_maskstore_epi64(reinterpret_cast<long long *>(w), mask, bits(v));
  }
  MODDET_TARGET_AVX2 __m256i bits(Value v) const noexcept {
    return _mm256_castpd_si256(_mm256_xor_pd(_mm256_add_pd(v, bias), bias));
  }
  struct Factor {
    __m256d mu;
  };
  // The factor of lanes w[0..3]; wq, the Shoup quotients, are not needed.
  MODDET_TARGET_AVX2 Factor factor(const u64 *w, const u64 *) const noexcept { return Factor{load(w)}; }
  // The one factor mu of every lane.
  MODDET_TARGET_AVX2 Factor factor(const Shoup &mu) const noexcept {
    return Factor{_mm256_set1_pd(static_cast<double>(mu.w))};
  }
  MODDET_TARGET_AVX2 Value sub_mul(Value x, Value r, const Factor &f) const noexcept {
    const __m256d h = _mm256_mul_pd(x, f.mu);
    const __m256d l = _mm256_fmsub_pd(x, f.mu, h);
    const __m256d q = _mm256_round_pd(_mm256_mul_pd(h, pinv), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // v = r - m = (r - l) - s, the first difference off the chain of q.
    const __m256d v = _mm256_sub_pd(_mm256_sub_pd(r, l), _mm256_fnmadd_pd(q, p, h));
    // Both corrections from v at once: v + p where v < 0, v - p where v >= p.
    const __m256d u = _mm256_sub_pd(v, p);
    const __m256d w = _mm256_blendv_pd(v, _mm256_add_pd(v, p), v);
    return _mm256_blendv_pd(u, w, u);
  }
};

struct LimbMod {
  __m256i p, p1;  // p and p >> 32
  MODDET_TARGET_AVX2 explicit LimbMod(u64 q) noexcept
      : p(_mm256_set1_epi64x(static_cast<long long>(q))),
        p1(_mm256_set1_epi64x(static_cast<long long>(q >> 32))) {}
  using Value = __m256i;
  MODDET_TARGET_AVX2 static Value zero() noexcept { return _mm256_setzero_si256(); }
  MODDET_TARGET_AVX2 Value load(const u64 *w) const noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
  }
  MODDET_TARGET_AVX2 void store(u64 *w, Value v) const noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(w), v);
  }
  MODDET_TARGET_AVX2 Value load(const u64 *w, __m256i mask) const noexcept {
    return _mm256_maskload_epi64(reinterpret_cast<const long long *>(w), mask);
  }
  MODDET_TARGET_AVX2 void store(u64 *w, __m256i mask, Value v) const noexcept {
    _mm256_maskstore_epi64(reinterpret_cast<long long *>(w), mask, v);
  }
  struct Factor {
    __m256i mu, mu1, wq, wq1;  // and their high halves
  };
  MODDET_TARGET_AVX2 Factor factor(const u64 *w, const u64 *wq) const noexcept {
    const __m256i m = load(w), q = load(wq);
    return Factor{m, _mm256_srli_epi64(m, 32), q, _mm256_srli_epi64(q, 32)};
  }
  MODDET_TARGET_AVX2 Factor factor(const Shoup &mu) const noexcept {
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(mu.w));
    const __m256i q = _mm256_set1_epi64x(static_cast<long long>(mu.wq));
    return Factor{m, _mm256_srli_epi64(m, 32), q, _mm256_srli_epi64(q, 32)};
  }
  MODDET_TARGET_AVX2 Value sub_mul(Value x, Value r, const Factor &f) const noexcept {
    const __m256i lo32 = _mm256_set1_epi64x(0xffffffff);
    const __m256i x1 = _mm256_srli_epi64(x, 32);
    // The high word of x wq: _mm256_mul_epu32 reads the low halves.
    const __m256i ll = _mm256_mul_epu32(x, f.wq);
    const __m256i lh = _mm256_mul_epu32(x, f.wq1);
    const __m256i hl = _mm256_mul_epu32(x1, f.wq);
    const __m256i hh = _mm256_mul_epu32(x1, f.wq1);
    const __m256i mid = _mm256_add_epi64(
        _mm256_add_epi64(_mm256_srli_epi64(ll, 32), _mm256_and_si256(lh, lo32)), _mm256_and_si256(hl, lo32));
    const __m256i q =
        _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(mid, 32)),
                         _mm256_add_epi64(_mm256_srli_epi64(lh, 32), _mm256_srli_epi64(hl, 32)));
    // y = x mu - q p modulo 2^64, the cross terms summed once.
    const __m256i q1 = _mm256_srli_epi64(q, 32);
    const __m256i cross =
        _mm256_sub_epi64(_mm256_add_epi64(_mm256_mul_epu32(x1, f.mu), _mm256_mul_epu32(x, f.mu1)),
                         _mm256_add_epi64(_mm256_mul_epu32(q1, p), _mm256_mul_epu32(q, p1)));
    __m256i y = _mm256_sub_epi64(_mm256_mul_epu32(x, f.mu), _mm256_mul_epu32(q, p));
    y = _mm256_add_epi64(y, _mm256_slli_epi64(cross, 32));
    const __m256i u = _mm256_sub_epi64(y, p);
    y = select_neg(u, y, u);  // [0, p)
    const __m256i d = _mm256_sub_epi64(r, y);
    return select_neg(d, _mm256_add_epi64(d, p), d);
  }
};

// The lanes g .. k-1 of a group of 4, as the mask of maskload and maskstore.
MODDET_TARGET_AVX2 inline __m256i group_mask(std::size_t k, std::size_t g) noexcept {
  const long long m = static_cast<long long>(k - g);
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(m), _mm256_setr_epi64x(0, 1, 2, 3));
}

}  // namespace moddet::detail::avx2
