// The reciprocal of a double-word modulus 2^64 <= D < 2^128 and division
// and reduction by it with no hardware division: the 3-by-2 steps of
// dword.hpp on operands normalised by the record's shift.
#include "dword.hpp"

namespace moddet::detail {

void rec32(u64 u0, u64 u1, u64 u2, u64 shift, u64 v, u64 d0, u64 d1, u64* q, u64* r) noexcept {
  // (u2, u1) < D leaves the top `shift` bits of u2 zero: nothing is lost.
  if (shift != 0) {
    u2 = shl_hi(u2, u1, shift);
    u1 = shl_hi(u1, u0, shift);
    u0 <<= shift;
  }
  u128 rr;
  *q = step_3by2(u2, u1, u0, v, d0, d1, rr);
  rr = unshift_2(rr, shift);
  r[0] = lo_word(rr);
  r[1] = hi_word(rr);
}

}  // namespace moddet::detail

using namespace moddet::detail;

extern "C" {

RECIP recip2(const UINT64 *d) {
  const u64 D1 = d[1], D0 = d[0];
  if (D1 == 0) zero_divisor();  // no record below 2^64
  const u64 s = static_cast<u64>(__builtin_clzll(D1));
  const u64 d1 = shl_hi(D1, D0, s), d0 = D0 << s;
  return RECIP{s, recip_3by2(d1, d0), d0, d1};
}

void rec256(UINT64 *a, RECIP R) {
  u64 q1, q0;
  const u128 r = divrem_4by2(load_4(a), R, q1, q0);
  a[0] = q0;
  a[1] = q1;
  a[2] = lo_word(r);
  a[3] = hi_word(r);
}

void mulrec128(UINT64 *r, const UINT64 *a, const UINT64 *b, RECIP R) {
  const u128 rr = reduce_4by2(mul_2x2(a[0], a[1], b[0], b[1]), R);
  r[0] = lo_word(rr);
  r[1] = hi_word(rr);
}

UINT128W mulrec128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, RECIP R) {
  const u128 rr = reduce_4by2(mul_2x2(a0, a1, b0, b1), R);
  return UINT128W{lo_word(rr), hi_word(rr)};
}

}  // extern "C"
