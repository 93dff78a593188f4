// Word primes for the modular images: the fixed descending sequence of proven
// runs and seeded random primes (the primality test is in modular.hpp).
#pragma once

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "solve/base/modular.hpp"

namespace moddet::solve {

// The largest prime below n, or 0 when there is none. Requires n <= 2^64 - 1.
std::uint64_t prime_below(std::uint64_t n);

// Independent seeds for the random choices of one run (the early primes, the
// certificate), all derived from the user's seed.
enum class Stream : std::uint64_t { EarlyPrimes = 1, Certificate = 2, Divisor = 3, Discovery = 4 };
std::uint64_t stream_seed(std::uint64_t seed, Stream stream);

// Uniform random primes in [2^62, 2^63), each different from every prime in
// avoid and from every prime this source returned before.
class RandomPrimes {
 public:
  RandomPrimes(std::uint64_t seed, const std::vector<std::uint64_t> &avoid = {});
  std::uint64_t next();
  // A uniform random prime c 2^32 + 1 in [2^61, 2^62) instead: products
  // modulo it take one transform (the sparse route's discovery).
  std::uint64_t next_fourier();

 private:
  std::mt19937_64 gen_;
  std::unordered_set<std::uint64_t> seen_;
};

}  // namespace moddet::solve
