// The reciprocal of a double-word modulus 2^64 <= D < 2^128 and division
// and reduction by it with no hardware division: the kernels of recip2.hpp.
#include "arith/recip2.hpp"

using namespace moddet::detail;

extern "C" {

RECIP recip2(const UINT64 *d) {
  const u64 D1 = d[1], D0 = d[0];
  if (D1 == 0) zero_divisor();  // no record below 2^64
  return make_recip2(D1, D0);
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
  const u128 rr = mulrem_2x2(make_u128(a[1], a[0]), make_u128(b[1], b[0]), R);
  r[0] = lo_word(rr);
  r[1] = hi_word(rr);
}

UINT128W mulrec128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, RECIP R) {
  const u128 rr = mulrem_2x2(make_u128(a1, a0), make_u128(b1, b0), R);
  return UINT128W{lo_word(rr), hi_word(rr)};
}

}  // extern "C"
