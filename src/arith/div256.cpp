// Quad-by-double division and the product modulo a double word, by
// reciprocals made per call: a divisor of two words takes the 3-by-2 record
// of recip2.hpp and its two steps, one of one word takes the hardware's
// 128-by-64 division twice. No heap; div42_knuth (div42.cpp) is the reference.
#include "arith/recip2.hpp"

namespace moddet::detail {
namespace {

// Division by a one-word divisor d != 0 (u3, u2 any): two chained 2-by-1
// divisions when (u3, u2) < d, two more first otherwise.
inline u128 divrem_by_word(const u64 *u, u64 d, u64 &q1, u64 &q0) noexcept {
  u64 r = u[2];
  if (__builtin_expect((u[3] | (r >= d)) != 0, 0)) {
    u64 t;
    div_2by1(u[3] % d, u[2], d, t, r);
  }
  div_2by1(r, u[1], d, q1, r);
  div_2by1(r, u[0], d, q0, r);
  return r;
}

// u << s as five words w4..w0 (w4 is only non-zero when (u3, u2) is large).
struct Shifted {
  u64 w4, w3, w2, w1, w0;
};
inline Shifted shift_left(const u64 *u, u64 s) noexcept {
  return Shifted{s == 0 ? 0 : u[3] >> (64 - s), shl_hi(u[3], u[2], s), shl_hi(u[2], u[1], s),
                 shl_hi(u[1], u[0], s), u[0] << s};
}

// (w4, w3, w2) mod d in place of (w3, w2) when (w3, w2) >= d or w4 != 0, for
// the normalised d of R; then (w3, w2) < d. w4 < 2^63 <= d1 keeps the step's
// requirement. Only a dividend that breaks the quotient's bound needs it.
inline void reduce_top(Shifted &n, const RECIP &R) noexcept {
  const u128 d = divisor(R);
  if (__builtin_expect(n.w4 == 0 && make_u128(n.w3, n.w2) < d, 1)) return;
  const u128 r = rem_3by2(make_u128(n.w4, n.w3), n.w2, R.v, d);
  n.w4 = 0;
  n.w3 = hi_word(r);
  n.w2 = lo_word(r);
}

}  // namespace

void div42(const u64 *u, const u64 *v, u64 *q, u64 *r) noexcept {
  if (div42_below_divisor(u, v, q, r)) return;
  const u64 v0 = v[0], v1 = v[1];
  u64 q1, q0;
  u128 rr;
  if (v1 == 0) {
    if (v0 == 0) zero_divisor();
    rr = divrem_by_word(u, v0, q1, q0);
  } else {
    const RECIP R = make_recip2(v1, v0);
    Shifted n = shift_left(u, R.shift);
    reduce_top(n, R);
    rr = shr_2(Fast::divrem_norm(n.w3, n.w2, n.w1, n.w0, R, q1, q0), R.shift);
  }
  q[0] = q0;
  q[1] = q1;
  r[0] = lo_word(rr);
  r[1] = hi_word(rr);
}

u128 mulmod_2x2(u128 a, u128 b, u128 p) noexcept {
  const u64 p1 = hi_word(p), p0 = lo_word(p);
  if (p1 != 0 && a < p && b < p) return mulrem_2x2(a, b, make_recip2(p1, p0));
  if (p1 == 0 && p0 != 0 && (hi_word(a) | hi_word(b)) == 0) {
    // Both factors below 2^64: one 128-by-64 division once the high word is reduced.
    const u128 prod = static_cast<u128>(lo_word(a)) * lo_word(b);
    u64 hi = hi_word(prod), q, r;
    if (hi >= p0) hi %= p0;
    div_2by1(hi, lo_word(prod), p0, q, r);
    return r;
  }
  // Unreduced factors, or a zero modulus (which traps): the general division.
  const Quad prod = mul_2x2(lo_word(a), hi_word(a), lo_word(b), hi_word(b));
  u64 qq[2], rr[2];
  const u64 d[2] = {p0, p1};
  div42(prod.w, d, qq, rr);
  return make_u128(rr[1], rr[0]);
}

}  // namespace moddet::detail

using namespace moddet::detail;

extern "C" {

void div256(UINT64 *a, const UINT64 *d) {
  u64 q[2], r[2];
  div42(a, d, q, r);
  a[0] = q[0];
  a[1] = q[1];
  a[2] = r[0];
  a[3] = r[1];
}

void div256i(const UINT64 *a, UINT64 d0, UINT64 d1, UINT64 *q, UINT64 *r) {
  const u64 d[2] = {d0, d1};
  u64 qq[2], rr[2];
  div42(a, d, qq, rr);
  q[0] = qq[0];
  q[1] = qq[1];
  r[0] = rr[0];
  r[1] = rr[1];
}

void mulmod128(UINT64 *r, const UINT64 *a, const UINT64 *b, const UINT64 *p) {
  const u128 rr = mulmod_2x2(make_u128(a[1], a[0]), make_u128(b[1], b[0]), make_u128(p[1], p[0]));
  r[0] = lo_word(rr);
  r[1] = hi_word(rr);
}

UINT128W mulmod128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, UINT64 p0, UINT64 p1) {
  const u128 rr = mulmod_2x2(make_u128(a1, a0), make_u128(b1, b0), make_u128(p1, p0));
  return UINT128W{lo_word(rr), hi_word(rr)};
}

}  // extern "C"
