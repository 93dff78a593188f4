// Seeded random inputs for differential tests. MODDET_SEED overrides the
// fixed seed; every test prints the seed it ran with on failure.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "support/edges.hpp"

namespace moddet_test {

inline std::uint64_t test_seed(std::uint64_t fixed) {
  const char *env = std::getenv("MODDET_SEED");
  return env ? std::strtoull(env, nullptr, 0) : fixed;
}

struct Rng {
  std::mt19937_64 gen;
  explicit Rng(std::uint64_t seed) : gen(seed) {}
  std::uint64_t word() { return gen(); }
  // Uniform in [0, n); n > 0.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(gen); }
  // A word biased to the edges of [0, n); n > 0.
  std::uint64_t edgy(std::uint64_t n) { return edge_value(*this, n); }
};

// A decimal integer of exactly n >= 1 digits, the first nonzero.
inline std::string digits(Rng &rng, int n) {
  std::string s(1, static_cast<char>('1' + rng.below(9)));
  for (int k = 1; k < n; ++k) s += static_cast<char>('0' + rng.below(10));
  return s;
}

// Primes for the residue tests, small to the largest below 2^63.
inline constexpr std::uint64_t kPrimes[] = {2,
                                            3,
                                            5,
                                            7,
                                            11,
                                            101,
                                            65521,
                                            4294967291u,
                                            1099511627689u,
                                            1152921504606846883u /* 2^60 - 93 */,
                                            4611686018427387847u /* 2^62 - 57 */,
                                            9223372036854775783u /* 2^63 - 25 */};
inline constexpr std::uint64_t kP63 = 9223372036854775783u;

}  // namespace moddet_test
