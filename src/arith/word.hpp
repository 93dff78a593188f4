// Inline word arithmetic: residue operations, the word reciprocal and the
// 2-by-1 reduction step. Every inner loop of the library uses these; the
// exported functions of word.cpp are one-line wrappers over them.
#pragma once

#include <cstdint>

#include "arith/contract.hpp"
#include "moddet.h"

namespace moddet::detail {

using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ typedef unsigned __int128 u128;

inline u64 hi_word(u128 x) noexcept { return static_cast<u64>(x >> 64); }
inline u64 lo_word(u128 x) noexcept { return static_cast<u64>(x); }

// p masked by the sign bit of s: the branch-free correction of add and sub.
inline u64 sign_mask(u64 s) noexcept { return static_cast<u64>(static_cast<i64>(s) >> 63); }

// (a + b) mod p. Requires a + b < 2p, p < 2^63.
inline u64 add_mod(u64 a, u64 b, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && static_cast<u128>(a) + b < 2 * static_cast<u128>(p));
  u64 s = a - p + b;
  return s + (p & sign_mask(s));
}

// (a - b) mod p. Requires -p <= a - b < p, p < 2^63.
inline u64 sub_mod(u64 a, u64 b, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && static_cast<u128>(b) <= static_cast<u128>(a) + p &&
                static_cast<u128>(a) < static_cast<u128>(b) + p);
  u64 s = a - b;
  return s + (p & sign_mask(s));
}

// 0 for a = 0, else p - a.
inline u64 neg_mod(u64 a, u64 p) noexcept { return a == 0 ? 0 : p - a; }

// (hi, lo) / d: quotient and remainder. Requires hi < d, so the quotient fits.
inline void div_2by1(u64 hi, u64 lo, u64 d, u64 &q, u64 &r) noexcept {
  MODDET_ASSERT(hi < d);
#if defined(__x86_64__)
  // One divq: the compiler's 128-bit division calls a general library routine.
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
#else
  u128 u = (static_cast<u128>(hi) << 64) | lo;
  q = static_cast<u64>(u / d);
  r = static_cast<u64>(u % d);
#endif
}

// (a * b) mod p by one 128-by-64 division. Requires a * b < p * 2^64.
inline u64 mul_mod_div(u64 a, u64 b, u64 p) noexcept {
  u128 prod = static_cast<u128>(a) * b;
  u64 q, r;
  div_2by1(hi_word(prod), lo_word(prod), p, q, r);
  (void)q;
  return r;
}

// The extended Euclidean algorithm on signed words for the inverse of a mod p,
// one division per step(), so that its chain of divisions can run beside
// independent work. Requires a, p < 2^63 and p != 0.
struct InvSteps {
  i64 r0, r1, s0 = 1, s1 = 0;
  bool done = false;
  InvSteps(u64 a, u64 p) noexcept : r0(static_cast<i64>(a)), r1(static_cast<i64>(p)) {
    MODDET_ASSERT(a >> 63 == 0 && p >> 63 == 0 && p != 0);
  }
  void step() noexcept {
    if (done) return;
    const i64 q = r0 / r1, r = r0 - q * r1, s = s0 - q * s1;
    r0 = r1;
    s0 = s1;
    if (r == 0) {
      done = true;
      return;
    }
    r1 = r;
    s1 = s;
  }
  // The inverse in 1..p-1, or 0 when gcd(a, p) != 1.
  u64 result(u64 p) noexcept {
    while (!done) step();
    if (r0 != 1) return 0;
    return s0 < 0 ? static_cast<u64>(s0) + p : static_cast<u64>(s0);
  }
};

// Inverse of a mod p, 0 when gcd(a, p) != 1; for p = 0, 1 when a is 1, else 0.
// Requires a, p < 2^63.
inline u64 inv_mod(u64 a, u64 p) noexcept {
  MODDET_ASSERT(a >> 63 == 0 && p >> 63 == 0);
  if (p == 0) return a == 1 ? 1 : 0;
  return InvSteps(a, p).result(p);
}

// Stops the process on a zero divisor, a precondition violation: the
// library's reaction to division by zero, never a wrong result.
[[noreturn]] inline void zero_divisor() noexcept { __builtin_trap(); }

// The record of a one-word modulus d != 0. A zero modulus traps, as a
// division by zero does, rather than reaching clz(0).
inline RECIP make_recip1(u64 d) noexcept {
  if (d == 0) zero_divisor();
  u64 shift = static_cast<u64>(__builtin_clzll(d));
  u64 dn = d << shift, v, r;
  div_2by1(~dn, ~u64{0}, dn, v, r);
  (void)r;
  return RECIP{shift, v, dn, dn};
}

