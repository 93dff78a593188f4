#include "solve/base/modular.hpp"

#include "moddet.h"

namespace moddet::solve {

namespace {

// Montgomery arithmetic modulo an odd n < 2^63, with R = 2^64: the test's
// squarings stay free of divisions. Above 2^63 the sums could carry out of
// 128 bits, so plain remainders serve there (R = 1).
struct Modulus {
  u64 n, neg_inv = 0, one = 1;
  bool plain;
  explicit Modulus(u64 odd) : n(odd), plain(odd >> 63 != 0) {
    if (plain) return;
    u64 inv = odd;  // right to 3 bits; each step doubles them
    for (int k = 0; k < 5; ++k) inv *= 2 - odd * inv;
    neg_inv = 0 - inv;
    one = static_cast<u64>((static_cast<u128>(1) << 64) % n);
  }
  // a b / R mod n. Requires a, b < n.
  u64 mul(u64 a, u64 b) const {
    const u128 t = static_cast<u128>(a) * b;
    if (plain) return static_cast<u64>(t % n);
    const u64 m = static_cast<u64>(t) * neg_inv;
    const u64 r = static_cast<u64>((t + static_cast<u128>(m) * n) >> 64);
    return r >= n ? r - n : r;
  }
  u64 to(u64 a) const { return plain ? a : static_cast<u64>((static_cast<u128>(a) << 64) % n); }
  u64 pow(u64 a, u64 e) const {
    u64 r = one;
    for (; e != 0; e >>= 1) {
      if (e & 1) r = mul(r, a);
      a = mul(a, a);
    }
    return r;
  }
};

}  // namespace

u64 inv_mod(u64 a, u64 p) { return inv64s(a % p, p); }

// Trial division by the small primes, then Miller-Rabin with Sinclair's seven
// bases, which no composite below 2^64 passes.
bool is_prime(u64 n) {
  constexpr u64 kSmall[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                            43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};
  constexpr u64 kBases[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
  if (n < 2) return false;
  for (u64 b : kSmall) {
    if (n == b) return true;
    if (n % b == 0) return false;
  }
  u64 d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  const Modulus M(n);
  const u64 minus_one = n - M.one;
  for (u64 base : kBases) {
    const u64 b = base % n;
    if (b == 0) continue;
    u64 x = M.pow(M.to(b), d);
    if (x == M.one || x == minus_one) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = M.mul(x, x);
      if (x == minus_one) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

}  // namespace moddet::solve
