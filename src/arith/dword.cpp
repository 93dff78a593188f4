// Exported double- and quad-word add, subtract and multiply, modulo 2^128
// or 2^256: thin wrappers over dword.hpp.
#include "arith/dword.hpp"

using namespace moddet::detail;

extern "C" {

// Both words of both operands are read before any store: a may be b.
void add128(UINT64 *a, const UINT64 *b) {
  const u128 s = make_u128(a[1], a[0]) + make_u128(b[1], b[0]);
  a[0] = lo_word(s);
  a[1] = hi_word(s);
}

void sub128(UINT64 *a, const UINT64 *b) {
  const u128 s = make_u128(a[1], a[0]) - make_u128(b[1], b[0]);
  a[0] = lo_word(s);
  a[1] = hi_word(s);
}

void mul128(UINT64 *c, UINT64 x, UINT64 y) {
  const u128 p = static_cast<u128>(x) * y;
  c[0] = lo_word(p);
  c[1] = hi_word(p);
}

void fma128(UINT64 *c, UINT64 x, UINT64 y) {
  const u128 s = make_u128(c[1], c[0]) + static_cast<u128>(x) * y;
  c[0] = lo_word(s);
  c[1] = hi_word(s);
}

void fms128(UINT64 *c, UINT64 x, UINT64 y) {
  const u128 s = make_u128(c[1], c[0]) - static_cast<u128>(x) * y;
  c[0] = lo_word(s);
  c[1] = hi_word(s);
}

void add256(UINT64 *a, const UINT64 *b) { store_4(a, add_4(load_4(a), load_4(b))); }

void sub256(UINT64 *a, const UINT64 *b) { store_4(a, sub_4(load_4(a), load_4(b))); }

void mul256(UINT64 *c, const UINT64 *a, const UINT64 *b) { store_4(c, mul_2x2(a[0], a[1], b[0], b[1])); }

// The product is formed in registers before c is touched: a or b may lie in c.
void fma256(UINT64 *c, const UINT64 *a, const UINT64 *b) {
  const Quad p = mul_2x2(a[0], a[1], b[0], b[1]);
  store_4(c, add_4(load_4(c), p));
}

void fms256(UINT64 *c, const UINT64 *a, const UINT64 *b) {
  const Quad p = mul_2x2(a[0], a[1], b[0], b[1]);
  store_4(c, sub_4(load_4(c), p));
}

void mul256i(UINT64 *c, UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1) { store_4(c, mul_2x2(a0, a1, b0, b1)); }

}  // extern "C"