// The 2-by-1 step (Moller-Granlund): (u1, u0) = q * dn + r, returning q.
// Requires u1 < dn. The corrections are branches, as measured: in chains of
// products (r feeding the next step) a predicted branch keeps the correction
// off the chain, where a masked addition lengthens it. A caller that drops q
// keeps the remainder's instructions only.
inline u64 divrem_2by1(u64 u1, u64 u0, const RECIP &R, u64 &r) noexcept {
  MODDET_ASSERT(u1 < R.d0);
  const u64 dn = R.d0;
  const u128 qq = static_cast<u128>(R.v) * u1 + ((static_cast<u128>(u1) << 64) | u0);
  u64 q = hi_word(qq) + 1;
  u64 rr = u0 - q * dn;
  if (rr > lo_word(qq)) {
    --q;
    rr += dn;
  }
  if (rr >= dn) {
    ++q;
    rr -= dn;
  }
  r = rr;
  return q;
}

// The remainder of the 2-by-1 step alone: (u1, u0) mod dn. Requires u1 < dn.
inline u64 reduce_2by1(u64 u1, u64 u0, const RECIP &R) noexcept {
  u64 r;
  (void)divrem_2by1(u1, u0, R, r);
  return r;
}

// (u1, u0) shifted left by R.shift, as the 2-by-1 step takes them. Requires
// u1 < d, so no bit is lost.
inline void normalise_2by1(u64 &u1, u64 &u0, const RECIP &R) noexcept {
  const u64 s = R.shift;
  MODDET_ASSERT(u1 < (R.d0 >> s));
  if (s != 0) {
    u1 = (u1 << s) | (u0 >> (64 - s));
    u0 <<= s;
  }
}

// The second factor of a product by the reciprocal, shifted once: b << shift.
inline u64 shifted(u64 b, const RECIP &R) noexcept { return b << R.shift; }

// (a * b) mod d where bs = shifted(b, R). Any a; requires b < d.
inline u64 mulrec_shifted(u64 a, u64 bs, const RECIP &R) noexcept {
  MODDET_ASSERT(bs < R.d0);  // b < d
  u128 prod = static_cast<u128>(a) * bs;
  return reduce_2by1(hi_word(prod), lo_word(prod), R) >> R.shift;
}

// (a * b) mod d, the product by the reciprocal. Any a; requires b < d.
inline u64 mulrec(u64 a, u64 b, const RECIP &R) noexcept {
  MODDET_ASSERT(b < (R.d0 >> R.shift));
  return mulrec_shifted(a, shifted(b, R), R);
}

// w = (w[1], w[0]) -> w[0] = quotient, w[1] = remainder by the reciprocal.
// Requires w[1] < d.
inline void rec_2by1(u64 *w, const RECIP &R) noexcept {
  u64 u1 = w[1], u0 = w[0], r;
  normalise_2by1(u1, u0, R);
  w[0] = divrem_2by1(u1, u0, R, r);
  w[1] = r >> R.shift;
}

// (u1, u0) mod d with u1 < d, by the reciprocal (any shift).
inline u64 rem_2by1(u64 u1, u64 u0, const RECIP &R) noexcept {
  normalise_2by1(u1, u0, R);
  return reduce_2by1(u1, u0, R) >> R.shift;
}

// (u2, u1, u0) mod d, by the reciprocal. u2 may be any word.
inline u64 rem_3words(u64 u2, u64 u1, u64 u0, const RECIP &R) noexcept {
  if (u2 >= (R.d0 >> R.shift)) u2 %= (R.d0 >> R.shift);  // rare: only for tiny d
  return rem_2by1(rem_2by1(u2, u1, R), u0, R);
}

// A fixed factor w < p with its precomputed quotient floor(w * 2^64 / p)
// (Shoup): products by it need two multiplications and no reduction step.
struct Shoup {
  u64 w, wq;
};

// Requires w < d, R = the record of d.
inline Shoup make_shoup(u64 w, const RECIP &R) noexcept {
  u64 t[2] = {0, w};
  rec_2by1(t, R);
  return Shoup{w, t[0]};
}

// (x * f.w) mod p for any word x. Requires p < 2^63, f made for p.
inline u64 mul_shoup(u64 x, const Shoup &f, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && f.w < p);
  u64 q = hi_word(static_cast<u128>(x) * f.wq);
  u64 r = x * f.w - q * p;  // in [0, 2p)
  return r >= p ? r - p : r;
}

}  // namespace moddet::detail
