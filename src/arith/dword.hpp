// Inline double- and quad-word arithmetic: carry chains, the 2-by-2 word
// product, left/right normalisation by a shift below 64, the 3-by-2
// reciprocal and the 3-by-2 division step (Moller-Granlund, "Improved
// division by invariant integers", algorithms 4 and 6). Every routine of
// dword.cpp, div42.cpp and recip2.cpp is built from these; recip2.hpp
// reduces by the double-word reciprocal.
#pragma once

#include "arith/word.hpp"

namespace moddet::detail {

inline u128 make_u128(u64 hi, u64 lo) noexcept { return (static_cast<u128>(hi) << 64) | lo; }

// a + b + cin; the carry out (0 or 1) goes to cout.
inline u64 add_carry(u64 a, u64 b, u64 cin, u64 &cout) noexcept {
  u128 s = static_cast<u128>(a) + b + cin;
  cout = hi_word(s);
  return lo_word(s);
}

// a - b - bin; the borrow out (0 or 1) goes to bout.
inline u64 sub_borrow(u64 a, u64 b, u64 bin, u64 &bout) noexcept {
  u128 d = static_cast<u128>(a) - b - bin;
  bout = hi_word(d) & 1;
  return lo_word(d);
}

// A quad word in registers, least significant word first.
struct Quad {
  u64 w[4];
};

// (a1, a0) * (b1, b0), exact. The partial products go in a fixed order:
// a0*b0 into (c1, c0), a1*b1 into (c3, c2), then a1*b0 and a0*b1 added
// into (c3, c2, c1). No carry leaves c3 since the product is below 2^256.
inline Quad mul_2x2(u64 a0, u64 a1, u64 b0, u64 b1) noexcept {
  const u128 p00 = static_cast<u128>(a0) * b0;
  const u128 p11 = static_cast<u128>(a1) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0;
  const u128 p01 = static_cast<u128>(a0) * b1;
  u64 c0 = lo_word(p00), c1 = hi_word(p00), c2 = lo_word(p11), c3 = hi_word(p11), k;
  c1 = add_carry(c1, lo_word(p10), 0, k);
  c2 = add_carry(c2, hi_word(p10), k, k);
  c3 += k;
  c1 = add_carry(c1, lo_word(p01), 0, k);
  c2 = add_carry(c2, hi_word(p01), k, k);
  c3 += k;
  return Quad{{c0, c1, c2, c3}};
}

// a + b modulo 2^256.
inline Quad add_4(const Quad &a, const Quad &b) noexcept {
  u64 k;
  Quad c;
  c.w[0] = add_carry(a.w[0], b.w[0], 0, k);
  c.w[1] = add_carry(a.w[1], b.w[1], k, k);
  c.w[2] = add_carry(a.w[2], b.w[2], k, k);
  c.w[3] = a.w[3] + b.w[3] + k;
  return c;
}

// a - b modulo 2^256.
inline Quad sub_4(const Quad &a, const Quad &b) noexcept {
  u64 k;
  Quad c;
  c.w[0] = sub_borrow(a.w[0], b.w[0], 0, k);
  c.w[1] = sub_borrow(a.w[1], b.w[1], k, k);
  c.w[2] = sub_borrow(a.w[2], b.w[2], k, k);
  c.w[3] = a.w[3] - b.w[3] - k;
  return c;
}

inline Quad load_4(const u64 *a) noexcept { return Quad{{a[0], a[1], a[2], a[3]}}; }

inline void store_4(u64 *c, const Quad &q) noexcept {
  c[0] = q.w[0];
  c[1] = q.w[1];
  c[2] = q.w[2];
  c[3] = q.w[3];
}

// The high word of (hi, lo) << s and the low word of (hi, lo) >> s, for
// s < 64: one shld / shrd, no branch, and s = 0 needs no special case.
inline u64 shl_hi(u64 hi, u64 lo, u64 s) noexcept {
#if defined(__x86_64__)
  __asm__("shldq %%cl, %1, %0" : "+r"(hi) : "r"(lo), "c"(s) : "cc");
  return hi;
#else
  return s == 0 ? hi : (hi << s) | (lo >> (64 - s));
#endif
}

inline u64 shr_lo(u64 hi, u64 lo, u64 s) noexcept {
#if defined(__x86_64__)
  __asm__("shrdq %%cl, %1, %0" : "+r"(lo) : "r"(hi), "c"(s) : "cc");
  return lo;
#else
  return s == 0 ? lo : (lo >> s) | (hi << (64 - s));
#endif
}

// x << s and x >> s for a double word, s < 64.
inline u128 shl_2(u128 x, u64 s) noexcept {
  return make_u128(shl_hi(hi_word(x), lo_word(x), s), lo_word(x) << s);
}
inline u128 shr_2(u128 x, u64 s) noexcept {
  return make_u128(hi_word(x) >> s, shr_lo(hi_word(x), lo_word(x), s));
}

// a * b = hi * 2^128 + lo, exact, in registers.
inline void mul_wide(u128 a, u128 b, u128 &hi, u128 &lo) noexcept {
  const u64 a0 = lo_word(a), a1 = hi_word(a), b0 = lo_word(b), b1 = hi_word(b);
  const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
  // (2^64 - 1)^2 + 2 (2^64 - 1) < 2^128: neither sum overflows.
  const u128 t = p01 + hi_word(p00);
  const u128 m = p10 + lo_word(t);
  lo = make_u128(lo_word(m), lo_word(p00));
  // No carry leaves the top: the product is below 2^256.
  hi = p11 + hi_word(t) + hi_word(m);
}

// The 3-by-2 reciprocal floor((2^192 - 1) / (d1, d0)) - 2^64 of a
// normalised divisor (top bit of d1 set); one 128-by-64 division. The
// corrections are masks: their conditions are close to coin tosses.
inline u64 recip_3by2(u64 d1, u64 d0) noexcept {
  MODDET_ASSERT(d1 >> 63 == 1);
  u64 v, r;
  div_2by1(~d1, ~u64{0}, d1, v, r);  // floor((2^128 - 1) / d1) - 2^64
  // d1 * v = 2^128 - 1 - r - d1 * 2^64, so d1 * v mod 2^64 is ~r.
  u64 p = ~r + d0;
  const u64 c = p < d0, c2 = c & static_cast<u64>(p >= d1);
  v -= c + c2;
  p -= (d1 & (0 - c)) + (d1 & (0 - c2));
  const u128 t = static_cast<u128>(v) * d0;
  p += hi_word(t);
  const u64 e = p < hi_word(t);
  v -= e + (e & static_cast<u64>(make_u128(p, lo_word(t)) >= make_u128(d1, d0)));
  return v;
}

// c ? y : x without a branch: the condition is close to a coin toss.
inline u128 select_2(bool c, u128 y, u128 x) noexcept {
  const u64 m = 0 - static_cast<u64>(c);
  return make_u128(hi_word(x) ^ ((hi_word(x) ^ hi_word(y)) & m),
                   lo_word(x) ^ ((lo_word(x) ^ lo_word(y)) & m));
}

// The 3-by-2 step on double words: (u, u0) = q * d + r, r < d, for the
// normalised divisor d and v = recip_3by2(d). Requires u < d. Returns q; a
// caller that drops it keeps the remainder's instructions only.
inline u64 divrem_3by2(u128 u, u64 u0, u64 v, u128 d, u128 &r) noexcept {
  MODDET_ASSERT(u < d);
  const u128 qq = static_cast<u128>(v) * hi_word(u) + u;
  const u64 q1 = hi_word(qq), q0 = lo_word(qq);
  // (u1, u0) - d does not wait for the estimate; only the two products do.
  const u128 ud = make_u128(lo_word(u), u0) - d;
  u128 rr = ud - make_u128(q1 * hi_word(d), 0) - static_cast<u128>(lo_word(d)) * q1;
  // The estimate q1 + 1 is one too large most of the time, but far from always.
  const bool back = hi_word(rr) >= q0;
  u64 q = q1 + 1 - static_cast<u64>(back);
  rr = select_2(back, rr + d, rr);
  if (__builtin_expect(rr >= d, 0)) {  // rare
    ++q;
    rr -= d;
  }
  r = rr;
  return q;
}

// The remainder of the 3-by-2 step alone; same requirements.
inline u128 rem_3by2(u128 u, u64 u0, u64 v, u128 d) noexcept {
  u128 r;
  (void)divrem_3by2(u, u0, v, d, r);
  return r;
}

inline u128 divisor(const RECIP &R) noexcept { return make_u128(R.d1, R.d0); }

// floor(u / v) into q and u mod v into r. u: quad word, v: double word, q
// and r double words; u and v are only read, q and r may alias them.
// Requires v != 0 (a zero divisor traps). When (u3, u2) >= v the remainder
// is still exact and q is the quotient modulo 2^128. div42 divides by
// reciprocals (div256.cpp); div42_knuth is its portable reference, Knuth's
// algorithm D on 32-bit digits (div42.cpp).
void div42(const u64 *u, const u64 *v, u64 *q, u64 *r) noexcept;
void div42_knuth(const u64 *u, const u64 *v, u64 *q, u64 *r) noexcept;

// Both divisions' fast path: a dividend below 2^128 and below the divisor is
// its own remainder, with q = 0. Whether it was taken.
inline bool div42_below_divisor(const u64 *u, const u64 *v, u64 *q, u64 *r) noexcept {
  if ((u[3] | u[2]) != 0 || make_u128(u[1], u[0]) >= make_u128(v[1], v[0])) return false;
  const u64 u0 = u[0], u1 = u[1];  // before q and r, which may alias u
  q[0] = 0;
  q[1] = 0;
  r[0] = u0;
  r[1] = u1;
  return true;
}

// a * b mod p for any double words a, b and p != 0, by reciprocals.
u128 mulmod_2x2(u128 a, u128 b, u128 p) noexcept;

}  // namespace moddet::detail
