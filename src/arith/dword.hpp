// Inline double- and quad-word arithmetic: carry chains, the 2-by-2 word
// product, left/right normalisation by a shift below 64, the 3-by-2
// reciprocal and the 3-by-2 division step (Moller-Granlund, "Improved
// division by invariant integers", algorithms 4 and 6). Every routine of
// dword.cpp, div42.cpp and recip2.cpp is built from these.
#pragma once

#include <cassert>

#include "word.hpp"

namespace moddet::detail {

inline u128 make_u128(u64 hi, u64 lo) noexcept { return (static_cast<u128>(hi) << 64) | lo; }

// a + b + cin; the carry out (0 or 1) goes to cout.
inline u64 add_carry(u64 a, u64 b, u64 cin, u64& cout) noexcept {
  u128 s = static_cast<u128>(a) + b + cin;
  cout = hi_word(s);
  return lo_word(s);
}

// a - b - bin; the borrow out (0 or 1) goes to bout.
inline u64 sub_borrow(u64 a, u64 b, u64 bin, u64& bout) noexcept {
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
inline Quad add_4(const Quad& a, const Quad& b) noexcept {
  u64 k;
  Quad c;
  c.w[0] = add_carry(a.w[0], b.w[0], 0, k);
  c.w[1] = add_carry(a.w[1], b.w[1], k, k);
  c.w[2] = add_carry(a.w[2], b.w[2], k, k);
  c.w[3] = a.w[3] + b.w[3] + k;
  return c;
}

// a - b modulo 2^256.
inline Quad sub_4(const Quad& a, const Quad& b) noexcept {
  u64 k;
  Quad c;
  c.w[0] = sub_borrow(a.w[0], b.w[0], 0, k);
  c.w[1] = sub_borrow(a.w[1], b.w[1], k, k);
  c.w[2] = sub_borrow(a.w[2], b.w[2], k, k);
  c.w[3] = a.w[3] - b.w[3] - k;
  return c;
}

inline Quad load_4(const u64* a) noexcept { return Quad{{a[0], a[1], a[2], a[3]}}; }

inline void store_4(u64* c, const Quad& q) noexcept {
  c[0] = q.w[0];
  c[1] = q.w[1];
  c[2] = q.w[2];
  c[3] = q.w[3];
}

// hi:lo shifted left by s, keeping the high word. Requires s < 64; s = 0
// is skipped so that no shift by 64 happens.
inline u64 shl_hi(u64 hi, u64 lo, u64 s) noexcept {
  return s == 0 ? hi : (hi << s) | (lo >> (64 - s));
}

// hi:lo shifted right by s, keeping the low word. Requires s < 64.
inline u64 shr_lo(u64 hi, u64 lo, u64 s) noexcept {
  return s == 0 ? lo : (lo >> s) | (hi << (64 - s));
}

// The 3-by-2 reciprocal floor((2^192 - 1) / (d1, d0)) - 2^64 of a
// normalised divisor (top bit of d1 set); one 128-by-64 division.
inline u64 recip_3by2(u64 d1, u64 d0) noexcept {
  assert(d1 >> 63 == 1);
  u64 v, r;
  div_2by1(~d1, ~u64{0}, d1, v, r);  // floor((2^128 - 1) / d1) - 2^64
  (void)r;
  u64 p = d1 * v + d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = static_cast<u128>(v) * d0;
  p += hi_word(t);
  if (p < hi_word(t)) {
    --v;
    if (make_u128(p, lo_word(t)) >= make_u128(d1, d0)) --v;
  }
  return v;
}

// The 3-by-2 step: (u2, u1, u0) = q * d + r with r < d = (d1, d0), the
// divisor normalised and v = recip_3by2(d1, d0). Requires (u2, u1) < d.
inline u64 step_3by2(u64 u2, u64 u1, u64 u0, u64 v, u64 d0, u64 d1, u128& r) noexcept {
  const u128 d = make_u128(d1, d0);
  assert(make_u128(u2, u1) < d);
  const u128 qq = static_cast<u128>(v) * u2 + make_u128(u2, u1);
  u64 q1 = hi_word(qq);
  const u64 q0 = lo_word(qq);
  u128 rr = make_u128(u1 - q1 * d1, u0) - static_cast<u128>(d0) * q1 - d;
  q1 += 1;
  // The first correction is taken about half the time: a masked add.
  const u64 m = 0 - static_cast<u64>(hi_word(rr) >= q0);
  q1 += m;
  rr += d & make_u128(m, m);
  if (__builtin_expect(rr >= d, 0)) {
    q1 += 1;
    rr -= d;
  }
  r = rr;
  return q1;
}

// The remainder of the 3-by-2 step alone; same requirements.
inline u128 reduce_3by2(u64 u2, u64 u1, u64 u0, u64 v, u64 d0, u64 d1) noexcept {
  const u128 d = make_u128(d1, d0);
  assert(make_u128(u2, u1) < d);
  const u128 qq = static_cast<u128>(v) * u2 + make_u128(u2, u1);
  const u64 q1 = hi_word(qq), q0 = lo_word(qq);
  u128 rr = make_u128(u1 - q1 * d1, u0) - static_cast<u128>(d0) * q1 - d;
  const u64 m = 0 - static_cast<u64>(hi_word(rr) >= q0);
  rr += d & make_u128(m, m);
  if (__builtin_expect(rr >= d, 0)) rr -= d;
  return rr;
}

// (hi, lo) shifted right by s < 64 as one double word.
inline u128 unshift_2(u128 r, u64 s) noexcept {
  const u64 hi = hi_word(r), lo = lo_word(r);
  return s == 0 ? r : make_u128(hi >> s, shr_lo(hi, lo, s));
}

// The quad word (w3, w2, w1, w0) shifted left by s < 64, top bits dropped.
inline Quad shift_4(const Quad& a, u64 s) noexcept {
  if (s == 0) return a;
  return Quad{{a.w[0] << s, shl_hi(a.w[1], a.w[0], s), shl_hi(a.w[2], a.w[1], s),
               shl_hi(a.w[3], a.w[2], s)}};
}

// floor(a / D) and a mod D for the quad word a, by two 3-by-2 steps on a
// normalised once. Requires (a3, a2) < D, R = recip2(D). Quotient words
// go to q1:q0, the remainder is returned.
inline u128 divrem_4by2(const Quad& a, const RECIP& R, u64& q1, u64& q0) noexcept {
  // (a3, a2) < D means the top `shift` bits of a3 are zero: nothing is lost.
  const Quad n = shift_4(a, R.shift);
  u128 r;
  q1 = step_3by2(n.w[3], n.w[2], n.w[1], R.v, R.d0, R.d1, r);
  q0 = step_3by2(hi_word(r), lo_word(r), n.w[0], R.v, R.d0, R.d1, r);
  return unshift_2(r, R.shift);
}

// a mod D for the quad word a; same requirements as divrem_4by2.
inline u128 reduce_4by2(const Quad& a, const RECIP& R) noexcept {
  const Quad n = shift_4(a, R.shift);
  const u128 r = reduce_3by2(n.w[3], n.w[2], n.w[1], R.v, R.d0, R.d1);
  return unshift_2(reduce_3by2(hi_word(r), lo_word(r), n.w[0], R.v, R.d0, R.d1), R.shift);
}

// Stops the process on a zero divisor, a precondition violation: the
// library's reaction to division by zero, never a wrong result.
[[noreturn]] inline void zero_divisor() noexcept { __builtin_trap(); }

// floor(u / v) into q and u mod v into r (Knuth's algorithm D, 32-bit
// digits). u: quad word, v: double word, q and r double words; u and v are
// only read. Requires v != 0 (a zero divisor traps). When (u3, u2) >= v the
// remainder is still exact and q is the quotient modulo 2^128.
void div42(const u64* u, const u64* v, u64* q, u64* r) noexcept;

// The one-word quotient q and remainder r[0..1] of U = (u2, u1, u0) by the
// double-word modulus whose record fields are given. Requires (u2, u1) < D.
void rec32(u64 u0, u64 u1, u64 u2, u64 shift, u64 v, u64 d0, u64 d1, u64* q, u64* r) noexcept;

}  // namespace moddet::detail
