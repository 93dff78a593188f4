// Turns the fuzzer's bytes into words. Reads past the end give zeros, so every
// input, however short, decodes to some valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/edges.hpp"
#include "support/words.hpp"

namespace moddet_fuzz {

using moddet_test::u128;

struct Input {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t pos = 0;

  Input(const std::uint8_t *d, std::size_t n) : data(d), size(n) {}

  bool empty() const { return pos >= size; }

  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }

  std::uint64_t word() {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return w;
  }

  // In [0, n), n > 0; a byte is enough for small n.
  std::uint64_t below(std::uint64_t n) {
    if (n <= 256) return byte() % n;
    return word() % n;
  }

  // A word of [0, n) biased to the edges, as the tests draw them; n > 0.
  std::uint64_t edgy(std::uint64_t n) { return moddet_test::edge_value(*this, n); }

  // A word whose leading-zero count is exactly s (0 <= s < 64): the normalisation
  // shift of a divisor.
  std::uint64_t with_shift(unsigned s) {
    std::uint64_t top = std::uint64_t{1} << (63 - s);
    std::uint64_t low = edgy(~std::uint64_t{0});
    return top | (low & (top - 1));
  }
};

// Prints a failure and aborts, so libFuzzer records the input as a crash.
[[noreturn]] inline void mismatch(const char *what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The bytes as program arguments, split at NUL bytes; none for no bytes.
inline std::vector<std::string> split_args(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> args;
  if (size == 0) return args;
  args.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }
  return args;
}

// Reports the arguments and a detail, then stops as mismatch() does.
[[noreturn]] inline void args_mismatch(const char *what, const char *label,
                                       const std::vector<std::string> &args, const std::string &detail) {
  std::fprintf(stderr, "%s (%zu):", label, args.size());
  for (const auto &a : args) std::fprintf(stderr, " '%s'", a.c_str());
  std::fprintf(stderr, "\n%s\n", detail.c_str());
  mismatch(what);
}

inline void print_words(const char *name, const std::uint64_t *w, std::size_t n) {
  std::fprintf(stderr, "%s =", name);
  for (std::size_t i = 0; i < n; ++i) std::fprintf(stderr, " %llu", static_cast<unsigned long long>(w[i]));
  std::fprintf(stderr, "\n");
}

// Primes for the residue targets: small ones make zero pivots and collisions
// frequent, large ones exercise the full word.
inline constexpr std::uint64_t kPrimes[] = {2,
                                            3,
                                            5,
                                            7,
                                            11,
                                            13,
                                            17,
                                            31,
                                            101,
                                            65521,
                                            4294967291u,
                                            1099511627689u,
                                            1152921504606846883u /* 2^60 - 93 */,
                                            4611686018427387847u /* 2^62 - 57 */,
                                            9223372036854775783u /* 2^63 - 25 */,
                                            9223372036854775643u};
inline constexpr std::size_t kNumPrimes = sizeof kPrimes / sizeof kPrimes[0];

// One of kPrimes.
inline std::uint64_t draw_prime(Input &in) { return kPrimes[in.below(kNumPrimes)]; }

// n distinct residues mod p (n <= p), edge values first, stepping past repeats.
inline std::vector<std::uint64_t> distinct_points(Input &in, std::size_t n, std::uint64_t p) {
  std::vector<std::uint64_t> x;
  while (x.size() < n) {
    std::uint64_t v = in.edgy(p);
    for (bool clash = true; clash;) {
      clash = false;
      for (std::uint64_t e : x)
        if (e == v) {
          clash = true;
          v = v + 1 == p ? 0 : v + 1;
          break;
        }
    }
    x.push_back(v);
  }
  return x;
}

}  // namespace moddet_fuzz
