/*
 * Tests 64-bit numbers for primality and supplies primes in two ways: the next one below a limit,
 * or distinct random ones. Both filter candidates through is_prime, and the random sequence is
 * fixed by its seed and the list to avoid.
 */
#include "primes.hpp"

namespace moddet::solve {

namespace {

__extension__ typedef unsigned __int128 u128;
using u64 = std::uint64_t;

// The product is formed in 128 bits, as two 64-bit factors would overflow before the reduction.
u64 mul_mod(u64 a, u64 b, u64 n) { return static_cast<u64>(static_cast<u128>(a) * b % n); }

u64 pow_mod(u64 a, u64 e, u64 n) {
  u64 r = 1 % n;
  for (a %= n; e != 0; e >>= 1) {
    if (e & 1) r = mul_mod(r, a, n);
    a = mul_mod(a, a, n);
  }
  return r;
}

}  // namespace

// Trial division by the small primes, then Miller-Rabin with the first twelve
// primes as bases: exact below 3.3 * 10^24.
bool is_prime(u64 n) {
  constexpr u64 kBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  constexpr u64 kSmall[] = {41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};
  if (n < 2) return false;
  for (u64 b : kBases) {
    if (n == b) return true;
    if (n % b == 0) return false;
  }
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
  // Here n - 1 = d * 2^s with d odd; 101 gives d = 25, s = 2. A base passes if b^d is 1 or n - 1,
  // or if one of up to s - 1 squarings reaches n - 1.
  for (u64 b : kBases) {
    u64 x = pow_mod(b, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = mul_mod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

u64 prime_below(u64 n) {
  while (n > 2) {
    --n;
    if (is_prime(n)) return n;
  }
  // Zero means no prime exists below n, as for n = 2.
  return 0;
}

// splitmix64's finaliser over the seed and the stream number.
u64 stream_seed(u64 seed, Stream stream) {
  u64 z = seed + 0x9e3779b97f4a7c15u * (static_cast<u64>(stream) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

RandomPrimes::RandomPrimes(u64 seed, const std::vector<u64> &avoid)
    : gen_(seed), seen_(avoid.begin(), avoid.end()) {}

u64 RandomPrimes::next() {
  for (;;) {
    const u64 c = (gen_() >> 2) | (u64{1} << 62) | 1;  // odd, in [2^62, 2^63)
    if (!is_prime(c)) continue;
    // The insert fails for a prime already returned or listed in avoid, and the loop draws again.
    if (seen_.insert(c).second) return c;
  }
}

}  // namespace moddet::solve
