// Division and reduction by the double-word reciprocal of recip2(): the
// kernels on operands normalised by the record's shift, in a portable form
// (the reference) and an x86-64 form, one #if choosing between them, and the
// 4-by-2 division and the 2-by-2 product built on the chosen one.
#pragma once

#include "arith/dword.hpp"

namespace moddet::detail {

// Both kernels take operands already normalised by R.shift: n = (n3, n2,
// n1, n0) with (n3, n2) < d, and a * b < d * 2^128. Portable is the form for
// every target and the reference of X86 (recip2_x86.inc); Fast is the one
// that runs.
struct Portable {
  // floor(n / d) into q1:q0; returns n mod d.
  static u128 divrem_norm(u64 n3, u64 n2, u64 n1, u64 n0, const RECIP &R, u64 &q1, u64 &q0) noexcept {
    const u128 d = divisor(R);
    u128 r;
    q1 = divrem_3by2(make_u128(n3, n2), n1, R.v, d, r);
    q0 = divrem_3by2(r, n0, R.v, d, r);
    return r;
  }

  // (a * b) mod d.
  static u128 mulrem_norm(u128 a, u128 b, const RECIP &R) noexcept {
    const u128 d = divisor(R);
    u128 hi, lo;
    mul_wide(a, b, hi, lo);
    return rem_3by2(rem_3by2(hi, hi_word(lo), R.v, d), lo_word(lo), R.v, d);
  }
};

#if defined(__x86_64__)
#include "arith/recip2_x86.inc"
using Fast = X86;
#else
using Fast = Portable;
#endif

// The record of D = (D1, D0), D1 != 0.
inline RECIP make_recip2(u64 D1, u64 D0) noexcept {
  MODDET_ASSERT(D1 != 0);
  const u64 s = static_cast<u64>(__builtin_clzll(D1));
  const u128 dn = shl_2(make_u128(D1, D0), s);
  return RECIP{s, recip_3by2(hi_word(dn), lo_word(dn)), lo_word(dn), hi_word(dn)};
}

// floor(a / D) and a mod D for the quad word a, by two 3-by-2 steps on a
// normalised once. Requires (a3, a2) < D, R = recip2(D). Quotient words
// go to q1:q0, the remainder is returned.
template <class K = Fast>
inline u128 divrem_4by2(const Quad &a, const RECIP &R, u64 &q1, u64 &q0) noexcept {
  const u64 s = R.shift;
  MODDET_ASSERT(make_u128(a.w[3], a.w[2]) < shr_2(divisor(R), s));
  // (a3, a2) < D leaves the top s bits of a3 zero: nothing is lost.
  const u128 r = K::divrem_norm(shl_hi(a.w[3], a.w[2], s), shl_hi(a.w[2], a.w[1], s),
                                shl_hi(a.w[1], a.w[0], s), a.w[0] << s, R, q1, q0);
  return shr_2(r, s);
}

// a * b mod D when b >= 2^(128 - s): the product itself is shifted.
[[gnu::cold, gnu::noinline]] inline u128 mulrem_2x2_unreduced(u128 a, u128 b, const RECIP &R) noexcept {
  const u64 s = R.shift;
  u128 hi, lo;
  mul_wide(a, b, hi, lo);
  // a * b < D * 2^128: the top s bits of the product are zero.
  const u128 d = divisor(R);
  const u128 r = rem_3by2(make_u128(shl_hi(hi_word(hi), lo_word(hi), s), shl_hi(lo_word(hi), hi_word(lo), s)),
                          shl_hi(hi_word(lo), lo_word(lo), s), R.v, d);
  return shr_2(rem_3by2(r, lo_word(lo) << s, R.v, d), s);
}

// a * b mod D. Requires a * b < D * 2^128, R = recip2(D).
template <class K = Fast>
inline u128 mulrem_2x2(u128 a, u128 b, const RECIP &R) noexcept {
  const u64 s = R.shift;
#if MODDET_CONTRACTS_CHECKED
  u128 hi, lo;
  mul_wide(a, b, hi, lo);
  MODDET_ASSERT(hi < shr_2(divisor(R), s));
#endif
  // (a * b) << s = a * (b << s): when b < 2^(128 - s), as for every reduced
  // b, the shift costs two words instead of four.
  if (__builtin_expect(hi_word(b) > (~u64{0} >> s), 0)) return mulrem_2x2_unreduced(a, b, R);
  return shr_2(K::mulrem_norm(a, shl_2(b, s), R), s);
}

}  // namespace moddet::detail
