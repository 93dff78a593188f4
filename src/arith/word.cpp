// Exported one-word operations: thin wrappers over word.hpp.
#include "arith/word.hpp"

using namespace moddet::detail;

extern "C" {

UINT64 add64s(UINT64 a, UINT64 b, UINT64 p) { return add_mod(a, b, p); }
UINT64 sub64s(UINT64 a, UINT64 b, UINT64 p) { return sub_mod(a, b, p); }
UINT64 neg64s(UINT64 a, UINT64 p) { return neg_mod(a, p); }
// Requires a * b < p * 2^64, which holds once either factor is below p; otherwise the quotient
// overflows its word.
UINT64 mul64s(UINT64 a, UINT64 b, UINT64 p) { return mul_mod_div(a, b, p); }
UINT64 mulmod64(UINT64 a, UINT64 b, UINT64 p) { return mul_mod_div(a, b, p); }
UINT64 inv64s(UINT64 a, UINT64 p) { return inv_mod(a, p); }

// Requires w[1] < d. In place, quotient first: w = {5, 1} with d = 2 becomes {2^63 + 2, 1}.
void div128(UINT64 *w, UINT64 d) {
  u64 q, r;
  div_2by1(w[1], w[0], d, q, r);
  w[0] = q;
  w[1] = r;
}

RECIP recip1(UINT64 d) { return make_recip1(d); }
// Only b must be below the modulus; a may be any word.
UINT64 mulrec64(UINT64 a, UINT64 b, RECIP R) { return mulrec(a, b, R); }
void rec128(UINT64 *w, RECIP R) { rec_2by1(w, R); }

}  // extern "C"
