#include "solve/base/primes.hpp"

#include "solve/base/hash.hpp"

namespace moddet::solve {

u64 prime_below(u64 n) {
  while (n > 2) {
    --n;
    if (is_prime(n)) return n;
  }
  return 0;
}

// The run hash's finaliser over the seed and the stream number.
u64 stream_seed(u64 seed, Stream stream) {
  return mix(seed + 0x9e3779b97f4a7c15u * (static_cast<u64>(stream) + 1));
}

RandomPrimes::RandomPrimes(u64 seed, const std::vector<u64> &avoid)
    : gen_(seed), seen_(avoid.begin(), avoid.end()) {}

u64 RandomPrimes::next() {
  for (;;) {
    const u64 c = (gen_() >> 2) | (u64{1} << 62) | 1;  // odd, in [2^62, 2^63)
    if (!is_prime(c)) continue;
    if (seen_.insert(c).second) return c;
  }
}

u64 RandomPrimes::next_fourier() {
  for (;;) {
    const u64 c = (((gen_() >> 35) | (u64{1} << 29)) << 32) | 1;  // c in [2^29, 2^30)
    if (!is_prime(c)) continue;
    if (seen_.insert(c).second) return c;
  }
}

}  // namespace moddet::solve
