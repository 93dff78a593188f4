// The program's word arithmetic modulo p < 2^63: sums, products, inverses,
// products by a fixed factor (Shoup's), and a deterministic primality test.
// Every part of the program layer and the Python module uses these.
#pragma once

#include <cstdint>

namespace moddet::solve {

using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ typedef unsigned __int128 u128;

// Requires a, b < p.
inline u64 add_mod(u64 a, u64 b, u64 p) {
  const u64 s = a + b;
  return s >= p ? s - p : s;
}
inline u64 sub_mod(u64 a, u64 b, u64 p) { return a >= b ? a - b : a + (p - b); }

// a * b mod p for any words a, b.
inline u64 mul_mod(u64 a, u64 b, u64 p) { return static_cast<u64>(static_cast<u128>(a) * b % p); }

// a^e mod p, by squaring; 1 % p for e = 0.
inline u64 pow_mod(u64 a, u64 e, u64 p) {
  u64 r = 1 % p;
  for (; e != 0; e >>= 1, a = mul_mod(a, a, p))
    if (e & 1) r = mul_mod(r, a, p);
  return r;
}

// 1 / a mod the prime p; 0 when a is 0 modulo p.
u64 inv_mod(u64 a, u64 p);

// A residue w < p with floor(w * 2^64 / p): products by w take two
// multiplications and no division (p < 2^63).
struct Factor {
  u64 w, q;
};
inline Factor factor(u64 w, u64 p) { return {w, static_cast<u64>((static_cast<u128>(w) << 64) / p)}; }

// a * f.w mod p for any word a.
inline u64 mul_mod(u64 a, Factor f, u64 p) {
  const u64 hi = static_cast<u64>((static_cast<u128>(a) * f.q) >> 64);
  const u64 r = a * f.w - hi * p;  // in [0, 2p)
  return r >= p ? r - p : r;
}

// Deterministic for every 64-bit n.
bool is_prime(u64 n);

}  // namespace moddet::solve
