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
inline void mul_wide(u128 a, u128 b, u128& hi, u128& lo) noexcept {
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

// c ? y : x without a branch: the condition is close to a coin toss.
inline u128 select_2(bool c, u128 y, u128 x) noexcept {
  const u64 m = 0 - static_cast<u64>(c);
  return make_u128(hi_word(x) ^ ((hi_word(x) ^ hi_word(y)) & m),
                   lo_word(x) ^ ((lo_word(x) ^ lo_word(y)) & m));
}

// The start of the 3-by-2 step on (u, u0) for the normalised divisor d and
// v = recip_3by2(d): the estimate q1 + 1 and its remainder modulo 2^128,
// with q0, the low word that decides the first correction. Requires u < d.
inline u128 estimate_3by2(u128 u, u64 u0, u64 v, u128 d, u64& q1, u64& q0) noexcept {
  assert(u < d);
  const u128 qq = static_cast<u128>(v) * hi_word(u) + u;
  q1 = hi_word(qq);
  q0 = lo_word(qq);
  // (u1, u0) - d does not wait for the estimate; only the two products do.
  const u128 ud = make_u128(lo_word(u), u0) - d;
  return ud - make_u128(q1 * hi_word(d), 0) - static_cast<u128>(lo_word(d)) * q1;
}

// The 3-by-2 step on double words: (u, u0) = q * d + r, r < d, for the
// normalised divisor d and v = recip_3by2(d). Requires u < d. Returns q.
inline u64 divrem_3by2(u128 u, u64 u0, u64 v, u128 d, u128& r) noexcept {
  u64 q1, q0;
  u128 rr = estimate_3by2(u, u0, v, d, q1, q0);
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
  u64 q1, q0;
  u128 rr = estimate_3by2(u, u0, v, d, q1, q0);
  rr = select_2(hi_word(rr) >= q0, rr + d, rr);
  if (__builtin_expect(rr >= d, 0)) rr -= d;
  return rr;
}

inline u128 divisor(const RECIP& R) noexcept { return make_u128(R.d1, R.d0); }

// The two kernels below work on operands already normalised by R.shift:
// n = (n3, n2, n1, n0) with (n3, n2) < d, and a * b < d * 2^128.
namespace generic {

// floor(n / d) into q1:q0; returns n mod d.
inline u128 divrem_norm(u64 n3, u64 n2, u64 n1, u64 n0, const RECIP& R, u64& q1, u64& q0) noexcept {
  const u128 d = divisor(R);
  u128 r;
  q1 = divrem_3by2(make_u128(n3, n2), n1, R.v, d, r);
  q0 = divrem_3by2(r, n0, R.v, d, r);
  return r;
}

// (a * b) mod d.
inline u128 mulrem_norm(u128 a, u128 b, const RECIP& R) noexcept {
  const u128 d = divisor(R);
  u128 hi, lo;
  mul_wide(a, b, hi, lo);
  return rem_3by2(rem_3by2(hi, hi_word(lo), R.v, d), lo_word(lo), R.v, d);
}

}  // namespace generic

#if defined(__x86_64__)
// The same kernels with the registers laid out by hand: the compiler keeps
// 128-bit values in pairs that it spills and shuffles, and turns the first
// correction into a branch that misses about one time in four. Here every
// step is one dependency chain (multiply, add, multiply, subtract, compare,
// two conditional moves) and the rare last correction is jumped over.
// v, d0 and d1 stay in memory: they are read from the record.
//
// One 3-by-2 step on (U2, U1, U0), the remainder left in (U1, U0); Q0 is
// scratch. Its rare correction, MODDET_FIX_*(.., L), must follow it at once:
// the step jumps over it to the label L0 when no correction is needed.
#define MODDET_STEP_3BY2(U2, U1, U0, Q0, L, QUOTIENT_SET, QUOTIENT_FIX) \
  "movq %[v], %%rax\n\t"                                            \
  "mulq %[" #U2 "]\n\t"                                             \
  "addq %[" #U1 "], %%rax\n\t"                                      \
  "adcq %[" #U2 "], %%rdx\n\t"                                      \
  "movq %%rax, %[" #Q0 "]\n\t"                                      \
  "subq %[d0], %[" #U0 "]\n\t"                                      \
  "sbbq %[d1], %[" #U1 "]\n\t"                                      \
  "movq %%rdx, %%rax\n\t"                                           \
  QUOTIENT_SET                                                      \
  "imulq %[d1], %%rdx\n\t"                                          \
  "subq %%rdx, %[" #U1 "]\n\t"                                      \
  "mulq %[d0]\n\t"                                                  \
  "subq %%rax, %[" #U0 "]\n\t"                                      \
  "sbbq %%rdx, %[" #U1 "]\n\t"                                      \
  "movq %[" #U0 "], %%rax\n\t"                                      \
  "movq %[" #U1 "], %%rdx\n\t"                                      \
  "addq %[d0], %%rax\n\t"                                           \
  "adcq %[d1], %%rdx\n\t"                                           \
  "cmpq %[" #Q0 "], %[" #U1 "]\n\t"                                 \
  "cmovaeq %%rax, %[" #U0 "]\n\t"                                   \
  "cmovaeq %%rdx, %[" #U1 "]\n\t"                                   \
  QUOTIENT_FIX                                                      \
  "cmpq %[d0], %[" #U0 "]\n\t"                                      \
  "movq %[" #U1 "], %%rax\n\t"                                      \
  "sbbq %[d1], %%rax\n\t"                                           \
  "jb " #L "0f\n\t"
#define MODDET_REM_3BY2(U2, U1, U0, Q0, L) MODDET_STEP_3BY2(U2, U1, U0, Q0, L, "", "")

// As MODDET_REM_3BY2, with the quotient word in Q; QA is scratch too.
#define MODDET_DIVREM_3BY2(U2, U1, U0, Q, Q0, QA, L)                 \
  MODDET_STEP_3BY2(U2, U1, U0, Q0, L,                               \
                   "movq %%rdx, %[" #QA "]\n\t"                      \
                   "leaq 1(%%rdx), %[" #Q "]\n\t",                   \
                   "cmovaeq %[" #QA "], %[" #Q "]\n\t")

// The rare correction of the step labelled L: r -= d (and ++Q); the step
// jumps over it to L0 in the common case.
#define MODDET_FIX_REM(U1, U0, L) \
  "subq %[d0], %[" #U0 "]\n\t"    \
  "sbbq %[d1], %[" #U1 "]\n"       \
  #L "0:\n\t"
#define MODDET_FIX_DIVREM(U1, U0, Q, L) \
  "subq %[d0], %[" #U0 "]\n\t"          \
  "sbbq %[d1], %[" #U1 "]\n\t"          \
  "incq %[" #Q "]\n"                     \
  #L "0:\n\t"

namespace x86 {

inline u128 divrem_norm(u64 n3, u64 n2, u64 n1, u64 n0, const RECIP& R, u64& q1, u64& q0) noexcept {
  u64 t, w;
  __asm__(
      MODDET_DIVREM_3BY2(n3, n2, n1, q1, t, w, 1)
      MODDET_FIX_DIVREM(n2, n1, q1, 1)
      MODDET_DIVREM_3BY2(n2, n1, n0, t, n3, w, 2)
      MODDET_FIX_DIVREM(n1, n0, t, 2)
      : [n3] "+r"(n3), [n2] "+r"(n2), [n1] "+r"(n1), [n0] "+r"(n0), [q1] "=&r"(q1), [t] "=&r"(t),
        [w] "=&r"(w)
      : [v] "m"(R.v), [d0] "m"(R.d0), [d1] "m"(R.d1)
      : "rax", "rdx", "cc");
  q0 = t;
  return make_u128(n1, n0);
}

inline u128 mulrem_norm(u128 a, u128 b, const RECIP& R) noexcept {
  u64 a0 = lo_word(a), a1 = hi_word(a), b0 = lo_word(b), b1 = hi_word(b), x, y, z;
  __asm__(
      // (z, y, x, a0) = a * b: the cross products first, so that the
      // factors die early and their registers take the product and q0.
      "movq %[a0], %%rax\n\t"
      "mulq %[b1]\n\t"
      "movq %%rax, %[x]\n\t"
      "movq %%rdx, %[y]\n\t"
      "movq %[a1], %%rax\n\t"
      "mulq %[b0]\n\t"
      "xorl %k[z], %k[z]\n\t"
      "addq %%rax, %[x]\n\t"
      "adcq %%rdx, %[y]\n\t"
      "adcq $0, %[z]\n\t"
      "movq %[a0], %%rax\n\t"
      "mulq %[b0]\n\t"
      "movq %%rax, %[a0]\n\t"
      "addq %%rdx, %[x]\n\t"
      "adcq $0, %[y]\n\t"
      "adcq $0, %[z]\n\t"
      "movq %[a1], %%rax\n\t"
      "mulq %[b1]\n\t"
      "addq %%rax, %[y]\n\t"
      "adcq %%rdx, %[z]\n\t"
      MODDET_REM_3BY2(z, y, x, b0, 1)
      MODDET_FIX_REM(y, x, 1)
      MODDET_REM_3BY2(y, x, a0, b0, 2)
      MODDET_FIX_REM(x, a0, 2)
      : [a0] "+r"(a0), [a1] "+r"(a1), [b0] "+r"(b0), [b1] "+r"(b1), [x] "=&r"(x), [y] "=&r"(y),
        [z] "=&r"(z)
      : [v] "m"(R.v), [d0] "m"(R.d0), [d1] "m"(R.d1)
      : "rax", "rdx", "cc");
  return make_u128(x, a0);
}

}  // namespace x86
#undef MODDET_STEP_3BY2
#undef MODDET_REM_3BY2
#undef MODDET_DIVREM_3BY2
#undef MODDET_FIX_REM
#undef MODDET_FIX_DIVREM
namespace fast = x86;
#else
namespace fast = generic;
#endif

// floor(a / D) and a mod D for the quad word a, by two 3-by-2 steps on a
// normalised once. Requires (a3, a2) < D, R = recip2(D). Quotient words
// go to q1:q0, the remainder is returned.
inline u128 divrem_4by2(const Quad& a, const RECIP& R, u64& q1, u64& q0) noexcept {
  const u64 s = R.shift;
  // (a3, a2) < D leaves the top s bits of a3 zero: nothing is lost.
  const u128 r = fast::divrem_norm(shl_hi(a.w[3], a.w[2], s), shl_hi(a.w[2], a.w[1], s),
                                   shl_hi(a.w[1], a.w[0], s), a.w[0] << s, R, q1, q0);
  return shr_2(r, s);
}

// a * b mod D when b >= 2^(128 - s): the product itself is shifted.
[[gnu::cold, gnu::noinline]] inline u128 mulrem_2x2_unreduced(u128 a, u128 b, const RECIP& R) noexcept {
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
inline u128 mulrem_2x2(u128 a, u128 b, const RECIP& R) noexcept {
  const u64 s = R.shift;
  // (a * b) << s = a * (b << s): when b < 2^(128 - s), as for every reduced
  // b, the shift costs two words instead of four.
  if (__builtin_expect(hi_word(b) > (~u64{0} >> s), 0)) return mulrem_2x2_unreduced(a, b, R);
  return shr_2(fast::mulrem_norm(a, shl_2(b, s), R), s);
}

// The straightforward forms: the 3-by-2 step word by word as published and
// the 4-by-2 division on a quad word shifted in full, with s = 0 skipped.
// The reference that tests and benchmarks hold the kernels above against.
namespace plain {

// hi:lo shifted left by s, keeping the high word. Requires s < 64.
inline u64 shl_hi(u64 hi, u64 lo, u64 s) noexcept {
  return s == 0 ? hi : (hi << s) | (lo >> (64 - s));
}

// hi:lo shifted right by s, keeping the low word. Requires s < 64.
inline u64 shr_lo(u64 hi, u64 lo, u64 s) noexcept {
  return s == 0 ? lo : (lo >> s) | (hi << (64 - s));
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

// As detail::divrem_4by2.
inline u128 divrem_4by2(const Quad& a, const RECIP& R, u64& q1, u64& q0) noexcept {
  const Quad n = shift_4(a, R.shift);
  u128 r;
  q1 = step_3by2(n.w[3], n.w[2], n.w[1], R.v, R.d0, R.d1, r);
  q0 = step_3by2(hi_word(r), lo_word(r), n.w[0], R.v, R.d0, R.d1, r);
  return unshift_2(r, R.shift);
}

// As detail::mulrem_2x2, through the product shifted in full.
inline u128 mulrem_2x2(u64 a0, u64 a1, u64 b0, u64 b1, const RECIP& R) noexcept {
  const Quad n = shift_4(mul_2x2(a0, a1, b0, b1), R.shift);
  const u128 r = reduce_3by2(n.w[3], n.w[2], n.w[1], R.v, R.d0, R.d1);
  return unshift_2(reduce_3by2(hi_word(r), lo_word(r), n.w[0], R.v, R.d0, R.d1), R.shift);
}

}  // namespace plain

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
